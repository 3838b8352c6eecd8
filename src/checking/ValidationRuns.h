#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The validation runs over 学生表 and their log. The checking window and the command line
// both drive them; each gives its own sink for the lines.
namespace checking {

// Receives the log's lines as the runs write them.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(const QString& line) = 0;
    // Asked after every row: whether the window wants to let pending events through now. The runs
    // then commit the fixes they have made first, so that nothing done meanwhile joins them, and
    // call takeBreak().
    virtual bool breakDue() { return false; }
    virtual void takeBreak() {}
    // Whether breakDue() may ever be true: on the county server the runs then read their rows so
    // that the connection is free during a break.
    virtual bool pauses() const { return false; }
};

// A sink that only keeps the lines.
class LineCollector : public LogSink {
public:
    void append(const QString& line) override { lines << line; }
    QStringList lines;
};

// Runs 1 to 8: gender digit, identity-card number, duplicate numbers, names, TestNumber length
// and characters, continuity of sequence numbers, identity-card check digit (with birth date and
// gender), identity-card numbers registered twice.
inline constexpr int kRunCount = 8;
using RunSelection = std::array<bool, kRunCount>; // [0] is run 1
inline constexpr RunSelection kAllRuns = {true, true, true, true, true, true, true, true};
// The six runs the command line has always carried out when given no list.
inline constexpr RunSelection kDefaultRuns = {true, true, true, true, true, true, false, false};

// One press of "开始校验": every selected run in the order 1 to 8, each as the separator, its
// opening line, its findings and its closing line; then the separator and the end line.
// A database error or the conversion error of run 6 throws DbError at the point it happens:
// lines already given to the sink stay there, fixes already made stay in the table, and no
// closing line follows. A line that tells of a fix reaches the sink only once the fix is
// committed: when the commit fails, neither the fix nor its line remains.
void runChecks(const QString& mainDatabase, const RunSelection& runs, LogSink& sink);

// One run (1 to 8) from its opening line to its closing line, without the separator.
void runOne(const QString& mainDatabase, int run, LogSink& sink);

// The saved form of a log: every line in GBK followed by CR LF, no byte-order mark.
QByteArray logBytes(const QStringList& lines);
// Writes the log to a file, replacing an existing one only when the whole file was written.
// Throws std::runtime_error with a message for the operator; the old file then stays as it was.
void saveLog(const QString& path, const QStringList& lines);

} // namespace checking
