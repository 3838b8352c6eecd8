/*
 * Holds the wording of the checking window and its log as shared constants, plus two functions for
 * messages built around a value. Many log sentences are cut into pieces that the validation runs
 * join around stored values, so the punctuation at a piece's edge is part of the finished
 * sentence. Each run takes its opening and closing line from the two arrays by run number minus
 * one, and its findings come between them.
 */
#pragma once

#include <QString>

// The texts of the checking window: captions, the check log's lines and the lookup's messages.
namespace checking::texts {

inline const QString kCaption = QStringLiteral("校验水平测试报名表");

// Lookup group.
inline const QString kLookupGroup = QStringLiteral("查询报名信息");
inline const QString kSubNumberLabel = QStringLiteral("学业水平测试副号：");
inline const QString kCountyLabel = QStringLiteral("市县代码：");
inline const QString kSchoolLabel = QStringLiteral("学校代码：");
inline const QString kLookupButton = QStringLiteral("开始查询信息");
inline const QString kTestNumberLabel = QStringLiteral("学业水平测试号：");
inline const QString kClassLabel = QStringLiteral("班　　级：");
inline const QString kNameLabel = QStringLiteral("姓　　名：");
inline const QString kIdNumberLabel = QStringLiteral("身份证号：");
inline const QString kNativePlaceLabel = QStringLiteral("籍　　贯：");
inline const QString kRemarkLabel = QStringLiteral("备　　注：");
inline const QString kNoPhoto = QStringLiteral("空白");
inline const QString kNoSelection = QStringLiteral("学业水平测试副号不能为空，或者县区编码和学校编码不能为空！");
inline const QString kNoCounty = QStringLiteral("县区编码不能为空！");
// How many candidates the lookup found.
inline QString lookupCount(int n) {
    return QStringLiteral("共查到%1名考生").arg(n);
}
// %1 the file, %2 the picture loader's reason.
inline const QString kNotAPicture = QStringLiteral("照片文件“%1”不是可以读取的图片：%2");

// Check group.
inline const QString kCheckGroup = QStringLiteral("校验报名信息");
inline const QString kGenderBox = QStringLiteral("校验性别位");
inline const QString kIdNumberBox = QStringLiteral("校验身份证号");
inline const QString kDuplicatesBox = QStringLiteral("重号情况");
inline const QString kNamesBox = QStringLiteral("姓名异常");
inline const QString kDeleteBlanksBox = QStringLiteral("删除空格");
inline const QString kLengthBox = QStringLiteral("测试号长度");
inline const QString kContinuityBox = QStringLiteral("测试号连续性");
inline const QString kCheckDigitBox = QStringLiteral("校验身份证号校验位");
inline const QString kTwiceBox = QStringLiteral("身份证重复报名");
inline const QString kStartButton = QStringLiteral("开始校验");
inline const QString kSaveLogButton = QStringLiteral("保存校验日志");
inline const QString kLogFilter = QStringLiteral("文本文件(*.txt)|*.txt");
inline const QString kLogSuffix = QStringLiteral("txt");
// %1 the file, %2 the system's reason.
inline const QString kCannotWriteLog = QStringLiteral("无法写入校验日志“%1”：%2");

// The check log.
inline const QString kSeparator = QString(48, QLatin1Char('#'));
// Follows the final separator once the chosen runs have returned; an exception from a run skips
// it.
inline const QString kEnd = QStringLiteral("校验学业水平测试报名数据结束！");
// Opening and closing lines of runs 1 to 8.
inline const QString kOpening[8] = {
    QStringLiteral("开始校验学业水平测试号性别位不符合要求情况："),
    QStringLiteral("开始校验身份证号异常情况："),
    QStringLiteral("开始校验学业水平测试号重号情况："),
    QStringLiteral("开始校验姓名异常情况："),
    QStringLiteral("开始校验学业水平测试号长度异常情况："),
    QStringLiteral("开始校验学业水平测试号连续性情况："),
    QStringLiteral("开始校验身份证号校验位情况："),
    QStringLiteral("开始校验身份证重复报名情况："),
};
// Must keep the order of kOpening and of the switch in runOn: run 3 reads index 2 of both arrays.
// A run that throws leaves its opening line without a closing one.
inline const QString kClosing[8] = {
    QStringLiteral("校验性别位结束......"),
    QStringLiteral("校验身份证号异常情况结束......"),
    QStringLiteral("校验学业水平测试号重号情况结束......"),
    QStringLiteral("校验姓名异常情况结束......"),
    QStringLiteral("校验学业水平测试号长度异常情况结束......"),
    QStringLiteral("校验学业水平测试号连续性结束......"),
    QStringLiteral("校验身份证号校验位结束......"),
    QStringLiteral("校验身份证重复报名情况结束......"),
};

// Pieces of the finding lines.
inline const QString kGenderLine1 = QStringLiteral("学业水平测试号：");
inline const QString kGenderLine2 = QStringLiteral("，性别位为：");
inline const QString kGenderLine3 = QStringLiteral("，不正常。");

// Runs 2 and 7 both start a line this way, so a change here alters both.
inline const QString kIdLine1 = QStringLiteral("学业水平测试号");
inline const QString kIdLine2 = QStringLiteral("，身份证号");
inline const QString kIdLine3 = QStringLiteral("！");
// Notes begin with a comma because one row can collect several: a letter in 5th and 9th place
// gives two position notes in a row.
inline const QString kNotePosition1 = QStringLiteral("，第");
inline const QString kNoteIrregular = QStringLiteral("位存在不规则字符");
inline const QString kNoteFixedX = QStringLiteral("位x已经改为X");
// Given when the trimmed number's GBK length is neither 15 nor 18; the position tests are then
// skipped.
inline const QString kNoteLength = QStringLiteral("，位数不对");
inline const QString kNoteCentury = QStringLiteral("，第七、八位异常");
// Only the first digit of the month is tested here, so month 19 passes without this note.
inline const QString kNoteMonth = QStringLiteral("，第十一位异常");
inline const QString kNoteDay = QStringLiteral("，第十三位异常");

// Both numbers are rebuilt from the group's key, not read from rows: 12345678900007 gives
// 123456789010007 and 123456789020007.
inline const QString kDupLine1 = QStringLiteral("学业水平测试号");
inline const QString kDupLine2 = QStringLiteral("和学业水平测试号");
inline const QString kDupLine3 = QStringLiteral("重号！");

// Both places are filled by one arg call, so a percent sign in the number stays plain text. The
// line is logged only if the update reached the row.
inline const QString kNameLine = QStringLiteral("学业水平测试号【%1】姓名中的空格已删除，【%2】");

// One row can give several lines: 13 digits give a length line, then irregular-character lines for
// places 14 and 15, since a missing character counts as no digit.
inline const QString kLengthLine1 = QStringLiteral("学业水平测试号：");
inline const QString kLengthLine2 = QStringLiteral(",长度为");
inline const QString kLengthLine3 = QStringLiteral(",不符合要求。");
inline const QString kCharLine2 = QStringLiteral(",第");
inline const QString kCharLine3 = QStringLiteral("位存在不规则字符。");

// One line per missing number: 0003 followed by 0006 in the same unit reports 0004 and 0005.
inline const QString kGapLine1 = QStringLiteral("学校代码为");
inline const QString kGapLine2 = QStringLiteral("顺序号");
inline const QString kGapLine3 = QStringLiteral("为空号！");
// An empty candidate table has no numbers to follow: the continuity run says so and ends.
inline const QString kNoCandidates = QStringLiteral("学生表中没有考生。");
// The continuity run stops at a TestNumber whose last four characters are no number.
inline QString sequenceNotInteger(const QString& testNumber, const QString& sequence) {
    return QStringLiteral("学业水平测试号“") + testNumber + QStringLiteral("”的顺序号“") + sequence +
           QStringLiteral("”不是整数，检查在此停止，请修改该考生的学业水平测试号后重新检查。");
}

// Run 7 (its lines open with kIdLine1, T, kIdLine2, I).
inline const QString kCheckDigitLine = QStringLiteral("，校验位应为");
// Reached only when the check digit is right; the eight digits between the pieces are the date as
// stored, such as 19990230.
inline const QString kBirthDateLine1 = QStringLiteral("，出生日期");
inline const QString kBirthDateLine2 = QStringLiteral("不是有效日期！");
inline const QString kGenderMismatchLine = QStringLiteral("，性别与测试号性别位不符！");

// Run 8.
inline const QString kTwiceLine1 = QStringLiteral("身份证号");
// The TestNumbers that follow are sorted by their UTF-8 bytes; rows with an empty identity number
// are left out.
inline const QString kTwiceLine2 = QStringLiteral("重复报名：");
inline const QString kTwiceJoin = QStringLiteral("、");
inline const QString kTwiceLine3 = QStringLiteral("！");

} // namespace checking::texts
