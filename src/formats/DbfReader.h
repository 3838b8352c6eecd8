#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A dBase III / IV / 5.0 table (.dbf): field names and texts in the table's code page (the .cpg
// file beside it, else the header's code-page byte, else GBK), deleted records skipped, the record
// count never trusted beyond the file's size. Throws DbError with a message for the operator.
namespace formats {

struct DbfField {
    QString name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
    int offset = 0; // within the record, after the deletion flag
};

class DbfReader {
public:
    // Reads the file (and the .cpg of the same name, when there is one).
    static DbfReader open(const QString& path);
    // Over the bytes of a table; cpg is the content of its .cpg file, if any.
    explicit DbfReader(const QByteArray& bytes, const QByteArray& cpg = {});

    const std::vector<DbfField>& fields() const { return m_fields; }
    // The field of that name (without regard to case), or -1.
    int fieldIndex(const QString& name) const;
    // Records the file holds, deleted ones included (at most what the header claims).
    qint64 recordCount() const { return m_records; }
    // Records the header claims, which a file cut short does not hold.
    qint64 claimedCount() const { return m_claimed; }
    // The iconv name of the code page the texts are read in.
    const QByteArray& codePage() const { return m_codePage; }

    // The next record that is not deleted; false after the last. values[i] belongs to field i:
    // a null QString for a field without a value (blank number, '?' or '*' filling, empty date),
    // a number's value as the engine writes it ("600", "512.5"), texts without trailing blanks
    // (a blank text field gives the empty, non-null text).
    bool next(QStringList& values);
    // Records read so far, deleted ones included.
    qint64 position() const { return m_next; }

private:
    QString decode(const char* p, int n) const;
    QString value(const DbfField& f, const char* p) const;

    QByteArray m_bytes;
    QByteArray m_codePage;
    std::vector<DbfField> m_fields;
    int m_headerLength = 0;
    int m_recordLength = 0;
    qint64 m_records = 0;
    qint64 m_claimed = 0;
    qint64 m_next = 0;
};

} // namespace formats
