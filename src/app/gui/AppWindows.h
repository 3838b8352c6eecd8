#pragma once

class QWidget;
class TFormMain;
class TData;

// Every window of the program, created once at start-up in a fixed order and kept until the
// program ends. A window not built yet stays null; its menu entry is disabled.
struct AppWindows {
    TFormMain* FormMain = nullptr;    // 1
    QWidget* FormSJLR = nullptr;      // 2  registration entry
    QWidget* FormZPCJ = nullptr;      // 3  photo capture
    QWidget* FormZPSZ = nullptr;      // 4  photo size
    QWidget* FormSJDR = nullptr;      // 5  registration import
    QWidget* FormSJDC = nullptr;      // 6  export
    QWidget* FormJY_CSBMB = nullptr;  // 7  validation and lookup
    QWidget* FormSJXG = nullptr;      // 8  modification
    QWidget* FormSC_JKB = nullptr;    // 9  summary table
    TData* Data = nullptr;            // 10 data module
    QWidget* FormCJ_SJDR = nullptr;   // 11 score import
    QWidget* FormBKBM = nullptr;      // 12 make-up table
    QWidget* FormPZ_DKQ = nullptr;    // 13 card-reader port
    QWidget* FormDY_ZKZCGB = nullptr; // 14 stub table
};

AppWindows& windows();
// Creates the main window alone, the first of the order; later calls do nothing.
void createMainWindow();
// Creates the windows in order (the main window first, unless it is there already). Later calls do
// nothing.
void createWindows();
// Deletes them (the program's end, and between tests).
void destroyWindows();
