/*
 * Runs the import of registration data, the import of photos and the export of photos as
 * command-line verbs, without a window. Each verb parses its arguments, checks the file or folder
 * it was given, calls cli::prepare and then does its work inside cli::runReporting, whose result
 * becomes the exit status. Results go to the out stream and refusals to err, so a batch job can
 * tell them apart. The copying and importing are done by the functions the window's import also
 * rests on, reached through sinks that print lines.
 */
#include "exchange/media/ExchangeVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
#include "base/Verb.h"
#include "exchange/Texts.h"
#include "exchange/media/AccessImport.h"
#include "exchange/media/PhotoTransfer.h"
#include "exchange/media/RegistrationImport.h"
#include "formats/FileKind.h"
#include "formats/Texts.h"
#include "store/Backup.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cerrno>

namespace exchange {

namespace {

// The kinds a --type admits.
bool admits(const QString& type, formats::FileKind kind) {
    // Types are compared literally, and whatever is not dbf, xls or xlsx falls through to the
    // Access answer. The caller must therefore have refused other spellings already.
    if (type == QLatin1String("dbf"))
        return kind == formats::FileKind::Dbase;
    if (type == QLatin1String("xls"))
        return kind == formats::FileKind::Ole2;
    if (type == QLatin1String("xlsx"))
        return kind == formats::FileKind::Zip;
    // An mdb source may also be an SQLite file, since importAccess takes the system's own earlier
    // exports as well.
    return kind == formats::FileKind::Access || kind == formats::FileKind::Sqlite;
}

// The inverse of admits, used when no --type is given. Both must change together when a kind is
// added, or a type found here could differ from what admits accepts. The empty text means that no
// importer fits the kind.
QString typeFor(formats::FileKind kind) {
    switch (kind) {
    case formats::FileKind::Dbase:
        return QStringLiteral("dbf");
    case formats::FileKind::Ole2:
        return QStringLiteral("xls");
    case formats::FileKind::Zip:
        return QStringLiteral("xlsx");
    case formats::FileKind::Access:
    case formats::FileKind::Sqlite:
        return QStringLiteral("mdb");
    default:
        return {};
    }
}

} // namespace

int importCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "把报名数据导入学生表（应届报名数据导入 → 数据导入）：dBase 表、Excel 工作簿（.xls 或 "
        ".xlsx，逐行检查），或含有学生表的 Access "
        "文件（或以前导出的文件）。学业水平测试号在学生表中已经存在的行不导入。检查结果和最后的提示写到标准输出；"
        "导入在出错处停止时退出状态为 1。学生表中留下的：Excel 导入保留停止处之前的各行（在窗口中取消时保留已导入的各行），"
        "程序被终止、磁盘已满或与服务器的连接中断时一行也不保留；dBase 和 Access 导入要么全部保留，要么一行也不保留。"));
    p.addOption({QStringLiteral("type"), QStringLiteral("dbf、xls、xlsx 或 mdb；不给出时按文件开头的字节判断。"),
                 QStringLiteral("TYPE")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("要导入的文件。"));
    // A result of 0 or more is an exit status to return at once; a negative one means carry on.
    // The same convention holds for requireOptions and readCodes.
    if (const int s = cli::parseVerb(p, args, out, err, 1); s >= 0)
        return s;
    const QString file = cli::absolutePath(p.positionalArguments().first());
    QString type = p.value(QStringLiteral("type"));
    // An empty type passes, to be settled from the file's bytes further down.
    if (!type.isEmpty() && !QStringList{"dbf", "xls", "xlsx", "mdb"}.contains(type))
        return cli::usageError(err, args.value(0),
                               QStringLiteral("--type 须为 dbf、xls、xlsx 或 mdb，而不是“%1”").arg(type));
    const formats::FileKind kind = formats::sniffFile(file);
    if (kind == formats::FileKind::Missing) {
        // A pipe, a device or a folder is there but is no file: say so, not that nothing is there.
        const QString why = files::readableProblem(file);
        cli::writeLine(err, why.isEmpty() || why == files::reason(ENOENT)
                                ? formats::texts::fileMissing(file)
                                : formats::texts::fileUnreadable(file, why));
        return cli::kFailed;
    }
    if (const QString why = formats::unreadableKind(kind); !why.isEmpty()) {
        cli::writeLine(err, formats::texts::inFile(file, why));
        return cli::kFailed;
    }
    if (type.isEmpty()) {
        type = typeFor(kind);
        if (type.isEmpty()) {
            cli::writeLine(err, texts::unknownSource(file));
            return cli::kFailed;
        }
    } else if (kind != formats::FileKind::Unknown && !admits(type, kind)) {
        // A --type that contradicts the bytes is refused: xls for a file sniffed as Zip stops
        // here, while mdb for an Sqlite file goes on. With an Unknown kind the given type is taken
        // at its word, and the importer has to judge the file.
        cli::writeLine(err, texts::typeContradicts(file, formats::fileKindName(kind), type));
        return cli::kFailed;
    }
    // Everything that can be refused from the arguments and the file alone has been by now, so a
    // mistyped path costs no backup.
    if (!cli::prepare(err))
        return cli::kFailed;
    // No progress callback is set, so an import started here runs to its end or to an error and is
    // never cancelled through the sink.
    ImportSink sink;
    sink.memoLine = [out](const QString& line) { cli::writeLine(out, line); };
    return cli::runReporting(err, [&] {
        const QString mainDb = appdir::mainDatabase();
        // The backup has to come before the importer writes, or it would already hold the new
        // rows. An empty file name means there is no backup to report.
        if (const backup::Made before = backup::beforeImport(); !before.file.isEmpty())
            cli::writeLine(out, backup::backedUp(before));
        ImportOutcome o;
        // Only the four known types reach this point, so the last branch stands for both xls and
        // xlsx.
        if (type == QLatin1String("dbf"))
            o = importDbf(mainDb, file, sink);
        else if (type == QLatin1String("mdb"))
            o = importAccess(mainDb, file, sink);
        else
            o = importExcel(mainDb, file, sink);
        cli::writeLine(out, o.finalMessage);
        // Rows left out as duplicates do not change the status; importAccess, for one, reports
        // them as lines and returns normally.
        return cli::kOk;
    });
}

int importPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("把 DIR 中的 *.jpg 照片复制到照片文件夹（应届报名数据导入 → "
                       "照片导入），替换同名的照片。列出每个没能复制的文件，此时退出状态为 1。"));
    p.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("照片所在的文件夹。"));
    if (const int s = cli::parseVerb(p, args, out, err, 1); s >= 0)
        return s;
    // The window lists nothing for a folder that is not there; a batch job must not pass for done.
    const QString dir = cli::absolutePath(p.positionalArguments().first());
    if (!QFileInfo(dir).isDir()) {
        cli::writeLine(err, texts::folderMissing(dir));
        return cli::kFailed;
    }
    if (!cli::prepare(err))
        return cli::kFailed;
    PhotoSink sink;
    sink.memoLine = [out](const QString& line) { cli::writeLine(out, line); };
    // With failureLine set, copyAll sends each failure there and not to memoL, so it appears once,
    // on err, while the start and the totals go to out.
    sink.failureLine = [err](const QString& line) { cli::writeLine(err, line); };
    return cli::runReporting(err, [&] {
        const PhotoOutcome o = importPhotos(photoSourceFolder(dir), appdir::photoDir(), sink);
        // One photo that fails does not stop the others; the status only tells afterwards that the
        // list of failures is not empty.
        return o.failures.isEmpty() ? cli::kOk : cli::kFailed;
    });
}

int exportPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("把一个县区或一个学校的照片从照片文件夹复制到 DIR（报名数据导出 → "
                       "相片导出），替换同名的文件。列出每个没能复制的文件，此时退出状态为 1。"));
    p.addOption({QStringLiteral("county"), QStringLiteral("县区代码，四个字符。"), QStringLiteral("C")});
    p.addOption(
        {QStringLiteral("school"), QStringLiteral("学校代码，四个字符；不给出时复制整个县区。"), QStringLiteral("S")});
    p.addOption({QStringLiteral("to"), QStringLiteral("目标文件夹。"), QStringLiteral("DIR")});
    if (const int s = cli::parseVerb(p, args, out, err, 0); s >= 0)
        return s;
    if (const int s = cli::requireOptions(p, err, args.value(0), {QStringLiteral("county"), QStringLiteral("to")});
        s >= 0)
        return s;
    // school stays empty when only a county is wanted, and photosInScope then compares four
    // characters of the name instead of eight. For county 0101 and school 0203, a photo named
    // 24010102030001.jpg matches, as its eight characters from the third on are 01010203.
    QString county, school;
    if (const int s = readCodes(p, err, args.value(0), county, school); s >= 0)
        return s;
    const QString to = cli::absolutePath(p.value(QStringLiteral("to")));
    if (!QFileInfo(to).isDir()) {
        cli::writeLine(err, texts::folderMissing(to));
        return cli::kFailed;
    }
    if (!cli::prepare(err))
        return cli::kFailed;
    return cli::runReporting(err, [&] {
        // With no photo at all the window does nothing; so does the verb.
        if (photoFiles(appdir::photoDir()).isEmpty())
            return cli::kOk;
        // No sink is passed, so nothing is printed during the copying and the failures are read
        // from the outcome afterwards.
        const PhotoOutcome o = exportPhotos(appdir::photoDir(), county, school, to);
        if (o.failures.isEmpty()) {
            cli::writeLine(out, texts::kPhotoExportDone);
            return cli::kOk;
        }
        // Photos copied before or after a failure stay in the target folder, so the count of
        // copied ones is given along with the failures.
        cli::writeLine(err, texts::photoExportFailures(o.copied, o.failures.size()));
        for (const QString& f : o.failures)
            cli::writeLine(err, f);
        return cli::kFailed;
    });
}

// The process's own streams are bound only here; the verbs write to whatever streams they are
// handed.
void registerExchangeVerbs() {
    cli::add({QStringLiteral("import"), QStringLiteral("导入报名数据"),
              [](const QStringList& a) { return importCommand(a, stdout, stderr); }, false,
              QStringLiteral("[--type dbf|xls|xlsx|mdb] FILE")});
    cli::add({QStringLiteral("import-photos"), QStringLiteral("把一个文件夹中的照片复制到照片文件夹"),
              [](const QStringList& a) { return importPhotosCommand(a, stdout, stderr); }, false,
              QStringLiteral("DIR")});
    cli::add({QStringLiteral("export-photos"), QStringLiteral("复制一个县区或学校的照片"),
              [](const QStringList& a) { return exportPhotosCommand(a, stdout, stderr); }, false,
              QStringLiteral("--county C [--school S] --to DIR")});
}

} // namespace exchange
