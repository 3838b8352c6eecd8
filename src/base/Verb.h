#pragma once

#include "base/DbError.h"
#include "base/EngineMessages.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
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
    // What follows "xcbm VERB" as it is typed: in a usage error, the verb's help, the list of verbs
    // (and the README's table and the manual page, which a test holds to it). Options not in
    // brackets are required: one left out is a usage error.
    QString synopsis = {};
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

// Prints a usage error of the program as a whole (no verb, an unknown verb) and returns kUsage.
int usageError(const QString& message);

// What the batch run does once a verb's command is found sound, before the verb works: supply
// the data folder. Returns false after it reported a failure on err.
void setPrepare(std::function<bool(std::FILE* err)> prepare);
// Called by each verb after its last check of the command and before its work, so that a help
// request, a usage error or a refused command writes nothing (not even the databases of an empty
// folder). False after the failure was reported on err.
bool prepare(std::FILE* err);

// Whether the verb's arguments (the verb's name first) ask for help in any spelling: -h, --help or
// --help-all anywhere before a "--", also where an option would take it as its value.
bool asksForHelp(const QStringList& args);

// The arguments of the command line that are not UTF-8, as text (their invalid bytes become
// U+FFFD): a value taken from one is refused, naming its option, rather than stored as "�".
void setUndecodable(const QStringList& arguments);
// Whether a value came from such an argument (as the whole argument or after "--option=").
bool undecodable(const QString& value);
// what: "选项 --name 的取值" or "参数“…”".
QString notUtf8(const QString& what);

// Writes one line in UTF-8 and flushes, so the lines of a long job reach a pipe as they come.
void writeLine(std::FILE* f, const QString& line);

// A verb's usage error on err: the verb and the message, the verb's synopsis, the hint to its
// --help; returns kUsage.
int usageError(std::FILE* err, const QString& verb, const QString& message);

// Parses a verb's options with --help (printed on out). With positionals >= 0 the verb takes exactly
// that many positional arguments. Whatever the verb, an option given twice, an option value or a
// positional argument that is empty (an unset variable in a script) or not UTF-8 is a usage error.
// Returns -1 to go on, or the status to leave with (kOk after the help). The verb calls prepare()
// before it works.
int parseVerb(QCommandLineParser& p, const QStringList& args, std::FILE* out, std::FILE* err, int positionals = -1);

// The checks of option values. Each returns the value, or nothing when the text is not one; the
// verb then leaves with usageError(err, verb, <the matching message>).
inline constexpr long long kMaxClass = 9223372036854775807LL;
// A whole number in decimal from low to high, blanks around it allowed.
std::optional<long long> wholeNumber(const QString& text, long long low, long long high);
QString notWholeNumber(const QString& option, const QString& text, long long low, long long high);
// "X,Y": two whole numbers, each in its range.
struct NumberPair {
    long long x, y;
};
std::optional<NumberPair> numberPair(const QString& text, long long lowX, long long highX, long long lowY,
                                     long long highY);
QString notNumberPair(const QString& option, const QString& text, long long lowX, long long highX, long long lowY,
                      long long highY);
// A county or school code: four characters once the blanks around it are off.
std::optional<QString> code(const QString& text);
QString notCode(const QString& option, const QString& text);
QString missingOption(const QString& option);
// The usage error for the first of the options named (without their dashes) that p lacks; -1 when
// every one is given.
int requireOptions(const QCommandLineParser& p, std::FILE* err, const QString& verb, const QStringList& names);
QString unexpectedArgument(const QString& argument);
// A line break, a tab or another control character (codes below 32, 127) inside a value.
bool hasControlCharacter(const QString& value);
QString controlCharacter(const QString& option);

// A file or folder the operator named, made absolute against the working folder: the readers
// and writers below then never see a bare file name.
QString absolutePath(const QString& path);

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
