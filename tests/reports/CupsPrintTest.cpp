#include "TempAppDir.h"
#include "reports/Texts.h"
#include "store/Db.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <unistd.h>

// print-stubs --printer through a CUPS scheduler of the test's own: a temporary configuration
// folder, a unix socket and no network listener, with a cups-pdf queue whose PDFs land in the
// temporary folder.
namespace {

struct Outcome {
    // The exit code, or -1 when the program crashed.
    int status;
    QString out, err;
};

// Returns standard output and standard error as one text, so a tool's complaint can be shown in a
// failure message. The optional status receives the exit code, or -1 after a crash. The wait ends
// after 60 seconds.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int* status = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// True only if the file opened and took every byte; an earlier file at the path is overwritten.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class CupsPrint : public AppDirTest {
protected:
    void SetUp() override {
        // cups-pdf refuses to run unless the scheduler runs it as root.
        if (geteuid() != 0)
            GTEST_SKIP() << "cups-pdf needs a scheduler running as root; this test is not run as root";
        for (const char* needed : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf",
                                   "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd"})
            if (!QFileInfo::exists(QLatin1String(needed)))
                GTEST_SKIP() << needed << " is not installed (tools/deps.sh installs cups and cups-pdf)";
        ASSERT_TRUE(root.isValid());
        // Filters run as the lp user: they must reach the spool below the folder.
        QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        const QDir r(root.path());
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out"})
            ASSERT_TRUE(r.mkpath(QLatin1String(sub)));
        // The four hex digits stand for owner, user, group and others, each with read, write and
        // execute. The scheduler's helpers run under another user and need to create files here.
        QFile::setPermissions(r.filePath("tmp"), QFileDevice::Permissions(0x7777));
        socket = r.filePath("cups.sock");
        // The process number keeps the name apart from that of a parallel run. It matters because
        // the queue's configuration file lies in /etc/cups, outside the temporary folder.
        queue = QStringLiteral("xcbmtest%1").arg(getpid());
        ASSERT_TRUE(writeFile(r.filePath("cupsd.conf"),
                              QStringLiteral("Listen %1\nBrowsing Off\nDefaultShared No\nWebInterface No\n"
                                             "PreserveJobFiles Yes\nLogLevel info\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                             "</Policy>\n")
                                  .arg(socket)
                                  .toUtf8()));
        // Every folder the scheduler writes to is moved below root, while ServerBin and DataDir
        // still point at the installed backends, filters and data.
        ASSERT_TRUE(writeFile(r.filePath("cups-files.conf"),
                              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                                             "StateDir %1/state\nTempDir %1/tmp\nErrorLog %1/log/error_log\n"
                                             "AccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                                             "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
                                  .arg(root.path())
                                  .toUtf8()));
        // cups-pdf reads the configuration of a queue from /etc/cups only; this one names the test's folder.
        pdfConfig = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue);
        if (!writeFile(pdfConfig, QStringLiteral("Out %1/out\n").arg(root.path()).toUtf8()))
            GTEST_SKIP() << "cannot write " << pdfConfig.toStdString() << " for the cups-pdf queue";
        // With -f the scheduler stays in the foreground, so the QProcess keeps hold of it: its
        // state tells whether it is running, and TearDown can end it.
        cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                    {"-f", "-c", r.filePath("cupsd.conf"), "-s", r.filePath("cups-files.conf")});
        env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", socket);
        env.remove("DISPLAY");
        // PRINTER and LPDEST name a default destination for CUPS clients. Left in place, they
        // could supply a default queue where the second test expects none.
        env.remove("PRINTER");
        env.remove("LPDEST");
        QElapsedTimer t;
        t.start();
        bool running = false;
        // The socket file can exist before requests are answered, so lpstat must confirm it too.
        // The loop gives up after 15 seconds, or at once when cupsd has ended.
        while (!running && t.elapsed() < 15000 && cupsd.state() != QProcess::NotRunning) {
            running = QFileInfo::exists(socket) && run("lpstat", {"-r"}, env) == "scheduler is running\n";
            if (!running)
                QThread::msleep(100);
        }
        int status = -1;
        if (!running) {
            // What cupsd printed and what it logged both go into the skip message, since a start
            // can fail before the log is opened.
            QFile log(r.filePath("log/error_log"));
            log.open(QIODevice::ReadOnly);
            GTEST_SKIP() << "cupsd could not start: " << cupsd.readAll().toStdString() << log.readAll().toStdString();
        }
        // The -E after -p enables the new queue and lets it accept jobs.
        const QString added =
            run("lpadmin",
                {"-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd"},
                env, &status);
        ASSERT_EQ(status, 0) << added.toStdString();

        // One candidate more than the 30 that fill a page, hence the two pages the tests expect.
        for (int n = 1; n <= 31; ++n)
            db::execute(mainDb(),
                        "insert into 学生表 (学业水平测试副号, 姓名, 身份证号, 班级) values (:s, '欧阳修文', "
                        "'370102200701010011', 1)",
                        {{":s", QStringLiteral("0912030045%1").arg(n, 4, 10, QLatin1Char('0'))}});
        // The database is closed here before xcbm, a separate process, opens the same folder
        // through --home.
        db::closeAll();
    }

    void TearDown() override {
        if (cupsd.state() != QProcess::NotRunning) {
            cupsd.terminate();
            if (!cupsd.waitForFinished(10000))
                cupsd.kill();
            cupsd.waitForFinished();
        }
        if (!pdfConfig.isEmpty())
            QFile::remove(pdfConfig);
        for (const QString& c : extraConfigs)
            QFile::remove(c);
    }

    // Unlike run, keeps the two output channels apart: the tests check messages on standard error
    // separately from the report on standard output.
    Outcome xcbm(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), QStringList{"--home", home.path()} + args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // The PDF cups-pdf writes for the job, once it is whole.
    QString arrivedPdf() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            int status = -1;
            const QString pending = run("lpstat", {"-o", queue}, env, &status);
            const QStringList pdfs = QDir(root.filePath("out")).entryList({"*.pdf"}, QDir::Files);
            // A PDF may already be visible while the backend is still writing it, so the queue
            // must also have no job left. A failed lpstat does not count as an empty queue. After
            // 60 seconds the result is an empty path.
            if (status == 0 && pending.trimmed().isEmpty() && !pdfs.isEmpty())
                return root.filePath("out/" + pdfs.first());
            QThread::msleep(200);
        }
        return {};
    }

    // A queue of the cups-pdf printer whose PPD is changed by edit (line by line), named name.
    void addQueue(const QString& name, const std::function<QString(const QString&)>& edit) {
        QFile in(QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString& line : QString::fromLatin1(in.readAll()).split(QLatin1Char('\n')))
            if (const QString kept = edit(line); !kept.isNull())
                lines << kept;
        const QString ppd = root.filePath(name + ".ppd");
        ASSERT_TRUE(writeFile(ppd, lines.join(QLatin1Char('\n')).toLatin1()));
        ASSERT_TRUE(writeFile(QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(name),
                              QStringLiteral("Out %1/out\n").arg(root.path()).toUtf8()));
        extraConfigs << QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(name);
        int status = -1;
        const QString added = run("lpadmin", {"-p", name, "-E", "-v", "cups-pdf:/" + name, "-P", ppd}, env, &status);
        ASSERT_EQ(status, 0) << added.toStdString();
    }
    // The jobs waiting on the queue.
    QString pendingJobs() { return run("lpstat", {"-o", queue}, env).trimmed(); }

    QStringList extraConfigs;
    // The path is kept short because a unix socket's path may hold only about a hundred bytes, and
    // cups.sock is created inside this folder.
    QTemporaryDir root{QStringLiteral("/tmp/xcbm-cups-XXXXXX")};
    QString socket, queue, pdfConfig;
    QProcess cupsd;
    QProcessEnvironment env;
};

TEST_F(CupsPrint, ThirtyOneCandidatesArriveAsTwoA4Pages) {
    // One of them with a name beyond the BMP and an identity number ending in X: the text layer
    // lost both but their first and last character.
    db::execute(mainDb(), "update 学生表 set 姓名 = :n, 身份证号 = '37010220080101123X' where 学业水平测试副号 = :s",
                {{":n", QString::fromUtf8("李\xF0\xA0\x80\x80")}, {":s", "09120300450007"}});
    db::closeAll();
    Outcome r = xcbm({"print-stubs", "--printer", queue});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("学生总数：31\n存根表已送往打印机“%1”，共2页。\n").arg(queue));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QString pdf = arrivedPdf();
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF arrived from the queue";
    const QString info = run("pdfinfo", {pdf}, env);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains("595 x 842 pts (A4)")) << info.toStdString();
    // The text reached the printer as text (fonts, not pictures of letters). cups-pdf makes its PDF
    // from PostScript with Ghostscript, which keeps no map from these glyphs back to characters:
    // the searchable text is checked on the document the queue received.
    const QString fonts = run("pdffonts", {pdf}, env);
    EXPECT_TRUE(fonts.contains(" yes ")) << fonts.toStdString();
    // What the program handed to the queue is searchable: names, numbers, the title.
    const QStringList spooled = QDir(root.filePath("spool")).entryList({"d*-001"}, QDir::Files);
    ASSERT_EQ(spooled.size(), 1) << spooled.join(' ').toStdString();
    const QString text = run("pdftotext", {root.filePath("spool/" + spooled.first()), "-"}, env);
    EXPECT_EQ(text.count(QStringLiteral("欧阳修文")), 30) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("李\xF0\xA0\x80\x80"))) << text.toStdString();
    EXPECT_TRUE(text.contains("37010220080101123X")) << text.toStdString();
    EXPECT_TRUE(text.contains("09120300450031"));
    EXPECT_TRUE(text.contains("370102200701010011"));
    EXPECT_TRUE(text.contains(QStringLiteral("考场存根表")));
}

TEST_F(CupsPrint, ANameLeftOutIsTheDefaultQueueAndAWrongOneIsRefused) {
    Outcome r = xcbm({"print-stubs", "--printer", "nosuchqueue"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("找不到打印机“nosuchqueue”"))) << r.err.toStdString();
    // --printer as the last argument carries no name and asks for the default queue.
    r = xcbm({"print-stubs", "--class", "1", "--printer"});
    EXPECT_EQ(r.status, 1) << "no default queue yet";
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有默认打印机"))) << r.err.toStdString();
    int status = -1;
    run("lpadmin", {"-d", queue}, env, &status);
    ASSERT_EQ(status, 0);
    // Here an option follows --printer; it must be read as the next option and not as a queue's
    // name.
    r = xcbm({"print-stubs", "--printer", "--class", "1"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("存根表已送往打印机“%1”，共2页。").arg(queue))) << r.out.toStdString();
    EXPECT_FALSE(arrivedPdf().isEmpty());
    // A printer and a PDF file together are a usage error, status 2, as against status 1 for a
    // printer that cannot be found.
    EXPECT_EQ(xcbm({"print-stubs", "--printer", queue, "--pdf", home.file("x.pdf")}).status, 2);
}

// A queue whose default paper is Letter printed the table on Letter, its title line cut: the job
// asks for A4.
TEST_F(CupsPrint, AQueueWhoseDefaultIsLetterPrintsOnA4) {
    int status = -1;
    run("lpadmin", {"-p", queue, "-o", "PageSize=Letter"}, env, &status);
    ASSERT_EQ(status, 0);
    const Outcome r = xcbm({"print-stubs", "--class", "1", "--printer", queue});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString pdf = arrivedPdf();
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF arrived from the queue";
    const QString info = run("pdfinfo", {pdf}, env);
    EXPECT_TRUE(info.contains("595 x 842 pts (A4)")) << info.toStdString();
}

// A queue that has no A4 paper is refused, saying so, and no job is made.
TEST_F(CupsPrint, AQueueWithoutA4IsRefusedWithItsReason) {
    const QString letter = QStringLiteral("xcbmletter%1").arg(getpid());
    static const QRegularExpression a4(QStringLiteral("^\\*(PageSize|PageRegion|ImageableArea|PaperDimension) A4/"));
    static const QRegularExpression byDefault(
        QStringLiteral("^(\\*Default(PageSize|PageRegion|ImageableArea|PaperDimension)): A4"));
    addQueue(letter, [](const QString& line) {
        if (a4.match(line).hasMatch())
            return QString();
        return QString(line).replace(byDefault, QStringLiteral("\\1: Letter"));
    });
    const Outcome r = xcbm({"print-stubs", "--printer", letter});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("打印机“%1”不能打印A4纸（它的纸张有").arg(letter)))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("存根表没有打印"))) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run("lpstat", {"-o", letter}, env).trimmed(), "");
}

// A stopped queue took the job and "已送往打印机…" was printed with exit 0: the operator learns that
// the queue is stopped, why (in Chinese, whatever the locale) and that the job waits there.
TEST_F(CupsPrint, AStoppedQueueSaysWhyAndThatTheJobWaits) {
    int status = -1;
    run("cupsdisable", {"-r", "Out of paper in tray 2", queue}, env, &status);
    ASSERT_EQ(status, 0);
    QProcessEnvironment english = env;
    english.insert("LANG", "en_US.UTF-8");
    english.insert("LC_ALL", "en_US.UTF-8");
    std::swap(env, english);
    const Outcome r = xcbm({"print-stubs", "--class", "1", "--printer", queue});
    std::swap(env, english);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QStringLiteral("学生总数：31\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("打印机“%1”已停止（已被暂停）").arg(queue))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("在打印队列中等待"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("cupsenable ") + queue)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Out of paper")) << "CUPS's own words go to the log";
    EXPECT_FALSE(r.err.contains("paused")) << r.err.toStdString();
    EXPECT_FALSE(pendingJobs().isEmpty()) << "the job waits on the queue";
    // Enabled again, the waiting job prints.
    run("cupsenable", {queue}, env, &status);
    EXPECT_FALSE(arrivedPdf().isEmpty());
}

// A queue that takes no jobs refuses this one before anything is laid out.
TEST_F(CupsPrint, AQueueThatRejectsJobsIsRefused) {
    int status = -1;
    run("cupsreject", {"-r", "Maintenance", queue}, env, &status);
    ASSERT_EQ(status, 0);
    const Outcome r = xcbm({"print-stubs", "--printer", queue});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("打印机“%1”不接受新的打印作业").arg(queue))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("cupsaccept ") + queue)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Maintenance"));
    EXPECT_EQ(pendingJobs(), "");
}

// A common laser printer's margins (18 points across, 36 down): every offset was refused, for a
// full page as for two stubs. Two stubs print at an offset that keeps them in; a full page, which
// no offset keeps in, prints with a warning that names what falls outside.
TEST_F(CupsPrint, WideMarginsPrintWhatFitsAndWarnWhenNothingFits) {
    const QString laser = QStringLiteral("xcbmlaser%1").arg(getpid());
    addQueue(laser, [](const QString& line) {
        return line.startsWith(QLatin1String("*ImageableArea A4/A4:"))
                   ? QStringLiteral("*ImageableArea A4/A4: \"18 36 577 806\"")
                   : line;
    });
    Outcome r = xcbm({"print-stubs", "--range", "09120300450001", "09120300450002", "--printer", laser});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("纵向偏移0毫米会使存根表超出打印机的可打印区域"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("最大为0毫米"))) << r.err.toStdString();
    r = xcbm({"print-stubs", "--range", "09120300450001", "09120300450002", "--offset", "0,6", "--printer", laser});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    r = xcbm({"print-stubs", "--printer", laser});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("放不下整张存根表"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(reports::kPartTitle + reports::outsideBy(reports::kEdgeTop, 6))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("存根表已送往打印机“%1”，共2页。").arg(laser))) << r.out.toStdString();
}

// A print server that does not answer was "没有默认打印机": it is named as what it is.
TEST(CupsServer, AnUnreachableServerIsNamed) {
    TempAppDir home;
    QTemporaryDir dir;
    const QString socket = dir.filePath("cups.sock");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", socket);
    env.remove("DISPLAY");
    for (const QStringList& printer : {QStringList{"--printer"}, QStringList{"--printer", "somequeue"}}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), QStringList{"--home", home.path(), "print-stubs"} + printer);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(err.contains(QStringLiteral("无法连接打印服务器“%1”").arg(socket))) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("没有默认打印机"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("找不到打印机"))) << err.toStdString();
    }
}

} // namespace
