#pragma once

#include <QString>

// Captions and messages of the modification window.
namespace modification {

inline const QString kCaption = QStringLiteral("数据修改");
inline const QString kCountyLabel = QStringLiteral("县区代码：");
inline const QString kSchoolLabel = QStringLiteral("学校代码：");
inline const QString kShowButton = QStringLiteral("显示数据");
inline const QString kTestNumberLabel = QStringLiteral("学业水平测试号：");
inline const QString kNameLabel = QStringLiteral("姓名：");
inline const QString kIdNumberLabel = QStringLiteral("身份证号：");
inline const QString kNativePlaceLabel = QStringLiteral("籍贯：");
inline const QString kChoiceGroup = QStringLiteral("修改内容");
inline const QString kEditButton = QStringLiteral("修改");
inline const QString kSaveButton = QStringLiteral("保存");
inline const QString kDeleteButton = QStringLiteral("删除");
inline const QString kExitButton = QStringLiteral("退出");
// The record of changes of the chosen candidate (on the county server).
inline const QString kHistoryButton = QStringLiteral("历史");
inline const QString kHistoryCaption = QStringLiteral("修改记录");
inline const QString kNoCandidateChosen = QStringLiteral("请先在表格中选择一个考生。");

inline const QString kCountyEmpty = QStringLiteral("县区代码不能为空！");
inline const QString kSchoolEmpty = QStringLiteral("学校代码不能为空！");
inline const QString kCountPrefix = QStringLiteral("学生总数：");
inline const QString kChanged = QStringLiteral("更改成功！");
inline const QString kDeleted = QStringLiteral("删除一条信息成功！");

inline const QString kNothingChosen = QStringLiteral("没有选择修改内容，请勾选要修改的项目！");
inline const QString kConfirmCaption = QStringLiteral("确认信息");
// An arrow key during an edit with something typed.
inline const QString kLeaveEditQuestion = QStringLiteral("修改的内容还没有保存，放弃修改并移到另一条记录吗？");

// U+0000 cannot be typed, the county server cannot hold it, and the file engine ends a text there.
inline QString zeroCharacter(const QString& field) {
    return QStringLiteral("%1中含有编码为0的字符，请修改后再保存。").arg(field);
}
inline QString notChanged(const QString& testNumber) {
    return QStringLiteral("没有找到学业水平测试号为“%1”的学生，没有更改任何信息！").arg(testNumber);
}
inline QString notDeleted(const QString& testNumber) {
    return QStringLiteral("没有找到学业水平测试号为“%1”的学生，没有删除任何信息！").arg(testNumber);
}
inline QString deleteQuestion(const QString& testNumber) {
    return QStringLiteral("确实要删除学业水平测试号为“%1”的学生吗？删除后不能恢复！").arg(testNumber);
}
// A number shared by several rows: a save writes the same texts into all of them.
inline QString changeSeveralQuestion(const QString& testNumber, int rows) {
    return QStringLiteral("学业水平测试号为“%1”的学生有%2条信息，更改将写入全部%2条信息，确实要更改吗？")
        .arg(testNumber, QString::number(rows));
}
// A number shared by several rows: the deletion removes all of them, and the operator is told so.
inline QString deleteSeveralQuestion(const QString& testNumber, int rows) {
    return QStringLiteral("学业水平测试号为“%1”的学生有%2条信息，确实要全部删除吗？删除后不能恢复！")
        .arg(testNumber, QString::number(rows));
}
inline QString deletedSeveral(int rows) {
    return QStringLiteral("删除%1条信息成功！").arg(rows);
}

// The photo of a renumbered candidate that could not follow its new SubNumber.
inline QString photoNameTaken(const QString& from, const QString& to) {
    return QStringLiteral("照片“%1.jpg”没有改名：照片“%2.jpg”已经存在，请仔细核对！").arg(from, to);
}
inline QString photoShared(const QString& from) {
    return QStringLiteral("照片“%1.jpg”没有改名：还有其他学生使用学业水平测试副号“%1”，请仔细核对！").arg(from);
}
// A photo that cannot be renamed stops the save: row and photo keep their old names.
inline QString photoRenameRefused(const QString& from, const QString& to, const QString& why) {
    return QStringLiteral("照片“%1.jpg”不能改名为“%2.jpg”（%3），没有更改任何信息，请检查照片文件夹能否写入！")
        .arg(from, to, why);
}
inline QString photoRenameFailed(const QString& from, const QString& to) {
    return QStringLiteral("照片“%1.jpg”不能改名为“%2.jpg”，请仔细核对！").arg(from, to);
}

} // namespace modification
