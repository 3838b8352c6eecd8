#pragma once

#include <QStringList>

#include <cstdio>

namespace capture {

// Registers the verb "photo-take" with the command line.
void registerCaptureVerbs();

// xcbm photo-take SUBNUMBER --picture FILE [--center X,Y]: the picture file as the grabbed
// picture, captured from the crop to the photo file at the photo size of setup.ini; prints the
// photo's path. args[0] is the verb.
int photoTakeCommand(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace capture
