#pragma once

#include <QString>
#include <QStringList>

// Captions, labels and messages of the registration window.
namespace registration::texts {

inline const QString kCaption = QStringLiteral("学业水平测试报名");
inline const QString kEntryPage = QStringLiteral("报名 数据录入");
inline const QString kPoolPage = QStringLiteral("学业水平测试顺序号设置");

inline const QString kTestNumberLabel = QStringLiteral("学业水平测试号：");
inline const QString kYearHeading = QStringLiteral("入学年份");
inline const QString kCountyHeading = QStringLiteral("县区代码");
inline const QString kSchoolHeading = QStringLiteral("学校代码");
inline const QString kGenderHeading = QStringLiteral("性别");
inline const QString kSequenceHeading = QStringLiteral("顺序号");
inline const QString kClassLabel = QStringLiteral("班　　级：");
// A class that is no whole number, with the text as typed.
// U+0000 cannot be typed, the county server cannot hold it, and the file engine ends a text there.
inline QString zeroCharacter(const QString& field) {
    return QStringLiteral("%1中含有编码为0的字符，请修改后再保存。").arg(field);
}
inline QString classNotInteger(const QString& classText) {
    return QStringLiteral("班级“%1”不是整数，请重新输入。").arg(classText);
}
inline const QString kNameLabel = QStringLiteral("姓　　名：");
inline const QString kIdLabel = QStringLiteral("身份证号：");
inline const QString kNativeLabel = QStringLiteral("籍　　贯：");
inline const QString kAddressLabel = QStringLiteral("家庭住址：");
inline const QString kPhoneLabel = QStringLiteral("联系电话：");
inline const QString kScoreLabel = QStringLiteral("中考成绩：");
inline const QString kRemarkLabel = QStringLiteral("备　　注：");
// What 设置顺序号 (and pool-add) did: how many numbers are new, and how many the class pool held.
inline QString rangeSetAside(int count, int already, const QString& classText, const QString& county,
                             const QString& school) {
    if (already == 0)
        return QStringLiteral("已为县区代码%1、学校代码%2的%3班设置%4个顺序号。")
            .arg(county, school, classText, QString::number(count));
    return QStringLiteral("已为县区代码%1、学校代码%2的%3班设置%4个新顺序号，另有%5个已在该班顺序号中，未重复设置。")
        .arg(county, school, classText, QString::number(count), QString::number(already));
}
inline const QString kRangeStartLabel = QStringLiteral("起始顺序号");
inline const QString kRangeEndLabel = QStringLiteral("结束顺序号");

// A save whose COMMIT lost its answer, settled by looking for the row once the server answers again.
inline QString savedThoughLost(const QString& name, const QString& testNumber) {
    return QStringLiteral(
               "保存时与服务器的连接中断，重新连接后查到考生“%1”已经保存，学业水平测试号为%2，不必重新录入。")
        .arg(name, testNumber);
}
inline QString notSavedLost(const QString& name, const QString& testNumber) {
    return QStringLiteral("保存时与服务器的连接中断，重新连接后查明考生“%1”（学业水平测试号%2）没有保存，请重新保存。")
        .arg(name, testNumber);
}
inline QString outcomeUnknown(const QString& name, const QString& testNumber, const QString& why) {
    return QStringLiteral("保存时与服务器的连接中断，无法查明考生“%1”（学业水平测试号%2）是否已经保存。"
                          "请在服务器恢复后到“应届报名数据修改”中查找该考生，没有时再重新录入。\n%3")
        .arg(name, testNumber, why);
}

// A save that failed: whose fields the window still holds, then why.
inline QString notSaved(const QString& name, const QString& idNumber, const QString& why, bool serverLost) {
    const QString who = idNumber.isEmpty() ? QStringLiteral("考生“%1”").arg(name)
                                           : QStringLiteral("考生“%1”（身份证号%2）").arg(name, idNumber);
    return who + QStringLiteral("没有保存，填写的内容仍在窗口中") +
           (serverLost ? QStringLiteral("，服务器恢复后请再按“保存”") : QString()) + QStringLiteral("。\n") + why;
}
// Automatic reading stopped at a card whose save failed, so that the next card cannot replace it.
inline const QString kAutoStoppedBox = QStringLiteral("自动读卡已停止，保存该考生后请按“自动读二代身份证”继续。");
inline QString autoStopped(const QString& name) {
    return QStringLiteral("自动读卡已停止：考生“%1”没有保存。").arg(name);
}

// Values as well as captions: the register verb accepts --gender only when it equals one of these
// two, and the TestNumber's gender digit depends on the same words.
inline const QString kMale = QStringLiteral("男");
inline const QString kFemale = QStringLiteral("女");
// Index 0 is a blank entry, so the words themselves start at index 1. Inserting a word in the
// middle shifts the index of those after it.
inline const QStringList kStatusWords = {QString(),
                                         QStringLiteral("省外转入"),
                                         QStringLiteral("省内转入"),
                                         QStringLiteral("休学复学"),
                                         QStringLiteral("休学"),
                                         QStringLiteral("转出"),
                                         QStringLiteral("流失")};
inline constexpr int kClasses = 46;

// The two trailing spaces are part of the caption, so a comparison with the trimmed text would not
// match.
inline const QString kLargestButton = QStringLiteral("获取报名库最大顺序号  ");
inline const QString kReadCardButton = QStringLiteral("读二代身份证");
inline const QString kAutoReadButton = QStringLiteral("自动读二代身份证");
inline const QString kStopAutoReadButton = QStringLiteral("停止自动读二代身份证");
inline const QString kSaveButton = QStringLiteral("保存");
inline const QString kRefillButton = QStringLiteral("重填");
inline const QString kCloseButton = QStringLiteral("退出");
inline const QString kAddRangeButton = QStringLiteral("设置顺序号");

// One message for each of five entry fields that is left empty. The class has none here; a class
// text that is no number is described by classNotInteger.
inline const QString kNoYear = QStringLiteral("请填写入学年份！");
inline const QString kNoCounty = QStringLiteral("请填写县区代码！");
inline const QString kNoSchool = QStringLiteral("请填写学校代码！");
inline const QString kNoSequence = QStringLiteral("请填写顺序号！");
inline const QString kNoName = QStringLiteral("姓名不能为空，请填写姓名！");
// A save under a TestNumber a candidate already has.
inline QString testNumberTaken(const QString& testNumber) {
    return QStringLiteral("学业水平测试号") + testNumber + QStringLiteral("已经存在，请重新选择顺序号！");
}
// The offered number was saved meanwhile by another desk.
inline QString numberMoved(const QString& sequence, const QString& testNumber) {
    // The sequence comes first and the whole TestNumber follows in brackets. The two have to
    // belong together: sequence 0012 goes with a TestNumber that ends in 0012.
    return QStringLiteral("该顺序号已被其他工作站使用，已改用顺序号") + sequence + QStringLiteral("（学业水平测试号") +
           testNumber + QStringLiteral("）。");
}
// Follows the class text directly.
inline const QString kClassEnded = QStringLiteral("班报名结束，请重新选择班级！");

inline const QString kFindFailed = QStringLiteral("找卡失败！");
inline const QString kTimeout = QStringLiteral("通讯超时,请检查设备！");
inline const QString kReadFailed = QStringLiteral("读卡失败，请再次放卡重试");
inline const QString kAutoWaitingSwipe = QStringLiteral("自动读卡中，等待刷卡......");
inline const QString kAutoWaitingRead = QStringLiteral("自动读卡中，等待读卡......");
inline const QString kCardVerified = QStringLiteral("验证卡成功！");
// The card's address is longer than the home address column.
inline const QString kAddressCut = QStringLiteral("身份证住址超过30个字，家庭住址只取了前30个字，请核对。");
// register --card FILE: the file holds the reader's text record.
inline QString cardFileUnreadable(const QString& file, const QString& why) {
    return QStringLiteral("无法读取身份证记录文件“%1”：%2").arg(file, why);
}
inline QString cardFileTooLong(const QString& file, qint64 bytes) {
    return QStringLiteral("身份证记录文件“%1”超过%2个字节，不是读卡器给出的文字记录。").arg(file).arg(bytes);
}

} // namespace registration::texts
