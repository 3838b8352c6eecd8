#pragma once

#include "exchange/ExportVerb.h"

#include <QStringList>

#include <cstdio>

namespace exchange {

// Registers import, import-photos and export-photos with the command line (export: ExportVerb.h).
void registerExchangeVerbs();

// The verbs themselves; args[0] is the verb. Lines on out in UTF-8, errors on err.
int importCommand(const QStringList& args, std::FILE* out, std::FILE* err);
int importPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err);
int exportPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace exchange
