/*
 * Sends a command line with a verb, a help request or an error to batch, others to the windows.
 */
#include "app/CliMain.h"
#include "base/AppDir.h"

int main(int argc, char** argv) {
    const cli::Invocation inv = cli::split(argc, argv);
    if (inv.hasVerb() || inv.help || !inv.error.isEmpty())
        return cli::runBatch(argc, argv, inv);
    if (!inv.home.isEmpty())
        appdir::setRoot(inv.home);
    return cli::startWindows(argc, argv, inv.demo);
}
