#pragma once

#include <QList>
#include <QString>

#include <array>

class DataSet;

// Correction and deletion of single candidates, and the list of one school they are chosen from.
namespace modification {

// The four fields that can be corrected, in the order of their columns in the update.
enum Field { TestNumber, Name, IdNumber, NativePlace, FieldCount };
inline constexpr std::array<const char*, FieldCount> kColumns = {"学业水平测试号", "姓名", "身份证号", "籍贯"};

// Opens the rows of one school (UnitCode = county + school) on the set, editable, in SubNumber
// order. Throws DbError.
void showSchool(DataSet& set, const QString& dbPath, const QString& county, const QString& school);

// What a save writes: the chosen fields and their (trimmed) texts.
struct Change {
    std::array<bool, FieldCount> chosen{};
    std::array<QString, FieldCount> texts;
    bool any() const;
};

// A photo that was to follow its candidate's new SubNumber.
struct PhotoMove {
    enum Outcome { Renamed, NameTaken, Shared, Failed };
    QString from, to; // SubNumbers
    Outcome outcome = Renamed;
};

struct SaveResult {
    int rows = 0; // rows the update changed
    QList<PhotoMove> photos;
};

// Updates the chosen columns of the rows whose TestNumber is the key. A new TestNumber also renews
// the SubNumber and the gender column, and the photo named after the old SubNumber is renamed when
// it belongs to no other row and the new name is free. Row and photo change together: the rename
// is made inside the update's transaction and undone when the commit fails; a photo that cannot be
// renamed stops the save. Throws DbError then; nothing is changed. A change with nothing chosen
// does nothing.
SaveResult save(const QString& dbPath, const QString& photoDir, const QString& key, const Change& change);

// How many rows have the TestNumber: what a deletion would remove. Throws DbError.
int count(const QString& dbPath, const QString& testNumber);

// Deletes the rows whose TestNumber is the given one; returns how many. Throws DbError.
int remove(const QString& dbPath, const QString& testNumber);

// The gender column for a TestNumber: its 11th character when it has 15 and that is "1" or "2".
QString genderOf(const QString& testNumber);

} // namespace modification
