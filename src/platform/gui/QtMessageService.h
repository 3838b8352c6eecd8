#pragma once

#include "base/MessageService.h"

// Message boxes of the window program. Information and error boxes carry the program's title.
// (It is not Qt's application display name: Qt would append that to every window's caption.)
class QtMessageService : public MessageService {
public:
    explicit QtMessageService(const QString& title) : m_title(title) {}
    void info(const QString& text) override;
    void box(const QString& text, const QString& caption) override;
    void error(const QString& text) override;
    Answer question(const QString& text, const QString& caption, Buttons buttons) override;
    Answer question(const QString& text, const QString& caption, Buttons buttons, Answer defaultButton) override;

private:
    QString m_title;
};

// The window a box is centred on: the top modal window, else the active one.
class QWidget;
QWidget* messageParent();

// A box of the program, wide enough that a window manager shows its whole title (a short text made a
// box narrower than 青岚省普通高中学业水平测试报名系统, which was cut).
class QMessageBox;
void fitTitle(QMessageBox& box);
