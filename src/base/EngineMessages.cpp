#include "base/EngineMessages.h"

#include <QRegularExpression>

#include <iterator>
#include <optional>
#include <vector>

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
    {R"x(^new row for relation "[^"]+" violates check constraint "(.+?)超过(\d+)个字符")x",
     "%1超过%2个字，请修改后再保存。"},
    {R"x(^new row for relation "[^"]+" violates check constraint "(.+)")x", "“%1”的值不符合要求，请修改后再保存。"},
    {R"x(^invalid input syntax for type (?:bigint|integer|smallint): "(.*)")x", "“%1”不是整数，请改正后再试。"},
    {R"re(^value too long for type)re", "填写的值太长，请修改后再保存。"},
    {R"re(^canceling statement due to lock timeout)re", "数据库正被其他工作站使用，请稍后再试。"},
    {R"re(^deadlock detected)re", "数据库正被其他工作站使用，请稍后再试。"},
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
    {R"(^table (\S+) already exists)", "数据库中已经有“%1”表。"},
    // The database server's words for the same refusals.
    {R"re(^null value in column "(.+?)".* violates not-null constraint)re", "%1不能为空，请填写后再保存。"},
    {R"re(^duplicate key value violates unique constraint)re", "填写的值已经存在，请修改后再保存。"},
    {R"re(^relation "(.+?)" does not exist)re", "数据库中没有“%1”表，请检查数据库文件。"},
    {R"re(^column "(.+?)" (?:of relation "[^"]+" )?does not exist)re", "数据库中没有“%1”列，请检查数据库文件。"},
    {R"re(^(?:could not connect to server|connection to server .* failed))re",
     "无法连接数据库服务器，请检查服务器和网络。"},
    {R"re(^server closed the connection unexpectedly)re", "与数据库服务器的连接已断开，请检查服务器和网络后再试。"},
    {R"(^FOREIGN KEY constraint failed)", "该记录被其他表引用，不能修改或删除。"},
    // The time bound of a statement (a view or trigger of the file that runs without end).
    {R"(^interrupted)", "数据库操作超过时限被中止：数据库文件中的视图或触发器可能有误，请检查数据库文件。"},
    {R"(^out of memory)", "内存不足，请关闭其他程序后再试。"},
    {R"(^string or blob too big)", "填写的值太长，请修改后再试。"},
    {R"(^too many SQL variables)", "一次处理的数据太多，请分批处理。"},
    {R"(^database schema has changed)", "数据库结构已被其他程序改动，请重新操作。"},
    {R"(^locking protocol)", "数据库正被其他程序使用，请稍后再试。"},
    {R"(^Driver not loaded)", "数据库驱动未能加载，请检查程序的安装。"},
    {R"(^Parameter count mismatch)", "数据库语句的参数不符，操作未能完成。"},
};

const QString kUnknown = QStringLiteral("数据库操作未能完成，请检查数据库文件后再试。（引擎信息：");

} // namespace

QString advice(const QString& message) {
    // Each rule is compiled when a message could match it first (compiling all of them took a tenth
    // of a short verb that ends in an error), and kept: every error box and failed verb comes here.
    static std::vector<std::optional<QRegularExpression>> compiled(std::size(kRules));
    const QString first = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    // The patterns start with the engines' English words: a Chinese text (the program's own) or an
    // empty one matches none, and a rule whose first letter differs need not be tried.
    if (first.isEmpty() || first[0].unicode() >= 0x80)
        return {};
    for (size_t k = 0; k < compiled.size(); ++k) {
        const char lead = kRules[k].pattern[1];
        const bool literal = lead != '(' && lead != '\\' && lead != '[' && lead != '.';
        if (literal && first[0] != QLatin1Char(lead))
            continue;
        if (!compiled[k])
            compiled[k].emplace(QString::fromUtf8(kRules[k].pattern));
        const QRegularExpressionMatch m = compiled[k]->match(first);
        if (!m.hasMatch())
            continue;
        // One pass over the pattern: a captured value that holds "%2" stays as it is.
        const QString pattern = QString::fromUtf8(kRules[k].advice);
        QString text;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
                text += m.captured(pattern[i + 1].digitValue());
                ++i;
            } else {
                text += pattern[i];
            }
        }
        return text;
    }
    // The store names the file a connection failed on before the engine's words ("CSBMK.mdb:
    // database is locked"): the words are what the rules know.
    static const QRegularExpression fileFirst(QStringLiteral("^[^\\s:/]+\\.[A-Za-z0-9]+: (.+)$"));
    if (const QRegularExpressionMatch m = fileFirst.match(first); m.hasMatch())
        return advice(m.captured(1));
    return {};
}

QString forImport(const QString& message) {
    static const QRegularExpression lengths[] = {
        QRegularExpression(QString::fromUtf8(R"(^CHECK constraint failed: "?(.+?)超过(\d+)个字符"?$)")),
        QRegularExpression(QString::fromUtf8(
            R"re(^new row for relation "[^"]+" violates check constraint "(.+?)超过(\d+)个字符")re"))};
    const QString first = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    for (const QRegularExpression& length : lengths)
        if (const QRegularExpressionMatch m = length.match(first); m.hasMatch())
            return m.captured(1) + QStringLiteral("超过") + m.captured(2) +
                   QStringLiteral("个字，请在源文件中修改后重新导入。");
    return forOperator(message);
}

QString forOperator(const QString& message) {
    const QString a = advice(message);
    if (!a.isEmpty())
        return a;
    // The program's own texts are Chinese already; an engine message no rule knows is still
    // introduced in Chinese, its words kept for whoever looks into it.
    const QString first = message.trimmed();
    if (first.isEmpty() || first[0].unicode() >= 0x80)
        return message;
    return kUnknown + message + QStringLiteral("）");
}

} // namespace engine
