#include "base/AppDir.h"

#include <QCoreApplication>
#include <QDir>

namespace appdir {

namespace {
QString& rootRef() {
    static QString dir;
    return dir;
}
} // namespace

void setRoot(const QString& dir) {
    rootRef() = QDir(dir).absolutePath();
}

QString root() {
    QString& dir = rootRef();
    if (dir.isEmpty()) {
        const QString env = qEnvironmentVariable("XCBM_HOME");
        if (!env.isEmpty())
            dir = QDir(env).absolutePath();
        else if (QCoreApplication::instance())
            dir = QCoreApplication::applicationDirPath();
        else
            dir = QDir::currentPath();
    }
    return dir;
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
    return file(QStringLiteral("photo"));
}

} // namespace appdir
