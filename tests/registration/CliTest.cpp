#include "app/Cli.h"
#include "registration/Texts.h"
#include "store/Db.h"

#include "Recorder.h"
#include "TempAppDir.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class PoolAddVerb : public AppDirTest {
protected:
    int run(const QStringList& options) {
        return cli::run(QStringList{QStringLiteral("xcbm"), QStringLiteral("pool-add")} + options);
    }
    RecordingMessages msgs;
};

TEST_F(PoolAddVerb, SetsAsideTheRangeAsTheWindowDoes) {
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--class", "3", "--from", "1", "--to", "40"}), cli::kOk);
    EXPECT_EQ(
        db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号 where 班级=3 and 学校代码='0045'")).toInt(),
        40);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select max(顺序号) from 顺序号")).toString(),
              QStringLiteral("0040"));
    // What was done is told in the operator's language, like every other verb's result.
    EXPECT_EQ(msgs.infos, QStringList{QStringLiteral("已为县区代码1203、学校代码0045的3班设置40个顺序号。")});
}

TEST_F(PoolAddVerb, FailedCheckOrBadNumberIsStatusOneAndWritesNothing) {
    EXPECT_EQ(run({"--school", "0045", "--class", "3", "--from", "1", "--to", "4"}), cli::kFailed);
    EXPECT_EQ(msgs.errors, QStringList{registration::texts::kNoCounty});
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 0);
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--from", "1", "--to", "4"}), cli::kUsage);
}

// Standard error of an in-process run, which the usage errors go to.
class StderrCapture {
public:
    StderrCapture() : m_saved(dup(2)) {
        std::fflush(stderr);
        m_file.open();
        dup2(m_file.handle(), 2);
    }
    QString text() {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    int m_saved;
    QTemporaryFile m_file;
};

struct BadOption {
    const char* name;
    QStringList options; // replace the option of the same name, or repeat it
    const char* named;   // what the message names
};
void PrintTo(const BadOption& b, std::ostream* os) {
    *os << b.name;
}

class PoolAddUsage : public PoolAddVerb, public ::testing::WithParamInterface<BadOption> {};

TEST_P(PoolAddUsage, IsAUsageErrorNamingTheOptionAndWritesNothing) {
    QStringList options = {"--county", "1203", "--school", "0045", "--class", "3", "--from", "1", "--to", "4"};
    const QStringList change = GetParam().options;
    if (change.size() == 2 && options.contains(change[0]))
        options[options.indexOf(change[0]) + 1] = change[1];
    else
        options += change;
    StderrCapture err;
    const int status = run(options);
    const QString text = err.text();
    EXPECT_EQ(status, cli::kUsage) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().named))) << text.toStdString();
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Options, PoolAddUsage,
                         ::testing::Values(BadOption{"FromNegative", {"--from", "-1"}, "--from"},
                                           BadOption{"FromNotANumber", {"--from", "x"}, "--from"},
                                           BadOption{"ToPastFourDigits", {"--to", "10000"}, "--to"},
                                           BadOption{"ToAtTheLargestInteger", {"--to", "9223372036854775807"}, "--to"},
                                           BadOption{"ToBeyondIt", {"--to", "99999999999999999999"}, "--to"},
                                           BadOption{"ClassNegative", {"--class", "-1"}, "--class"},
                                           BadOption{"ClassNotANumber", {"--class", "3a"}, "--class"},
                                           BadOption{"CountyShort", {"--county", "123"}, "--county"},
                                           BadOption{"CountyEmpty", {"--county", ""}, "--county"},
                                           BadOption{"SchoolLong", {"--school", "00456"}, "--school"},
                                           BadOption{"RepeatedClass", {"--class", "3", "--class", "4"}, "--class"},
                                           BadOption{"RepeatedTo", {"--to", "5", "--to", "9"}, "--to"}),
                         [](const ::testing::TestParamInfo<BadOption>& i) { return std::string(i.param.name); });

TEST_F(PoolAddVerb, TheWholeRangeOfFourDigitsIsAccepted) {
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--class", "0", "--from", "0", "--to", "9999"}), cli::kOk);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 10000);
}

} // namespace
