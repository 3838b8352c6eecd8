#include "app/Cli.h"
#include "capture/media/CaptureVerbs.h"
#include "exchange/media/ExchangeVerbs.h"
#include "makeup/media/MakeupVerbs.h"
#include "reports/media/ReportVerbs.h"

#include <QGuiApplication>

namespace {

std::unique_ptr<QCoreApplication> fontApplication(int& argc, char** argv) {
    // Fonts come with a GUI application; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

// Called once by cli::loadMedia when the library is loaded: the verbs of the library take the
// places of their entries.
extern "C" void xcbm_media_init() {
    reports::registerReportVerbs();
    exchange::registerExchangeVerbs();
    capture::registerCaptureVerbs();
    makeup::registerMakeupVerbs();
    cli::setFontApplication(fontApplication);
}
