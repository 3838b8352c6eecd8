#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A dBase III / IV / 5.0 or (Visual) FoxPro table (.dbf): field names and texts in the table's code
// page (the .cpg file beside it, else the header's code-page byte, else GBK), deleted records
// skipped, the record count never trusted beyond the file's size, memo texts from the .dbt or .fpt
// file beside it. A record whose deletion flag is neither ' ' nor '*' is damage. Throws DbError
// with a message for the operator.
namespace formats {

struct DbfField {
    QString name;
    QByteArray rawName; // the name's bytes as the header holds them
    char type = 'C';
    int length = 0;
    int decimals = 0;
    int offset = 0; // within the record, after the deletion flag
    // Why the reader cannot give this field's values (a type it does not decode, a memo file that
    // is missing), naming the field and its type; empty when it can. Its values read as null.
    QString undecoded;
    bool system = false;   // a hidden field of Visual FoxPro (_NullFlags)
    int nullBit = -1;      // the field's bit in _NullFlags when it may be null
    int varLengthBit = -1; // a varchar's bit saying its length is in its last byte
};

class DbfReader {
public:
    // Reads the file (and the .cpg of the same name, when there is one).
    static DbfReader open(const QString& path);
    // Over the bytes of a table; cpg is the content of its .cpg file, if any, memo that of its
    // memo file (.fpt for FoxPro tables, .dbt for dBase), null when there is none.
    explicit DbfReader(const QByteArray& bytes, const QByteArray& cpg = {}, const QByteArray& memo = QByteArray());

    const std::vector<DbfField>& fields() const { return m_fields; }
    // The field of that name (without regard to case), or -1.
    int fieldIndex(const QString& name) const;
    // Throws DbError naming the field when its values cannot be read (see DbfField::undecoded).
    // Errors of this and of next() name the file too when it was opened from a path.
    void requireDecoded(int field) const;
    // Records the file holds, deleted ones included (at most what the header claims).
    qint64 recordCount() const { return m_records; }
    // Records the header claims, which a file cut short does not hold.
    qint64 claimedCount() const { return m_claimed; }
    // The iconv name of the code page the texts are read in, and what said so: the .cpg file, the
    // header's code-page byte (ldid()), or neither (GBK, the operators' own).
    const QByteArray& codePage() const { return m_codePage; }
    enum class CodePageFrom { Cpg, Header, Default };
    CodePageFrom codePageFrom() const { return m_codePageFrom; }
    quint8 ldid() const { return m_ldid; }
    // The .cpg file the code page came from; empty when none did.
    const QString& cpgPath() const { return m_cpgPath; }
    // The field whose name reads as name in another code page, or -1: a table whose names were
    // read in the wrong one.
    int fieldIndexIn(const QString& name, const QByteArray& codePage) const;

    // The next record that is not deleted; false after the last. values[i] belongs to field i:
    // a null QString for a field without a value (blank number, '?' or '*' filling, empty date),
    // a number's value as the engine writes it ("600", "512.5"), texts without trailing blanks
    // (a blank text field gives the empty, non-null text).
    bool next(QStringList& values);
    // Records read so far, deleted ones included.
    qint64 position() const { return m_next; }

private:
    bool readNext(QStringList& values);
    // A message with the file's name before it, when the table was opened from a path.
    QString named(const QString& message) const;
    QString decode(const char* p, int n) const;
    static QString decodeIn(const QByteArray& codePage, const char* p, int n);
    QString value(const DbfField& f, const char* p, const char* record) const;
    QString memoText(const DbfField& f, const char* p) const;

    QByteArray m_bytes;
    QString m_path, m_cpgPath;
    QByteArray m_codePage;
    CodePageFrom m_codePageFrom = CodePageFrom::Default;
    quint8 m_ldid = 0;
    QByteArray m_memo;
    bool m_fox = false; // Visual FoxPro: binary field forms, .fpt memo blocks
    int m_memoBlock = 512;
    bool m_fpt = false;
    int m_nullFlags = -1; // the _NullFlags field
    std::vector<DbfField> m_fields;
    int m_headerLength = 0;
    int m_recordLength = 0;
    qint64 m_records = 0;
    qint64 m_claimed = 0;
    qint64 m_next = 0;
};

} // namespace formats
