#include "exchange/PhotoTransfer.h"

#include "base/Text.h"
#include "exchange/Texts.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exchange {

namespace {

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Copies src to dir/name through a temporary name and a rename; returns the empty text or the
// reason it failed.
QString copyWhole(const QString& src, const QString& dir, const QString& name) {
    const QByteArray from = QFile::encodeName(src);
    const QByteArray to = QFile::encodeName(QDir(dir).filePath(name));
    const QByteArray tmp = QFile::encodeName(QDir(dir).filePath(QStringLiteral(".%1.xcbm-part").arg(name)));
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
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
    const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return reason(e);
    }
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !err;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            else if (w > 0)
                done += w;
        }
        if (err)
            break;
    }
    ::close(in);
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

PhotoOutcome copyAll(const QString& fromDir, const QStringList& names, const QString& toDir, const PhotoSink& sink) {
    PhotoOutcome out;
    out.found = names.size();
    qint64 done = 0;
    for (const QString& name : names) {
        const QString why = copyWhole(QDir(fromDir).filePath(name), toDir, name);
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
    QDir d(dir);
    // Hidden and system entries count too; directories named *.jpg are listed and then fail.
    return d.entryList({QStringLiteral("*.jpg")},
                       QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

PhotoOutcome importPhotos(const QString& sourceDir, const QString& photoDir, const PhotoSink& sink) {
    if (sink.memoLine)
        sink.memoLine(texts::kPhotoImportStart);
    PhotoOutcome out = copyAll(sourceDir, photoFiles(sourceDir), photoDir, sink);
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
