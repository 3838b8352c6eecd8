/*
 * Builds the program's windows in a fixed order and holds them in one static record that the menu
 * reads through windows(). createWindows makes the main window if needed, then the others, then
 * the links that need both ends to exist, and finally refreshes the menu. destroyWindows deletes
 * the set and nulls the record, so that it can be built again.
 */
#include "app/gui/AppWindows.h"

#include "app/gui/TFormMain.h"
#include "capture/gui/TFormZPCJ.h"
#include "capture/gui/TFormZPSZ.h"
#include "checking/gui/TFormJY_CSBMB.h"
#include "checking/gui/TFormSJXG.h"
#include "exchange/gui/TFormSJDC.h"
#include "exchange/gui/TFormSJDR.h"
#include "makeup/gui/TFormBKBM.h"
#include "makeup/gui/TFormCJ_SJDR.h"
#include "platform/gui/EscapeKeeper.h"
#include "registration/gui/TFormPZ_DKQ.h"
#include "registration/gui/TFormSJLR.h"
#include "reports/gui/TFormDY_ZKZCGB.h"
#include "reports/gui/TFormSC_JKB.h"
#include "store/TData.h"

#include <QDialog>

AppWindows& windows() {
    static AppWindows w;
    return w;
}

void createMainWindow() {
    AppWindows& w = windows();
    // The TFormMain constructor already reads windows(); the other pointers are still null then,
    // so its window entries start disabled.
    if (!w.FormMain)
        w.FormMain = new TFormMain(); // 1
}

void createWindows() {
    AppWindows& w = windows();
    // FormSJLR marks the whole set as built; FormMain cannot, since createMainWindow may have run
    // alone before.
    if (w.FormSJLR)
        return;
    // The fixed creation order; the numbers are each object's place in it.
    createMainWindow();                   // 1
    w.FormSJLR = new TFormSJLR();         // 2
    w.FormZPCJ = new TFormZPCJ();         // 3
    w.FormZPSZ = new TFormZPSZ();         // 4
    w.FormSJDR = new TFormSJDR();         // 5
    w.FormSJDC = new TFormSJDC();         // 6
    w.FormJY_CSBMB = new TFormJY_CSBMB(); // 7
    auto* sjxg = new TFormSJXG();         // 8
    w.FormSJXG = sjxg;
    w.FormSC_JKB = new TFormSC_JKB();       // 9
    w.Data = new TData();                   // 10
    w.FormCJ_SJDR = new TFormCJ_SJDR();     // 11
    w.FormBKBM = new TFormBKBM();           // 12
    w.FormPZ_DKQ = new TFormPZ_DKQ();       // 13
    w.FormDY_ZKZCGB = new TFormDY_ZKZCGB(); // 14
    // The modification window's grid shows the data module's query, which exists only now.
    sjxg->bindData(w.Data);
    // The photo window shows QR1 too, and opens the photo-size window, which writes into it.
    auto* zpcj = static_cast<TFormZPCJ*>(w.FormZPCJ);
    zpcj->bindData(w.Data);
    zpcj->setSizeWindow(static_cast<TFormZPSZ*>(w.FormZPSZ));
    static_cast<TFormZPSZ*>(w.FormZPSZ)->setPhotoWindow(zpcj);
    for (QWidget* win : {w.FormSJLR, w.FormZPCJ, w.FormZPSZ, w.FormSJDR, w.FormSJDC, w.FormJY_CSBMB, w.FormSJXG,
                         w.FormSC_JKB, w.FormCJ_SJDR, w.FormBKBM, w.FormPZ_DKQ, w.FormDY_ZKZCGB})
        if (auto* dialog = qobject_cast<QDialog*>(win))
            keepOpenOnEscape(dialog);
    // The constructor's own update ran before the other windows existed, so their entries stay
    // disabled until this call.
    w.FormMain->updateMenu();
}

void destroyWindows() {
    AppWindows& w = windows();
    for (QWidget* win : {w.FormSJLR, w.FormZPCJ, w.FormZPSZ, w.FormSJDR, w.FormSJDC, w.FormJY_CSBMB, w.FormSJXG,
                         w.FormSC_JKB, w.FormCJ_SJDR, w.FormBKBM, w.FormPZ_DKQ, w.FormDY_ZKZCGB})
        delete win;
    // Deleted after the windows, because two of them were bound to it by bindData.
    delete w.Data;
    delete w.FormMain;
    // Without this the pointers would dangle and the guards above would stop a new build.
    w = AppWindows();
}
