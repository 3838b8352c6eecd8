#include "app/Cli.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// What a verb's process had mapped when it ended: the file names of its shared libraries
// (libQt6Core.so.6.4.2).
std::set<QString> librariesLoadedBy(const QStringList& args, QString* err) {
    QTemporaryDir dir;
    const QString maps = dir.filePath("maps");
    QProcess p;
    p.setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", XCBM_MAPS_DUMP);
    env.insert("XCBM_MAPS_OUT", maps);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Under the sanitizers the preloaded helper comes before their runtime, which is harmless here.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    env.remove("XCBM_HOME");
    p.setProcessEnvironment(env);
    p.start();
    p.waitForFinished(60000);
    *err = QString::fromUtf8(p.readAllStandardError());
    std::set<QString> names;
    QFile f(maps);
    if (!f.open(QIODevice::ReadOnly))
        return names;
    static const QRegularExpression lib(QStringLiteral("/([^/\\s]+\\.so[.0-9]*)$"));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto m = lib.match(QString::fromUtf8(line).trimmed());
        if (m.hasMatch())
            names.insert(m.captured(1));
    }
    return names;
}

bool loadsAny(const std::set<QString>& names, const QStringList& prefixes, QString* which) {
    for (const QString& n : names)
        for (const QString& p : prefixes)
            if (n.startsWith(p)) {
                *which = n;
                return true;
            }
    return false;
}

// The libraries of the windows: no verb loads them.
const QStringList kWindowLibraries = {"libQt6Widgets", "libQt6Multimedia", "libQt6PrintSupport", "libopencv_",
                                      "libxcbm_gui"};
// Nor do the short verbs load the picture, page and workbook floor, or the county server's client
// library when the tables are the SQLite files.
const QStringList kMediaLibraries = {"libQt6Gui", "libxcbm_media", "libxcbm_formats", "libgsf", "libjpeg", "libpq"};

struct Case {
    const char* name;
    QStringList args; // after --home DIR; "@" stands for a file in the folder
    bool lean;        // loads no media library either
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class LeanStart : public ::testing::TestWithParam<Case> {};

TEST_P(LeanStart, AVerbLoadsNoWindowLibrary) {
    QTemporaryDir home;
    QStringList args{"--home", home.path()};
    for (const QString& a : GetParam().args)
        args << (a == "@" ? home.filePath("out") : a);
    if (GetParam().args.value(0) == "--help")
        args = GetParam().args;
    QString err;
    const std::set<QString> names = librariesLoadedBy(args, &err);
    QString which;
    ASSERT_TRUE(loadsAny(names, {"libQt6Core.so"}, &which)) << "no map was written: " << err.toStdString();
    EXPECT_FALSE(loadsAny(names, kWindowLibraries, &which)) << which.toStdString();
    if (GetParam().lean)
        EXPECT_FALSE(loadsAny(names, kMediaLibraries, &which)) << which.toStdString();
    else
        EXPECT_TRUE(loadsAny(names, {"libxcbm_media.so"}, &which)) << "the verb ran where it lives";
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, LeanStart,
    ::testing::Values(
        Case{"help", {"--help"}, true}, Case{"summary", {"summary"}, true}, Case{"check", {"check"}, true},
        Case{"compact", {"compact"}, true}, Case{"poolAdd", {"pool-add", "--help"}, true},
        Case{"stubs", {"print-stubs", "--pdf", "@"}, false}, Case{"importHelp", {"import", "--help"}, false},
        Case{"export", {"export", "--type", "应届", "--county", "0101", "--out", "@"}, true},
        Case{"missingPhotos", {"missing-photos", "--type", "应届", "--county", "0101", "--school", "0101"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries listed before the media library loads are the verbs it brings, in the same words.
TEST(LeanStart, TheMediaEntriesAreTheMediaVerbs) {
    cli::registerAll();
    struct Entry {
        QString name, summary;
        bool fonts, media;
    };
    std::vector<Entry> before;
    for (const cli::Verb& v : cli::verbs())
        before.push_back({v.name, v.summary, v.needsFonts, v.media});
    QString why;
    ASSERT_TRUE(cli::loadMedia(&why)) << why.toStdString();
    ASSERT_EQ(cli::verbs().size(), before.size()) << "every verb of the media library is listed beforehand";
    for (size_t i = 0; i < before.size(); ++i) {
        const cli::Verb& v = cli::verbs()[i];
        EXPECT_EQ(v.name, before[i].name);
        EXPECT_EQ(v.summary, before[i].summary) << v.name.toStdString();
        EXPECT_EQ(v.needsFonts, before[i].fonts) << v.name.toStdString();
        EXPECT_FALSE(v.media) << v.name.toStdString() << " has no body";
    }
}

} // namespace
