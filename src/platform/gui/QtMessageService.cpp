#include "platform/gui/QtMessageService.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

QWidget* messageParent() {
    // The function window a box belongs to is the top modal one; right after a file dialog
    // closes no window is active yet, and a box without a parent would stand in the screen's middle.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void fitTitle(QMessageBox& box) {
    // The title bar's font is the window manager's; the application's, with room for the border
    // buttons and the icon, is near enough. The box sizes itself from its layout, so the width goes
    // in as a spacer across its grid.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + 160;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

namespace {
QWidget* parent() {
    return messageParent();
}

QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, title, text, buttons, parent());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    fitTitle(box);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}
} // namespace

void QtMessageService::info(const QString& text) {
    show(QMessageBox::Information, m_title, text);
}

void QtMessageService::box(const QString& text, const QString& caption) {
    show(QMessageBox::Information, caption, text);
}

void QtMessageService::error(const QString& text) {
    show(QMessageBox::Critical, m_title, text);
}

namespace {
QMessageBox::StandardButton standard(MessageService::Answer a) {
    switch (a) {
    case MessageService::Answer::Ok:
        return QMessageBox::Ok;
    case MessageService::Answer::Yes:
        return QMessageBox::Yes;
    case MessageService::Answer::No:
        return QMessageBox::No;
    case MessageService::Answer::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::NoButton;
}

MessageService::Answer ask(const QString& text, const QString& caption, MessageService::Buttons buttons,
                           QMessageBox::StandardButton defaultButton) {
    QMessageBox::StandardButtons b = QMessageBox::Yes | QMessageBox::No;
    if (buttons == MessageService::Buttons::YesNoCancel)
        b |= QMessageBox::Cancel;
    if (buttons == MessageService::Buttons::OkCancel)
        b = QMessageBox::Ok | QMessageBox::Cancel;
    switch (show(QMessageBox::Question, caption, text, b, defaultButton)) {
    case QMessageBox::Yes:
        return MessageService::Answer::Yes;
    case QMessageBox::Ok:
        return MessageService::Answer::Ok;
    case QMessageBox::No:
        return MessageService::Answer::No;
    default:
        return MessageService::Answer::Cancel;
    }
}
} // namespace

MessageService::Answer QtMessageService::question(const QString& text, const QString& caption, Buttons buttons) {
    // NoButton leaves the choice of the default button to Qt.
    return ask(text, caption, buttons, QMessageBox::NoButton);
}

MessageService::Answer QtMessageService::question(const QString& text, const QString& caption, Buttons buttons,
                                                  Answer defaultButton) {
    return ask(text, caption, buttons, standard(defaultButton));
}
