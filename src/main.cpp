#include "app/CliMain.h"
#include "app/Cli.h"
#include "base/AppDir.h"
#include "base/Text.h"

#include <cstdio>
#include <sys/stat.h>

#include <sys/stat.h>

int main(int argc, char** argv) {
    // Candidates' names, identity numbers, telephones and photos: whatever the program makes
    // (folders, databases and their journals, photos, logs, PDFs, exports) is the owner's alone.
    ::umask(077);
    const cli::Invocation inv = cli::split(argc, argv);
    if (inv.hasVerb() || inv.help || !inv.error.isEmpty())
        return cli::runBatch(argc, argv, inv);
    if (!inv.homeBytes.isEmpty()) {
        // The window program makes a folder that is not there yet (schema::ensureAppDir does, for
        // a name it can spell); one whose name is not UTF-8 is made here and reached as it stands.
        if (!text::isUtf8(inv.homeBytes))
            ::mkdir(inv.homeBytes.constData(), 0700);
        if (!appdir::setRootNative(inv.homeBytes)) {
            std::fprintf(stderr, "无法打开数据文件夹“%s”。\n", inv.home.toUtf8().constData());
            return cli::kFailed;
        }
    }
    return cli::startWindows(argc, argv, inv.demo);
}
