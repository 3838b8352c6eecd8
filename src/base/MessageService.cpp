/*
 * Hands out the installed message service, or the console one while none is installed. Only the
 * pointer is kept, so a service must be replaced through setMessages() before it is destroyed.
 * Both console objects are made on first use.
 */
#include "base/MessageService.h"

#include <cstdio>

namespace {
MessageService*& current() {
    static MessageService* service = nullptr;
    return service;
}
ConsoleMessageService& console() {
    static ConsoleMessageService c;
    return c;
}
void print(FILE* f, const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}
} // namespace

MessageService& messages() {
    return current() ? *current() : console();
}
void setMessages(MessageService* service) {
    current() = service;
}

void ConsoleMessageService::info(const QString& text) {
    print(stdout, text);
}
void ConsoleMessageService::box(const QString& text, const QString&) {
    print(stdout, text);
}
void ConsoleMessageService::error(const QString& text) {
    ++m_errors;
    print(stderr, text);
}
MessageService::Answer ConsoleMessageService::question(const QString& text, const QString&, Buttons) {
    // Nothing is read from the input, so a command never waits for an answer.
    print(stderr, text);
    return Answer::No;
}
