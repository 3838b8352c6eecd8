/*
 * Runs the built xcbm program as a separate process and checks its print-stubs verb by exit
 * status, output text and the PDF left on disk. The fixture fills a temporary home directory with
 * 31 students and closes the database, and then xcbm() starts the program on that home. Status 0
 * goes with a written file, even for an empty selection, 2 with a command that is refused and 1
 * with a file that can't be written.
 */
#include "QtPrinters.h"
#include "TempAppDir.h"
#include "store/Db.h"

#include <QFile>
#include <QProcess>

namespace {

struct Outcome {
    int status;
    QString out, err;
};

// Blocks until the program ends, for at most 60 seconds, and decodes both streams as UTF-8, since
// the expected messages are Chinese. The home option goes before the verb and its arguments.
Outcome xcbm(const QString& home, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM"); // the verb finds its own platform without a display
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), QStringList{"--home", home} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class StubVerbTest : public AppDirTest {
protected:
    // Numbers run from 09120300450001 to 09120300450031, as n is padded to four digits. The class
    // is n % 2 + 1, so the 16 odd n fall in class 2 and the 15 even ones in class 1.
    void SetUp() override {
        for (int n = 1; n <= 31; ++n)
            db::execute(mainDb(), "insert into 学生表 (学业水平测试副号, 姓名, 班级) values (:s, '甲', :k)",
                        {{":s", QStringLiteral("0912030045%1").arg(n, 4, 10, QLatin1Char('0'))}, {":k", n % 2 + 1}});
        db::closeAll();
    }
};

} // namespace

TEST_F(StubVerbTest, AFileNameWithAPlaceMarkerIsReportedAsItIs) {
    const QString pdf = home.file("a%1b.pdf");
    const Outcome r = xcbm(home.path(), {"print-stubs", "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The path is joined with + here because it holds a %1 itself: with chained arg() calls, a
    // later value such as the page count would land inside the file name.
    EXPECT_EQ(r.out, QStringLiteral("学生总数：31\n存根表已写入“") + pdf + QStringLiteral("”，共2页。\n"));
    EXPECT_TRUE(QFile::exists(pdf));
}

TEST_F(StubVerbTest, WritesThePdf) {
    const QString pdf = home.file("stubs.pdf");
    Outcome r = xcbm(home.path(), {"print-stubs", "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("学生总数：31\n存根表已写入“%1”，共2页。\n").arg(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF-"));

    r = xcbm(home.path(), {"print-stubs", "--class", "2", "--offset", "3,-2", "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("学生总数：16\n"));
    // The bounds are reversed, so no number lies between them. That counts as an empty selection
    // and not as an error.
    r = xcbm(home.path(), {"print-stubs", "--range", "09120300450003", "09120300450001", "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("学生总数：0\n"));
}

TEST_F(StubVerbTest, RefusesWhatTheWindowWouldRefuse) {
    const QString pdf = home.file("stubs.pdf");
    EXPECT_EQ(xcbm(home.path(), {"print-stubs"}).status, 2);
    EXPECT_EQ(xcbm(home.path(), {"print-stubs", "--range", "1", "--pdf", pdf}).status, 2);
    EXPECT_EQ(xcbm(home.path(), {"print-stubs", "--offset", "3", "--pdf", pdf}).status, 2);
    EXPECT_EQ(xcbm(home.path(), {"print-stubs", "--class", "1", "--range", "1", "2", "--pdf", pdf}).status, 2);
    // A class or an offset that is no number is a slip in the command (the option table of the
    // verbs holds more of these).
    const Outcome r = xcbm(home.path(), {"print-stubs", "--class", "x", "--pdf", pdf});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("--class")) << r.err.toStdString();
    // Checked before the last command, so it covers the refusals above: none of them may leave a
    // file behind.
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(xcbm(home.path(), {"print-stubs", "--offset", "a,0", "--pdf", pdf}).status, 2);
    // This command is well formed and fails only when the file is to be written, hence 1 and not
    // 2.
    EXPECT_EQ(xcbm(home.path(), {"print-stubs", "--pdf", home.file("no/such/dir/x.pdf")}).status, 1);
}
