#pragma once

#include "store/Backup.h"

#include <QString>

#include <functional>

// The two maintenance commands of the main menu.
namespace maintenance {

inline const QString kCompacted = QStringLiteral("成功压缩数据库!");
// What a finished compaction says: on the county server, that it ran VACUUM ANALYZE there.
QString compacted();
inline const QString kClearQuestion = QStringLiteral("确实要清空数据库内容吗？");
inline const QString kClearCaption = QStringLiteral("确认信息");
inline const QString kCleared = QStringLiteral("清空报名信息及顺序号设置数据库内容成功！");
// The command line's answer to the question when --yes is not given.
inline const QString kNotCleared = QStringLiteral("没有清空任何数据：确认清空请加上 --yes。");

inline const QString kNotRewritableCaption = QStringLiteral("错误提示！");
// The notice of a file that cannot be rewritten, with the file's name.
QString notRewritable(const QString& fileName);

// On the county server's engine: VACUUM ANALYZE of its database, returning 1. Otherwise:
// compacts every *.mdb of the folder (regular files, name matched without regard to case), one
// after another, each in place with the engine's own VACUUM, so a database is never missing or
// half-written. Returns the number of files compacted. A file that cannot be rewritten (write-
// protected, or held by another program) stays as it was: refused() gets its name and the files
// after it go on. Any other refusal, or a folder under such a name, throws DbError naming the file;
// files done stay compacted.
// between() runs after each file (the window repaints).
int compactAll(const QString& dataDir, const std::function<void()>& between = {},
               const std::function<void(const QString&)>& refused = {});

// What the automatic backup before the emptying calls the action, when it fails.
inline const QString kClearAction = QStringLiteral("清空数据库");

// Empties 学生表, then 顺序号, of the main database, after backing them up (backup::beforeDestructive)
// when they hold rows; returns that backup (no file when there was nothing to lose). A backup that
// fails throws DbError, and nothing is emptied.
backup::Made clearDatabase(const QString& mainDatabase);

} // namespace maintenance
