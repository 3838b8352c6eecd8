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
    // An exit code has a meaning only after a normal exit. A crash becomes -1, so it cannot pass
    // for the 0 of success or for the 1 expected of the refused import.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Paths are relative and sorted, so two listings compare equal whatever order the directory
// iterator returns. Hidden and special files count as well, so a stray dot file would show up.
QStringList filesUnder(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString builtPackage() {
    // QDir::Time puts the newest file first, so after several builds the latest package is the one
    // tested.
    const QStringList debs = QDir(QStringLiteral(XCBM_BINARY_DIR)).entryList({"xcbm_*.deb"}, QDir::Files, QDir::Time);
    return debs.isEmpty() ? QString() : QStringLiteral(XCBM_BINARY_DIR "/") + debs.first();
}

// The parameter is true for the unpacked package and false for the tree copied from the build
// folder.
class Installed : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            const QString deb = builtPackage();
            // A skip raised in SetUp leaves it at once and the test body does not run, so a
            // machine without a package still passes the other layout.
            if (deb.isEmpty())
                GTEST_SKIP() << "no package built (tools/package.sh makes build/xcbm_<version>_<arch>.deb)";
            QProcess x;
            // dpkg -x just extracts the files: nothing is registered as installed, no package
            // script runs and no root rights are needed.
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
        // Values from the developer's own session must not reach the child. XCBM_HOME and
        // XDG_DATA_HOME both move the data folder, as FollowsXdgDataHomeAndLetsHomeWin shows, and
        // without DISPLAY the verbs have to manage with no X display.
        env.remove("XCBM_HOME");
        env.remove("XDG_DATA_HOME");
        env.remove("XCBM_MDB_HELPER");
        env.remove("DISPLAY");
        env.insert("HOME", home.path());
        // Taken last, when the tree is complete and before the first run, so a difference later on
        // comes from the program.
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

// A relative XDG_DATA_HOME was taken against the working folder; the XDG rules say to ignore it.
TEST_P(Installed, IgnoresARelativeXdgDataHome) {
    QTemporaryDir work;
    env.insert("XDG_DATA_HOME", "relative/share");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(program(), {"compact"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath(".local/share/xcbm/data/CSBMK.mdb")));
    EXPECT_FALSE(QFile::exists(work.filePath("relative")));
}

INSTANTIATE_TEST_SUITE_P(Layout, Installed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FromThePackage" : "CopiedFromTheBuild");
                         });

// The package as Debian's tools see it: the Description's continuation lines began with ";" (a CMake
// list joined), the AppStream id was no reverse-DNS name, postinst and postrm ran ldconfig for
// libraries ldconfig never reads, the binaries were built without -z now and _FORTIFY_SOURCE, and
// the copyright file named no licence.
TEST(Package, IsCleanForLintianAndAppStream) {
    const QString deb = builtPackage();
    if (deb.isEmpty())
        GTEST_SKIP() << "no package built (tools/package.sh makes build/xcbm_<version>_<arch>.deb)";
    QTemporaryDir root;
    QProcess x;
    x.start(QStringLiteral("dpkg-deb"), {"-R", deb, root.path()});
    ASSERT_TRUE(x.waitForFinished(60000));
    ASSERT_EQ(x.exitCode(), 0) << x.readAllStandardError().toStdString();
    QFile control(root.filePath("DEBIAN/control"));
    ASSERT_TRUE(control.open(QIODevice::ReadOnly));
    for (const QByteArray& line : control.readAll().split('\n'))
        EXPECT_FALSE(line.startsWith(" ;")) << line.toStdString();
    EXPECT_FALSE(QFile::exists(root.filePath("DEBIAN/postinst")));
    EXPECT_FALSE(QFile::exists(root.filePath("DEBIAN/postrm")));

    // The AppStream metadata names the menu entry's desktop file, and both are where they belong.
    const QString metainfo = root.filePath("usr/share/metainfo/org.example.xcbm.metainfo.xml");
    ASSERT_TRUE(QFile::exists(metainfo));
    EXPECT_TRUE(QFile::exists(root.filePath("usr/share/applications/org.example.xcbm.desktop")));
    QProcess appstream;
    appstream.start(QStringLiteral("appstreamcli"), {"validate", "--pedantic", "--no-net", metainfo});
    if (!appstream.waitForStarted(10000))
        ADD_FAILURE() << "appstreamcli (Debian's appstream) is not installed";
    else {
        ASSERT_TRUE(appstream.waitForFinished(60000));
        EXPECT_EQ(appstream.exitCode(), 0) << appstream.readAllStandardOutput().toStdString();
    }

    // The licence, by its SPDX name, with its text where Debian keeps it, beside the region data's.
    QFile copyright(root.filePath("usr/share/doc/xcbm/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(copyright.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Files: *\nCopyright: 2026 the xcbm developers\nLicense: Apache-2.0\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/usr/share/common-licenses/Apache-2.0")));
    EXPECT_TRUE(text.contains(QStringLiteral("License: MIT")));

    // lintian, pedantic: no tag. Of its information tags only two may stand: the .comment section
    // CPack's strip keeps, and libxcbm_base, whose few libc calls have no size the compiler knows
    // (so none is fortified, though it is built with _FORTIFY_SOURCE like the rest).
    QProcess lintian;
    lintian.start(QStringLiteral("lintian"), {"--pedantic", "--display-info", "--tag-display-limit", "0", deb});
    ASSERT_TRUE(lintian.waitForStarted(10000)) << "lintian is not installed";
    ASSERT_TRUE(lintian.waitForFinished(300000));
    QStringList tags;
    for (const QString& line : QString::fromUtf8(lintian.readAllStandardOutput()).split('\n'))
        if (!line.isEmpty() && !line.contains(QStringLiteral("binary-has-unneeded-section .comment")) &&
            line != QStringLiteral("I: xcbm: hardening-no-fortify-functions [usr/lib/xcbm/libxcbm_base.so]"))
            tags << line;
    EXPECT_EQ(tags, QStringList());
}

// The project had no licence file.
TEST(Package, TheLicenceFileNamesTheLicenceAndWhereItsTextIs) {
    QFile f(QStringLiteral(XCBM_TEST_DATA "/../../LICENSE"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "LICENSE is missing";
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Apache License, Version 2.0")));
    EXPECT_TRUE(text.contains(QStringLiteral("SPDX-License-Identifier: Apache-2.0")));
    EXPECT_TRUE(text.contains(QStringLiteral("/usr/share/common-licenses/Apache-2.0")));
}

// Empty folders are enough for the answer; no executable has to exist. A lone build folder is not
// an installation, while usr/bin with usr/libexec/xcbm next to it is.
TEST(AppDirRule, TheBuildFolderKeepsItsDataTheInstalledLayoutDoesNot) {
    QTemporaryDir t;
    ASSERT_TRUE(QDir(t.path()).mkpath("build"));
    EXPECT_FALSE(appdir::isInstalled(t.filePath("build")));
    ASSERT_TRUE(QDir(t.path()).mkpath("usr/bin"));
    ASSERT_TRUE(QDir(t.path()).mkpath("usr/libexec/xcbm"));
    EXPECT_TRUE(appdir::isInstalled(t.filePath("usr/bin")));
}

} // namespace
