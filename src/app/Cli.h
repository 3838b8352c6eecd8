#pragma once

#include "base/Verb.h"

#include <QCoreApplication>

#include <memory>

// The verb table: every subsystem's verbs, listed once.
namespace cli {

// Registers the verbs of every subsystem (once).
void registerAll();

// Loads the media library and puts its verbs in place of their entries (once). False, with why in
// the operator's words, when the library cannot be loaded.
bool loadMedia(QString* why);
// The entry of a verb, or null.
const Verb* find(const QString& name);

// The application object a verb runs under: a GUI application (fonts, no display) for a verb that
// lays out pages, which the media library supplies when it loads; otherwise a core application.
std::unique_ptr<QCoreApplication> makeApplication(const QString& verb, int& argc, char** argv);
void setFontApplication(std::unique_ptr<QCoreApplication> (*make)(int& argc, char** argv));

QString usage();
// Runs the verb of args (after --home was taken out); args[0] is the program name.
int run(const QStringList& args);

} // namespace cli
