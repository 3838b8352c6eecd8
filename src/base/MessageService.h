#pragma once

#include <QString>

// Every message box, question and error box of the program goes through here, so that tests can
// record them and the command line can print them.
class MessageService {
public:
    enum class Answer { Ok, Yes, No, Cancel };
    enum class Buttons { YesNo, YesNoCancel, OkCancel };

    virtual ~MessageService() = default;
    // A notice (the platform's plain message box, the application's title as caption).
    virtual void info(const QString& text) = 0;
    // A notice with its own caption and an OK button.
    virtual void box(const QString& text, const QString& caption) = 0;
    // The application's standard error box.
    virtual void error(const QString& text) = 0;
    // A question whose default button is its first (Yes, or Ok).
    virtual Answer question(const QString& text, const QString& caption, Buttons buttons) = 0;
    // A question whose default button, the one Enter takes, is given: No where a slip must not
    // destroy data.
    virtual Answer question(const QString& text, const QString& caption, Buttons buttons, Answer defaultButton) {
        static_cast<void>(defaultButton);
        return question(text, caption, buttons);
    }
};

// The installed service; the command line's console service until a window program installs its own.
MessageService& messages();
// Installs a service (not owned); nullptr puts the console service back.
void setMessages(MessageService* service);

// Prints notices to standard output and errors to standard error; questions are answered No.
class ConsoleMessageService : public MessageService {
public:
    void info(const QString& text) override;
    void box(const QString& text, const QString& caption) override;
    void error(const QString& text) override;
    Answer question(const QString& text, const QString& caption, Buttons buttons) override;
    int errors() const { return m_errors; }

private:
    int m_errors = 0;
};
