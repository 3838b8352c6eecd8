#include "capture/media/CaptureVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Verb.h"
#include "capture/Roster.h"
#include "capture/Texts.h"
#include "capture/media/Photo.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace capture {

namespace {

// One picture file through the pipeline of the Tab key: the photo's path, or why not (the picture
// named in the reason when it could not be read).
struct Taken {
    QString path;
    QString failure;
};

Taken takeOne(const QString& file, const QString& subNumber, const QPoint& centre, const QSize& size) {
    // The window's capture writes its working pictures before it looks at the SubNumber; a batch
    // job refuses a wrong one before it reads or writes anything.
    if (const QString refusal = photo::subNumberProblem(subNumber); !refusal.isEmpty())
        return {{}, refusal};
    // A pipe or a device given as the picture would hold the verb until something writes to it.
    QFile pictureFile(file);
    QImageReader reader(&pictureFile);
    const QString unreadable = files::openForReading(pictureFile);
    const QImage picture = unreadable.isEmpty() ? reader.read() : QImage();
    if (picture.isNull())
        return {{},
                QStringLiteral("无法读取图片文件“%1”：%2")
                    .arg(QDir::toNativeSeparators(file),
                         unreadable.isEmpty() ? files::pictureReason(reader.error()) : unreadable)};
    try {
        const photo::Capture c = photo::capture(picture, photo::cropFrame(centre, size), size, subNumber,
                                                appdir::root(), appdir::photoDir());
        if (!c.refusal.isEmpty())
            return {{}, c.refusal};
        return {c.path, {}};
    } catch (const std::exception& e) {
        const auto* dbe = dynamic_cast<const DbError*>(&e);
        return {{}, engine::forOperator(dbe ? dbe->message() : QString::fromUtf8(e.what()))};
    }
}

// The picture files of a folder, by name: regular files whose suffix is a picture format Qt reads.
QStringList pictureFiles(const QDir& dir) {
    QStringList suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes << QString::fromLatin1(format).toLower();
    QStringList files;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name))
        if (!f.isSymLink() && suffixes.contains(f.suffix().toLower()))
            files << f.absoluteFilePath();
    return files;
}

// photo-take --dir DIR: every picture file of the folder, named by its candidate's SubNumber, in
// one run; one line for each (the photo's path, or on standard error the picture and why not).
int takeFolder(const QString& folder, const QPoint& centre, const QSize& size, std::FILE* out, std::FILE* err) {
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir()) {
        cli::writeLine(err, QStringLiteral("图片文件夹“%1”不存在。").arg(QDir::toNativeSeparators(folder)));
        return cli::kFailed;
    }
    if (!cli::prepare(err))
        return cli::kFailed;
    const QStringList files = pictureFiles(dir);
    if (files.isEmpty()) {
        cli::writeLine(out, QStringLiteral("图片文件夹“%1”中没有图片文件。").arg(QDir::toNativeSeparators(folder)));
        return cli::kOk;
    }
    int failed = 0;
    QHash<QString, QString> takenFrom; // photo name -> the picture it came from
    for (const QString& file : files) {
        const QString shown = QDir::toNativeSeparators(file);
        const QString subNumber = QFileInfo(file).completeBaseName();
        // Two pictures of one candidate (24120300450001.jpg and .png): the later one would replace
        // the photo just taken without a word.
        const QString key = subNumber.trimmed();
        if (const auto first = takenFrom.constFind(key); first != takenFrom.constEnd()) {
            cli::writeLine(err, QStringLiteral("图片文件“%1”：考生 %2 已由“%3”拍照，未再拍照。")
                                    .arg(shown, key, QDir::toNativeSeparators(*first)));
            ++failed;
            continue;
        }
        const Taken t = takeOne(file, subNumber, centre, size);
        if (t.path.isEmpty()) {
            cli::writeLine(err, t.failure.contains(shown) ? t.failure
                                                          : QStringLiteral("图片文件“%1”：%2").arg(shown, t.failure));
            ++failed;
            continue;
        }
        takenFrom.insert(key, file);
        cli::writeLine(out, QDir::toNativeSeparators(t.path));
    }
    if (failed > 0)
        cli::writeLine(err, QStringLiteral("共 %1 个图片文件，%2 个未能拍照。").arg(files.size()).arg(failed));
    return failed > 0 ? cli::kFailed : cli::kOk;
}

} // namespace

int photoTakeCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "把图片文件（Qt 能读取的任何格式）当作摄像头的画面，像照片采集窗口的 Tab 键一样为考生 SUBNUMBER "
        "拍照：按裁剪框截取，缩小到 setup.ini 中的照片大小，写入 photo/SUBNUMBER.jpg，输出照片的路径。加 --dir "
        "时一次拍完一个文件夹中以 SUBNUMBER.EXT 命名的每个图片文件，每个文件一行；有一个失败时退出状态为 1。"));
    p.addPositionalArgument(QStringLiteral("SUBNUMBER"), QStringLiteral("考生的 14 位副号。"));
    p.addOption({QStringLiteral("picture"),
                 QStringLiteral("图片文件；与摄像头一样为 640 × 480，其他大小先缩放到这个大小。"),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("dir"),
                 QStringLiteral("拍 DIR 中的每个图片文件，每个文件以考生的副号命名（24120300450001.jpg），代替 "
                                "SUBNUMBER --picture FILE。"),
                 QStringLiteral("DIR")});
    p.addOption({QStringLiteral("center"),
                 QStringLiteral("裁剪框中心在 640 × 480 图片中的坐标（默认 319,239，与选择设备后一样）。"),
                 QStringLiteral("X,Y"), QStringLiteral("319,239")});
    const QString verb = QStringLiteral("photo-take");
    if (const int status = cli::parseVerb(p, args, out, err); status >= 0)
        return status;
    const QStringList positional = p.positionalArguments();
    const bool folder = p.isSet(QStringLiteral("dir"));
    if (folder && (!positional.isEmpty() || p.isSet(QStringLiteral("picture"))))
        return cli::usageError(err, verb, QStringLiteral("--dir 不能与 SUBNUMBER 或 --picture 同用"));
    if (!folder && positional.size() != 1)
        return cli::usageError(err, verb,
                               positional.isEmpty() ? QStringLiteral("缺少考生的测试副号")
                                                    : cli::unexpectedArgument(positional.at(1)));
    if (!folder && !p.isSet(QStringLiteral("picture")))
        return cli::usageError(err, verb, cli::missingOption(QStringLiteral("--picture FILE")));
    // The centre lies in the camera's picture; far outside it the frame's corners overflow.
    const QString centreText = p.value(QStringLiteral("center"));
    const auto centrePair = cli::numberPair(centreText, 0, photo::kPictureWidth - 1, 0, photo::kPictureHeight - 1);
    if (!centrePair)
        return cli::usageError(err, verb,
                               cli::notNumberPair(QStringLiteral("--center"), centreText, 0, photo::kPictureWidth - 1,
                                                  0, photo::kPictureHeight - 1));
    const QPoint centre(static_cast<int>(centrePair->x), static_cast<int>(centrePair->y));

    const QSize size = photosize::read();
    if (folder)
        return takeFolder(cli::absolutePath(p.value(QStringLiteral("dir"))), centre, size, out, err);
    // A refused SubNumber writes nothing, not even the data folder's databases.
    if (const QString refusal = photo::subNumberProblem(positional.first()); !refusal.isEmpty()) {
        cli::writeLine(err, refusal);
        return cli::kFailed;
    }
    if (!cli::prepare(err))
        return cli::kFailed;
    const Taken t = takeOne(cli::absolutePath(p.value(QStringLiteral("picture"))), positional.first(), centre, size);
    if (t.path.isEmpty()) {
        cli::writeLine(err, t.failure);
        return cli::kFailed;
    }
    cli::writeLine(out, QDir::toNativeSeparators(t.path));
    return cli::kOk;
}

void registerCaptureVerbs() {
    cli::add({QStringLiteral("photo-take"), QStringLiteral("把图片文件拍成考生的照片"),
              [](const QStringList& args) { return photoTakeCommand(args, stdout, stderr); }, false,
              QStringLiteral("(SUBNUMBER --picture FILE | --dir DIR) [--center X,Y]")});
}

} // namespace capture
