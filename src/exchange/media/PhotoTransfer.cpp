#include "exchange/media/PhotoTransfer.h"

#include "base/Files.h"
#include "base/Text.h"
#include "exchange/Texts.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exchange {

namespace {

QString reason(int err) {
    return files::reason(err);
}

// Copies what is left of in to out by read and write.
bool copyByHand(int in, int out, int& err) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno != EINTR) {
                err = errno;
                return false;
            }
            if (w > 0)
                done += w;
        }
    }
}

// Copies src to dir/name through a unique temporary name and a rename; returns the empty text or
// the reason it failed. The file must be a regular file of its own, not a link to one elsewhere
// (the photo folder's links would carry files from outside into an export); a photo taken in
// (intake) must also begin as a JPEG does.
QString copyWhole(const QString& src, const QString& dir, const QString& name, bool intake) {
    // A name that is not UTF-8 (a GBK name from a Windows disk) cannot be opened under the text it
    // was listed as.
    if (src.contains(QChar::ReplacementCharacter))
        return texts::kNameNotUtf8;
    const QByteArray from = QFile::encodeName(src);
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    // Without O_NONBLOCK a pipe named *.jpg would hold the run until something writes to it.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (in < 0)
        return errno == ELOOP ? texts::kIsLink : reason(errno);
    const auto done = [in](const QString& why) {
        ::close(in);
        return why;
    };
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return done(reason(errno));
    if (!S_ISREG(st.st_mode))
        return done(texts::kNotAFile);
    if (intake) {
        unsigned char head[3] = {};
        const ssize_t n = ::pread(in, head, sizeof head, 0);
        if (n < 0)
            return done(reason(errno));
        if (n < 3 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
            return done(texts::kNotJpeg);
    }
    // A rename replaces an older photo only once the new one is whole.
    files::SafeFile out(base + name);
    // A folder of photos is synced once, when the batch is done.
    out.setSynced(false);
    if (!out.open())
        return done(out.errorText());
    // The kernel copies the bytes (one call for a photo); a file system that cannot, gets read and write.
    int err = 0;
    off_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out.handle(), nullptr, size_t(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            err = errno;
        break;
    }
    if (!err && left > 0 && !copyByHand(in, out.handle(), err))
        err = err ? err : EIO;
    ::close(in);
    if (err) {
        out.cancel();
        return reason(err);
    }
    if (!out.commit())
        return out.errorText();
    return {};
}

// The program looks a photo up as <SubNumber>.jpg, and names differ by case here: a photo that
// arrives as .JPG or .Jpg is stored under the lower-case name, or no window would ever find it.
QString storedName(const QString& name) {
    return name.left(name.size() - 4) + QStringLiteral(".jpg");
}

PhotoOutcome copyAll(const QString& fromDir, const QStringList& names, const QString& toDir, const PhotoSink& sink,
                     bool intoPhotoFolder = false) {
    PhotoOutcome out;
    out.found = names.size();
    const QString from = fromDir.endsWith(QLatin1Char('/')) ? fromDir : fromDir + QLatin1Char('/');
    qint64 done = 0;
    for (const QString& name : names) {
        const QString why = copyWhole(from + name, toDir, intoPhotoFolder ? storedName(name) : name, intoPhotoFolder);
        if (why.isEmpty()) {
            ++out.copied;
        } else {
            out.failures << texts::photoFailed(name, why);
            if (sink.failureLine)
                sink.failureLine(out.failures.last());
            else if (sink.memoLine)
                sink.memoLine(out.failures.last());
        }
        ++done;
        if (sink.progress && !sink.progress(done, out.found)) {
            out.cancelled = true;
            break;
        }
    }
    if (out.copied > 0)
        files::syncDiskOf(toDir);
    return out;
}

} // namespace

QString photoSourceFolder(const QString& typed) {
    QString dir = text::trim(typed);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QStringList photoFiles(const QString& dir) {
    // Read straight from the directory: hidden and system entries count too, and directories named
    // *.jpg are listed and then fail. No entry is looked at one by one.
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (name.size() >= 4 && name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            names << name;
    }
    ::closedir(d);
    names.sort();
    return names;
}

PhotoOutcome importPhotos(const QString& sourceDir, const QString& photoDir, const PhotoSink& sink) {
    if (sink.memoLine)
        sink.memoLine(texts::kPhotoImportStart);
    PhotoOutcome out = copyAll(sourceDir, photoFiles(sourceDir), photoDir, sink, true);
    if (sink.memoLine) {
        sink.memoLine(texts::photosImported(out.copied));
        // "All imported" only when it is so.
        if (!out.failures.isEmpty())
            sink.memoLine(texts::photosNotImported(out.failures.size()));
        else if (!out.cancelled)
            sink.memoLine(texts::kPhotoImportDone);
    }
    return out;
}

QStringList photosInScope(const QString& photoDir, const QString& county, const QString& school) {
    QStringList pick;
    for (const QString& name : photoFiles(photoDir)) {
        const bool in = school.isEmpty() ? name.mid(2, 4) == county : name.mid(2, 8) == county + school;
        if (in)
            pick << name;
    }
    return pick;
}

PhotoOutcome exportPhotos(const QString& photoDir, const QString& county, const QString& school,
                          const QString& targetDir, const PhotoSink& sink) {
    return copyAll(photoDir, photosInScope(photoDir, county, school), targetDir, sink);
}

} // namespace exchange
