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

// The installed service; none until the window program (or a test) installs one.
PrintService* printService();
void setPrintService(PrintService* service);
