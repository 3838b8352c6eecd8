#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The command line: xcbm [--home DIR] VERB [options]. A verb runs the same logic as its window,
// without a display. Exit status: 0 done, 1 a failed check or an error, 2 a usage error.
namespace cli {

struct Verb {
    QString name;
    QString summary;
    // Receives the verb's own arguments, the verb's name first (as QCommandLineParser expects).
    std::function<int(const QStringList& args)> run;
};

void add(Verb verb);
const std::vector<Verb>& verbs();
// Registers the verbs of every subsystem (once).
void registerAll();

QString usage();
// Runs the verb of args (after --home was taken out); args[0] is the program name.
int run(const QStringList& args);

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// Prints a usage error to standard error and returns kUsage.
int usageError(const QString& message);

} // namespace cli
