#pragma once

class QWidget;

// Opens a function window as the menu does: at its top and left (screen pixels), with only the
// system menu and the close button among its border buttons, modally. A closed window is hidden
// and keeps its contents.
void openWindow(QWidget* window, int top, int left);
