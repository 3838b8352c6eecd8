#pragma once

#include <QString>

// The candidate numbers. TestNumber: year (1-2), county (3-6), school (7-10), gender digit (11),
// sequence number (12-15). SubNumber: the first 10 and the last 4 characters of the TestNumber.
namespace numbers {

QString subNumber(const QString& testNumber); // left 10 + right 4
QString unitCode(const QString& number);      // characters 3 to 10
QString countyCode(const QString& number);    // characters 3 to 6
QString sequence(const QString& number);      // last 4 (the whole text when shorter)
// "1" for 男, "2" for 女, empty for anything else.
QString genderDigit(const QString& genderText);

// The same expressions in SQL, on the TestNumber column.
inline constexpr const char* kSubNumberSql = "substr(学业水平测试号,1,10)||substr(学业水平测试号,-4)";
inline constexpr const char* kUnitSql = "substr(学业水平测试号,3,8)";
inline constexpr const char* kCountySql = "substr(学业水平测试号,3,4)";
inline constexpr const char* kSequenceSql = "substr(学业水平测试号,-4)";
inline constexpr const char* kSubNumberOrderSql = "substr(学业水平测试号,1,10) asc,substr(学业水平测试号,-4) asc";
// An identity-card number as the checks compare it, on the 身份证号 column: trimmed of the codes 1
// to 32 (the engine's trim ends its set of characters at a NUL), a final lower-case x read as the
// upper-case X it stands for.
QString idNumberKeySql();

} // namespace numbers
