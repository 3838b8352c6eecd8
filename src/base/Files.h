#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Reading and writing the files the program is given or makes. A path from outside may name a
// pipe, a device or a folder: opening one to read would wait for a writer for ever, and renaming
// a result over one replaces it. A write is checked to its end: a file that cannot be written
// whole keeps what it held before.
namespace files {

// The operator's words for an errno value.
QString reason(int err);

// Opens f (its file name set) for reading when it names a regular file, symbolic links followed;
// returns the empty text, or why not (in the operator's words) with f closed.
QString openForReading(QFile& f);

// Why path cannot be read as a regular file, or the empty text. For a library that opens the path
// itself; openForReading() is the form without a gap between the look and the opening.
QString readableProblem(const QString& path);

// Where a write to path lands: symbolic links followed (also one that points nowhere yet). Empty
// with why set when the links go round or the place is no regular file (a pipe, device, folder).
QString writeTarget(const QString& path, QString* why);

// A file written under a unique temporary name beside its target (".NAME.XXXXXXXX.xcbm-part") and
// renamed over it only when every byte is written and on the disk. Until commit() the target keeps
// what it held; a failed or abandoned write leaves no temporary file behind. A replaced file keeps
// its mode and group; a new one gets the program's umask (the owner's alone), or in a folder that
// grants its group write the folder's group with read and write for it (0660). The temporary files
// a killed job left in the folder (untouched for a day) are removed by the first write into it.
class SafeFile {
public:
    explicit SafeFile(const QString& path);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the temporary file; false with errorText() set when the target is refused or the
    // folder takes no file. With replace false, commit() refuses a target that exists by then.
    bool open(bool replace = true);
    // Without the sync of each file (a batch of photos syncs its disk once, at the end): the name
    // still holds the old file or the whole new one while the program runs.
    void setSynced(bool synced) { m_synced = synced; }
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Syncs, closes and renames into place; false with errorText() set, the target untouched.
    bool commit();
    void cancel();

    int handle() const { return m_fd; }
    // The final path (links followed) and the temporary one, which exists between open() and commit().
    QString target() const { return m_target; }
    QString temporaryPath() const { return m_temp; }
    // Why the last step failed, in the operator's words ("磁盘已满" for a full disk).
    QString errorText() const { return m_error; }
    // The errno value of the last failure (0 when the target itself was refused).
    int error() const { return m_errno; }
    // Records a failure of work done on handle() by other means (EEXIST: the target exists).
    void fail(int err);

private:
    QString m_path, m_target, m_temp, m_error;
    int m_fd = -1, m_errno = 0;
    bool m_replace = true, m_synced = true;
};

// Writes bytes to path whole, or leaves path as it was; returns the empty text or why not.
QString writeWhole(const QString& path, const QByteArray& bytes);

// Why a write on fd failed when the writer (Qt's file classes) kept no errno: "磁盘已满" when the
// disk has no room left, else a read-write error.
QString writeFailure(int fd);

// Why a picture could not be read, for a QImageReader::ImageReaderError value (Qt's own texts are
// English).
QString pictureReason(int imageReaderError);

// Syncs the disk that holds path: one call after a batch of files written without their own sync.
void syncDiskOf(const QString& path);

// Syncs the folder that holds path, so a rename in it survives a power cut. Best effort.
void syncFolderOf(const QString& path);

} // namespace files
