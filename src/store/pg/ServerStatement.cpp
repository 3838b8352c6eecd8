/*
 * Runs statements on the server by keeping the SQL and its bound values here and sending both at
 * the first next() or at exec(). Binding or reset() drops an open result but keeps the values, so
 * a rerun needs only the changed ones bound. beginRead() and endRead() put several statements into
 * one snapshot.
 */
#include "store/Db.h"
#include "store/StatementImpl.h"
#include "store/pg/Pq.h"

#include <optional>

namespace store::pg {

namespace {

// The server takes a statement with its values in one trip (the unnamed statement, single-row
// mode): a run is the statement sent with the values bound then.
class ServerStatement final : public Statement::Impl {
public:
    ServerStatement(const QString& path, const QString& sql) : m_path(path), m_sql(sql) {}

    void bind(const char* name, const QVariant& v) override {
        m_rows.reset();
        QVariant value = v;
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            value = QVariant();
        set(name, value);
    }
    void bindUtf8(const char* name, const QByteArray& utf8) override {
        m_rows.reset();
        set(name, utf8.isNull() ? QVariant() : QVariant(QString::fromUtf8(utf8)));
    }
    bool next() override {
        if (!m_rows)
            m_rows.emplace(m_path, m_sql, m_params);
        if (m_rows->next())
            return true;
        // With the result gone, a further next() sends the statement again from the start.
        m_rows.reset();
        return false;
    }
    qint64 exec() override {
        m_rows.reset();
        m_rows.emplace(m_path, m_sql, m_params);
        // In single-row mode the command's status follows the last row, so the rows are drained
        // before changed() is read.
        while (m_rows->next()) {
        }
        const qint64 n = m_rows->changed();
        m_rows.reset();
        return n;
    }
    void reset() override { m_rows.reset(); }
    int columns() const override { return m_rows ? m_rows->columns() : 0; }
    // Like integer() and bytes(), this needs a current row: call it only after next() returned
    // true.
    bool isNull(int c) const override { return m_rows->isNull(c); }
    qint64 integer(int c) const override { return m_rows->integer(c); }
    QByteArray bytes(int c) const override {
        if (m_rows->isNull(c))
            return {};
        const std::string_view t = m_rows->text(c);
        return QByteArray(t.data(), qsizetype(t.size()));
    }

private:
    void set(const char* name, const QVariant& value) {
        const QString n = QString::fromUtf8(name);
        for (auto& [k, v] : m_params) {
            if (k == n) {
                v = value;
                return;
            }
        }
        m_params.append({n, value});
    }

    QString m_path, m_sql;
    db::Params m_params;
    std::optional<db::pq::Rows> m_rows;
};

} // namespace

std::unique_ptr<Statement::Impl> prepare(const QString& path, const QString& sql) {
    return std::make_unique<ServerStatement>(path, sql);
}

bool beginRead(const QString& path) {
    QSqlDatabase d = db::connection(path);
    if (!d.transaction())
        return false;
    // The level can only be set before the transaction's first query; that query then fixes the
    // snapshot the later ones read.
    db::execute(path, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    return true;
}

void endRead(const QString& path) {
    db::connection(path).commit();
}

} // namespace store::pg
