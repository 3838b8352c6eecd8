#pragma once

#include <QString>
#include <QVariant>

// A transaction of the database's connection, on whichever engine holds it; rolled back unless
// committed. It begins as a write (the file's write lock at once, waiting while another program's
// short write holds it). A commit that fails leaves no transaction open on either engine: the
// file's is rolled back, the server's has ended with the failure. A COMMIT whose answer the server
// never gave throws DbError::Kind::OutcomeUnknown.
namespace store {

class Transaction {
public:
    explicit Transaction(const QString& path);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    bool open() const { return m_open; }

private:
    QString m_path;
    bool m_open = false;
};

// For a read that takes each page of a long table once (a province's photos): the file's page cache
// is kept small meanwhile, instead of filling it with pages read for nothing. Nothing on the server.
class SmallPageCache {
public:
    explicit SmallPageCache(const QString& path);
    ~SmallPageCache();
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    QString m_path;
    QVariant m_before;
};

} // namespace store
