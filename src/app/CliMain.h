#pragma once

#include <QStringList>

namespace cli {

struct Invocation {
    QString home;         // --home DIR, empty when not given
    QByteArray homeBytes; // the same as the system names it (perhaps not UTF-8)
    QStringList args;  // program name, then the verb and its options (without --home)
    bool help = false; // --help or -h without a verb
    bool demo = false; // --demo: the window program with a demonstration card reader
    QString error;     // a usage error found while splitting
    // The arguments that are not UTF-8, as text (their invalid bytes become U+FFFD).
    QStringList undecodable;
    bool hasVerb() const { return args.size() > 1; }
};

// Takes --home out of the arguments and finds the verb.
Invocation split(int argc, char** argv);
// Runs a verb without a display: the data folder, then the verb. Returns the exit status. A --home
// that does not exist is refused (exit 1) and nothing is created; an empty one is a usage error.
int runBatch(int argc, char** argv, const Invocation& inv);
// The window program, from the window library, which is loaded now. Returns the exit status; 1,
// with why on standard error, when the library cannot be loaded.
int startWindows(int& argc, char** argv, bool demo);

} // namespace cli
