#pragma once

#include <QStringList>

#include <cstdio>

namespace capture {

// Registers the verbs "photo-take" and "missing-photos" with the command line.
void registerCaptureVerbs();

// xcbm photo-take SUBNUMBER --picture FILE [--center X,Y]: the picture file as the grabbed
// picture, captured from the crop to the photo file at the photo size of setup.ini; prints the
// photo's path. args[0] is the verb.
int photoTakeCommand(const QStringList& args, std::FILE* out, std::FILE* err);

// xcbm missing-photos --type 应届|补考 --county C --school S [--class N]: the lines of the
// missing-photo check; exit status 1 when a photo is missing.
int missingPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace capture
