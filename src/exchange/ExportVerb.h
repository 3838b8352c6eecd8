#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class QCommandLineParser;

// The export verb. It writes database files only, so it runs from the core library: starting it
// loads no picture or workbook library.
namespace exchange {

void registerExportVerb();

// args[0] is the verb. Lines on out in UTF-8, errors on err.
int exportCommand(const QStringList& args, std::FILE* out, std::FILE* err);

// --county and --school as codes of four characters (either may be absent). Returns -1 to go on,
// or the status of the usage error it reported.
int readCodes(const QCommandLineParser& p, std::FILE* err, const QString& verb, QString& county, QString& school);

} // namespace exchange
