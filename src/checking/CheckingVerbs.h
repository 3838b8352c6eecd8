#pragma once

#include <QStringList>

#include <cstdio>

namespace checking {

// Registers the verb "check" with the command line.
void registerCheckingVerbs();

// xcbm check [--runs 1,2,3,4,5,6] [--log FILE]: the press of "开始校验" with those runs, the log's
// lines on out in UTF-8, and with --log the file as "保存校验日志" writes it. args[0] is the verb.
int checkCommand(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace checking
