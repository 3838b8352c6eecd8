#pragma once

#include "platform/media/PrinterSurface.h"

#include <QString>

#include <functional>

class QWidget;

// Runs a print job on the printer the operator chooses, replaceable by tests. The job paints every
// page on the surface it is given; it may be run more than once (a preview, then the print).
using PrintJob = std::function<void(PrinterSurface& printer)>;

class PrintService {
public:
    virtual ~PrintService() = default;
    virtual void run(QWidget* parent, const QString& title, const PrintJob& job) = 0;
};

// The installed service; none until a test installs one.
PrintService* printService();
void setPrintService(PrintService* service);

// The print library's service (Qt's print preview dialog, CUPS), found by name when a window first
// prints: PrintService* xcbm_print_service().
inline constexpr const char* kPreviewService = "xcbm_print_service";
using PreviewService = PrintService* (*)();
