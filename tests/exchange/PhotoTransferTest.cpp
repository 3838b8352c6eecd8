/*
 * Runs importPhotos and exportPhotos on real temporary folders and checks three things: the
 * outcome counts, the memo lines, and the files that end up on disk. The Photos fixture gives a
 * test its folders and a sink that collects memo lines. The parameterised tests add one odd
 * directory entry beside a good photo and expect the good one to be copied and the odd one to be
 * listed. The closing test starts two imports on the same folders from two threads. Files are
 * written and read back by small helpers.
 */
#include "exchange/media/PhotoTransfer.h"
#include "exchange/Texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, so the
// calling test goes on with the file missing.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The bytes of a photo file: what an import takes begins as every JPEG does.
QByteArray jpeg(const QByteArray& body) {
    // The length is given explicitly, and the body follows the four bytes directly, so jpeg("a")
    // is five bytes long.
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + body;
}

// A file that cannot be opened reads as empty, which no jpeg() value equals, so a missing photo
// fails the comparison.
QByteArray read(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Hidden files are listed as well, so a temporary file with a leading dot that a copy left behind
// would show up in the comparison.
QStringList names(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class Photos : public ::testing::Test {
protected:
    // A test gets these folders new and empty, and they are removed with the fixture.
    QTemporaryDir src, photo, target;
    QStringList memo;
    // The sink writes into this fixture's memo and must not outlive it. Lines accumulate over
    // several runs in one test, so a test that compares the memo again clears it first.
    exchange::PhotoSink sink() {
        exchange::PhotoSink s;
        s.memoLine = [this](const QString& l) { memo << l; };
        return s;
    }
};

TEST_F(Photos, ImportCopiesJpgInAnyCaseUnderTheLowerCaseNameAndReplacesAPhotoOfTheSameName) {
    write(src.filePath("09120300450001.jpg"), jpeg("new one"));
    write(src.filePath("09120300450002.JPG"), jpeg("two"));
    // This file is passed over without a failure line: the memo below goes straight from the
    // opening line to the count of 2.
    write(src.filePath("09120300450003.png"), "png");
    // The old content is 15 bytes and the new photo 11, so overwriting without truncating would
    // leave four old bytes at the end and fail the comparison.
    write(photo.filePath("09120300450001.jpg"), "old one, longer");
    const auto o = exchange::importPhotos(exchange::photoSourceFolder(src.path()), photo.path(), sink());
    EXPECT_EQ(o.copied, 2);
    EXPECT_EQ(memo, (QStringList{QStringLiteral("正在导入照片..."), QStringLiteral("共导入2张照片。"),
                                 QStringLiteral("所有照片导入完毕！")}));
    EXPECT_EQ(read(photo.filePath("09120300450001.jpg")), jpeg("new one"));
    // Stored as <SubNumber>.jpg, the name every window looks up.
    EXPECT_EQ(names(photo.path()), (QStringList{"09120300450001.jpg", "09120300450002.jpg"}));
    // A trailing slash makes no difference to the source folder.
    EXPECT_EQ(exchange::photoSourceFolder(src.path() + "/"), exchange::photoSourceFolder(src.path()));
}

TEST_F(Photos, ImportCountsOnlyWhatArrivedAndListsEveryFailure) {
    write(src.filePath("a.jpg"), jpeg("a"));
    QDir(src.path()).mkdir("b.jpg"); // matches the pattern but is no file
    const auto o = exchange::importPhotos(src.path(), photo.path(), sink());
    // The folder b.jpg counts as found although it cannot be copied: found is 2, copied 1,
    // failures 1.
    EXPECT_EQ(o.found, 2);
    EXPECT_EQ(o.copied, 1);
    ASSERT_EQ(o.failures.size(), 1);
    // "所有照片导入完毕！" once closed a run that failed: the closing lines say how many were not copied.
    EXPECT_EQ(memo, (QStringList{QStringLiteral("正在导入照片..."),
                                 exchange::texts::photoFailed("b.jpg", exchange::texts::kNotAFile),
                                 QStringLiteral("共导入1张照片。"), exchange::texts::photosNotImported(1)}));
    memo.clear();
    // A target folder that does not exist: every copy fails, none is counted.
    const auto none = exchange::importPhotos(src.path(), photo.filePath("missing"), sink());
    EXPECT_EQ(none.copied, 0);
    EXPECT_EQ(none.failures.size(), 2);
    // The count comes last but one, after the failure lines, and the closing line follows it. Here
    // it says 2, for a.jpg and the folder b.jpg.
    EXPECT_EQ(memo.at(memo.size() - 2), QStringLiteral("共导入0张照片。"));
    EXPECT_EQ(memo.last(), exchange::texts::photosNotImported(2));
    // A missing source folder copies nothing.
    memo.clear();
    EXPECT_EQ(exchange::importPhotos(src.filePath("nothing"), photo.path(), sink()).copied, 0);
    // With no file found there is no failure either, so the run closes with the line for a
    // complete import.
    EXPECT_EQ(memo, (QStringList{QStringLiteral("正在导入照片..."), QStringLiteral("共导入0张照片。"),
                                 QStringLiteral("所有照片导入完毕！")}));
}

TEST_F(Photos, APipeOrADanglingLinkFailsInChineseWithoutHoldingTheRun) {
    write(src.filePath("a.jpg"), jpeg("a"));
    // Opening a pipe for reading in the usual way waits until someone writes to it. An import that
    // opened b.jpg before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("b.jpg")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(src.filePath("nowhere"), src.filePath("c.jpg")));
    const auto o = exchange::importPhotos(src.path(), photo.path(), sink());
    EXPECT_EQ(o.copied, 1);
    // Failures come in the order of the names, b.jpg before c.jpg. The link is reported as a link,
    // not as a missing file.
    EXPECT_EQ(o.failures, (QStringList{exchange::texts::photoFailed("b.jpg", exchange::texts::kNotAFile),
                                       exchange::texts::photoFailed("c.jpg", exchange::texts::kIsLink)}));
}

// The export followed a symbolic link in the photo folder and sent out whatever it pointed at.
TEST_F(Photos, ExportCopiesRegularFilesOnlyAsTheImportDoes) {
    write(photo.filePath("09120300450001.jpg"), jpeg("a"));
    write(src.filePath("secret.txt"), "not a photo");
    ASSERT_TRUE(QFile::link(src.filePath("secret.txt"), photo.filePath("09120300450002.jpg")));
    const auto o = exchange::exportPhotos(photo.path(), "1203", "0045", target.path(), sink());
    EXPECT_EQ(o.copied, 1);
    EXPECT_EQ(o.failures, QStringList{exchange::texts::photoFailed("09120300450002.jpg", exchange::texts::kIsLink)});
    EXPECT_EQ(names(target.path()), QStringList{"09120300450001.jpg"});
}

TEST_F(Photos, ExportTakesTheScopeByCharacters3To6Or3To10AndOverwrites) {
    // In 09120300450001 characters 3 to 6 are 1203 and characters 7 to 10 are 0045. The second
    // name differs in the latter part (0046), the third in the former (1204), and the fourth fits
    // the scope but is no .jpg. Each file holds its own name as text, so the export takes photos
    // that do not begin as a JPEG does.
    for (const char* n : {"09120300450001.jpg", "09120300460001.JPG", "09120400450001.jpg", "0912030045.txt"})
        write(photo.filePath(QString::fromLatin1(n)), n);
    write(target.filePath("09120300450001.jpg"), "stale");
    auto o = exchange::exportPhotos(photo.path(), "1203", "0045", target.path(), sink());
    EXPECT_EQ(o.copied, 1);
    EXPECT_EQ(read(target.filePath("09120300450001.jpg")), QByteArray("09120300450001.jpg"));
    // An empty second code widens the scope to everything under 1203, which adds the 0046 photo.
    o = exchange::exportPhotos(photo.path(), "1203", {}, target.path(), sink());
    EXPECT_EQ(o.copied, 2);
    // The export keeps .JPG as it stands, where the import stores a lower-case name.
    EXPECT_EQ(names(target.path()), (QStringList{"09120300450001.jpg", "09120300460001.JPG"}));
    EXPECT_TRUE(o.failures.isEmpty());
    // The second code means nothing without the first: the scope is then empty, not the whole
    // folder.
    EXPECT_TRUE(exchange::photosInScope(photo.path(), {}, "0045").isEmpty());
}

TEST_F(Photos, ACancelStopsBetweenFiles) {
    for (int i = 0; i < 5; ++i)
        write(src.filePath(QStringLiteral("p%1.jpg").arg(i)), jpeg("x"));
    exchange::PhotoSink s = sink();
    // Returning false stops the run after the file just reported. At done = 3 the test 3 < 3
    // fails, so three photos stay and two are not copied.
    s.progress = [](qint64 done, qint64) { return done < 3; };
    const auto o = exchange::importPhotos(src.path(), photo.path(), s);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.copied, 3);
    EXPECT_EQ(names(photo.path()).size(), 3);
}

// What a photo folder may hold besides photos: each is listed as a failure with its reason, and
// nothing of it reaches the photo folder.
struct HostileEntry {
    // Serves as the file name in the source folder and, with dots replaced, as the name of the
    // test.
    const char* name;
    // Gets the folder as well as the full path, since the GBK entry builds a name of its own and
    // link_photo.jpg points at a neighbour.
    std::function<void(const QString& dir, const QString& path)> make;
    QString reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileEntry. Without it a failure would print the struct's raw bytes.
void PrintTo(const HostileEntry& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture with the parameter interface that TEST_P needs. TearDown runs before the
// folder members are destroyed, and for entries other than the GBK one its unlink finds nothing
// and the result is ignored.
class HostilePhotos : public Photos, public ::testing::WithParamInterface<HostileEntry> {
protected:
    // QTemporaryDir cannot remove a name that is no UTF-8.
    void TearDown() override { ::unlink((QFile::encodeName(src.path()) + "/\xD5\xD5\xC6\xAC.jpg").constData()); }
};

TEST_P(HostilePhotos, IsListedWithItsReasonAndNotCopied) {
    write(src.filePath("09120300450001.jpg"), jpeg("good"));
    // The target of link_out.jpg. Its own name does not match the pattern, so it adds neither a
    // copy nor a failure.
    write(src.filePath("secret.txt"), "password=1234");
    const HostileEntry& e = GetParam();
    e.make(src.path(), src.path() + "/" + QString::fromUtf8(e.name));
    const auto o = exchange::importPhotos(src.path(), photo.path(), sink());
    EXPECT_EQ(o.copied, 1);
    ASSERT_EQ(o.failures.size(), 1);
    EXPECT_TRUE(o.failures.first().endsWith(e.reason)) << o.failures.first().toStdString();
    EXPECT_EQ(names(photo.path()), QStringList{"09120300450001.jpg"});
}

// Stores the target text exactly as given. A relative target is resolved from the folder the link
// lies in, so "secret.txt" means the file in src.
void link(const QString& to, const QString& path) {
    ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(path).constData()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostilePhotos,
    ::testing::Values(
        HostileEntry{"link_out.jpg", [](const QString&, const QString& p) { link("secret.txt", p); },
                     exchange::texts::kIsLink},
        HostileEntry{"link_photo.jpg", [](const QString& d, const QString& p) { link(d + "/09120300450001.jpg", p); },
                     exchange::texts::kIsLink},
        HostileEntry{"dangling.jpg", [](const QString&, const QString& p) { link("nowhere.jpg", p); },
                     exchange::texts::kIsLink},
        HostileEntry{"text.jpg", [](const QString&, const QString& p) { write(p, "not a picture"); },
                     exchange::texts::kNotJpeg},
        HostileEntry{"png.jpg", [](const QString&, const QString& p) { write(p, "\x89PNG\r\n\x1a\n"); },
                     exchange::texts::kNotJpeg},
        HostileEntry{"empty.jpg", [](const QString&, const QString& p) { write(p, ""); }, exchange::texts::kNotJpeg},
        HostileEntry{"two.jpg", [](const QString&, const QString& p) { write(p, "\xFF\xD8"); },
                     exchange::texts::kNotJpeg},
        HostileEntry{
            "pipe.jpg",
            [](const QString&, const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
            exchange::texts::kNotAFile},
        HostileEntry{"folder.jpg", [](const QString&, const QString& p) { QDir().mkdir(p); },
                     exchange::texts::kNotAFile},
        // "照片.jpg" in GBK: a name from a Windows disk, no UTF-8.
        HostileEntry{"gbk",
                     [](const QString& d, const QString&) {
                         // The name is put together as bytes and opened with the system call,
                         // because these bytes would not survive the way through a QString.
                         const QByteArray n = QFile::encodeName(d) + "/\xD5\xD5\xC6\xAC.jpg";
                         const int fd = ::open(n.constData(), O_WRONLY | O_CREAT, 0644);
                         ASSERT_GE(fd, 0);
                         const QByteArray b = jpeg("gbk");
                         ASSERT_EQ(::write(fd, b.constData(), size_t(b.size())), b.size());
                         ::close(fd);
                     },
                     exchange::texts::kNameNotUtf8}),
    [](const ::testing::TestParamInfo<HostileEntry>& i) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // link_out.jpg becomes link_out_jpg.
        QString n = QString::fromUtf8(i.param.name);
        n.replace('.', '_');
        return n.toStdString();
    });

// Two imports of one folder at once: each copy has a temporary name of its own, so neither fails
// and every photo arrives whole.
TEST_F(Photos, TwoImportsOfOneFolderAtOnceNeverShareATemporaryFile) {
    // Every photo starts with its own number before this block, so bytes of one photo stored under
    // another's name would be noticed.
    QByteArray big(256 * 1024, 'x');
    for (int i = 0; i < 20; ++i)
        write(src.filePath(QStringLiteral("0912030045%1.jpg").arg(i, 4, 10, QLatin1Char('0'))),
              jpeg(QByteArray::number(i) + big));
    exchange::PhotoOutcome a, b;
    // From the second round on the photos already exist, so the threads also compete in replacing
    // them.
    for (int round = 0; round < 5; ++round) {
        // No sink is passed, as the fixture's memo is not guarded against two threads. Outcomes a
        // and b are each written by one thread and read only after both joins.
        std::thread one([&] { a = exchange::importPhotos(src.path(), photo.path()); });
        std::thread two([&] { b = exchange::importPhotos(src.path(), photo.path()); });
        one.join();
        two.join();
        EXPECT_EQ(a.failures, QStringList());
        EXPECT_EQ(b.failures, QStringList());
        // Both runs count their own 20 copies, also where one replaces what the other has just
        // stored.
        EXPECT_EQ(a.copied + b.copied, 40);
    }
    const QStringList stored = names(photo.path());
    EXPECT_EQ(stored.size(), 20) << stored.join(' ').toStdString();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(read(photo.filePath(QStringLiteral("0912030045%1.jpg").arg(i, 4, 10, QLatin1Char('0')))),
                  jpeg(QByteArray::number(i) + big));
}

} // namespace
