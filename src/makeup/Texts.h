#pragma once

#include "formats/Texts.h"

#include <QString>
#include <QStringList>

// Captions and messages of the score import and the make-up table.
namespace makeup {

// Score import.
inline const QString kScoreCaption = QStringLiteral("学业水平测试成绩数据导入");
inline const QString kAccessType = QStringLiteral("Access数据库");
inline const QString kScoreFilter = QStringLiteral("*.mdb|*.mdb");
inline const QString kConfirmCaption = QStringLiteral("确认信息");
inline const QString kAskClear = QStringLiteral("成绩数据已存在，确定要清空数据库内容吗？");
// A regeneration replaces every row, those edited or added by hand in the grid included.
inline const QString kAskReplace = QStringLiteral(
    "补考表中已有报名数据，重新生成将替换全部数据，在表格中修改或添加的内容都将丢失，确定要重新生成吗？");
inline const QString kCleared = QStringLiteral("清空数据库内容成功，请重新导入数据！");
inline const QString kImported = QStringLiteral("数据导入完成！");
// A file is named as the readers name it (formats::texts::inFile).
inline QString scoreFileMissing(const QString& path) {
    return formats::texts::inFile(path, QStringLiteral("成绩数据文件不存在，请重新选择！"));
}
// A device, a pipe or a folder named as the score file: there, but no file.
inline QString unreadableScoreFile(const QString& path, const QString& why) {
    return formats::texts::inFile(path, QStringLiteral("成绩数据文件无法读取（%1），数据没有导入！").arg(why));
}
// The import is one transaction: a refused row leaves 成绩表 as it was.
inline QString scoreRowRefused(qint64 record, const QString& why) {
    return QStringLiteral("第%1条记录不能导入，没有导入任何成绩数据：").arg(record) + why;
}
// U+0000 cannot be typed, the county server cannot hold it, and the file engine ends a text there.
inline QString zeroCharacter(const QString& column) {
    return QStringLiteral("%1中含有编码为0的字符，请在源文件中修改后重新导入。").arg(column);
}
inline QString notADatabase(const QString& path) {
    return formats::texts::inFile(path, QStringLiteral("这不是Access数据库，也不是本系统的数据库文件，数据没有导入！"));
}
inline QString noStudentTable(const QString& path) {
    return formats::texts::inFile(path, QStringLiteral("成绩数据文件中没有学生表，数据没有导入！"));
}
inline QString unknownColumn(const QString& column) {
    return QStringLiteral("成绩数据文件学生表中的列“%1”在成绩表中不存在，数据没有导入！").arg(column);
}

// Make-up table.
inline const QString kMakeupCaption = QStringLiteral("进行学业水平测试补考报名");
inline const QString kEmptyCaption = QStringLiteral("补考库中不存在报名数据，需要生成请点击！");
inline const QString kFilledCaption = QStringLiteral("补考库中已存在报名数据，重新生成请点击！");
// The command line's word for the path a generation takes (the window shows it as its caption).
inline const QString kEmptyPath = QStringLiteral("补考库中不存在报名数据，现在生成。");
inline const QString kFilledPath = QStringLiteral("补考库中已存在报名数据，现在重新生成。");
// The command line's answer to kAskReplace when --yes is not given.
inline const QString kNotReplaced = QStringLiteral("没有重新生成：补考表保持不变，确认替换请加上 --yes。");
inline const QString kSchoolLabel = QStringLiteral("学校编码：");
inline const QString kSchoolNote = QStringLiteral("注：学校编码为八位数字。");
inline const QString kShowSchool = QStringLiteral("显示报名数据");
inline const QString kNoSchool = QStringLiteral("学校代码为空，请填写！");
inline const QStringList kNavigatorHints = {
    QStringLiteral("首记录"), QStringLiteral("上一条记录"), QStringLiteral("下一条记录"), QStringLiteral("尾记录"),
    QStringLiteral("插入"),   QStringLiteral("删除"),       QStringLiteral("编辑"),       QStringLiteral("保存"),
    QStringLiteral("取消"),   QStringLiteral("刷新")};
inline const QString kMark = QStringLiteral("补");
inline QString generated(int rows) {
    return QStringLiteral("补考报名数据生成完毕，共写入%1条补考记录。").arg(rows);
}

} // namespace makeup
