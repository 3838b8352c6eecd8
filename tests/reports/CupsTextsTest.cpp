/*
 * Compares the Chinese wording for IPP status codes and printer state keywords with what is
 * expected. A row of the status table is checked twice: for the exact text, and for holding no
 * ASCII letter. State keywords are checked one at a time and as a joined list.
 */
#include "reports/Texts.h"

#include <gtest/gtest.h>

// CUPS's statuses and state keywords reach the operator in Chinese in every locale.
namespace {

// A single ASCII letter is enough for true; digits, punctuation and letters from 0x80 up do not
// count.
bool hasLatinWord(const QString& text) {
    // Command names (cupsenable) and "IPP" are the only Latin the texts may hold.
    for (const QChar c : text)
        if (c.isLetter() && c.unicode() < 0x80)
            return true;
    return false;
}

struct StatusCase {
    const char* name;
    int status;
    const char* text;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class CupsStatusTexts : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CupsStatusTexts, AreChinese) {
    const QString t = reports::cupsStatus(GetParam().status);
    EXPECT_EQ(t, QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(hasLatinWord(t)) << t.toStdString();
}

// 0x401 and 0x403 share one text on purpose. The names become part of the test names, so they must
// be unique and hold only ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(Statuses, CupsStatusTexts,
                         ::testing::Values(StatusCase{"NotAuthorized", 0x401, "没有使用这台打印机的权限"},
                                           StatusCase{"Forbidden", 0x403, "没有使用这台打印机的权限"},
                                           StatusCase{"NotFound", 0x406, "打印机不存在"},
                                           StatusCase{"DocumentFormat", 0x40A, "打印机不能处理这种文件"},
                                           StatusCase{"InternalError", 0x502, "打印服务器没有响应"},
                                           StatusCase{"NotAccepting", 0x506, "打印机不接受新的打印作业"},
                                           StatusCase{"Busy", 0x507, "打印机正忙，请稍后再试"},
                                           StatusCase{"TooManyJobs", 0x50B, "打印队列已满，请稍后再试"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The code is padded to four hex digits, so 0x500 reads 0x0500. Only the exact text is compared,
// as hasLatinWord would be true for "IPP".
TEST(CupsTexts, AnUnknownStatusGivesItsNumber) {
    EXPECT_EQ(reports::cupsStatus(0x500), QStringLiteral("打印服务出错（IPP 状态 0x0500）"));
}

TEST(CupsTexts, StateReasonsAreChineseWithoutTheirSuffixes) {
    EXPECT_EQ(reports::cupsReason("paused"), QStringLiteral("已被暂停"));
    EXPECT_EQ(reports::cupsReason("media-empty-error"), QStringLiteral("缺纸"));
    EXPECT_EQ(reports::cupsReason("media-jam-warning"), QStringLiteral("卡纸"));
    EXPECT_EQ(reports::cupsReason("toner-low-report"), QStringLiteral("墨粉不足"));
    EXPECT_EQ(reports::cupsReason("com.vendor-frobnicated-error"), QStringLiteral("其他原因"));
    // Three keywords give two texts: media-needed adds no second entry beside media-empty's.
    EXPECT_EQ(reports::cupsReasons({"media-empty-error", "media-needed", "door-open-warning"}),
              QStringLiteral("缺纸、打印机的门开着"));
    for (const char* k : {"offline-report", "cups-missing-filter-warning", "connecting-to-device", "spool-area-full"})
        EXPECT_FALSE(hasLatinWord(reports::cupsReason(QString::fromLatin1(k)))) << k;
}

} // namespace
