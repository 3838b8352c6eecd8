#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QCommandLineParser;

// What a verb of the command line is: xcbm [--home DIR] VERB [options]. A verb runs the same logic
// as its window, without a display. Each subsystem offers its verbs through add(); the top floor
// lists them. Exit status: 0 done, 1 a failed check or an error, 2 a usage error.
namespace cli {

struct Verb {
    QString name;
    QString summary;
    // Receives the verb's own arguments, the verb's name first (as QCommandLineParser expects).
    std::function<int(const QStringList& args)> run;
    // Lays out printed pages, so needs fonts: runs under a GUI application without a display.
    bool needsFonts = false;
};

void add(Verb verb);
const std::vector<Verb>& verbs();

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// Prints a usage error to standard error and returns kUsage.
int usageError(const QString& message);

// Parses a verb's options that take no positional argument, with --help: returns kOk to go on,
// -1 when the help was printed (the verb then ends with kOk), or the exit status to leave with.
int parseOptions(QCommandLineParser& p, const QStringList& args);

} // namespace cli
