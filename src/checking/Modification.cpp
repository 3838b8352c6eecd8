#include "checking/Modification.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "checking/ModificationTexts.h"

#include "base/Numbers.h"
#include "base/Text.h"
#include "store/DataSet.h"
#include "store/Db.h"
#include "store/Transaction.h"
#include "store/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace modification {

namespace {

const QString kTable = QStringLiteral("学生表");
const QString kSubColumn = QStringLiteral("学业水平测试副号");
const QString kGenderColumn = QStringLiteral("性别");

// A table made by the dBase import lacks some columns; the renewal writes only those that exist.
bool hasColumn(const QString& dbPath, const QString& column) {
    const QSqlQuery q = db::run(dbPath, QStringLiteral("select * from 学生表 limit 0"));
    return q.record().indexOf(column) >= 0;
}

QString photoPath(const QString& photoDir, const QString& subNumber) {
    return QDir(photoDir).filePath(subNumber + QStringLiteral(".jpg"));
}

// A SubNumber that names a file inside the photo folder and nothing else.
bool usableName(const QString& subNumber) {
    return !subNumber.isEmpty() && subNumber != QLatin1String(".") && subNumber != QLatin1String("..") &&
           !subNumber.contains(QLatin1Char('/')) && !subNumber.contains(QLatin1Char('\\')) &&
           !subNumber.contains(QChar(0));
}

// An empty text is bound as an empty text; a null QString would reach the engine as NULL.
QString bound(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// One save's transaction, with the photo renames made inside it: anything but a commit rolls the
// row back and gives the photos their old names again.
class Transaction {
public:
    explicit Transaction(const QString& dbPath) : m_tx(dbPath) {}
    ~Transaction() {
        if (m_tx.open())
            undoRenames();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void renamed(const QString& from, const QString& to) { m_renames.append({from, to}); }
    void commit() {
        try {
            m_tx.commit();
        } catch (const DbError&) {
            undoRenames();
            m_renames.clear();
            throw;
        }
    }

private:
    void undoRenames() {
        for (auto it = m_renames.crbegin(); it != m_renames.crend(); ++it)
            QFile::rename(it->second, it->first);
    }
    store::Transaction m_tx;
    QList<QPair<QString, QString>> m_renames;
};

} // namespace

bool Change::any() const {
    for (bool c : chosen)
        if (c)
            return true;
    return false;
}

QString genderOf(const QString& testNumber) {
    const QString d = testNumber.size() == 15 ? text::charAt(testNumber, 11) : QString();
    return d == QLatin1String("1") || d == QLatin1String("2") ? d : bound(QString());
}

void showSchool(DataSet& set, const QString& dbPath, const QString& county, const QString& school) {
    set.openTable(dbPath, kTable,
                  QStringLiteral("where substr(学业水平测试号,3,8)=:dm order by substr(学业水平测试号,1,10) asc,"
                                 "substr(学业水平测试号,-4) asc"),
                  {{QStringLiteral(":dm"), bound(county + school)}});
}

SaveResult save(const QString& dbPath, const QString& photoDir, const QString& key, const Change& change) {
    SaveResult result;
    if (!change.any())
        return result;

    QStringList sets;
    db::Params params;
    for (int f = 0; f < FieldCount; ++f) {
        if (!change.chosen[f])
            continue;
        // Refused on either engine before anything is written (a paste may bring one).
        if (change.texts[f].contains(QChar(0)))
            throw DbError(zeroCharacter(QString::fromUtf8(kColumns[f])));
        const QString mark = QStringLiteral(":c%1").arg(f);
        sets << QString::fromUtf8(kColumns[f]) + QLatin1Char('=') + mark;
        params.append({mark, bound(change.texts[f])});
    }

    // The row and its photo change together: the photo is renamed inside the transaction, and
    // renamed back when the row cannot be committed; a photo that cannot be renamed stops the save.
    Transaction tx(dbPath);

    // A new TestNumber carries its school and sequence number into the SubNumber (and so into the
    // photo roster and the export) and its gender digit into the gender column.
    const bool renumber = change.chosen[TestNumber];
    const QString newNumber = change.texts[TestNumber];
    const QString newSub = numbers::subNumber(newNumber);
    bool withSub = false;
    QStringList oldSubs;
    if (renumber) {
        withSub = hasColumn(dbPath, kSubColumn);
        if (withSub) {
            sets << kSubColumn + QStringLiteral("=:sub");
            params.append({QStringLiteral(":sub"), bound(newSub)});
            QSqlQuery q =
                db::run(dbPath, QStringLiteral("select distinct 学业水平测试副号 from 学生表 where 学业水平测试号=:k"),
                        {{QStringLiteral(":k"), bound(key)}});
            while (q.next()) {
                const QString s = q.value(0).toString();
                if (!s.isEmpty() && s != newSub)
                    oldSubs << s;
            }
        }
        if (hasColumn(dbPath, kGenderColumn)) {
            sets << kGenderColumn + QStringLiteral("=:xb");
            params.append({QStringLiteral(":xb"), genderOf(newNumber)});
        }
    }
    params.append({QStringLiteral(":k"), bound(key)});

    result.rows = db::execute(
        dbPath, QStringLiteral("update 学生表 set %1 where 学业水平测试号=:k").arg(sets.join(QLatin1Char(','))),
        params);
    if (withSub && result.rows > 0) {
        for (const QString& old : oldSubs) {
            // An old SubNumber that leads out of the photo folder names no photo of this candidate.
            const QString from = photoPath(photoDir, old);
            if (!usableName(old) || !QFileInfo::exists(from))
                continue;
            PhotoMove move{old, newSub, PhotoMove::Renamed};
            const int others =
                db::scalar(dbPath, QStringLiteral("select count(*) from 学生表 where 学业水平测试副号=:s"),
                           {{QStringLiteral(":s"), old}})
                    .toInt();
            if (others > 0) {
                move.outcome = PhotoMove::Shared; // still the photo of another candidate
            } else if (!usableName(newSub)) {
                move.outcome = PhotoMove::Failed;
            } else if (QFileInfo::exists(photoPath(photoDir, newSub))) {
                move.outcome = PhotoMove::NameTaken;
            } else {
                // Never over a photo that another program puts there meanwhile (where the disk can say).
                const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(photoPath(photoDir, newSub));
                int rc = ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE);
                if (rc != 0 && errno == EINVAL)
                    rc = ::rename(a.constData(), b.constData());
                if (rc != 0)
                    throw DbError(photoRenameRefused(old, newSub, files::reason(errno)));
                tx.renamed(from, photoPath(photoDir, newSub));
            }
            result.photos << move;
        }
    }
    tx.commit();
    return result;
}

int count(const QString& dbPath, const QString& testNumber) {
    return db::scalar(dbPath, QStringLiteral("select count(*) from 学生表 where 学业水平测试号=:k"),
                      {{QStringLiteral(":k"), bound(testNumber)}})
        .toInt();
}

int remove(const QString& dbPath, const QString& testNumber) {
    return db::execute(dbPath, QStringLiteral("delete from 学生表 where 学业水平测试号=:k"),
                       {{QStringLiteral(":k"), bound(testNumber)}});
}

} // namespace modification
