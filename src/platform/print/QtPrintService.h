#pragma once

#include "platform/media/PrintService.h"

// Printing through Qt's print preview dialog: the operator looks at the pages, picks a printer
// (CUPS) or saves them as a PDF, and prints from there.
class QtPrintService : public PrintService {
public:
    void run(QWidget* parent, const QString& title, const PrintJob& job) override;
};
