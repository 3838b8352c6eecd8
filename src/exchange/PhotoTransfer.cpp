#include "exchange/PhotoTransfer.h"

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
    return texts::osReason(err, QString::fromLocal8Bit(std::strerror(err)));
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

// Copies src to dir/name through a temporary name and a rename; returns the empty text or the
// reason it failed.
QString copyWhole(const QString& src, const QString& dir, const QString& name) {
    const QByteArray from = QFile::encodeName(src);
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    const QByteArray to = QFile::encodeName(base + name);
    const QByteArray tmp = QFile::encodeName(base + QLatin1Char('.') + name + QStringLiteral(".xcbm-part"));
    // Without O_NONBLOCK a pipe named *.jpg would hold the run until something writes to it.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return reason(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return reason(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return texts::kNotAFile;
    }
    // An unnamed file in the target folder gets its name only when it is whole; a folder that
    // cannot hold one gets a temporary name instead. Either way a rename replaces an older photo.
    int out = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    const bool unnamed = out >= 0;
    if (!unnamed)
        out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return reason(e);
    }
    // The kernel copies the bytes (one call for a photo); a file system that cannot, gets read and write.
    int err = 0;
    off_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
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
    if (!err && left > 0 && !copyByHand(in, out, err))
        err = err ? err : EIO;
    ::close(in);
    if (!err && unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0) {
            if (::close(out) != 0)
                return reason(errno);
            return {};
        }
        // A photo of that name is there: name the new one aside, then rename it over the old one.
        const int why = errno;
        ::unlink(tmp.constData());
        if (why != EEXIST)
            err = why;
        else if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tmp.constData(), AT_SYMLINK_FOLLOW) != 0)
            err = errno;
    }
    if (::close(out) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), to.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return reason(err);
    }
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
        const QString why = copyWhole(from + name, toDir, intoPhotoFolder ? storedName(name) : name);
        if (why.isEmpty()) {
            ++out.copied;
        } else {
            out.failures << texts::photoFailed(name, why);
            if (sink.memoLine)
                sink.memoLine(out.failures.last());
        }
        ++done;
        if (sink.progress && !sink.progress(done, out.found)) {
            out.cancelled = true;
            break;
        }
    }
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
        if (!out.cancelled)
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
