#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Copying photo files into the photo folder (import) and out of it for a county or a school
// (export). Every copy goes through a temporary name in the target folder and a rename, so an
// interrupted run never leaves half a photo under a candidate's name, and a photo of the same name
// is replaced only by a whole one.
namespace exchange {

struct PhotoSink {
    std::function<void(const QString& line)> memoLine;
    // A file that was not copied, with why; memoLine takes it when this is left empty (the window's
    // list shows both, a batch job puts this one on standard error).
    std::function<void(const QString& line)> failureLine;
    // After every file: files done of the total. Returning false stops between files.
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct PhotoOutcome {
    qint64 found = 0;     // files that matched
    qint64 copied = 0;    // files that arrived whole
    QStringList failures; // one line per file that did not, with the reason
    bool cancelled = false;
};

// The source folder as the operator typed it: a trailing separator is added when missing.
QString photoSourceFolder(const QString& typed);

// Copies every *.jpg (any case) of sourceDir into photoDir under the same name. memoLine gets
// "正在导入照片...", a line per failed file (failureLine when set), "共导入N张照片。" (N counting
// only the copies that arrived) and "所有照片导入完毕！", or when any failed, how many were not
// copied in its place. A missing or empty folder copies nothing.
PhotoOutcome importPhotos(const QString& sourceDir, const QString& photoDir, const PhotoSink& sink = {});

// The photos of photoDir that belong to the scope: characters 3 to 10 of the file name equal
// county followed by school, or, with no school, characters 3 to 6 equal county.
QStringList photosInScope(const QString& photoDir, const QString& county, const QString& school);
// The *.jpg (any case) files of the folder, in name order.
QStringList photoFiles(const QString& dir);

// Copies the photos of the scope from photoDir to targetDir, replacing files of the same name. Only
// regular files are taken: a symbolic link in the photo folder is not followed out of it.
PhotoOutcome exportPhotos(const QString& photoDir, const QString& county, const QString& school,
                          const QString& targetDir, const PhotoSink& sink = {});

} // namespace exchange
