#include "platform/gui/Application.h"

#include "TestEngine.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The PostgreSQL run without a cluster is skipped as a whole, saying why.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (testengine::postgres() && !testengine::missingCluster().isEmpty())
            GTEST_SKIP() << testengine::missingCluster().toStdString();
    }
};

} // namespace

// Window tests run offscreen; the platform must be chosen before the application object exists,
// also for the listing run of gtest_discover_tests.
int main(int argc, char** argv) {
    // ctest's second run of a folder names the county server's engine.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--xcbm-engine=postgresql") == 0)
            qputenv("XCBM_TEST_ENGINE", "postgresql");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a desktop session (a build, CI) Qt warns at every start that XDG_RUNTIME_DIR is unset
    // and makes /tmp/runtime-USER: the test program, and the programs it starts, get a private one.
    QByteArray runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = QFile::encodeName(QDir::tempPath()) + "/xcbm-test-runtime-XXXXXX";
        if (::mkdtemp(runtime.data()))
            qputenv("XDG_RUNTIME_DIR", runtime);
        else
            runtime.clear();
    }
    int status = 0;
    {
        // The program's own application object, so that an escaping error reaches the error box here too.
        Application app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
        status = RUN_ALL_TESTS();
    }
    if (!runtime.isEmpty())
        QDir(QFile::decodeName(runtime)).removeRecursively();
    return status;
}
