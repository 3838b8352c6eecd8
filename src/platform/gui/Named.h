#pragma once

#include <QString>

// Gives a control its designer name, so that tests find it with findChild; returns the control.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
