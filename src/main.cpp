#include "app/CliMain.h"
#include "base/AppDir.h"

#include <sys/stat.h>

int main(int argc, char** argv) {
    // Candidates' names, identity numbers, telephones and photos: whatever the program makes
    // (folders, databases and their journals, photos, logs, PDFs, exports) is the owner's alone.
    ::umask(077);
    const cli::Invocation inv = cli::split(argc, argv);
    if (inv.hasVerb() || inv.help || !inv.error.isEmpty())
        return cli::runBatch(argc, argv, inv);
    if (!inv.home.isEmpty())
        appdir::setRoot(inv.home);
    return cli::startWindows(argc, argv, inv.demo);
}
