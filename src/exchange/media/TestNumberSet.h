#pragma once

#include <QSet>
#include <QString>

#include <algorithm>
#include <vector>

namespace exchange {

// The TestNumbers of 学生表 and of the rows an import takes, for its duplicate check. Codes of
// digits (all of them, in practice) are kept as one number each in an open table: a million
// QStrings in a hash took a hundred megabytes.
class TestNumberSet {
public:
    bool contains(const QString& t) const {
        quint64 k = 0;
        if (!key(t, k))
            return m_other.contains(t);
        if (m_slots.empty())
            return false;
        for (size_t i = slotOf(k);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == k)
                return true;
            if (m_slots[i] == 0)
                return false;
        }
    }
    void insert(const QString& t) {
        quint64 k = 0;
        if (!key(t, k)) {
            m_other.insert(t);
            return;
        }
        if ((m_count + 1) * 10 > m_slots.size() * 7)
            grow();
        if (place(m_slots, k))
            ++m_count;
    }

private:
    // Up to 17 digits: the length (for the leading zeros) above the value; never 0.
    static bool key(const QString& t, quint64& k) {
        if (t.isEmpty() || t.size() > 17)
            return false;
        quint64 v = 0;
        for (const QChar c : t) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        k = quint64(t.size()) << 58 | v;
        return true;
    }
    size_t slotOf(quint64 k) const { return size_t((k * 0x9E3779B97F4A7C15ull) >> 20) & (m_slots.size() - 1); }
    bool place(std::vector<quint64>& cells, quint64 k) const {
        for (size_t i = size_t((k * 0x9E3779B97F4A7C15ull) >> 20) & (cells.size() - 1);;
             i = (i + 1) & (cells.size() - 1)) {
            if (cells[i] == k)
                return false;
            if (cells[i] == 0) {
                cells[i] = k;
                return true;
            }
        }
    }
    void grow() {
        std::vector<quint64> bigger(std::max<size_t>(1024, m_slots.size() * 2), 0);
        for (const quint64 k : m_slots)
            if (k)
                place(bigger, k);
        m_slots.swap(bigger);
    }

    std::vector<quint64> m_slots;
    size_t m_count = 0;
    QSet<QString> m_other;
};

// The TestNumbers 学生表 holds (NULLs left out), read inside the import's transaction (on the
// server with the table locked against other desks' saves until it ends).
TestNumberSet storedTestNumbers(const QString& mainDatabase);

// Whether 学生表 or a row taken before holds number, which is otherwise taken as the import's own:
// a record already there is left out with a line, as the Excel import leaves out its row. A
// record without a number is no duplicate.
inline bool isDuplicate(TestNumberSet& taken, const QString& number) {
    if (number.isEmpty())
        return false;
    if (taken.contains(number))
        return true;
    taken.insert(number);
    return false;
}

} // namespace exchange
