#pragma once

#include "base/Verb.h"

// The verb table: every subsystem's verbs, listed once.
namespace cli {

// Registers the verbs of every subsystem (once).
void registerAll();

QString usage();
// Runs the verb of args (after --home was taken out); args[0] is the program name.
int run(const QStringList& args);

} // namespace cli
