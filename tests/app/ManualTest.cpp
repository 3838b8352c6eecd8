#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>

#include <algorithm>
#include <gtest/gtest.h>

// The manual pages xcbm(1) of the package (the Chinese one and the English one beside it) and the
// program's own help tell the same verbs and options: a verb or an option added to one must be added
// to the others (packaging/xcbm.zh_CN.1, packaging/xcbm.1). The help is in Chinese, as the
// operator's usage errors are.
namespace {

QString help(const QStringList& args) {
    QProcess p;
    p.setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString manual(const char* name = "xcbm.1") {
    QFile f(QStringLiteral(XCBM_TEST_DATA "/../../packaging/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Troff's escaped minus is the option's dash.
    return QString::fromUtf8(f.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The verbs of "xcbm --help": the lines after "命令：" up to the first empty one.
QStringList programVerbs() {
    QStringList verbs;
    bool in = false;
    for (const QString& line : help({"--help"}).split(QLatin1Char('\n'))) {
        if (line == QStringLiteral("命令：")) {
            in = true;
            continue;
        }
        if (in && line.trimmed().isEmpty())
            break;
        // A verb's line, then what it does, indented further.
        if (in && line.startsWith(QLatin1String("  ")) && line.size() > 2 && line[2] != QLatin1Char(' '))
            verbs << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return verbs;
}

// The sections of the manual's part of verbs (.SH VERBS, .SH 命令): ".SS verb synopsis" up to the
// next .SS or .SH.
QHash<QString, QString> manualVerbs(const QString& page, const QString& part) {
    QHash<QString, QString> sections;
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH ") + part + QLatin1Char('\n'));
    const qsizetype end = page.indexOf(QLatin1String("\n.SH "), start + 1);
    const QStringList parts = page.mid(start, end - start).split(QStringLiteral("\n.SS "));
    for (qsizetype i = 1; i < parts.size(); ++i)
        sections.insert(parts[i].section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\n'), 0, 0), parts[i]);
    return sections;
}

QSet<QString> optionsIn(const QString& text, const QRegularExpression& pattern) {
    QSet<QString> options;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        options.insert(it.next().captured(1));
    options.remove(QStringLiteral("--help"));
    options.remove(QStringLiteral("--help-all"));
    return options;
}

struct Page {
    const char* file;
    const char* verbs; // the heading of its part of verbs
    const char* exit;  // and of its exit statuses
};

class Manual : public ::testing::TestWithParam<Page> {};

TEST_P(Manual, TellsEveryVerbAndOptionOfTheHelp) {
    const QString page = manual(GetParam().file);
    ASSERT_FALSE(page.isEmpty()) << "packaging/" << GetParam().file << " is missing";
    const QStringList verbs = programVerbs();
    ASSERT_GE(verbs.size(), 10);
    const QHash<QString, QString> sections = manualVerbs(page, QString::fromUtf8(GetParam().verbs));
    const QSet<QString> listed(verbs.begin(), verbs.end());
    for (auto it = sections.begin(); it != sections.end(); ++it)
        EXPECT_TRUE(listed.contains(it.key()))
            << "the manual tells a verb the program lacks: " << it.key().toStdString();
    static const QRegularExpression helpOption(QStringLiteral("^  (?:-\\w, )?(--[a-z][a-z-]*)"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression manualOption(QStringLiteral("(--[a-z][a-z-]*)"));
    for (const QString& verb : verbs) {
        ASSERT_TRUE(sections.contains(verb)) << GetParam().file << " lacks the verb " << verb.toStdString();
        const QString verbHelp = help({verb, "--help"});
        // UTF-8 read as Latin-1 shows as accented Latin letters (男 as ç·); × is the sizes' own sign.
        static const QRegularExpression misread(
            QStringLiteral("[\\x{00c0}-\\x{00d6}\\x{00d8}-\\x{00f6}\\x{00f8}-\\x{00ff}]"));
        EXPECT_FALSE(verbHelp.contains(misread)) << verb.toStdString() << ": " << verbHelp.toStdString();
        const QSet<QString> program = optionsIn(verbHelp, helpOption);
        const QSet<QString> described = optionsIn(sections.value(verb), manualOption);
        for (const QString& o : program)
            EXPECT_TRUE(described.contains(o)) << verb.toStdString() << ": the manual lacks " << o.toStdString();
        for (const QString& o : described)
            EXPECT_TRUE(program.contains(o)) << verb.toStdString() << ": the program has no " << o.toStdString();
    }
    for (const char* global : {"--home", "--demo", "--help"})
        EXPECT_TRUE(page.contains(QLatin1String(global))) << global;
    // The exit statuses the help states.
    const QString top = help({"--help"});
    EXPECT_TRUE(top.contains(QStringLiteral("退出状态：0 完成，1 检查未通过或出错，2 用法错误。")));
    const qsizetype exit = page.indexOf(QStringLiteral(".SH ") + QString::fromUtf8(GetParam().exit));
    ASSERT_GE(exit, 0);
    for (const char* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n"})
        EXPECT_TRUE(page.indexOf(QLatin1String(status), exit) > exit) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Manual, ::testing::Values(Page{"xcbm.zh_CN.1", "命令", "退出状态"}, Page{"xcbm.1", "VERBS", "EXIT STATUS"}),
    [](const ::testing::TestParamInfo<Page>& i) { return std::string(i.index == 0 ? "Chinese" : "English"); });

// The help was English while every usage error was Chinese: what is left of it once the names the
// operator types (options, metavariables, file types and names, commands) are taken out is Chinese.
TEST(Help, IsInChinese) {
    QStringList texts{help({"--help"})};
    const QStringList verbs = programVerbs();
    for (const QString& verb : verbs)
        texts << help({verb, "--help"});
    // The verbs' own names, the longest first (import-photos before import).
    QStringList names = verbs;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QRegularExpression verbName(QStringLiteral("\\b(?:") + names.join(QLatin1Char('|')) + QStringLiteral(")\\b"));
    static const QRegularExpression typed(
        QStringLiteral("(?<=用户 |组 "
                       ")[\\w.-]+|--?[A-Za-z][A-Za-z-]*|\\$?\\b[A-Z][A-Z0-9_]+\\b|[\\w./~$*-]*[./][\\w.*/"
                       "]+|\\bxcbm\\b|\\b(?:dbf|xls|xlsx|mdb|"
                       "dBase|Excel|Access|Qt|Tab|dpi|chmod|photo|data)\\b|\\b\\d+\\b"));
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{3,}\\b"));
    for (const QString& t : texts) {
        const QString rest = QString(t).remove(verbName).remove(typed);
        const QRegularExpressionMatch m = word.match(rest);
        EXPECT_FALSE(m.hasMatch()) << "English \"" << m.captured().toStdString() << "\" in:\n" << t.toStdString();
    }
}

// Each verb's line as it is typed, from the list of "xcbm --help".
QHash<QString, QString> programLines() {
    QHash<QString, QString> lines;
    bool in = false;
    for (const QString& line : help({"--help"}).split(QLatin1Char('\n'))) {
        if (line == QStringLiteral("命令：")) {
            in = true;
            continue;
        }
        if (in && line.trimmed().isEmpty())
            break;
        if (in && line.startsWith(QLatin1String("  ")) && line[2] != QLatin1Char(' '))
            lines.insert(line.trimmed().section(QLatin1Char(' '), 0, 0), line.trimmed());
    }
    return lines;
}

// The first cells of the README's table of verbs, as typed ("\|" is a "|" in a table cell).
QHash<QString, QStringList> readmeLines() {
    QFile f(QStringLiteral(XCBM_TEST_DATA "/../../README.md"));
    QHash<QString, QStringList> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    static const QRegularExpression row(QStringLiteral("^\\| `([a-z][^`]*)` \\|"), QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
        const QString cell = it.next().captured(1).replace(QStringLiteral("\\|"), QStringLiteral("|"));
        lines[cell.section(QLatin1Char(' '), 0, 0)] << cell;
    }
    return lines;
}

// register and print-stubs --printer were missing from the README's table, and pool-add showed its
// codes as optional where leaving them out failed: the list of verbs, each verb's help and usage
// error, the README's table and both manual pages give one line per verb, the same everywhere.
TEST(Manual, EachVerbsLineIsTheSameEverywhere) {
    const QHash<QString, QString> program = programLines();
    ASSERT_GE(program.size(), 10);
    const QHash<QString, QStringList> readme = readmeLines();
    const auto sectionsOf = [](const char* file, const char* part) {
        QString page = manual(file);
        for (const char* font : {"\\fI", "\\fP", "\\fB", "\\fR"})
            page.remove(QLatin1String(font));
        return manualVerbs(page, QString::fromUtf8(part));
    };
    const QHash<QString, QString> english = sectionsOf("xcbm.1", "VERBS"), chinese = sectionsOf("xcbm.zh_CN.1", "命令");
    QTemporaryDir home;
    for (auto it = program.begin(); it != program.end(); ++it) {
        const QString& verb = it.key();
        const QString& line = it.value();
        EXPECT_EQ(readme.value(verb), QStringList{line}) << "README.md's table, " << verb.toStdString();
        EXPECT_EQ(english.value(verb).section(QLatin1Char('\n'), 0, 0), line) << "xcbm.1, " << verb.toStdString();
        EXPECT_EQ(chinese.value(verb).section(QLatin1Char('\n'), 0, 0), line) << "xcbm.zh_CN.1, " << verb.toStdString();
        EXPECT_EQ(help({verb, "--help"}).section(QLatin1Char('\n'), 0, 0), QStringLiteral("用法：xcbm ") + line);
        QProcess p;
        p.start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), {"--home", home.path(), verb, "--no-such-option"});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("\n用法：xcbm ") + line + '\n'))
            << verb.toStdString();
    }
    for (auto it = readme.begin(); it != readme.end(); ++it)
        EXPECT_TRUE(program.contains(it.key())) << "README.md lists " << it.key().toStdString();
}

} // namespace
