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
void addMedia(const char* name, const char* summary, const char* synopsis, bool needsFonts = false) {
    Verb v;
    v.name = QString::fromUtf8(name);
    v.summary = QString::fromUtf8(summary);
    v.run = [](const QStringList&) { return kFailed; }; // never run: run() loads the library first
    v.needsFonts = needsFonts;
    v.synopsis = QString::fromUtf8(synopsis);
    v.media = true;
    add(std::move(v));
}

// Stays null until setFontApplication() is called; makeApplication() then falls back to a plain
// QCoreApplication even for a verb that needs fonts.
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
    addMedia("print-stubs", "打印考场存根表或写成 PDF",
             "[--class N | --range FROM TO] [--offset X,Y] (--pdf FILE | --printer [NAME])", true);
    registration::registerRegistrationVerbs();
    addMedia("import", "导入报名数据", "[--type dbf|xls|xlsx|mdb] FILE");
    addMedia("import-photos", "把一个文件夹中的照片复制到照片文件夹", "DIR");
    exchange::registerExportVerb();
    addMedia("export-photos", "复制一个县区或学校的照片", "--county C [--school S] --to DIR");
    addMedia("photo-take", "把图片文件拍成考生的照片", "(SUBNUMBER --picture FILE | --dir DIR) [--center X,Y]");
    capture::registerMissingPhotosVerb();
    addMedia("import-scores", "把成绩文件的学生表追加到成绩表", "(FILE | --clear)");
    addMedia("makeup", "按成绩表生成补考表（已有数据时须加 --yes）", "[--yes]");
}

// Returns true at once when the library is already in. A failed attempt leaves the flag unset, so
// a later call tries again.
bool loadMedia(QString* why) {
    static bool loaded = false;
    if (loaded)
        return true;
    // The placeholders must be in the list before the library's own entries replace them; added
    // afterwards, they would stand beside or over the real ones.
    registerAll();
    // The symbol is looked up by its plain name and cast unchecked, so the library has to export
    // exactly this name as a function without arguments or result.
    auto init = reinterpret_cast<void (*)()>(libraries::symbol(libraries::Library::Media, "xcbm_media_init", why));
    if (!init)
        return false;
    init();
    loaded = true;
    return true;
}

// Exact match, nullptr for an unknown name. The pointer leads into the verb list, so look the name
// up again after anything that changes the list, as run() does after loadMedia().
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

// An unknown verb gets the plain application too, and run() reports it later. argc is passed by
// reference because Qt keeps that reference for as long as the application lives.
std::unique_ptr<QCoreApplication> makeApplication(const QString& verb, int& argc, char** argv) {
    const Verb* v = find(verb);
    if (v && v->needsFonts && g_fontApplication)
        return g_fontApplication(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

QString usage() {
    QString u =
        QStringLiteral("用法：xcbm [--home DIR] [--demo | 命令 [选项]]\n\n"
                       "不带命令时打开报名系统的主窗口。\n"
                       "--home DIR（或环境变量 XCBM_HOME）指定存放 data/、photo/ 和 setup.ini 的文件夹。不指定时，\n"
                       "在编译目录中运行的程序把它们放在程序旁边，安装的程序放在 $XDG_DATA_HOME/xcbm\n"
                       "（~/.local/share/xcbm）。\n"
                       "--demo 用演示读卡器（存有二十张样例身份证）和演示摄像头（显示移动的测试画面）打开窗口\n"
                       "程序，供没有读卡器或摄像头时试用。\n\n"
                       "命令：\n");
    // Each verb as it is typed (the same words as its usage errors, its help, the README and the
    // manual pages), what it does under it.
    for (const Verb& v : verbs())
        u += QStringLiteral("  %1\n      %2\n")
                 .arg(v.synopsis.isEmpty() ? v.name : v.name + QLatin1Char(' ') + v.synopsis, v.summary);
    u += QStringLiteral("\nxcbm 命令 --help 说明该命令的选项。\n"
                        "退出状态：0 完成，1 检查未通过或出错，2 用法错误。\n");
    // Where the candidates' data is and who may read it.
    const QString root = appdir::root();
    u += QStringLiteral("\n数据文件夹：%1（%2）\n").arg(QDir::toNativeSeparators(root), readersOf(root));
    if (const QString photo = appdir::photoDir(); !photo.startsWith(root + QLatin1Char('/')))
        u += QStringLiteral("照片文件夹：%1（%2）\n").arg(QDir::toNativeSeparators(photo), readersOf(photo));
    u += QStringLiteral(
        "本程序新建的文件夹只有本用户可以读写（0700），新建的文件也是（0600），替换的文件保持原来的权限；"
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
