#include "base/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace files {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// What a path that is no regular file is, in the operator's words.
QString notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("是文件夹，不是文件");
    if (S_ISFIFO(mode))
        return QStringLiteral("是管道，不是普通文件");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("是设备，不是普通文件");
    if (S_ISSOCK(mode))
        return QStringLiteral("是套接字，不是普通文件");
    return QStringLiteral("不是普通文件");
}

// Expects an absolute path: "/a/b.txt" gives "/a", and "/b.txt" gives "/", as does a text without
// a slash.
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A write's temporary file is written to and renamed within the job that made it; one untouched
// for a day was left by a job that was killed or lost its power, and no running job holds it.
constexpr time_t kStalePartSeconds = 24 * 60 * 60;

// Removes the stale temporary files of writes in folder, once per folder and process: the first
// write into a folder clears what killed jobs left there before it adds its own.
void removeStaleParts(const QString& folder) {
    static QMutex mutex;
    static QSet<QString> cleared;
    {
        const QMutexLocker lock(&mutex);
        if (cleared.contains(folder))
            return;
        cleared.insert(folder);
    }
    const QByteArray dir = native(folder);
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return;
    const time_t before = ::time(nullptr) - kStalePartSeconds;
    static const QByteArray suffix(".xcbm-part");
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith('.') || !name.endsWith(suffix))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtime < before)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

} // namespace

QString reason(int err) {
    switch (err) {
    case 0:
        return QStringLiteral("未知错误");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有读写权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满");
    case EFBIG:
        return QStringLiteral("文件太大");
    case EISDIR:
        return QStringLiteral("是文件夹，不是文件");
    case ENOTDIR:
        return QStringLiteral("路径中有一部分不是文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case ELOOP:
        return QStringLiteral("符号链接层数太多（链接可能指回自身）");
    case EEXIST:
        return QStringLiteral("文件已存在");
    case EIO:
        return QStringLiteral("读写磁盘出错");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被使用");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("设备不存在");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EXDEV:
        return QStringLiteral("不在同一个磁盘上");
    case EILSEQ:
        return QStringLiteral("文件名的编码无法识别");
    // A code without words of its own keeps its number: 110 gives "系统错误（代码110）".
    default:
        return QStringLiteral("系统错误（代码%1）").arg(err);
    }
}

QString readableProblem(const QString& path) {
    struct stat st {};
    // stat() follows links, so a link to a regular file passes and one that points nowhere gives
    // ENOENT. Only the kind of file is looked at; a missing read permission shows when the file is
    // opened.
    if (::stat(native(path).constData(), &st) != 0)
        return reason(errno);
    return S_ISREG(st.st_mode) ? QString() : notRegular(st.st_mode);
}

QString openForReading(QFile& f) {
    // QFile refuses to open a file that is already open.
    if (f.isOpen())
        f.close();
    const QByteArray path = native(f.fileName());
    // Looked at first, so a device is never opened; O_NONBLOCK keeps a pipe swapped in meanwhile
    // from holding the open, and the opened file is looked at again.
    if (const QString why = readableProblem(f.fileName()); !why.isEmpty())
        return why;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return reason(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed fstat() leaves the zeroed st with mode 0, so errno holds the reason; otherwise
        // the kind of file is the reason. The text is made before close(), which may change errno.
        const QString why = S_ISREG(st.st_mode) || st.st_mode == 0 ? reason(errno) : notRegular(st.st_mode);
        ::close(fd);
        return why;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the descriptor belongs to f from here on, and closing f closes it. Only
    // when this open fails is it closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return reason(EIO);
    }
    return {};
}

// Walks the links one by one with lstat(), so a link whose end does not exist yet still yields the
// place to create. A relative link counts from the folder of the link: "/data/a.txt" pointing to
// "b.txt" goes on at "/data/b.txt".
QString writeTarget(const QString& path, QString* why) {
    QString p = QFileInfo(path).absoluteFilePath();
    // Up to 40 links are followed, as many as Linux itself allows; a 41st ends in ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(native(p).constData(), &st) != 0) {
            // A file still to be made; a missing folder shows when the file is created.
            if (errno == ENOENT)
                return p;
            *why = reason(errno);
            return {};
        }
        if (S_ISREG(st.st_mode))
            return p;
        if (!S_ISLNK(st.st_mode)) {
            *why = notRegular(st.st_mode);
            return {};
        }
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(native(p).constData(), link.data(), size_t(link.size()));
        // readlink() cuts a longer text short without an error, so a buffer filled to the end
        // counts as too long.
        if (n < 0 || n >= link.size()) {
            *why = reason(n < 0 ? errno : ENAMETOOLONG);
            return {};
        }
        link.truncate(n);
        const QString to = QFile::decodeName(link);
        p = QFileInfo(to.startsWith(QLatin1Char('/')) ? to : folderOf(p) + QLatin1Char('/') + to).absoluteFilePath();
    }
    *why = reason(ELOOP);
    return {};
}

SafeFile::SafeFile(const QString& path) : m_path(path) {}

SafeFile::~SafeFile() {
    cancel();
}

void SafeFile::fail(int err) {
    m_errno = err;
    m_error = reason(err);
}

bool SafeFile::open(bool replace) {
    cancel();
    m_replace = replace;
    m_errno = 0;
    m_error.clear();
    m_target = writeTarget(m_path, &m_error);
    if (m_target.isEmpty())
        return false;
    // The temporary name is unique, so two programs writing one file never share it; it starts
    // with a dot so that a listing of the folder passes over it.
    const QString folder = folderOf(m_target);
    removeStaleParts(folder);
    QByteArray name = native(m_target.mid(folder.size() + 1));
    if (name.size() > 200)
        name.truncate(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temp =
            folder + QLatin1Char('/') + QLatin1Char('.') + QFile::decodeName(name) +
            QStringLiteral(".%1.xcbm-part").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        m_fd = ::open(native(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd >= 0) {
            m_temp = temp;
            break;
        }
        if (errno != EEXIST) {
            fail(errno);
            return false;
        }
    }
    if (m_fd < 0) {
        fail(EEXIST);
        return false;
    }
    // A file that is replaced keeps its permissions and group. A new one is the owner's alone (the
    // program's umask), except in a folder that grants its group write (a photo folder shared by
    // the desks' users): there it is the folder's group's to read and write too, nobody else's.
    struct stat st {};
    if (replace && ::stat(native(m_target).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::fchmod(m_fd, st.st_mode & 07777);
        if (::fchown(m_fd, uid_t(-1), st.st_gid) != 0) {
            // Another user's group this user is not in: the file keeps the user's own.
        }
    } else if (::stat(native(folder).constData(), &st) == 0 && (st.st_mode & S_IWGRP)) {
        if (::fchown(m_fd, uid_t(-1), st.st_gid) == 0)
            ::fchmod(m_fd, 0660);
    }
    return true;
}

bool SafeFile::write(const char* data, qint64 size) {
    if (m_fd < 0) {
        // The reason of an earlier failure is kept; EBADF stands for a call with no file open and
        // nothing reported yet.
        if (m_error.isEmpty())
            fail(EBADF);
        return false;
    }
    // write() may take fewer bytes than offered: of 10000 with 4096 taken, the next round offers
    // the remaining 5904. A signal that interrupts it only repeats the round.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return false;
        }
        // Without this a write that takes nothing would repeat for ever.
        if (n == 0) {
            fail(ENOSPC);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool SafeFile::commit() {
    if (m_fd < 0) {
        if (m_error.isEmpty())
            fail(EBADF);
        return false;
    }
    // The bytes reach the disk before the name does: after a power cut the name holds the old
    // file or the new one. A full disk may show only here (delayed allocation, network disks).
    const int fd = m_fd;
    // Cleared before the close, so that cancel() on the failure paths does not close the number a
    // second time, when it may already belong to another file.
    m_fd = -1;
    if (m_synced && ::fsync(fd) != 0) {
        fail(errno);
        ::close(fd);
        cancel();
        return false;
    }
    // Linux frees the descriptor even when close() reports an error, so the close is not tried
    // again.
    if (::close(fd) != 0) {
        fail(errno);
        cancel();
        return false;
    }
    const QByteArray from = native(m_temp), to = native(m_target);
    int rc = 0;
    if (m_replace) {
        rc = ::rename(from.constData(), to.constData());
    } else {
        // The kernel checks for the target and renames in one step, so a file made there since
        // open() gives EEXIST instead of being overwritten.
        rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link is just as exclusive, where it has links.
            rc = ::link(from.constData(), to.constData());
            if (rc == 0) {
                ::unlink(from.constData());
            } else if (errno == EPERM || errno == EOPNOTSUPP) {
                // Nor links (a FAT stick): looked at, then renamed.
                struct stat st {};
                // lstat() also finds a link that points nowhere, which stat() would report as
                // missing. errno is set by hand because fail() below reads it.
                if (::lstat(to.constData(), &st) == 0) {
                    errno = EEXIST;
                    rc = -1;
                } else {
                    rc = ::rename(from.constData(), to.constData());
                }
            }
        }
    }
    if (rc != 0) {
        fail(errno);
        cancel();
        return false;
    }
    // The temporary name is gone, so a later cancel() must find nothing to remove.
    m_temp.clear();
    if (m_synced)
        syncFolderOf(m_target);
    return true;
}

// Each part is cleared once released, so a repeated call does nothing. The error text and number
// stay, so commit() can clean up and still report its reason.
void SafeFile::cancel() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(native(m_temp).constData());
        m_temp.clear();
    }
}

QString writeWhole(const QString& path, const QByteArray& bytes) {
    SafeFile f(path);
    // Stops at the first failure, so commit() never puts a partly written file in place; the
    // destructor then removes the temporary one.
    if (!f.open() || !f.write(bytes) || !f.commit())
        return f.errorText();
    return {};
}

QString writeFailure(int fd) {
    struct statvfs st {};
    // f_bavail counts the blocks open to ordinary users, so a disk with only the reserve for root
    // left counts as full.
    if (::fstatvfs(fd, &st) == 0 && st.f_bavail == 0)
        return reason(ENOSPC);
    return reason(EIO);
}

// The plain int spares this code the Qt Gui header; 0, the reader's unknown error, takes the
// default text.
QString pictureReason(int imageReaderError) {
    switch (imageReaderError) {
    case 1: // FileNotFoundError
        return reason(ENOENT);
    case 2: // DeviceError
        return reason(EIO);
    case 3: // UnsupportedFormatError
        return QStringLiteral("不是可以识别的图片格式");
    case 4: // InvalidDataError
        return QStringLiteral("图片数据已损坏");
    default:
        return QStringLiteral("无法读取图片");
    }
}

void syncDiskOf(const QString& path) {
    if (const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// A rename changes the folder, not the file, so the folder needs its own sync. The path is made
// absolute first, since folderOf() would turn "a.txt" into "/".
void syncFolderOf(const QString& path) {
    if (const int fd = ::open(native(folderOf(QFileInfo(path).absoluteFilePath())).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace files
