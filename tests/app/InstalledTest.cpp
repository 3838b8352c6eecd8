#include "base/AppDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// An installed program keeps its data in the user's folder, never beside the executable. The
// tree is the built package unpacked (dpkg -x) when tools/package.sh has made one, and else the
// same layout copied from the build folder.
namespace {

struct Result {
    int status;
    QString out, err;
};

Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList filesUnder(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString builtPackage() {
    const QStringList debs = QDir(QStringLiteral(XCBM_BINARY_DIR)).entryList({"xcbm_*.deb"}, QDir::Files, QDir::Time);
    return debs.isEmpty() ? QString() : QStringLiteral(XCBM_BINARY_DIR "/") + debs.first();
}

class Installed : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            const QString deb = builtPackage();
            if (deb.isEmpty())
                GTEST_SKIP() << "no package built (tools/package.sh makes build/xcbm_<version>_<arch>.deb)";
            QProcess x;
            x.start(QStringLiteral("dpkg"), {"-x", deb, root.path()});
            ASSERT_TRUE(x.waitForFinished(60000));
            ASSERT_EQ(x.exitCode(), 0) << x.readAllStandardError().toStdString();
        } else {
            ASSERT_TRUE(QDir(root.path()).mkpath("usr/bin"));
            ASSERT_TRUE(QDir(root.path()).mkpath("usr/libexec/xcbm"));
            ASSERT_TRUE(QFile::copy(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), root.filePath("usr/bin/xcbm")));
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(XCBM_BINARY_DIR "/xcbm-mdb"), root.filePath("usr/libexec/xcbm/xcbm-mdb")));
            ASSERT_TRUE(QDir(root.path()).mkpath("usr/lib/xcbm"));
            const QDir build(QStringLiteral(XCBM_BINARY_DIR));
            for (const QString& lib : build.entryList({"libxcbm_*.so"}, QDir::Files))
                ASSERT_TRUE(QFile::copy(build.filePath(lib), root.filePath("usr/lib/xcbm/" + lib)));
        }
        env = QProcessEnvironment::systemEnvironment();
        env.remove("XCBM_HOME");
        env.remove("XDG_DATA_HOME");
        env.remove("XCBM_MDB_HELPER");
        env.remove("DISPLAY");
        env.insert("HOME", home.path());
        before = filesUnder(root.filePath("usr"));
    }
    QString program() const { return root.filePath("usr/bin/xcbm"); }

    QTemporaryDir root, home;
    QProcessEnvironment env;
    QStringList before;
};

TEST_P(Installed, KeepsItsDataInTheUsersFolder) {
    const QString data = home.filePath(".local/share/xcbm");
    Result r = run(program(), {"--help"}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("数据文件夹：") + data + QStringLiteral("（"))) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(data)) << "a help request writes nothing";

    r = run(program(), {"compact"}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(data + "/data/CSBMK.mdb"));
    EXPECT_TRUE(QFile::exists(data + "/data/dmb.mdb")) << "the region seed travels in the executable";
    r = run(program(), {"summary"}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << "no Qt notice in a batch run: " << r.err.toStdString();

    // The Access helper is found where the package puts it: an Access file that is damage is
    // refused by the helper, not as a helper that cannot start.
    QFile fake(home.filePath("x.mdb"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4076, '\0'));
    fake.close();
    r = run(program(), {"import", home.filePath("x.mdb")}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("已损坏"))) << r.err.toStdString();
    // A verb of printed pages loads its library from lib/xcbm/.
    r = run(program(), {"print-stubs", "--pdf", home.filePath("stubs.pdf")}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    EXPECT_EQ(filesUnder(root.filePath("usr")), before) << "nothing beside the installed executable";
}

TEST_P(Installed, FollowsXdgDataHomeAndLetsHomeWin) {
    QTemporaryDir xdg, named;
    env.insert("XDG_DATA_HOME", xdg.path());
    Result r = run(program(), {"compact"}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(xdg.filePath("xcbm/data/CSBMK.mdb")));
    r = run(program(), {"--home", named.path(), "compact"}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(named.filePath("data/CSBMK.mdb")));
    env.insert("XCBM_HOME", named.path());
    r = run(program(), {"--help"}, env);
    EXPECT_TRUE(r.out.contains(QStringLiteral("数据文件夹：") + named.path() + QStringLiteral("（"))) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(home.filePath(".local/share/xcbm")));
    EXPECT_EQ(filesUnder(root.filePath("usr")), before);
}

INSTANTIATE_TEST_SUITE_P(Layout, Installed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FromThePackage" : "CopiedFromTheBuild");
                         });

TEST(AppDirRule, TheBuildFolderKeepsItsDataTheInstalledLayoutDoesNot) {
    QTemporaryDir t;
    ASSERT_TRUE(QDir(t.path()).mkpath("build"));
    EXPECT_FALSE(appdir::isInstalled(t.filePath("build")));
    ASSERT_TRUE(QDir(t.path()).mkpath("usr/bin"));
    ASSERT_TRUE(QDir(t.path()).mkpath("usr/libexec/xcbm"));
    EXPECT_TRUE(appdir::isInstalled(t.filePath("usr/bin")));
}

} // namespace
