#include "base/AppDir.h"

#include "base/Profile.h"
#include "base/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace appdir {

namespace {
// An empty string means that no folder has been chosen yet.
QString& rootRef() {
    static QString dir;
    return dir;
}
} // namespace

void setRoot(const QString& dir) {
    // Made absolute now, so a later change of the current directory does not move it.
    rootRef() = QDir(dir).absolutePath();
}

bool setRootNative(const QByteArray& dir) {
    if (text::isUtf8(dir)) {
        setRoot(QFile::decodeName(dir));
        return true;
    }
    // Kept open for the life of the process; a helper program reaches it through the same path.
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    rootRef() = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
    return true;
}

bool isInstalled(const QString& programDir) {
    // As root every folder is writable: the installed layout (bin/ beside libexec/xcbm/) tells it too.
    return !QFileInfo(programDir).isWritable() ||
           QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("../libexec/xcbm")));
}

QString userDataFolder() {
    // As the XDG rules say: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. A relative
    // one is ignored (Qt would take it against whatever the working folder is).
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir(QDir::cleanPath(base)).filePath(QStringLiteral("xcbm"));
}

QString root() {
    QString& dir = rootRef();
    if (dir.isEmpty()) {
        const QByteArray env = qgetenv("XCBM_HOME");
        if (!env.isEmpty()) {
            // A folder that cannot be opened is named where it is used.
            if (!setRootNative(env))
                dir = QDir(QFile::decodeName(env)).absolutePath();
        } else if (QCoreApplication::instance()) {
            dir = isInstalled(QCoreApplication::applicationDirPath()) ? userDataFolder()
                                                                      : QCoreApplication::applicationDirPath();
        } else {
            dir = QDir::currentPath();
        }
    }
    return dir;
}

QString helperProgram(const QString& name) {
    if (!QCoreApplication::instance())
        return {};
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../libexec/xcbm/") + name);
    // Cleaning turns /opt/bin/../libexec/xcbm/NAME into /opt/libexec/xcbm/NAME.
    if (QFileInfo(installed).isExecutable())
        return QDir::cleanPath(installed);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo(beside).isExecutable())
        return beside;
    return {};
}

QString file(const QString& relative) {
    return QDir(root()).filePath(relative);
}

QString dataDir() {
    return file(QStringLiteral("data"));
}
QString mainDatabase() {
    return file(QStringLiteral("data/CSBMK.mdb"));
}
QString regionDatabase() {
    return file(QStringLiteral("data/dmb.mdb"));
}
QString settingsFile() {
    return file(QStringLiteral("setup.ini"));
}
QString photoDir() {
    // Desks that share one county database share their photos too: [PATHS] photo names the
    // folder (a network mount), relative names counted from the AppDir.
    const QString shared =
        profile::readString(settingsFile(), QStringLiteral("PATHS"), QStringLiteral("photo"), QString()).trimmed();
    // With root /srv/xcbm, the value ../shared gives /srv/shared; an absolute value is kept, and a
    // blank one counts as not set.
    if (!shared.isEmpty())
        return QDir::cleanPath(QDir(root()).absoluteFilePath(shared));
    return file(QStringLiteral("photo"));
}

} // namespace appdir
