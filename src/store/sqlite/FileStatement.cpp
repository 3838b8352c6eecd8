/*
 * Runs prepared SQL on the connection that db::fileHandle gives for a path. A statement is
 * prepared once, takes its parameters by name, is stepped by next() or exec(), and has its columns
 * read from the current row. Reaching the end, binding and exec() all reset a statement that was
 * in use, so it can be run again without an explicit reset().
 */
#include "store/Db.h"
#include "store/StatementImpl.h"

#include <sqlite3.h>

namespace store::sqlite {

namespace {

class FileStatement final : public Statement::Impl {
public:
    // If preparing fails the engine leaves m_s null, so the throw, after which the destructor does
    // not run, leaks nothing.
    FileStatement(sqlite3* h, const QString& sql) : m_h(h) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &m_s, nullptr) != SQLITE_OK)
            fail();
    }
    ~FileStatement() override { sqlite3_finalize(m_s); }

    void bind(const char* name, const QVariant& v) override {
        const int i = index(name);
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = v.isNull() ? sqlite3_bind_null(m_s, i) : sqlite3_bind_int64(m_s, i, v.toLongLong());
            break;
        default:
            // A QVariant holding a null QString is not itself null in Qt 6, hence the second test.
            // An empty string that is not null is bound as text of length 0.
            if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull())) {
                rc = sqlite3_bind_null(m_s, i);
            } else {
                const QByteArray u = v.toString().toUtf8();
                rc = sqlite3_bind_text(m_s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            }
        }
        if (rc != SQLITE_OK)
            fail();
    }

    void bindUtf8(const char* name, const QByteArray& utf8) override {
        ended();
        const int i = index(name);
        const int rc = utf8.isNull() ? sqlite3_bind_null(m_s, i)
                                     : sqlite3_bind_text(m_s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            fail();
    }

    bool next() override {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW) {
            m_running = true;
            return true;
        }
        // After a failed step the reset reports the same error again, so fail() still finds its
        // code and message on the connection.
        sqlite3_reset(m_s);
        m_running = false;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }

    qint64 exec() override {
        ended();
        while (next()) {
        }
        return sqlite3_changes64(m_h);
    }

    void reset() override { ended(); }
    int columns() const override { return sqlite3_column_count(m_s); }
    bool isNull(int c) const override { return sqlite3_column_type(m_s, c) == SQLITE_NULL; }
    qint64 integer(int c) const override { return sqlite3_column_int64(m_s, c); }
    QByteArray bytes(int c) const override {
        // The text call comes first: it may convert the value to UTF-8, and the byte count must be
        // that of the converted form.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_s, c));
        if (!t)
            return {};
        return QByteArray(t, sqlite3_column_bytes(m_s, c));
    }

private:
    void ended() {
        if (m_running) {
            sqlite3_reset(m_s);
            m_running = false;
        }
    }
    int index(const char* name) {
        // The engine refuses to bind to a statement in mid-result.
        ended();
        const int i = sqlite3_bind_parameter_index(m_s, name);
        if (i == 0)
            throw DbError(QStringLiteral("语句中没有参数 %1。").arg(QString::fromUtf8(name)));
        return i;
    }
    [[noreturn]] void fail() {
        const int code = sqlite3_extended_errcode(m_h);
        throw DbError(QString::fromUtf8(sqlite3_errmsg(m_h)), code, db::detail::fileKind(code));
    }

    sqlite3* m_h;
    sqlite3_stmt* m_s = nullptr;
    bool m_running = false;
};

} // namespace

std::unique_ptr<Statement::Impl> prepare(const QString& path, const QString& sql) {
    return std::make_unique<FileStatement>(db::fileHandle(path), sql);
}

// False when a transaction is already open: the caller must then not call endRead(), whose COMMIT
// would end that other transaction. A plain BEGIN takes its snapshot only at the first read.
bool beginRead(const QString& path) {
    sqlite3* h = db::fileHandle(path);
    return sqlite3_get_autocommit(h) != 0 && sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void endRead(const QString& path) {
    sqlite3_exec(db::fileHandle(path), "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace store::sqlite
