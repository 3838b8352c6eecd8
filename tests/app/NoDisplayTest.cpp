#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The window program started where there is no display (a terminal over ssh, a display gone) ended
// in Qt's abort, in English ("could not connect to display"): it says so in Chinese and exits with 1.
namespace {

struct Case {
    const char* name;
    const char* display; // nullptr: unset
    const char* told;
};

class NoDisplay : public ::testing::TestWithParam<Case> {};

TEST_P(NoDisplay, TheWindowProgramSaysSoInChineseAndExitsWithOne) {
    if (GetParam().display && QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X97")))
        GTEST_SKIP() << "a display :97 is there";
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XCBM_HOME"})
        env.remove(QLatin1String(v));
    if (GetParam().display)
        env.insert("DISPLAY", QLatin1String(GetParam().display));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), {"--home", home.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "an abort";
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(GetParam().told))) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("qt.qpa"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("platform plugin"))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay,
                         ::testing::Values(Case{"Unset", nullptr, "无法打开窗口：没有图形显示"},
                                           Case{"Unreachable", ":97", "无法打开窗口：连接不上图形显示“:97”"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
