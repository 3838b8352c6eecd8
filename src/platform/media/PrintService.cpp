/*
 * Holds the installed print service as a plain pointer it never deletes.
 */
#include "platform/media/PrintService.h"

namespace {
PrintService* g_service = nullptr;
} // namespace

PrintService* printService() {
    return g_service;
}

void setPrintService(PrintService* service) {
    g_service = service;
}
