#pragma once

#include <QStringList>
#include <cstdio>

namespace makeup {

// The verbs of the score import and the make-up table: import-scores, makeup.
void registerMakeupVerbs();

int importScoresCommand(const QStringList& args, std::FILE* out, std::FILE* err);
int makeupCommand(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace makeup
