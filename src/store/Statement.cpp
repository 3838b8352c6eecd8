/*
 * Runs one SQL statement on whichever engine serves the path, the server or SQLite: the choice is
 * made once, at construction, and later calls go to what that engine's prepare returned.
 * ReadTogether brackets a read on the same path from its construction to its destruction.
 */
#include "store/Statement.h"

#include "store/Engine.h"
#include "store/StatementImpl.h"

namespace store {

Statement::Statement(const QString& path, const QString& sql)
    : m(db::onServer(path) ? pg::prepare(path, sql) : sqlite::prepare(path, sql)) {}

Statement::~Statement() = default;

Statement& Statement::bind(const char* name, const QVariant& value) {
    m->bind(name, value);
    return *this;
}

Statement& Statement::bindUtf8(const char* name, const QByteArray& utf8) {
    m->bindUtf8(name, utf8);
    return *this;
}

bool Statement::next() {
    return m->next();
}

qint64 Statement::exec() {
    return m->exec();
}

void Statement::reset() {
    m->reset();
}

int Statement::columns() const {
    return m->columns();
}

bool Statement::isNull(int column) const {
    return m->isNull(column);
}

qint64 Statement::integer(int column) const {
    return m->integer(column);
}

QString Statement::text(int column) const {
    // A NULL column gives a null QString, and its bytes are not asked for.
    if (m->isNull(column))
        return {};
    return QString::fromUtf8(m->bytes(column));
}

QByteArray Statement::bytes(int column) const {
    return m->bytes(column);
}

ReadTogether::ReadTogether(const QString& path) : m_path(path) {
    m_own = db::onServer(path) ? pg::beginRead(path) : sqlite::beginRead(path);
}

ReadTogether::~ReadTogether() {
    // Ends the read only if beginRead returned true for this object; onServer must still answer
    // for the path as it did then, or the other engine's endRead is called.
    if (!m_own)
        return;
    if (db::onServer(m_path))
        pg::endRead(m_path);
    else
        sqlite::endRead(m_path);
}

} // namespace store
