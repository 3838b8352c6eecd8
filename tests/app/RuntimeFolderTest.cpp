#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Without a desktop session (no XDG_RUNTIME_DIR: a build, cron, ssh) Qt warned at every start of a
// test program (dozens of times in a build, where the test lists are made) and made
// /tmp/runtime-USER, as print-stubs did too: nothing is said and nothing is left behind.
namespace {

struct Started {
    int status = -1;
    QString out, err;
};

Started start(const QString& program, const QStringList& args, const QString& tmp) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("TMPDIR", tmp);
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(RuntimeFolder, ATestProgramsListingSaysNothingAndLeavesNothing) {
    QTemporaryDir tmp;
    const Started r = start(QStringLiteral(XCBM_BINARY_DIR "/tests/test_base"), {"--gtest_list_tests"}, tmp.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.err.contains("XDG_RUNTIME_DIR")) << r.err.toStdString();
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(RuntimeFolder, PrintStubsLeavesNoRuntimeFolder) {
    QTemporaryDir tmp, home;
    const Started r = start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"),
                        {"--home", home.path(), "print-stubs", "--pdf", home.filePath("stubs.pdf")}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    EXPECT_TRUE(QFile::exists(home.filePath("stubs.pdf")));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// tools/run.sh built the whole test suite before it started the program: it builds the program.
TEST(RuntimeFolder, RunShBuildsTheProgramOnly) {
    QTemporaryDir bin, home;
    // A cmake that records what it is asked to do.
    const QString log = bin.filePath("cmake.log");
    QFile fake(bin.filePath("cmake"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(log).toUtf8());
    fake.close();
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    env.insert("HOME", home.path());
    env.insert("DISPLAY", ":0"); // the program's --help needs none, and no virtual X server is started
    env.remove("XCBM_HOME");
    env.remove("XDG_DATA_HOME");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(XCBM_TEST_DATA "/../../tools/run.sh"), {"--help"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("命令：")));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList builds;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
        if (line.startsWith("--build"))
            builds << line;
    ASSERT_EQ(builds.size(), 1) << builds.join('\n').toStdString();
    EXPECT_TRUE(builds[0].endsWith("--target xcbm")) << builds[0].toStdString();
}

} // namespace
