#include "platform/gui/Application.h"

#include "TestEngine.h"

#include <gtest/gtest.h>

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
    // The program's own application object, so that an escaping error reaches the error box here too.
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
