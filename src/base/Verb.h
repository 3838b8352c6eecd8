#pragma once

#include "base/DbError.h"
#include "base/EngineMessages.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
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
    // Listed here, run by the media library (pictures, printed pages, workbooks), which the verb
    // loads when it runs: its own entry then takes this one's place.
    bool media = false;
};

// Adds a verb; one of the same name already listed gives it its place.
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

// Writes one line in UTF-8 and flushes, so the lines of a long job reach a pipe as they come.
void writeLine(std::FILE* f, const QString& line);

// A verb's usage error on err, with the hint to its --help; returns kUsage.
int usageError(std::FILE* err, const QString& verb, const QString& message);

// Parses a verb's options with --help (printed on out). With positionals >= 0 the verb takes exactly
// that many positional arguments. Returns -1 to go on, or the status to leave with (kOk after the help).
int parseVerb(QCommandLineParser& p, const QStringList& args, std::FILE* out, std::FILE* err, int positionals = -1);

// Runs f, which returns the exit status; an error it throws goes to err as the operator reads it
// in the windows (the advice, then the engine's words) and gives kFailed.
template <class F> int runReporting(std::FILE* err, F&& f) {
    try {
        return f();
    } catch (const DbError& e) {
        writeLine(err, engine::forOperator(e.message()));
    } catch (const std::exception& e) {
        writeLine(err, engine::forOperator(QString::fromUtf8(e.what())));
    }
    return kFailed;
}

} // namespace cli
