/*
 * Accepts TCP connections on a loopback port and pairs each with its own connection to a
 * PostgreSQL unix socket, copying bytes both ways without parsing the protocol. One background
 * thread does the accepting, copying and cutting. The test's thread arms a cut and reads its
 * outcome through atomics, so the cut must be armed before the COMMIT is sent. Destruction stops
 * and joins the thread before it closes the sockets.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A small TCP proxy on 127.0.0.1 in front of the test cluster's unix socket, that cuts a connection
// at a chosen moment of a COMMIT: after the server has answered it (the answer never reaches the
// program), or before the COMMIT reaches the server.
class PgProxy {
public:
    enum class Cut { Never, AfterTheServerCommitted, BeforeTheServerSawIt };

    explicit PgProxy(const QString& socketFolder) : m_target(socketFolder + QStringLiteral("/.s.PGSQL.5432")) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        // The port was bound as 0, so the system picked a free one; it is known only by asking the
        // socket afterwards.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Without a pipe both ends stay -1, which poll ignores; the loop then notices a stop at
        // its one-second timeout.
        if (::pipe(m_wake) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { loop(); });
    }
    ~PgProxy() {
        // The flag goes up before the byte is written, so that the woken loop finds it set.
        m_stop = true;
        const char c = 0;
        [[maybe_unused]] const ssize_t woken = ::write(m_wake[1], &c, 1);
        // m_pairs has no lock: it may be touched here only once the thread has ended.
        m_thread.join();
        for (Pair& p : m_pairs)
            closePair(p);
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    PgProxy(const PgProxy&) = delete;
    PgProxy& operator=(const PgProxy&) = delete;

    int port() const { return m_port; }
    // The next COMMIT a program sends is cut as told; later ones pass.
    void cutNextCommit(Cut how) { m_cut = how; }
    // Set before the sockets close, so a program that has seen its connection drop by the cut
    // finds it true. It is not reset by a later cutNextCommit.
    bool cutDone() const { return m_cutDone; }

private:
    // Both ends are closed together, and -1 marks a pair that is waiting to be erased.
    struct Pair {
        int client = -1, server = -1;
        bool awaitingAnswer = false; // the COMMIT went on: cut as soon as the server answers
    };

    static void closePair(Pair& p) {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }

    int connectTarget() const {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray path = m_target.toLocal8Bit();
        // The address is zeroed and at most its size less one is copied, so the path stays
        // terminated.
        std::memcpy(a.sun_path, path.constData(), std::min<size_t>(size_t(path.size()), sizeof a.sun_path - 1));
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }

    static bool sendAll(int fd, const char* data, ssize_t n) {
        while (n > 0) {
            // A send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed
            // peer into an error instead of a SIGPIPE that would end the test.
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }

    void loop() {
        std::vector<char> buf(1 << 16);
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 1000) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(m_listen, nullptr, nullptr);
                const int s = c >= 0 ? connectTarget() : -1;
                if (s >= 0)
                    m_pairs.push_back({c, s, false});
                else if (c >= 0)
                    ::close(c);
            }
            // A pair accepted just now was not polled yet: it waits for the next round.
            const size_t polled = (fds.size() - 2) / 2;
            // With two pairs polled, fds holds 6 entries and (6 - 2) / 2 = 2; pair 1 has its
            // client at 4 and its server at 5.
            for (size_t i = 0; i < polled; ++i) {
                Pair& p = m_pairs[i];
                const pollfd& fc = fds[2 + 2 * i];
                const pollfd& fs = fds[3 + 2 * i];
                if (p.client >= 0 && (fc.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.client, buf.data(), buf.size(), 0);
                    if (n <= 0) {
                        closePair(p);
                        continue;
                    }
                    // The length 7 keeps the zero byte in the pattern, so "COMMIT;" does not
                    // match.
                    const bool commit = QByteArray::fromRawData(buf.data(), n).contains(QByteArray("COMMIT\0", 7));
                    // Taking the order also clears it, in one step; data without a COMMIT leaves
                    // it armed.
                    const Cut cut = commit ? m_cut.exchange(Cut::Never) : Cut::Never;
                    if (cut == Cut::BeforeTheServerSawIt) {
                        m_cutDone = true;
                        closePair(p);
                        continue;
                    }
                    if (cut == Cut::AfterTheServerCommitted)
                        p.awaitingAnswer = true;
                    if (!sendAll(p.server, buf.data(), n))
                        closePair(p);
                }
                // The client branch may just have closed this pair, which leaves server at -1.
                if (p.server >= 0 && (fs.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf.data(), buf.size(), 0);
                    if (n <= 0 || p.awaitingAnswer) {
                        // The server answered the COMMIT (so it has committed): the answer is lost.
                        m_cutDone = m_cutDone || p.awaitingAnswer;
                        closePair(p);
                        continue;
                    }
                    if (!sendAll(p.client, buf.data(), n))
                        closePair(p);
                }
            }
            // Erased only after the pass, since erasing within it would shift the pairs against
            // their fds entries.
            std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
        }
    }

    QString m_target;
    int m_listen = -1, m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<Cut> m_cut{Cut::Never};
    std::atomic<bool> m_cutDone{false};
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};
