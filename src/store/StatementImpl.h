#pragma once

#include "store/Statement.h"

// What each engine implements of a statement (store/sqlite/, store/pg/).
struct store::Statement::Impl {
    virtual ~Impl() = default;
    virtual void bind(const char* name, const QVariant& value) = 0;
    virtual void bindUtf8(const char* name, const QByteArray& utf8) = 0;
    virtual bool next() = 0;
    virtual qint64 exec() = 0;
    virtual void reset() = 0;
    virtual int columns() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual QByteArray bytes(int column) const = 0;
};

namespace store::sqlite {
std::unique_ptr<Statement::Impl> prepare(const QString& path, const QString& sql);
// A read transaction of the file's connection; false when one is open already.
bool beginRead(const QString& path);
void endRead(const QString& path);
} // namespace store::sqlite

namespace store::pg {
std::unique_ptr<Statement::Impl> prepare(const QString& path, const QString& sql);
bool beginRead(const QString& path);
void endRead(const QString& path);
} // namespace store::pg
