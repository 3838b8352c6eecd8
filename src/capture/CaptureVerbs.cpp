#include "capture/CaptureVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Verb.h"
#include "capture/Photo.h"
#include "capture/Roster.h"
#include "capture/Texts.h"
#include "store/DataSet.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace capture {

namespace {

// "319,239"
bool parsePoint(const QString& s, QPoint& point) {
    const QStringList parts = s.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    bool okX = false, okY = false;
    const int x = parts[0].trimmed().toInt(&okX);
    const int y = parts[1].trimmed().toInt(&okY);
    if (!okX || !okY)
        return false;
    point = {x, y};
    return true;
}

} // namespace

int photoTakeCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Takes a picture file (any format Qt reads) as the camera's picture and captures it for "
                       "SUBNUMBER as the Tab key does: the crop frame around the centre, reduced to the photo size "
                       "of setup.ini, written to photo/SUBNUMBER.jpg. Prints the photo's path."));
    p.addPositionalArgument(QStringLiteral("SUBNUMBER"), QStringLiteral("The candidate's 14-character SubNumber."));
    p.addOption({QStringLiteral("picture"),
                 QStringLiteral("The picture file; 640 × 480 as from the camera, other sizes are scaled to it."),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("center"),
                 QStringLiteral("The centre of the crop frame in 640 × 480 picture coordinates (default 319,239, "
                                "as after a device pick)."),
                 QStringLiteral("X,Y"), QStringLiteral("319,239")});
    const QString verb = QStringLiteral("photo-take");
    if (const int status = cli::parseVerb(p, args, out, err); status >= 0)
        return status;
    const QStringList positional = p.positionalArguments();
    if (positional.size() != 1)
        return cli::usageError(err, verb,
                               positional.isEmpty() ? QStringLiteral("no SubNumber given")
                                                    : QStringLiteral("unexpected argument: ") + positional.at(1));
    if (!p.isSet(QStringLiteral("picture")))
        return cli::usageError(err, verb, QStringLiteral("--picture FILE is needed"));
    QPoint centre;
    if (!parsePoint(p.value(QStringLiteral("center")), centre))
        return cli::usageError(err, verb,
                               QStringLiteral("--center takes X,Y in whole numbers, not: ") +
                                   p.value(QStringLiteral("center")));

    const QString file = p.value(QStringLiteral("picture"));
    // A pipe or a device given as the picture would hold the verb until something writes to it.
    QFile pictureFile(file);
    QImageReader reader(&pictureFile);
    const QString unreadable = files::openForReading(pictureFile);
    const QImage picture = unreadable.isEmpty() ? reader.read() : QImage();
    if (picture.isNull()) {
        cli::writeLine(
            err, QStringLiteral("无法读取图片文件“%1”：%2")
                     .arg(QDir::toNativeSeparators(file), unreadable.isEmpty() ? reader.errorString() : unreadable));
        return cli::kFailed;
    }
    try {
        const QSize size = photosize::read();
        const photo::Capture c = photo::capture(picture, photo::cropFrame(centre, size), size, positional.first(),
                                                appdir::root(), appdir::photoDir());
        if (!c.refusal.isEmpty()) {
            cli::writeLine(err, c.refusal);
            return cli::kFailed;
        }
        cli::writeLine(out, QDir::toNativeSeparators(c.path));
    } catch (const std::exception& e) {
        const auto* dbe = dynamic_cast<const DbError*>(&e);
        cli::writeLine(err, engine::forOperator(dbe ? dbe->message() : QString::fromUtf8(e.what())));
        return cli::kFailed;
    }
    return cli::kOk;
}

int missingPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Lists the candidates of a school (or one class) that have no photo yet, as the photo "
                       "window's 检查拍照情况 does; exit status 1 when any photo is missing."));
    p.addOption({QStringLiteral("type"), QStringLiteral("The exam type: 应届 (学生表) or 补考 (补考表)."),
                 QStringLiteral("TYPE")});
    p.addOption({QStringLiteral("county"), QStringLiteral("The county code."), QStringLiteral("C")});
    p.addOption({QStringLiteral("school"), QStringLiteral("The school code."), QStringLiteral("S")});
    p.addOption({QStringLiteral("class"), QStringLiteral("Only this class."), QStringLiteral("N")});
    const QString verb = QStringLiteral("missing-photos");
    if (const int status = cli::parseVerb(p, args, out, err); status >= 0)
        return status;
    if (!p.positionalArguments().isEmpty())
        return cli::usageError(err, verb, QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    const QString type = p.value(QStringLiteral("type"));
    if (type != texts::kCurrentExam && type != texts::kMakeupExam)
        return cli::usageError(err, verb, QStringLiteral("--type takes 应届 or 补考"));
    for (const char* o : {"county", "school"})
        if (!p.isSet(QString::fromLatin1(o)))
            return cli::usageError(err, verb, QStringLiteral("--%1 is needed").arg(QString::fromLatin1(o)));
    const roster::Exam exam = type == texts::kCurrentExam ? roster::Exam::Current : roster::Exam::Makeup;
    std::optional<QString> cls;
    if (p.isSet(QStringLiteral("class")))
        cls = p.value(QStringLiteral("class"));
    try {
        DataSet set;
        roster::load(set, appdir::mainDatabase(), exam, p.value(QStringLiteral("county")).trimmed(),
                     p.value(QStringLiteral("school")).trimmed(), cls);
        const roster::MissingCheck check = roster::missingPhotos(set, appdir::photoDir());
        for (const QString& line : check.lines)
            cli::writeLine(out, line);
        return check.missing > 0 ? cli::kFailed : cli::kOk;
    } catch (const DbError& e) {
        cli::writeLine(err, engine::forOperator(e.message()));
        return cli::kFailed;
    }
}

void registerCaptureVerbs() {
    cli::add({QStringLiteral("photo-take"),
              QStringLiteral("capture a picture file as a candidate's photo (SUBNUMBER --picture FILE [--center X,Y])"),
              [](const QStringList& args) { return photoTakeCommand(args, stdout, stderr); }});
    cli::add(
        {QStringLiteral("missing-photos"),
         QStringLiteral("list the candidates without a photo (--type 应届|补考 --county C --school S [--class N])"),
         [](const QStringList& args) { return missingPhotosCommand(args, stdout, stderr); }});
}

} // namespace capture
