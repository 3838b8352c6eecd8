#include "base/EngineMessages.h"

#include <QRegularExpression>

namespace engine {

namespace {

// Each pattern is matched at the start of the message; %1, %2 take its groups.
struct Rule {
    const char* pattern;
    const char* advice;
};

constexpr Rule kRules[] = {
    // The column constraints of the program's own tables are named "<column>超过<n>个字符".
    {R"(^CHECK constraint failed: "?(.+?)超过(\d+)个字符"?$)", "%1超过%2个字，请修改后再保存。"},
    {R"(^CHECK constraint failed: (.+)$)", "“%1”的值不符合要求，请修改后再保存。"},
    // The same, as the county server says it.
    {R"x(^new row for relation "[^"]+" violates check constraint "(.+?)超过(\d+)个字符")x", "%1超过%2个字，请修改后再保存。"},
    {R"x(^new row for relation "[^"]+" violates check constraint "(.+)")x", "“%1”的值不符合要求，请修改后再保存。"},
    {R"x(^invalid input syntax for type (?:bigint|integer|smallint): "(.*)")x", "“%1”不是整数，请改正后再试。"},
    {R"(^value too long for type)", "填写的值太长，请修改后再保存。"},
    {R"(^canceling statement due to lock timeout)", "数据库正被其他工作站使用，请稍后再试。"},
    {R"(^deadlock detected)", "数据库正被其他工作站使用，请稍后再试。"},
    {R"(^'(.*)' is not a valid integer value$)", "“%1”不是整数，请改正后再试。"},
    {R"(^cannot store \S+ value in INTEGER column [^.]+\.(.+)$)", "%1只能填写整数，请重新输入。"},
    {R"(^cannot store \S+ value in \S+ column [^.]+\.(.+)$)", "%1的值类型不对，请重新输入。"},
    {R"(^datatype mismatch)", "填写的值类型不对，请重新输入。"},
    {R"(^NOT NULL constraint failed: [^.]+\.(.+)$)", "%1不能为空，请填写后再保存。"},
    {R"(^UNIQUE constraint failed: [^.]+\.(.+)$)", "%1的值已经存在，请修改后再保存。"},
    {R"(^database is locked)", "数据库正被其他程序使用，请稍后再试。"},
    {R"(^database table is locked)", "数据库正被其他程序使用，请稍后再试。"},
    {R"(^cannot VACUUM - SQL statements in progress)", "数据库正在使用中，请关闭其他窗口后再压缩。"},
    {R"(^cannot VACUUM from within a transaction)", "数据库正在使用中，请关闭其他窗口后再压缩。"},
    {R"(^attempt to write a readonly database)", "数据库文件是只读的，请检查文件属性和文件夹的写入权限。"},
    {R"(^unable to open database file)", "无法打开数据库文件，请检查它是否存在以及文件夹的权限。"},
    {R"(^file is not a database)", "这不是数据库文件，或者文件已损坏，请检查此文件。"},
    {R"(^database disk image is malformed)", "数据库文件已损坏，请用备份恢复。"},
    {R"(^database or disk is full)", "磁盘已满，请腾出空间后再试。"},
    {R"(^disk I/O error)", "读写数据库文件出错，请检查磁盘和文件。"},
    {R"(^no such table: (.+)$)", "数据库中没有“%1”表，请检查数据库文件。"},
    {R"(^no such column: (.+)$)", "数据库中没有“%1”列，请检查数据库文件。"},
    {R"(^table (\S+) has no column named (.+)$)", "“%1”表中没有“%2”列，请检查数据库文件。"},
};

} // namespace

QString advice(const QString& message) {
    const QString first = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    for (const Rule& r : kRules) {
        const QRegularExpression re(QString::fromUtf8(r.pattern));
        const QRegularExpressionMatch m = re.match(first);
        if (!m.hasMatch())
            continue;
        QString text = QString::fromUtf8(r.advice);
        for (int g = 1; g <= re.captureCount(); ++g)
            text = text.arg(m.captured(g));
        return text;
    }
    return {};
}

QString forOperator(const QString& message) {
    const QString a = advice(message);
    return a.isEmpty() ? message : a + QLatin1Char('\n') + message;
}

} // namespace engine
