#include "store/Transaction.h"

#include "base/DbError.h"
#include "store/Db.h"
#include "store/Engine.h"

namespace store {

Transaction::Transaction(const QString& path) : m_path(path) {
    if (db::onServer(path))
        db::execute(path, QStringLiteral("BEGIN"));
    else
        db::beginWrite(path);
    m_open = true;
}

Transaction::~Transaction() {
    if (!m_open)
        return;
    try {
        db::execute(m_path, QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
        // The engine has already ended a transaction it could not keep.
    }
}

void Transaction::commit() {
    try {
        db::execute(m_path, QStringLiteral("COMMIT"));
    } catch (const DbError& e) {
        if (db::onServer(m_path)) {
            // The server ends a transaction whose COMMIT fails; one lost on its way may have landed.
            m_open = false;
            if (e.kind() == DbError::Kind::ConnectionLost)
                throw DbError(e.message(), e.code(), DbError::Kind::OutcomeUnknown);
        }
        throw; // the file's stays open: the destructor rolls it back
    }
    m_open = false;
}

SmallPageCache::SmallPageCache(const QString& path) : m_path(path) {
    if (db::onServer(path))
        return;
    m_before = db::scalar(path, QStringLiteral("PRAGMA cache_size"));
    db::execute(path, QStringLiteral("PRAGMA cache_size=-256"));
}

SmallPageCache::~SmallPageCache() {
    if (!m_before.isValid())
        return;
    try {
        db::execute(m_path, QStringLiteral("PRAGMA cache_size=%1").arg(m_before.toLongLong()));
    } catch (const DbError&) {
        // The connection went away: its cache with it.
    }
}

} // namespace store
