#pragma once

#include <QStringList>

#include <cstdio>

// The check of who still has no photo, as a batch job: it reads the table and tests the photo
// files, so it lives in the core and loads no picture library.
namespace capture {

void registerMissingPhotosVerb();

// xcbm missing-photos --type 应届|补考 --county C --school S [--class N]: the lines of the
// missing-photo check; exit status 1 when a photo is missing. args[0] is the verb.
int missingPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace capture
