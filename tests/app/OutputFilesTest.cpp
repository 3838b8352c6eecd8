#include "XlsxWriter.h"
#include "base/Files.h"
#include "base/Profile.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct Result {
    int status;
    QString out, err;
};

// Returns as soon as the start is requested, so a caller can watch or kill the run; the caller
// owns the process and wraps it in a unique_ptr. DISPLAY and XCBM_HOME are taken out so that the
// machine's own settings do not reach the child: the verbs have to work without a screen, and the
// data folder comes from --home.
QProcess* start(const QStringList& args) {
    auto* p = new QProcess;
    p->setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    p->setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("XCBM_HOME");
    p->setProcessEnvironment(env);
    p->start();
    return p;
}

// Runs the program to its end and collects both streams. A run that ends by a signal gives status
// -1, which no test here expects, so a crash cannot pass for an ordinary failure with exit 1.
Result xcbm(const QStringList& args) {
    std::unique_ptr<QProcess> p(start(args));
    p->waitForFinished(120000);
    return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, QString::fromUtf8(p->readAllStandardOutput()),
            QString::fromUtf8(p->readAllStandardError())};
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Uses lstat, so a link is reported as a link and not as what it points to. A path that does not
// exist gives 0, which matches no file type.
mode_t kindOf(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A file that cannot be opened reads as empty, the same as a file of zero bytes.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Entries a folder holds besides the given ones: a temporary file left behind shows here.
QStringList entries(const QString& dir) {
    // The System flag is what lists pipes, device nodes and links that point nowhere; without it
    // those cases would look like an empty folder. The order is by name, so expected lists must be
    // sorted too.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A data folder with one candidate, so that every verb that writes has something to write.
void makeHome(const QString& h, int candidates = 1) {
    // The verb is run for its side effect: it supplies the databases in the new folder, and the
    // insert below needs the table to exist.
    ASSERT_EQ(xcbm({"--home", h, "compact"}).status, 0);
    // Row 1 gets the number 243701002010001, the second number 24370100200001 and class 1. Row
    // 10001 gets 243701002020001 and class 2, but its second number is again 24370100200001: only
    // the first number stays different beyond 10000 rows. The blank in "i % 10000" matters,
    // because arg() would take a percent sign followed directly by a digit for a place marker.
    db::execute(h + "/data/CSBMK.mdb",
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 班级) "
                               "SELECT '2437010020' || substr('0' || (1 + i / 10000), -1) || substr('0000' || "
                               "(i % 10000), -4), '2437010020' || substr('0000' || (i % 10000), -4), '张三', "
                               "'11010520080501001X', 1 + i / 10000 FROM n")
                    .arg(candidates));
    // This process lets go of the database before the child program opens the same file.
    db::closeAll();
}

// The verbs that write a file, each with its output path given.
struct Writer {
    const char* name;
    std::function<QStringList(const QString& home, const QString& out)> args;
    bool replaces; // the verb replaces a file that exists (the export never does)
};

// The order counts: the kill test takes the export as kWriters[3]. A new verb belongs after it, or
// that index must change as well.
const Writer kWriters[] = {
    {"check",
     [](const QString& h, const QString& o) {
         return QStringList{"--home", h, "check", "--log", o};
     },
     true},
    {"summary",
     [](const QString& h, const QString& o) {
         return QStringList{"--home", h, "summary", "--csv", o};
     },
     true},
    {"stubs",
     [](const QString& h, const QString& o) {
         return QStringList{"--home", h, "print-stubs", "--pdf", o};
     },
     true},
    {"export",
     [](const QString& h, const QString& o) {
         return QStringList{"--home", h, "export", "--type", QStringLiteral("应届"), "--county", "3701", "--out", o};
     },
     false},
};

// What stands under the output path before the verb runs.
struct Target {
    // Becomes part of the test's name, so only letters, digits and underscores will do.
    const char* name;
    // Makes the entry at path in dir; false: the case cannot be made here (the reason in skip).
    std::function<bool(const QString& dir, const QString& path, std::string& skip)> make;
    bool refused;      // the verb fails (exit 1) and leaves the entry as it was
    QString reason;    // part of the message when refused
    QString writtenAt; // when written through a link: the file that receives the result (relative to dir)
};

// A pipe without a reader holds whoever opens it for writing, so a verb that opened the path
// without looking at its kind would hang here.
bool fifo(const QString&, const QString& p, std::string&) {
    return ::mkfifo(native(p).constData(), 0644) == 0;
}
bool device(const QString&, const QString& p, std::string& skip) {
    // A node of the kind of /dev/full, made in the test's folder: never a real device of the machine.
    if (::mknod(native(p).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        return true;
    // Making a device node needs a privilege that an ordinary user lacks. Filling skip turns this
    // into a skipped test; a false return with skip left empty counts as a failure.
    skip = std::string("cannot make a device node here: ") + std::strerror(errno);
    return false;
}
bool folder(const QString&, const QString& p, std::string&) {
    return QDir().mkdir(p);
}
bool loop(const QString& d, const QString& p, std::string&) {
    // The path "out" points to "b" and "b" points back to "out", so following them never ends and
    // the system gives up. Link targets are relative to the link's own folder, and the second one
    // relies on the test naming its path "out".
    return ::symlink("b", native(p).constData()) == 0 && ::symlink("out", native(d + "/b").constData()) == 0;
}
// The file behind the link is left empty, so later content can only come from the verb, and a
// refused export can be checked against an empty array.
bool linkToFile(const QString& d, const QString& p, std::string&) {
    QFile f(d + "/real");
    return f.open(QIODevice::WriteOnly) && ::symlink("real", native(p).constData()) == 0;
}
// The name "new" does not exist yet: writing through the link has to create it beside the link.
bool dangling(const QString&, const QString& p, std::string&) {
    return ::symlink("new", native(p).constData()) == 0;
}
// The link itself is harmless to open; the refusal has to come from looking at what it leads to.
bool linkToFifo(const QString& d, const QString& p, std::string& s) {
    return fifo(d, d + "/pipe", s) && ::symlink("pipe", native(p).constData()) == 0;
}

const Target kTargets[] = {
    {"fifo", fifo, true, QStringLiteral("管道"), {}},
    {"device", device, true, QStringLiteral("设备"), {}},
    {"folder", folder, true, QStringLiteral("文件夹"), {}},
    {"loop", loop, true, QStringLiteral("符号链接层数太多"), {}},
    {"link_to_fifo", linkToFifo, true, QStringLiteral("管道"), {}},
    {"link_to_file", linkToFile, false, {}, QStringLiteral("real")},
    {"dangling_link", dangling, false, {}, QStringLiteral("new")},
};

// googletest finds these overloads by argument type and shows the short name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Writer& w, std::ostream* os) {
    *os << w.name;
}
void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}

// One case for each pair of verb and target: 4 verbs and 7 targets give 28 tests.
class OutputTargets : public ::testing::TestWithParam<std::tuple<Writer, Target>> {};

TEST_P(OutputTargets, ANonFileIsRefusedAndALinkIsWrittenThrough) {
    const auto& [writer, target] = GetParam();
    QTemporaryDir home, out;
    makeHome(home.path());
    const QString path = out.filePath("out");
    std::string skip;
    if (!target.make(out.path(), path, skip)) {
        if (!skip.empty())
            GTEST_SKIP() << skip;
        FAIL() << "cannot make the case";
    }
    // Both are taken after the case is made and before the verb runs, so they describe the
    // untouched entry and whatever the case itself put beside it, such as "b" or "pipe".
    const mode_t before = kindOf(path);
    const QStringList before_entries = entries(out.path());
    // Of the two links that are written through, only this one needs a branch for the export. The
    // dangling link leads to no file yet, so the export may create it and takes the common way
    // below.
    if (!writer.replaces && target.writtenAt == QLatin1String("real")) {
        // The export makes a new file only: a link to an existing file is a file that exists.
        const Result r = xcbm(writer.args(home.path(), path));
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("已经存在"))) << r.err.toStdString();
        EXPECT_EQ(read(out.filePath("real")), QByteArray());
        return;
    }
    const Result r = xcbm(writer.args(home.path(), path));
    if (target.refused) {
        EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(target.reason)) << r.err.toStdString();
        // A verb that removed the entry and put a regular file in its place would show here as a
        // changed kind, even if it reported a failure.
        EXPECT_EQ(kindOf(path), before);
        EXPECT_EQ(entries(out.path()), before_entries) << "nothing left behind";
    } else {
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // Renaming a finished temporary file onto the link's own name would replace the link by a
        // regular file. The result has to land on the link's target instead.
        EXPECT_EQ(kindOf(path), mode_t(S_IFLNK)) << "the link stays a link";
        EXPECT_FALSE(read(out.filePath(target.writtenAt)).isEmpty());
        QStringList expected{QStringLiteral("out"), target.writtenAt};
        // The listing comes back by name, so "out" and "new" must be compared as "new", "out".
        expected.sort();
        EXPECT_EQ(entries(out.path()), expected) << "nothing left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Verbs, OutputTargets,
                         ::testing::Combine(::testing::ValuesIn(kWriters), ::testing::ValuesIn(kTargets)),
                         [](const ::testing::TestParamInfo<std::tuple<Writer, Target>>& i) {
                             // Gives names such as check_fifo or export_dangling_link, by which a
                             // single case can be picked with a filter.
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// A small disk of its own, filled to the last block.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        m_disk = m_dir.filePath("disk");
        QDir().mkdir(m_disk);
        if (::mount("tmpfs", native(m_disk).constData(), "tmpfs", 0, options()) != 0)
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                         << "): the full-disk cases need a tmpfs mount";
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted)
            ::umount2(native(m_disk).constData(), MNT_DETACH);
    }
    virtual const char* options() const { return "size=512k,mode=0777"; }
    // Fills what is left of the disk.
    void fill() {
        const int fd = ::open(native(m_disk + "/filler").constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        char one = 'f';
        while (::write(fd, &one, 1) > 0) {
        }
        ::close(fd);
    }
    QTemporaryDir m_dir;
    QString m_disk;
    bool m_mounted = false;
};

TEST_F(FullDisk, EveryWrittenFileKeepsItsOldContentAndTheVerbSaysTheDiskIsFull) {
    QTemporaryDir home;
    makeHome(home.path(), 200);
    const QByteArray old(1024, 'o');
    // The old files must be on the disk before fill(), since nothing more fits afterwards. Their
    // 1024 bytes of 'o' resemble no real output, so a partly overwritten file would be noticed.
    for (const char* name : {"check.log", "summary.csv", "stubs.pdf", "setup.ini"})
        write(m_disk + "/" + name, old);
    fill();
    for (const Writer& w : kWriters) {
        // The first three verbs aim at files that already hold old content. The export gets a name
        // that is not there, because an existing file would be refused for that reason before the
        // full disk mattered.
        const QString out = m_disk + "/" +
                            QString::fromLatin1(w.name == std::string("check")     ? "check.log"
                                                : w.name == std::string("summary") ? "summary.csv"
                                                : w.name == std::string("stubs")   ? "stubs.pdf"
                                                                                   : "export.mdb");
        const Result r = xcbm(w.args(home.path(), out));
        EXPECT_EQ(r.status, 1) << w.name << ": " << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("磁盘已满"))) << w.name << ": " << r.err.toStdString();
        if (w.replaces)
            EXPECT_EQ(read(out), old) << w.name;
        else
            EXPECT_FALSE(QFile::exists(out)) << w.name;
    }
    // The settings file, written by the windows.
    EXPECT_FALSE(profile::writeString(m_disk + "/setup.ini", "PHOTO", "width", "168"));
    // This write happens in the test's own process, not through the program. An unchanged file
    // shows that the failed write did not truncate it first.
    EXPECT_EQ(read(m_disk + "/setup.ini"), old);
    // The function returns the reason as text for the operator. The listing below also shows that
    // new.txt was not left as an empty or partial file.
    const QString why = files::writeWhole(m_disk + "/new.txt", QByteArray(8192, 'n'));
    EXPECT_EQ(why, QStringLiteral("磁盘已满"));
    EXPECT_EQ(entries(m_disk), (QStringList{"check.log", "filler", "setup.ini", "stubs.pdf", "summary.csv"}))
        << "no temporary file is left behind";
    // With room again every verb writes.
    ASSERT_EQ(::unlink(native(m_disk + "/filler").constData()), 0);
    for (const Writer& w : kWriters) {
        // Fresh names such as again-check let the export run as well, and show that the earlier
        // failures came from the lack of room alone.
        const Result r = xcbm(w.args(home.path(), m_disk + "/again-" + QString::fromLatin1(w.name)));
        EXPECT_EQ(r.status, 0) << w.name << ": " << r.err.toStdString();
    }
}

// A disk with room for a data folder and a little more.
class NearlyFullDisk : public FullDisk {
protected:
    const char* options() const override { return "size=1m,mode=0777"; }
};

// The Excel import on a disk that fills while it runs said "cannot commit - no transaction is
// active": the engine had taken the rows back. It says the disk is full and that nothing was kept,
// and the table holds nothing of the file, whichever write found the disk full.
TEST_F(NearlyFullDisk, AnImportThatFillsTheDiskSaysSoAndThatNothingWasKept) {
    QTemporaryDir work;
    std::vector<std::vector<xlsxtest::Cell>> rows{
        {xlsxtest::str("学业水平测试号"), xlsxtest::str("姓名"), xlsxtest::str("籍贯"), xlsxtest::str("身份证号"),
         xlsxtest::str("家庭住址"), xlsxtest::str("联系电话"), xlsxtest::str("中考成绩"), xlsxtest::str("班级")}};
    for (int n = 1; n <= 4000; ++n)
        rows.push_back({xlsxtest::str(QStringLiteral("2437010020%1").arg(n, 5, 10, QLatin1Char('0'))),
                        xlsxtest::str(QStringLiteral("考生%1").arg(n)),
                        xlsxtest::str(QStringLiteral("山东省济南市历下区")),
                        xlsxtest::str(QStringLiteral("3701022008%1").arg(n, 8, 10, QLatin1Char('0'))),
                        xlsxtest::str(QStringLiteral("青岚市文化路%1号").arg(n)), xlsxtest::str("13800000000"),
                        xlsxtest::number(512), xlsxtest::str("1")});
    const QString book = work.filePath("4000.xlsx");
    ASSERT_TRUE(xlsxtest::save(book, xlsxtest::workbook(rows)));
    const QString home = m_disk + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(xcbm({"--home", home, "compact"}).status, 0);
    const Result r = xcbm({"--home", home, "import", book});
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("磁盘已满"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有导入任何数据"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("cannot commit"))) << r.err.toStdString();
    EXPECT_EQ(db::scalar(home + "/data/CSBMK.mdb", "select count(*) from 学生表").toInt(), 0);
    db::closeAll();
}

// The export killed at moments spread over its run: the file's name holds nothing or the complete
// export, and a run after the kill is not refused.
TEST(ExportKill, AKilledExportLeavesNoFileUnderItsNameAndTheNextRunIsNotRefused) {
    QTemporaryDir home, out;
    // So many rows make the export last long enough for several kills to land inside it.
    makeHome(home.path(), 40000);
    const QString file = out.filePath(QStringLiteral("3701学业水平测试报名库2010年.mdb"));
    const auto args = kWriters[3].args(home.path(), file);
    int killedMidway = 0;
    // The delay grows by half each time in whole numbers: 10, 15, 22, 33, 49 and so on. Early
    // moments are tried closely and later ones coarsely, and the loop ends at the first run that
    // completes.
    for (int delay = 10; delay < 20000; delay = delay * 3 / 2) {
        std::unique_ptr<QProcess> p(start(args));
        ASSERT_TRUE(p->waitForStarted());
        QThread::msleep(ulong(delay));
        const bool ended = p->state() == QProcess::NotRunning;
        if (!ended)
            ::kill(pid_t(p->processId()), SIGKILL);
        p->waitForFinished();
        // The file decides the outcome, not the state read before the kill: a run may finish
        // between the two.
        if (QFile::exists(file)) {
            // Only a whole export takes the name.
            const QString copy = out.filePath("check.mdb");
            // The count is taken on a copy, so opening the database cannot change the exported
            // file or put anything beside it.
            QFile::copy(file, copy);
            EXPECT_EQ(db::scalar(copy, "select count(*) from 学生表").toInt(), 40000) << "after " << delay << " ms";
            db::closeAll();
            break;
        }
        ++killedMidway;
        // Without a file under the name, the run must have died from the signal. An export that
        // ended by itself without producing one fails here.
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << "after " << delay << " ms";
    }
    RecordProperty("killed_midway", killedMidway);
    EXPECT_GT(killedMidway, 2) << "the kills must come before the export ends";
    // Only the finished export is removed, because the verb refuses an existing file. Whatever the
    // killed runs left in the folder stays, and the last run has to cope with it.
    QFile::remove(file);
    const Result r = xcbm(args);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(file));
}

// Paths a verb reads that are no regular file: each verb ends at once with a clear message (a pipe
// opened to read would hold it until something writes to it), or reads past what it does not need.
struct Input {
    const char* name;
    // The verb's arguments after --home H, given the folder the case was made in.
    std::function<QStringList(const QString& dir)> make;
    int status;
    QString says; // part of standard error (or of standard output when the verb succeeds)
};

void PrintTo(const Input& i, std::ostream* os) {
    *os << i.name;
}

QString pipeAt(const QString& path) {
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(::mkfifo(native(path).constData(), 0644), 0);
    return path;
}

const Input kInputs[] = {
    {"dbase_with_a_pipe_as_its_code_page",
     [](const QString& d) {
         // The table is real and only its companion file is a pipe. The import has to pass over
         // the pipe and finish with 0.
         QFile::copy(QStringLiteral(XCBM_TEST_DATA "/dbase/students_dbase5.dbf"), d + "/t.dbf");
         pipeAt(d + "/t.cpg");
         return QStringList{"import", d + "/t.dbf"};
     },
     0, QStringLiteral("数据导入完成")},
    {"pipe_as_a_workbook",
     [](const QString& d) {
         return QStringList{"import", pipeAt(d + "/book.xlsx")};
     },
     1, QStringLiteral("管道")},
    {"pipe_as_a_typed_workbook",
     [](const QString& d) {
         // The same pipe with the type given: naming the type must not lead past the check.
         return QStringList{"import", "--type", "xlsx", pipeAt(d + "/book.xlsx")};
     },
     1, QStringLiteral("管道")},
    {"pipe_as_an_access_file",
     [](const QString& d) {
         return QStringList{"import", "--type", "mdb", pipeAt(d + "/old.mdb")};
     },
     1, QStringLiteral("管道")},
    {"pipe_as_a_dbase_table",
     [](const QString& d) {
         return QStringList{"import", "--type", "dbf", pipeAt(d + "/t.dbf")};
     },
     1, QStringLiteral("管道")},
    {"pipe_as_a_score_file",
     [](const QString& d) {
         return QStringList{"import-scores", pipeAt(d + "/cj.mdb")};
     },
     1, QStringLiteral("管道")},
    {"pipe_as_a_picture",
     [](const QString& d) {
         // This is the second number of the one candidate that makeHome inserts, so the picture
         // path is what the verb stumbles on and not an unknown candidate.
         return QStringList{"photo-take", "24370100200001", "--picture", pipeAt(d + "/p.bmp")};
     },
     1, QStringLiteral("管道")},
    {"folder_as_a_picture",
     [](const QString& d) {
         QDir().mkdir(d + "/p.bmp");
         return QStringList{"photo-take", "24370100200001", "--picture", d + "/p.bmp"};
     },
     1, QStringLiteral("文件夹")},
    {"folder_as_a_workbook",
     [](const QString& d) {
         QDir().mkdir(d + "/book.xlsx");
         return QStringList{"import", d + "/book.xlsx"};
     },
     1, QStringLiteral("文件夹")},
};

class InputPaths : public ::testing::TestWithParam<Input> {};

TEST_P(InputPaths, EndAtOnceWithAClearMessage) {
    QTemporaryDir home, in;
    makeHome(home.path());
    const QStringList args = QStringList{"--home", home.path()} + GetParam().make(in.path());
    std::unique_ptr<QProcess> p(start(args));
    // The limit turns a verb that hangs on a pipe into a failed test. The child is killed and
    // waited for before the assertion, which leaves the function at once.
    const bool ended = p->waitForFinished(30000);
    if (!ended) {
        p->kill();
        p->waitForFinished();
    }
    ASSERT_TRUE(ended) << "the verb waits on the path";
    const QString out = QString::fromUtf8(p->readAllStandardOutput()),
                  err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_EQ(p->exitCode(), GetParam().status) << out.toStdString() << err.toStdString();
    // Success speaks on standard output and failure on standard error, so the text is looked for
    // in the stream that fits the expected status.
    EXPECT_TRUE((GetParam().status == 0 ? out : err).contains(GetParam().says))
        << out.toStdString() << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Verbs, InputPaths, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input>& i) { return std::string(i.param.name); });

} // namespace
