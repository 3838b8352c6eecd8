#include "platform/gui/EscapeKeeper.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>

namespace {

class EscapeKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    // A key the focused control leaves reaches the dialog last; only there is Esc dropped, so a
    // control that uses Esc itself (an open list, an edit in a grid) still gets it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == parent()) {
            const auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void keepOpenOnEscape(QDialog* window) {
    window->installEventFilter(new EscapeKeeper(window));
}
