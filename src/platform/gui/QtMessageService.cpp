#include "platform/gui/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QWidget* parent() {
    return QApplication::activeWindow();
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

MessageService::Answer QtMessageService::question(const QString& text, const QString& caption, Buttons buttons) {
    QMessageBox::StandardButtons b = QMessageBox::Yes | QMessageBox::No;
    if (buttons == Buttons::YesNoCancel)
        b |= QMessageBox::Cancel;
    if (buttons == Buttons::OkCancel)
        b = QMessageBox::Ok | QMessageBox::Cancel;
    switch (QMessageBox::question(parent(), caption, text, b)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}
