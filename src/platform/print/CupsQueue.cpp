/*
 * Checks a CUPS queue before a job goes to it, then submits the file. lookUp() goes from the
 * server to the queue, its state and its paper, fills one Queue and returns early once a refusal
 * makes further questions pointless; submit() takes the name and media from that Queue. libcups
 * keeps the last error per thread, so it is read soon after the call that failed, before another
 * request can replace it. The destination, its info and the IPP response are owned here and freed
 * once used.
 */
#include "platform/print/CupsQueue.h"

#include <QFile>

#include <cups/cups.h>
#include <syslog.h>

#include <cmath>

namespace cupsqueue {

namespace {

// A lost or refused connection reads, to libcups's destination calls, as "no such queue" and "no
// default destination": the server is asked on its own first.
bool serverAnswers() {
    // Waits up to ten seconds, over IPv4 or IPv6. The connection is only a probe; the later calls
    // use CUPS_HTTP_DEFAULT.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
    if (!http)
        return false;
    httpClose(http);
    return true;
}

void logLast(const QString& what) {
    log(what + QStringLiteral(": ") + QString::fromUtf8(cupsLastErrorString() ? cupsLastErrorString() : ""));
}

// An attribute the queue does not report reads as the empty string.
QString option(const cups_dest_t* dest, const char* name) {
    return QString::fromUtf8(cupsGetOption(name, dest->num_options, dest->options));
}

// The queue's own words on its state, for the log.
QString stateMessage(const cups_dest_t* dest) {
    const QByteArray uri = option(dest, "printer-uri-supported").toUtf8();
    if (uri.isEmpty())
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    static const char* const wanted[] = {"printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    // cupsDoRequest() frees the request, so only the response is deleted here. A failed request
    // may give no response; the ipp calls below accept null and the text stays empty.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QString text;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        text = QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(response);
    return text;
}

} // namespace

void log(const QString& text) {
    openlog("xcbm", LOG_PID, LOG_USER);
    // The text goes through %s, so a percent sign in a queue name or message is not read as a
    // format.
    syslog(LOG_WARNING, "%s", text.toUtf8().constData());
    closelog();
}

Queue lookUp(const QString& name) {
    Queue q;
    q.name = name;
    q.server = QString::fromUtf8(cupsServer());
    if (!serverAnswers()) {
        q.refusal = Refusal::Unreachable;
        log(QStringLiteral("print server %1 does not answer").arg(q.server));
        return q;
    }
    const QByteArray wanted = name.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.isEmpty() ? nullptr : wanted.constData(), nullptr);
    if (!dest) {
        q.status = cupsLastError();
        // The server was there a moment ago: a request it could not take says so, not "no queue".
        q.refusal = q.status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ? Refusal::Unreachable
                    : name.isEmpty()                                 ? Refusal::NoDefault
                                                                     : Refusal::NoSuchQueue;
        logLast(QStringLiteral("queue %1").arg(name.isEmpty() ? QStringLiteral("(default)") : name));
        return q;
    }
    q.name = QString::fromUtf8(dest->name);
    q.stopped = option(dest, "printer-state").toInt() == IPP_PSTATE_STOPPED;
    for (const QString& r : option(dest, "printer-state-reasons").split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (r.trimmed() != QLatin1String("none"))
            q.reasons << r.trimmed();
    // A missing attribute is empty, not "false", and so counts as accepting.
    const bool accepting = option(dest, "printer-is-accepting-jobs") != QLatin1String("false");
    if (q.stopped || !accepting || !q.reasons.isEmpty())
        log(QStringLiteral("queue %1: state %2, reasons %3, accepting %4, message: %5")
                .arg(q.name, option(dest, "printer-state"), option(dest, "printer-state-reasons"),
                     option(dest, "printer-is-accepting-jobs"), stateMessage(dest)));
    if (!accepting) {
        q.refusal = Refusal::NotAccepting;
        cupsFreeDests(1, dest);
        return q;
    }
    // A queue whose paper is another size would print the A4 page cut or scaled.
    q.media = QString::fromLatin1(CUPS_MEDIA_A4);
    // If the info cannot be had, the paper check is skipped and the queue passes with the standard
    // A4 name.
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        cups_size_t size{};
        if (!cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_A4, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
            q.refusal = Refusal::NoA4;
            const int n = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
            for (int i = 0; i < n; ++i)
                if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
                    // CUPS gives hundredths of a millimetre: Letter, 21590 × 27940, becomes 216 ×
                    // 279. Entries that round to the same size are listed once.
                    const QSize mm(int(std::lround(size.width / 100.0)), int(std::lround(size.length / 100.0)));
                    if (!q.sizes.contains(mm))
                        q.sizes << mm;
                }
            log(QStringLiteral("queue %1 has no A4 media").arg(q.name));
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return q;
}

// The refusal is not looked at here, so a caller has to check it first.
int submit(const Queue& queue, const QString& pdfPath, const QString& title, int* status) {
    cups_option_t* options = nullptr;
    int count = 0;
    const QByteArray media = queue.media.toUtf8();
    // cupsAddOption() may move the array, hence the pointer to options and the running count.
    // Without a media name the queue's own default applies.
    if (!media.isEmpty())
        count = cupsAddOption("media", media.constData(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.name.toUtf8().constData(),
                                   QFile::encodeName(pdfPath).constData(), title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    *status = job > 0 ? 0 : int(cupsLastError());
    if (job <= 0)
        logLast(QStringLiteral("job for queue %1").arg(queue.name));
    return job > 0 ? job : 0;
}

} // namespace cupsqueue
