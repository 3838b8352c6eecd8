/*
 * Shows modal message boxes and translates between the program's answers and Qt's standard
 * buttons. The parent window is looked up anew for each box, at the moment it opens. Both question
 * overloads go through ask, which turns the button set into Qt flags and the clicked button back
 * into an Answer; standard converts the other way, for the default button.
 */
#include "platform/gui/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>

QWidget* messageParent() {
    // The function window a box belongs to is the top modal one; right after a file dialog
    // closes no window is active yet, and a box without a parent would stand in the screen's middle.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

namespace {
QWidget* parent() {
    return messageParent();
}
} // namespace

void QtMessageService::info(const QString& text) {
    QMessageBox::information(parent(), m_title, text);
}

void QtMessageService::box(const QString& text, const QString& caption) {
    QMessageBox::information(parent(), caption, text);
}

void QtMessageService::error(const QString& text) {
    QMessageBox::critical(parent(), m_title, text);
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
    // Yes and No are the starting set: YesNoCancel adds Cancel to it, whereas OkCancel replaces it
    // altogether.
    QMessageBox::StandardButtons b = QMessageBox::Yes | QMessageBox::No;
    if (buttons == MessageService::Buttons::YesNoCancel)
        b |= QMessageBox::Cancel;
    if (buttons == MessageService::Buttons::OkCancel)
        b = QMessageBox::Ok | QMessageBox::Cancel;
    switch (QMessageBox::question(parent(), caption, text, b, defaultButton)) {
    case QMessageBox::Yes:
        return MessageService::Answer::Yes;
    case QMessageBox::Ok:
        return MessageService::Answer::Ok;
    case QMessageBox::No:
        return MessageService::Answer::No;
    // Escape or closing the window also ends here when the box has a Cancel button; in a plain
    // Yes/No box Qt reports either as No.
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
