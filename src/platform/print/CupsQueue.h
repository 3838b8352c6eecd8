#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// A CUPS queue as a job needs to know it before it goes, and the job's submission through libcups.
// CUPS speaks the locale's language (English without one): the caller tells the operator from the
// kinds, IPP statuses and state keywords given here, and CUPS's own words go to the system log.
namespace cupsqueue {

enum class Refusal {
    None,
    Unreachable,  // the print server does not answer (server names it)
    NoDefault,    // no queue was named and there is no default one
    NoSuchQueue,  // the named queue does not exist
    NotAccepting, // the queue refuses new jobs (cupsreject)
    NoA4,         // the queue has no A4 paper (sizes lists what it has)
};

// The state of a queue, from the scheduler at the moment of asking.
struct Queue {
    QString name; // the queue's name (the default queue's when none was asked for)
    Refusal refusal = Refusal::None;
    QString server;       // the print server asked (cupsServer())
    int status = 0;       // the IPP status of a failed look-up, 0 when none failed
    bool stopped = false; // printer-state "stopped": a job waits until the queue is enabled
    QStringList reasons;  // printer-state-reasons keywords, "none" left out
    QList<QSize> sizes;   // NoA4: the paper sizes the queue has, in millimetres
    QString media;        // the queue's name for A4, given as the job's media
};

// Looks the queue up (the default queue for an empty name): the server must answer, the queue
// exist, accept jobs and have A4 paper.
Queue lookUp(const QString& name);

// Hands the PDF file to the queue, on A4 (media), titled title: the job's number, or 0 with the
// IPP status of the refusal in status.
int submit(const Queue& queue, const QString& pdfPath, const QString& title, int* status);

// Writes CUPS's own words to the system log (facility user, ident xcbm).
void log(const QString& text);

} // namespace cupsqueue
