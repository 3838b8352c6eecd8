#pragma once

#include "QtPrinters.h"
#include "base/MessageService.h"
#include "platform/FileDialogService.h"

#include <QQueue>
#include <QStringList>

// Keeps every message text and answers questions from a queue (No when it is empty), so that no
// test ever blocks on a modal box. Installs itself while it lives.
class RecordingMessages : public MessageService {
public:
    RecordingMessages() { setMessages(this); }
    ~RecordingMessages() override { setMessages(nullptr); }

    void info(const QString& text) override {
        infos << text;
        all << text;
    }
    void box(const QString& text, const QString& caption) override {
        infos << text;
        captions << caption;
        all << text;
    }
    void error(const QString& text) override {
        errors << text;
        all << text;
    }
    Answer question(const QString& text, const QString& caption, Buttons buttons) override {
        return question(text, caption, buttons, buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes);
    }
    Answer question(const QString& text, const QString& caption, Buttons, Answer defaultButton) override {
        questions << text;
        captions << caption;
        defaults << defaultButton;
        all << text;
        return answers.isEmpty() ? Answer::No : answers.dequeue();
    }
    void clear() {
        infos.clear();
        errors.clear();
        questions.clear();
        captions.clear();
        defaults.clear();
        all.clear();
    }

    QStringList infos, errors, questions, captions, all;
    QList<Answer> defaults; // the default button of each question
    QQueue<Answer> answers;
};

// Answers open and save dialogs with queued paths (empty: cancelled).
class RecordingDialogs : public FileDialogService {
public:
    RecordingDialogs() { setFileDialogs(this); }
    ~RecordingDialogs() override { setFileDialogs(nullptr); }

    QString openFile(const QString& caption, const QString& filter, const QString&) override {
        asked << caption;
        filters << filter;
        return next();
    }
    QString saveFile(const QString& caption, const QString& filter, const QString& suffix, const QString&) override {
        asked << caption;
        filters << filter;
        suffixes << suffix;
        return next();
    }
    QString directory(const QString& caption, const QString& dir) override {
        asked << caption;
        folders << dir;
        folderCaptions << caption;
        return next();
    }

    QQueue<QString> paths;
    QStringList asked, filters, suffixes;
    QStringList folders;        // the folder each folder dialog opened in
    QStringList folderCaptions; // the captions of the folder dialogs

private:
    QString next() { return paths.isEmpty() ? QString() : paths.dequeue(); }
};
