#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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
        if (in)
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

} // namespace
