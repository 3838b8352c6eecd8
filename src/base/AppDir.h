#pragma once

#include <QString>

// The folder that holds data/, photo/ and setup.ini. By default the executable's folder;
// --home DIR or XCBM_HOME set another.
namespace appdir {

void setRoot(const QString& dir);
QString root();
QString file(const QString& relative);

QString dataDir();
QString mainDatabase();
QString regionDatabase();
QString settingsFile();
QString photoDir();

} // namespace appdir
