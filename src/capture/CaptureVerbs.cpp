/*
 * Offers two verbs, one that turns a picture file into a candidate's photo and one that lists
 * candidates without a photo. Both go the same way: declare the options, let cli::parseVerb handle
 * help and general errors, check the values, then do the work and report through the exit status.
 * Usage errors are all settled before a picture or database is opened. Results go to out and
 * messages to err, which registerCaptureVerbs ties to the process's streams.
 */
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

// Returns kUsage for a wrong command, and kFailed when the picture cannot be read, the capture is
// refused or an exception is thrown. The photo's path is printed only on success.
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
    // No positional count is passed, so a missing SUBNUMBER gets the more precise message below
    // instead of the general one.
    if (const int status = cli::parseVerb(p, args, out, err); status >= 0)
        return status;
    const QStringList positional = p.positionalArguments();
    if (positional.size() != 1)
        return cli::usageError(err, verb,
                               positional.isEmpty() ? QStringLiteral("缺少考生的测试副号")
                                                    : cli::unexpectedArgument(positional.at(1)));
    if (!p.isSet(QStringLiteral("picture")))
        return cli::usageError(err, verb, cli::missingOption(QStringLiteral("--picture FILE")));
    // The centre lies in the camera's picture; far outside it the frame's corners overflow.
    const QString centreText = p.value(QStringLiteral("center"));
    // Without --center, value() gives the default declared above, so there is a pair to parse
    // either way. Coordinates count from 0, hence the limits one below the size: in a picture 640
    // wide, X ends at 639.
    const auto centrePair = cli::numberPair(centreText, 0, photo::kPictureWidth - 1, 0, photo::kPictureHeight - 1);
    if (!centrePair)
        return cli::usageError(err, verb,
                               cli::notNumberPair(QStringLiteral("--center"), centreText, 0, photo::kPictureWidth - 1,
                                                  0, photo::kPictureHeight - 1));
    // The range check has already bounded both numbers, so narrowing them to int loses nothing.
    const QPoint centre(static_cast<int>(centrePair->x), static_cast<int>(centrePair->y));

    const QString file = cli::absolutePath(p.value(QStringLiteral("picture")));
    // A pipe or a device given as the picture would hold the verb until something writes to it.
    QFile pictureFile(file);
    // The reader only borrows the file, so pictureFile is declared first and outlives it.
    QImageReader reader(&pictureFile);
    // Empty when the file was opened, otherwise the reason it was not.
    const QString unreadable = files::openForReading(pictureFile);
    const QImage picture = unreadable.isEmpty() ? reader.read() : QImage();
    // A null image stands for both failures, an unopened file and undecodable content. The
    // reader's own error is asked for only in the second case, since it never ran in the first.
    if (picture.isNull()) {
        cli::writeLine(err, QStringLiteral("无法读取图片文件“%1”：%2")
                                .arg(QDir::toNativeSeparators(file),
                                     unreadable.isEmpty() ? files::pictureReason(reader.error()) : unreadable));
        return cli::kFailed;
    }
    try {
        const QSize size = photosize::read();
        // The same size shapes the crop frame and the finished photo, so it is read once and
        // passed to both.
        const photo::Capture c = photo::capture(picture, photo::cropFrame(centre, size), size, positional.first(),
                                                appdir::root(), appdir::photoDir());
        // A refusal comes back as text in the result, not as an exception, so it needs this test
        // before the path is used.
        if (!c.refusal.isEmpty()) {
            cli::writeLine(err, c.refusal);
            return cli::kFailed;
        }
        cli::writeLine(out, QDir::toNativeSeparators(c.path));
    } catch (const std::exception& e) {
        // A DbError carries its message as a QString, which is taken directly; for other
        // exceptions what() is read as UTF-8.
        const auto* dbe = dynamic_cast<const DbError*>(&e);
        cli::writeLine(err, engine::forOperator(dbe ? dbe->message() : QString::fromUtf8(e.what())));
        return cli::kFailed;
    }
    return cli::kOk;
}

// Exit status 1 covers both a missing photo and a database error; the error shows up on err, the
// list on out.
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
    // The 0 makes any positional argument a usage error.
    if (const int status = cli::parseVerb(p, args, out, err, 0); status >= 0)
        return status;
    const QString type = p.value(QStringLiteral("type"));
    // A --type left out reads as empty text and is refused here too, so it needs no test of its
    // own.
    if (type != texts::kCurrentExam && type != texts::kMakeupExam)
        return cli::usageError(err, verb, QStringLiteral("--type 须为 应届 或 补考"));
    QString codes[2];
    // The county goes to codes[0] and the school to codes[1], so when both are wrong the county is
    // reported. The parser knows the names without dashes, hence mid(2), while the messages show
    // them with dashes.
    for (int i = 0; i < 2; ++i) {
        const QString option = QStringLiteral("--") + QLatin1String(i == 0 ? "county" : "school");
        if (!p.isSet(option.mid(2)))
            return cli::usageError(err, verb, cli::missingOption(option));
        const std::optional<QString> c = cli::code(p.value(option.mid(2)));
        if (!c)
            return cli::usageError(err, verb, cli::notCode(option, p.value(option.mid(2))));
        codes[i] = *c;
    }
    const roster::Exam exam = type == texts::kCurrentExam ? roster::Exam::Current : roster::Exam::Makeup;
    // Left without a value when --class is not given, which means the whole school.
    std::optional<QString> cls;
    if (p.isSet(QStringLiteral("class"))) {
        const QString text = p.value(QStringLiteral("class"));
        // The upper limit is the largest long long, so in effect only negative, overflowing or
        // non-numeric text is refused.
        const std::optional<long long> n = cli::wholeNumber(text, 0, cli::kMaxClass);
        if (!n)
            return cli::usageError(err, verb, cli::notWholeNumber(QStringLiteral("--class"), text, 0, cli::kMaxClass));
        // Written anew from the number, so "007" and "+7" both look for class "7".
        cls = QString::number(*n);
    }
    try {
        DataSet set;
        // The candidates must be loaded first: missingPhotos works on this set and the photo
        // folder.
        roster::load(set, appdir::mainDatabase(), exam, codes[0], codes[1], cls);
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
    // The values follow the order of Verb's members: the false is needsFonts, given only so that
    // the synopsis can follow it, and media keeps its default. The lambda supplies the streams,
    // which run does not pass.
    cli::add({QStringLiteral("photo-take"),
              QStringLiteral("capture a picture file as a candidate's photo (SUBNUMBER --picture FILE [--center X,Y])"),
              [](const QStringList& args) { return photoTakeCommand(args, stdout, stderr); }, false,
              QStringLiteral("SUBNUMBER --picture FILE [--center X,Y]")});
    cli::add(
        {QStringLiteral("missing-photos"),
         QStringLiteral("list the candidates without a photo (--type 应届|补考 --county C --school S [--class N])"),
         [](const QStringList& args) { return missingPhotosCommand(args, stdout, stderr); }, false,
         QStringLiteral("--type 应届|补考 --county C --school S [--class N]")});
}

} // namespace capture
