#include "base/Profile.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// Names, identity numbers, telephones and photos of minors: what the program makes is its user's
// alone, whatever the user's umask (once 0755 folders and 0644 files another account read and
// exported with --home); a file it replaces keeps its mode, and a photo folder shared by the
// desks' users gives its photos to the folder's group.
namespace {

struct Result {
    int status;
    QString out, err;
};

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
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

unsigned modeOf(const QString& path) {
    return statOf(path).st_mode & 07777;
}

// The programs run under the usual desktop umask, which made everything readable by all.
class FileModes : public ::testing::Test {
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }
    // A data folder with one candidate and a photo of it.
    void makeHome() {
        ASSERT_EQ(xcbm({"--home", home.path(), "compact"}).status, 0);
        db::execute(home.filePath("data/CSBMK.mdb"),
                    QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 班级) VALUES "
                                   "('243701002010001', '24370100200001', '张三', '11010520080501001X', 1)"));
        db::closeAll();
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(scratch.filePath("shot.png")));
    }
    QTemporaryDir home, scratch, out;
    mode_t m_umask = 022;
};

struct Made {
    const char* name;
    std::function<QStringList(const QString& out)> args; // after --home HOME
    QStringList files;                                   // what the verb makes, OUT/ for the output folder
};

const QString kSub = QStringLiteral("24370100200001");

const Made kMade[] = {
    {"photo",
     [](const QString&) {
         return QStringList{"photo-take", kSub, "--picture", "SHOT"};
     },
     {"photo/24370100200001.jpg", "temp.bmp", "tmp.bmp"}},
    {"log",
     [](const QString& o) {
         return QStringList{"check", "--log", o + "/check.log"};
     },
     {"OUT/check.log"}},
    {"csv",
     [](const QString& o) {
         return QStringList{"summary", "--csv", o + "/summary.csv"};
     },
     {"OUT/summary.csv"}},
    {"pdf",
     [](const QString& o) {
         return QStringList{"print-stubs", "--pdf", o + "/stubs.pdf"};
     },
     {"OUT/stubs.pdf"}},
    {"export",
     [](const QString& o) {
         return QStringList{"export", "--type", QStringLiteral("应届"), "--county", "3701", "--out", o + "/x.mdb"};
     },
     {"OUT/x.mdb"}},
};

TEST_F(FileModes, NewFoldersAndFilesAreTheOwnersAlone) {
    ASSERT_EQ(xcbm({"--home", home.path(), "compact"}).status, 0);
    for (const char* f : {"data", "photo"})
        EXPECT_EQ(modeOf(home.filePath(f)), 0700u) << f;
    for (const char* f : {"data/CSBMK.mdb", "data/dmb.mdb"})
        EXPECT_EQ(modeOf(home.filePath(f)), 0600u) << f;
    db::closeAll();
    makeHome();
    for (const Made& m : kMade) {
        QStringList args{"--home", home.path()};
        for (const QString& a : m.args(out.path()))
            args << (a == "SHOT" ? scratch.filePath("shot.png") : a);
        const Result r = xcbm(args);
        ASSERT_EQ(r.status, 0) << m.name << ": " << r.err.toStdString();
        for (QString f : m.files) {
            f = f.startsWith("OUT/") ? out.filePath(f.mid(4)) : home.filePath(f);
            EXPECT_EQ(modeOf(f), 0600u) << m.name << ": " << f.toStdString();
        }
    }
    // The photos a folder gets from the photo folder are the owner's too.
    QDir().mkpath(out.filePath("photos"));
    ASSERT_EQ(xcbm({"--home", home.path(), "export-photos", "--county", "3701", "--to", out.filePath("photos")}).status,
              0);
    EXPECT_EQ(modeOf(out.filePath("photos/24370100200001.jpg")), 0600u);
}

TEST_F(FileModes, AReplacedFileKeepsItsMode) {
    makeHome();
    for (const char* name : {"check.log", "summary.csv", "stubs.pdf"}) {
        QFile f(out.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0644), 0);
    }
    for (const QStringList& args : {QStringList{"check", "--log", out.filePath("check.log")},
                                    QStringList{"summary", "--csv", out.filePath("summary.csv")},
                                    QStringList{"print-stubs", "--pdf", out.filePath("stubs.pdf")}}) {
        const Result r = xcbm(QStringList{"--home", home.path()} + args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(modeOf(args.last()), 0644u) << args.first().toStdString();
    }
}

// Several desks' users write one photo folder ([PATHS] photo): a photo belongs to the folder's
// group, read and write for it and nothing for others, whoever took or imported it.
TEST_F(FileModes, ASharedPhotoFolderGivesItsPhotosToItsGroup) {
    makeHome();
    // Root may give the folder any group; another user gives it one of their own.
    gid_t group = ::getegid();
    if (::geteuid() == 0)
        if (const struct group* g = ::getgrnam("users"))
            group = g->gr_gid;
    const QString shared = scratch.filePath("county-photos");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0770), 0);
    ASSERT_TRUE(profile::writeString(home.filePath("setup.ini"), "PATHS", "photo", shared));
    Result r = xcbm({"--home", home.path(), "photo-take", kSub, "--picture", scratch.filePath("shot.png")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const struct stat taken = statOf(shared + "/24370100200001.jpg");
    EXPECT_EQ(taken.st_mode & 07777, 0660u);
    EXPECT_EQ(taken.st_gid, group);

    const QString source = scratch.filePath("incoming");
    ASSERT_TRUE(QDir().mkdir(source));
    ASSERT_TRUE(QFile::copy(shared + "/24370100200001.jpg", source + "/24370100200002.jpg"));
    r = xcbm({"--home", home.path(), "import-photos", source});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const struct stat imported = statOf(shared + "/24370100200002.jpg");
    EXPECT_EQ(imported.st_mode & 07777, 0660u);
    EXPECT_EQ(imported.st_gid, group);
    // Replaced by another capture: still the group's.
    r = xcbm({"--home", home.path(), "photo-take", kSub, "--picture", scratch.filePath("shot.png")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(statOf(shared + "/24370100200001.jpg").st_gid, group);
    EXPECT_EQ(modeOf(shared + "/24370100200001.jpg"), 0660u);
}

// --help says where the data is and who may read it, as the folder's permissions stand.
TEST_F(FileModes, TheHelpTellsWhereTheDataIsAndWhoMayReadIt) {
    Result r = xcbm({"--home", home.path(), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("数据文件夹：%1（只有用户").arg(home.path()))) << r.out.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    r = xcbm({"--home", home.path(), "--help"});
    EXPECT_TRUE(r.out.contains(QStringLiteral("本机所有用户都可以读取"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("chmod 700 ") + home.path())) << r.out.toStdString();
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

} // namespace
