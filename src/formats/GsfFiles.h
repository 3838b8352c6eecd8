#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

// The two containers of Excel files, opened through libgsf over bytes in memory: an OLE2 compound
// file (.xls: the Workbook stream, mini stream included) and a zip archive (.xlsx parts).
// Constructors throw DbError when the bytes are no such container. A zip member stating more bytes
// than deflate can make of the whole archive (1,032 to 1) is damage, refused when it is opened.
namespace formats {

class OleFile {
public:
    explicit OleFile(const QByteArray& bytes);
    ~OleFile();
    OleFile(const OleFile&) = delete;
    OleFile& operator=(const OleFile&) = delete;

    // The names of the streams and storages at the top level.
    QStringList names() const;
    // The stream of that name (matched without regard to case), whole; false when there is none.
    // Throws DbError when it is larger than maxSize or cannot be read.
    bool read(const QString& name, QByteArray& out, qint64 maxSize) const;

private:
    QByteArray m_bytes;
    void* m_infile = nullptr;
};

class ZipFile {
public:
    explicit ZipFile(const QByteArray& bytes);
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // A member by its path inside the archive ("xl/workbook.xml"), folders and name matched
    // without regard to case, as part names of a package are; null when there is none. The device
    // streams the inflated bytes and must not outlive the archive.
    std::unique_ptr<QIODevice> open(const QString& path) const;
    // The member inflated whole in one go, when it states a size of at most maxSize bytes and
    // inflates to it: true with out filled. False when there is none, when it is larger, or when it
    // does not inflate cleanly (open() then streams it and meets the damage where it lies).
    bool readWhole(const QString& path, QByteArray& out, qint64 maxSize) const;
    // The member's inflated size as the archive states it; -1 when there is none.
    qint64 size(const QString& path) const;

private:
    void* member(const QString& path) const;

    QByteArray m_bytes;
    void* m_infile = nullptr;
};

} // namespace formats
