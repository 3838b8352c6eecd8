#include "app/Cli.h"

#include "base/AppDir.h"
#include "base/Libraries.h"
#include "capture/MissingPhotosVerb.h"
#include "checking/CheckingVerbs.h"
#include "exchange/ExportVerb.h"
#include "registration/RegistrationCli.h"
#include "reports/SummaryVerb.h"
#include "store/Engine.h"
#include "store/Rights.h"
#include "store/StoreVerbs.h"

#include <QDir>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// A verb of the media library, listed before it loads (the usage names every verb). Its own entry,
// added when the library loads, takes this one's place; a test holds the two to the same words.
void addMedia(const char* name, const char* summary, bool needsFonts = false) {
    Verb v;
    v.name = QString::fromUtf8(name);
    v.summary = QString::fromUtf8(summary);
    v.run = [](const QStringList&) { return kFailed; }; // never run: run() loads the library first
    v.needsFonts = needsFonts;
    v.media = true;
    add(std::move(v));
}

std::unique_ptr<QCoreApplication> (*g_fontApplication)(int&, char**) = nullptr;

QString userName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

// Who may read what a folder holds, from its own permissions.
QString readersOf(const QString& dir) {
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return QStringLiteral("尚未创建；创建后只有用户 %1 可以读写").arg(userName(::geteuid()));
    const QString owner = userName(st.st_uid);
    if (st.st_mode & S_IROTH)
        return QStringLiteral("本机所有用户都可以读取！只给用户 %1 时请执行 chmod 700 %2")
            .arg(owner, QDir::toNativeSeparators(dir));
    if (st.st_mode & S_IRGRP)
        return QStringLiteral("用户 %1 和组 %2 的用户可以读写").arg(owner, groupName(st.st_gid));
    return QStringLiteral("只有用户 %1 可以读写").arg(owner);
}

} // namespace

void registerAll() {
    static bool done = false;
    if (done)
        return;
    done = true;
    maintenance::registerStoreVerbs();
    checking::registerCheckingVerbs();
    reports::registerSummaryVerb();
    addMedia("print-stubs",
             "the exam-room stub table on a printer or as a PDF ([--class N | --range FROM TO] [--offset X,Y] --pdf "
             "FILE | --printer [NAME])",
             true);
    registration::registerRegistrationVerbs();
    addMedia("import", "import registration data ([--type dbf|xls|xlsx|mdb] FILE)");
    addMedia("import-photos", "copy the photos of a folder into the photo folder (DIR)");
    exchange::registerExportVerb();
    addMedia("export-photos", "copy the photos of a county or school (--county C [--school S] --to DIR)");
    addMedia("photo-take",
             "capture a picture file as a candidate's photo (SUBNUMBER --picture FILE | --dir DIR) [--center X,Y]");
    capture::registerMissingPhotosVerb();
    addMedia("import-scores", "append a score file's 学生表 to 成绩表 (FILE | --clear)");
    addMedia("makeup", "build the make-up table 补考表 from 成绩表 (a filled one only with --yes)");
}

bool loadMedia(QString* why) {
    static bool loaded = false;
    if (loaded)
        return true;
    registerAll();
    auto init = reinterpret_cast<void (*)()>(libraries::symbol(libraries::Library::Media, "xcbm_media_init", why));
    if (!init)
        return false;
    init();
    loaded = true;
    return true;
}

const Verb* find(const QString& name) {
    registerAll();
    for (const Verb& v : verbs())
        if (v.name == name)
            return &v;
    return nullptr;
}

void setFontApplication(std::unique_ptr<QCoreApplication> (*make)(int& argc, char** argv)) {
    g_fontApplication = make;
}

std::unique_ptr<QCoreApplication> makeApplication(const QString& verb, int& argc, char** argv) {
    const Verb* v = find(verb);
    if (v && v->needsFonts && g_fontApplication)
        return g_fontApplication(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

QString usage() {
    QString u = QStringLiteral("Usage: xcbm [--home DIR] [--demo | VERB [options]]\n\n"
                               "Without a verb the registration program opens its main window.\n"
                               "--home DIR (or XCBM_HOME) names the folder of data/, photo/ and setup.ini. Without\n"
                               "it a program run from its build folder keeps them beside the executable, an\n"
                               "installed one in $XDG_DATA_HOME/xcbm (~/.local/share/xcbm).\n"
                               "--demo opens the window program with a demonstration card reader that holds\n"
                               "twenty sample identity cards and a demonstration camera with a moving test picture,\n"
                               "for trying the program without a reader or a webcam.\n\n"
                               "Verbs:\n");
    for (const Verb& v : verbs())
        u += QStringLiteral("  %1%2\n").arg(v.name.leftJustified(16), v.summary);
    u += QStringLiteral("\nxcbm VERB --help tells a verb's options.\n"
                        "Exit status: 0 done, 1 a failed check or an error, 2 a usage error.\n");
    // Where the candidates' data is and who may read it.
    const QString root = appdir::root();
    u += QStringLiteral("\n数据文件夹：%1（%2）\n").arg(QDir::toNativeSeparators(root), readersOf(root));
    if (const QString photo = appdir::photoDir(); !photo.startsWith(root + QLatin1Char('/')))
        u += QStringLiteral("照片文件夹：%1（%2）\n").arg(QDir::toNativeSeparators(photo), readersOf(photo));
    u += QStringLiteral("本程序新建的文件夹只有本用户可以读写（0700），新建的文件也是（0600），替换的文件保持原来的权限；"
                        "共享照片文件夹（setup.ini 的 [PATHS] photo，组可写）中的照片属于该文件夹的组，组内可读写（0660）。\n");
    // On the county server: which server, and the role the login has there.
    try {
        if (db::engine() == db::Engine::Postgres) {
            u += QStringLiteral("数据库服务器：") + db::serverSettings().describe();
            try {
                u += QStringLiteral("，") + rights::describe(rights::current());
            } catch (const DbError& e) {
                u += QStringLiteral("（") + e.message().section(QLatin1Char('\n'), 0, 0) + QStringLiteral("）");
            }
            u += QLatin1Char('\n');
        }
    } catch (const DbError&) {
        // An engine no one knows: the verbs say so.
    }
    return u;
}

int run(const QStringList& args) {
    registerAll();
    if (args.size() < 2)
        return usageError(QStringLiteral("没有给出命令"));
    const QString name = args[1];
    const Verb* v = find(name);
    if (!v)
        return usageError(QStringLiteral("未知的命令：") + name);
    if (v->media) {
        QString why;
        if (!loadMedia(&why)) {
            writeLine(stderr, why);
            return kFailed;
        }
        v = find(name);
    }
    // A help request is answered before the verb takes its arguments apart (print-stubs takes
    // --range's two values itself): the verb sees nothing but the request.
    if (asksForHelp(args.mid(1)))
        return v->run({name, QStringLiteral("--help")});
    return v->run(args.mid(1));
}

} // namespace cli
