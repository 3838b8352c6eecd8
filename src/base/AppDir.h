#pragma once

#include <QString>

// The folder that holds data/, photo/ and setup.ini. --home DIR or XCBM_HOME name it; otherwise it is
// the executable's folder when the program runs where it was built, and $XDG_DATA_HOME/xcbm
// (~/.local/share/xcbm) for an installed program: nothing is written beside an installed executable.
namespace appdir {

void setRoot(const QString& dir);
// The folder as the system names it. A name that is not UTF-8 (a GBK name from an older system)
// cannot be spelled as text: the folder is held open and reached through the process's own entry
// for it under /proc. False, with errno set, when such a folder cannot be opened.
bool setRootNative(const QByteArray& dir);
QString root();
// An installed program: its folder is not writable, or it sits in bin/ beside libexec/xcbm/.
bool isInstalled(const QString& programDir);
QString userDataFolder();
// A helper program of ours: libexec/xcbm/NAME of an installed program, or NAME beside the
// executable in the build folder; empty when neither is there.
QString helperProgram(const QString& name);
QString file(const QString& relative);

QString dataDir();
QString mainDatabase();
QString regionDatabase();
QString settingsFile();
QString photoDir();

} // namespace appdir
