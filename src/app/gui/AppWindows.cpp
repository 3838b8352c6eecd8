#include "app/gui/AppWindows.h"

#include "app/gui/TFormMain.h"
#include "registration/gui/TFormSJLR.h"
#include "store/TData.h"

AppWindows& windows() {
    static AppWindows w;
    return w;
}

void createWindows() {
    AppWindows& w = windows();
    if (w.FormMain)
        return;
    w.FormMain = new TFormMain();
    w.FormSJLR = new TFormSJLR();
    w.Data = new TData();
    w.FormMain->updateMenu();
}

void destroyWindows() {
    AppWindows& w = windows();
    for (QWidget* win : {w.FormSJLR, w.FormZPCJ, w.FormZPSZ, w.FormSJDR, w.FormSJDC, w.FormJY_CSBMB, w.FormSJXG,
                         w.FormSC_JKB, w.FormCJ_SJDR, w.FormBKBM, w.FormPZ_DKQ, w.FormDY_ZKZCGB})
        delete win;
    delete w.Data;
    delete w.FormMain;
    w = AppWindows();
}
