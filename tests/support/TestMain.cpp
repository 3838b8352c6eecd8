#include "platform/gui/Application.h"

#include <gtest/gtest.h>

// Window tests run offscreen; the platform must be chosen before the application object exists,
// also for the listing run of gtest_discover_tests.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object, so that an escaping error reaches the error box here too.
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
