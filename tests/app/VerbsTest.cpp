/*
 * Runs the built xcbm program as a child process with various command lines and checks its exit
 * status, its printed text and the files it leaves in temporary folders. One helper starts the
 * process, waits and hands back the status with both streams; the window program is driven by a
 * QProcess of its own, as it does not end by itself. Where a test opens a database in its own
 * process too, it closes its connections before the next child works on the file.
 */
#include "QtPrinters.h"
#include "app/Cli.h"
#include "store/Backup.h"
#include "store/Db.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Result {
    int status;
    QString out, err;
};

// DISPLAY and XCBM_HOME are taken out of the child's environment, so a setting of the caller's
// shell cannot change the result.
Result xcbm(const QStringList& args) {
    QProcess p;
    p.setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("XCBM_HOME");
    p.setProcessEnvironment(env);
    p.start();
    p.waitForFinished(60000);
    // exitCode() means something only after a normal exit. A crash becomes -1, a status no test
    // expects, so it fails the check and does not pass for a real code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(Verbs, ExitStatusesTellDoneFailedAndUsage) {
    QTemporaryDir home;
    const QString h = home.path();

    Result r = xcbm({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains("compact") && r.out.contains("clear")) << r.out.toStdString();

    // Status 2 is kept for a command line that cannot be understood: an unknown verb, an unknown
    // option, a surplus argument, an option without its value.
    EXPECT_EQ(xcbm({"--home", h, "nosuchverb"}).status, 2);
    EXPECT_EQ(xcbm({"--home", h, "compact", "--bogus"}).status, 2);
    EXPECT_EQ(xcbm({"--home", h, "compact", "extra"}).status, 2);
    EXPECT_EQ(xcbm({"--bogus"}).status, 2);
    EXPECT_EQ(xcbm({"--home"}).status, 2);

    r = xcbm({"--home", h, "compact"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("成功压缩数据库!\n"));
    EXPECT_TRUE(QFile::exists(h + "/data/CSBMK.mdb")) << "a verb supplies the databases";
    EXPECT_TRUE(QFile::exists(h + "/data/dmb.mdb"));

    // Status 1, not 2: the command line is well formed, but the verb declines to act.
    r = xcbm({"--home", h, "clear"});
    EXPECT_EQ(r.status, 1) << "without --yes nothing is deleted";
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有清空任何数据：确认清空请加上 --yes。"))) << r.err.toStdString();
    // A help request tells the verb's options and never runs it, wherever --help stands.
    db::execute(h + "/data/CSBMK.mdb", "insert into 学生表 (姓名) values ('甲')");
    // Releases this process's connection, which could otherwise hold the file while the child
    // processes use it.
    db::closeAll();
    for (const QStringList& args :
         {QStringList{"--home", h, "--help", "clear", "--yes"}, QStringList{"--home", h, "clear", "--help", "--yes"}}) {
        r = xcbm(args);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.contains("--yes")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("成功"))) << r.out.toStdString();
    }
    // The row inserted above is still there, so neither help request ran the clear although --yes
    // was given.
    EXPECT_EQ(db::scalar(h + "/data/CSBMK.mdb", "select count(*) from 学生表").toInt(), 1);
    db::closeAll();

    r = xcbm({"--home", h, "clear", "--yes"});
    EXPECT_EQ(r.status, 0);
    // The rows were backed up first, and the verb says where.
    const QStringList taken = backup::list(h + "/data/backup");
    // Exactly one backup: the compact, the refused clear and the two help requests before it took
    // none.
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(r.out, QStringLiteral("操作之前已把现有数据备份到“%1”。\n清空报名信息及顺序号设置数据库内容成功！\n")
                         .arg(h + "/data/backup/" + taken.first()));

    // 512 bytes of 'q' are no database. That compact fails on this file shows it also visits
    // databases in the folder other than its own two.
    QFile bad(h + "/data/broken.mdb");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(512, 'q'));
    bad.close();
    r = xcbm({"--home", h, "compact"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("broken.mdb")) << r.err.toStdString();
}

TEST(Verbs, AnAppDirThatCannotBeWrittenIsAClearFailure) {
    QTemporaryDir base;
    // A plain file where the folder should be makes creating anything below it fail, even for
    // root, whom permission bits would not stop.
    QFile blocker(base.filePath("home"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Result r = xcbm({"--home", base.filePath("home"), "compact"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("data")) << r.err.toStdString();
    // The window program says the same and ends with 1 instead of crashing.
    QProcess p;
    p.setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    p.setArguments({"--home", base.filePath("home")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    // waitForReadyRead() watches the current read channel only, which is standard output unless
    // set otherwise.
    p.setReadChannel(QProcess::StandardError);
    // The error box of the window program would wait for the operator: close it from outside.
    p.start();
    QByteArray err;
    // The text may arrive in pieces, so they are joined until the word appears or ten seconds pass
    // without new output.
    while (!err.contains("data") && p.waitForReadyRead(10000))
        err += p.readAllStandardError();
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(QString::fromUtf8(err).contains("data")) << err.toStdString();
}

// "--home $UNSET" once emptied the program's own database: an empty folder name is a usage error,
// a folder that does not exist is refused for every verb, and nothing is created.
TEST(Verbs, AnEmptyOrMissingHomeIsRefusedAndNothingIsCreated) {
    for (const QStringList& args : {QStringList{"--home", "", "clear", "--yes"}, QStringList{"--home=", "compact"},
                                    QStringList{"--home", ""}, QStringList{"--home="}}) {
        const Result r = xcbm(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("--home")) << r.err.toStdString();
    }

    QTemporaryDir base;
    const QString missing = base.filePath("typo/home");
    // The verbs are registered in this process as well, so the loop follows the program's own
    // table; an empty table would let the loop pass without checking anything.
    cli::registerAll();
    ASSERT_FALSE(cli::verbs().empty());
    for (const cli::Verb& v : cli::verbs()) {
        // The verb gets no arguments of its own. Status 1 for each one shows that the folder is
        // checked before a verb could complain about missing arguments with 2.
        const Result r = xcbm({"--home", missing, v.name});
        EXPECT_EQ(r.status, 1) << v.name.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("数据文件夹“%1”不存在，请检查 --home 给出的文件夹。").arg(missing)))
            << v.name.toStdString() << ": " << r.err.toStdString();
    }
    // Looks for the parent "typo", which also catches a path that was created only in part.
    EXPECT_FALSE(QFile::exists(base.filePath("typo")));

    // An existing empty folder gets its databases.
    QTemporaryDir empty;
    EXPECT_EQ(xcbm({"--home=" + empty.path(), "compact"}).status, 0);
    EXPECT_TRUE(QFile::exists(empty.filePath("data/CSBMK.mdb")));
}

} // namespace

TEST(Verbs, AVerbsHelpNamesTheCommandToType) {
    // The usage line must be what the operator types, the verb included, whatever path started the program.
    for (const char* verb : {"compact", "check", "print-stubs", "import", "photo-take", "import-scores"}) {
        const Result r = xcbm({QString::fromLatin1(verb), "--help"});
        EXPECT_EQ(r.status, 0) << verb;
        const QString usage = QStringLiteral("用法：xcbm %1").arg(QLatin1String(verb));
        // The character after the verb is compared too, or the usage of "import-scores" would pass
        // for that of "import".
        EXPECT_TRUE(r.out.startsWith(usage + ' ') || r.out.startsWith(usage + '\n')) << r.out.toStdString();
    }
}
