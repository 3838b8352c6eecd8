#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// Backups of the main tables. A backup is a consistent copy taken while desks work (the file
// engine's online backup API; on the county server one repeatable-read transaction), written as a
// database file of the main database's own layout that any SQLite tool and the program's imports
// read, checked before it takes its name CSBMK-<date>-<time>.mdb. A restore puts such a file back
// whole or not at all, after backing up what it replaces.
namespace backup {

// The tables a backup holds, in this order, and the columns each must have.
const QStringList& tables();
const QList<QStringList>& columns();

// Marks of a backup file in its header: the program (application_id) and the layout of its
// tables (user_version). A file of a later layout is refused.
inline constexpr int kApplicationId = 0x5843424d; // "XCBM"
inline constexpr int kLayout = 1;

// setup.ini [BACKUP]: folder (data/backup by default; relative to the data folder's parent, the
// AppDir), keep (the newest 20 are kept), days (and the newest of each of the last 30 days),
// check (quick: the engine's quick_check; full: integrity_check, which also matches every index
// against its table and takes some ten times as long as the copy).
struct Policy {
    QString folder;
    int keep = 20;
    int days = 30;
    bool fullCheck = false;
};
Policy policy();
// The policy's folder, absolute.
QString folder();

using Counts = QList<QPair<QString, qint64>>;

struct Made {
    QString file;
    QString photoFolder; // empty without photos
    int photos = 0;
    Counts rows;
    QStringList pruned; // backups removed by the policy afterwards
};

// Takes a backup into folder (the policy's when empty), with photos: the photo folder copied into
// CSBMK-<date>-<time>.photo/ beside it. Backups of the policy's folder beyond the policy are then
// removed. Throws DbError with the reason; nothing is then left under a backup's name.
Made make(const QString& folder = {}, bool photos = false);

// The lines that tell the operator what make() did.
QStringList describe(const Made& m);

// The backups in folder (CSBMK-<date>-<time>[-n].mdb), newest first.
QStringList list(const QString& folder);
// Which of those names the policy keeps at the moment now.
QStringList kept(const QStringList& names, const Policy& p, const QDateTime& now);
// Removes the backups of folder the policy does not keep; returns their names.
QStringList prune(const QString& folder, const Policy& p, const QDateTime& now);

struct Contents {
    QString file;
    QDateTime taken;           // from the file's name, else the file's own time
    bool takenFromName = false;
    int layout = 0;
    Counts rows;
    Counts counties; // county code, candidates
    Counts schools;  // unit code, candidates
};
// The lines that tell the operator what a backup holds.
QStringList describe(const Contents& c);

// Connections to the county server's database other than this program's own (0 on the file
// engine): a restore under them would change the tables beneath their work.
int otherSessions();

// A restore of one backup file: the constructor reads and checks the file (refusing one that is
// not a backup of this system, damaged, or of a later layout) without changing anything; run()
// backs up the present tables and replaces them with the file's in one step.
class Restore {
public:
    explicit Restore(const QString& file);
    ~Restore();
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    const Contents& contents() const { return m_contents; }
    // On the server, refused while other desks are connected unless force. Returns the backup of
    // what was replaced. Throws DbError; the tables are then as they were.
    Made run(bool force);

private:
    Contents m_contents;
    QString m_prepared; // the file engine's checked copy beside the main database
    bool m_ran = false;
};

inline const QString kRestoreQuestion = QStringLiteral("确实要用这个备份替换现有的全部数据吗？");
inline const QString kRestoreCaption = QStringLiteral("确认信息");
// The command line's answer to the question when --yes is not given.
inline const QString kNotRestored = QStringLiteral("没有恢复任何数据：确认恢复请加上 --yes。");
// What a finished restore says.
QStringList restored(const Contents& from, const Made& before);

// The automatic backup before a destructive action (emptying 学生表 and the pool, emptying the
// score table, replacing a filled make-up table, importing into a filled 学生表).
// The line the action's question ends with: where the backup goes.
QString beforeQuestion();
// Takes it; a backup that fails throws DbError naming the reason and that action did not happen.
Made beforeDestructive(const QString& action);
// Before an import into 学生表, which adds to what is there: a backup when it holds rows (no file
// otherwise).
Made beforeImport();
// The line that says where it went.
QString backedUp(const Made& m);

} // namespace backup
