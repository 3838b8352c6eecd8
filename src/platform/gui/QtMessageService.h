#pragma once

#include "platform/MessageService.h"

// Message boxes of the window program.
class QtMessageService : public MessageService {
public:
    void info(const QString& text) override;
    void box(const QString& text, const QString& caption) override;
    void error(const QString& text) override;
    Answer question(const QString& text, const QString& caption, Buttons buttons) override;
};
