#include "Program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// The README's county-server section, followed to the letter on this machine: its postgresql.conf
// settings, its pg_hba.conf line, its certificate commands and its setup.ini and .pgpass lines, with
// only the names changed (the server is localhost on a port of its own, the files lie in a scratch
// folder). It left out listen_addresses, the reload, the certificates and the desk's root.crt, and
// used sudo; a desk without root.crt was told that the server refused the connection.
namespace {

const char* const kBin = "/usr/lib/postgresql/15/bin/";

QString readme() {
    QFile f(QStringLiteral(XCBM_TEST_DATA "/../../README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromUtf8(f.readAll());
    const qsizetype from = all.indexOf(QStringLiteral("## Several desks on one county database"));
    const qsizetype to = all.indexOf(QStringLiteral("\n## "), from + 1);
    return from < 0 ? QString() : all.mid(from, to - from);
}

// The section's code blocks, in order.
QStringList blocks(const QString& section) {
    QStringList out;
    static const QRegularExpression block(QStringLiteral("```[a-z]*\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(section); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

QString blockWith(const QStringList& all, const QString& text) {
    for (const QString& b : all)
        if (b.contains(text))
            return b;
    return {};
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

class Server {
public:
    explicit Server(QString* why) {
        if (!QFileInfo::exists(QString::fromLatin1(kBin) + "initdb")) {
            *why = QStringLiteral("PostgreSQL 15 is not installed");
            return;
        }
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            if (!pw || ::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return;
            m_uid = pw->pw_uid;
        }
        m_port = freePort();
        m_ok = as({QString::fromLatin1(kBin) + "initdb", "-D", data(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
                   "--locale=C", "--no-sync"});
        if (!m_ok)
            *why = QStringLiteral("initdb failed");
    }
    ~Server() {
        if (m_started)
            as({QString::fromLatin1(kBin) + "pg_ctl", "-D", data(), "-w", "-s", "-m", "immediate", "stop"});
    }
    bool ok() const { return m_ok; }
    QString dir() const { return m_dir.path(); }
    QString data() const { return m_dir.filePath("data"); }
    int port() const { return m_port; }
    uid_t uid() const { return m_uid; }
    bool start() {
        m_started = as({QString::fromLatin1(kBin) + "pg_ctl", "-D", data(), "-l", m_dir.filePath("log"), "-w", "-s",
                        "-o", "-p " + QString::number(m_port) + " -k " + m_dir.path() + " -c fsync=off", "start"});
        return m_started;
    }
    bool psql(const QString& sql) {
        return as({QString::fromLatin1(kBin) + "psql", "-X", "-q", "-h", m_dir.path(), "-p", QString::number(m_port),
                   "-U", "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1", "-c", sql});
    }
    QString log() const {
        QFile f(m_dir.filePath("log"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // Runs a command as the server's user (nobody when the tests run as root).
    bool as(const QStringList& command) {
        QProcess p;
        if (::geteuid() == 0)
            p.start(QStringLiteral("runuser"), QStringList{"-u", "nobody", "--"} + command);
        else
            p.start(command.first(), command.mid(1));
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    int m_port = 0;
    uid_t m_uid = 0;
    bool m_ok = false, m_started = false;
};

bool write(const QString& path, const QString& text, bool append = false) {
    QFile f(path);
    if (!f.open(append ? QIODevice::Append : QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return true;
}

QString read(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

TEST(CountyServerReadme, FollowedToTheLetterADeskRegistersOverVerifiedSsl) {
    const QString section = readme();
    ASSERT_FALSE(section.isEmpty()) << "README.md lacks the county-server section";
    // A Debian 12 machine may have no sudo.
    EXPECT_FALSE(section.contains(QStringLiteral("sudo -u"))) << "the section uses sudo";
    const QStringList code = blocks(section);
    const QString conf = blockWith(code, QStringLiteral("listen_addresses"));
    const QString hba = blockWith(code, QStringLiteral("hostssl"));
    const QString certificates = blockWith(code, QStringLiteral("openssl"));
    const QString ini = blockWith(code, QStringLiteral("[DATABASE]"));
    const QString roles = blockWith(code, QStringLiteral("createdb"));
    ASSERT_FALSE(conf.isEmpty() || hba.isEmpty() || certificates.isEmpty() || ini.isEmpty() || roles.isEmpty())
        << "the section lacks the roles, postgresql.conf, pg_hba.conf, the certificates or setup.ini";
    EXPECT_TRUE(section.contains(QStringLiteral("reload"))) << "a change of pg_hba.conf needs a reload";
    static const QRegularExpression pgpassLine(QStringLiteral("`(db\\.county\\.example:5432:xcbm:[^:`]+:PASSWORD)`"));
    const QRegularExpressionMatch pgpassMatch = pgpassLine.match(section);
    ASSERT_TRUE(pgpassMatch.hasMatch()) << "the section gives no .pgpass line";

    QString why;
    Server server(&why);
    if (!server.ok())
        GTEST_SKIP() << why.toStdString();
    const QString dir = server.dir();
    const QString confDir = QStringLiteral("/etc/postgresql/15/main");
    const QString port = QString::number(server.port());
    const auto local = [&](QString text) {
        return text.replace(QStringLiteral("db.county.example"), QStringLiteral("localhost"))
            .replace(confDir, dir)
            .replace(QStringLiteral("/root/"), dir + QLatin1Char('/'))
            .replace(QStringLiteral(":5432:"), QLatin1Char(':') + port + QLatin1Char(':'));
    };

    // The certificates, made by the section's own commands (the server's restart and the change of
    // owner are the system's; here the server's user makes its own key).
    QStringList commands;
    for (const QString& line : local(certificates).replace(QStringLiteral("\\\n"), QString()).split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1String("chown")) &&
            !line.startsWith(QLatin1String("systemctl")))
            commands << line.section(QLatin1Char('#'), 0, 0);
    commands << QStringLiteral("chmod 600 server.key");
    ASSERT_TRUE(server.as({"/bin/sh", "-ec", commands.join('\n')})) << commands.join('\n').toStdString();
    ASSERT_TRUE(QFileInfo::exists(QDir(dir).filePath("root.crt")));

    // postgresql.conf as the section sets it, listening on this machine's loopback only.
    QString settings;
    for (const QString& line : local(conf).split('\n')) {
        if (line.startsWith(QLatin1String("listen_addresses")))
            settings += QStringLiteral("listen_addresses = '127.0.0.1'\n");
        else
            settings += line.section(QLatin1Char('#'), 0, 0).trimmed() + QLatin1Char('\n');
    }
    ASSERT_TRUE(write(server.data() + "/postgresql.conf", settings, true));
    // The section's line above the others, for the desks' network (here the loopback).
    QString line = hba.trimmed();
    line.replace(QStringLiteral("10.1.0.0/16"), QStringLiteral("127.0.0.1/32"));
    ASSERT_TRUE(write(server.data() + "/pg_hba.conf", line + QLatin1Char('\n') + read(server.data() + "/pg_hba.conf")));
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    // The roles and the database, by the section's commands run as the server's user (runuser's part
    // is this test's: the commands reach the scratch server), the passwords set in place of typed.
    QStringList logins;
    for (QString command : roles.split('\n')) {
        command = command.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!command.startsWith(QLatin1String("runuser -u postgres -- ")))
            continue;
        command = command.mid(23);
        if (command.startsWith(QLatin1String("createuser")))
            logins << command.section(QLatin1Char(' '), -1);
        command.remove(QStringLiteral("--pwprompt "));
        ASSERT_TRUE(server.as({"/bin/sh", "-ec",
                               QStringLiteral("PGHOST='%1' PGPORT=%2 PGUSER=postgres %3").arg(dir, port, command)}))
            << command.toStdString();
    }
    ASSERT_TRUE(logins.contains("xcbm")) << "the section makes no administrator's login xcbm";
    for (const QString& login : logins)
        ASSERT_TRUE(server.psql(QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'county'").arg(login)));

    // The desk: root.crt in ~/.postgresql, setup.ini and ~/.pgpass as the section writes them.
    QTemporaryDir deskHome, appDir;
    ASSERT_TRUE(QDir(deskHome.path()).mkpath(".postgresql"));
    ASSERT_TRUE(QFile::copy(QDir(dir).filePath("root.crt"), deskHome.filePath(".postgresql/root.crt")));
    QString deskIni = local(ini);
    deskIni.replace(QStringLiteral("port=5432"), QStringLiteral("port=") + port);
    deskIni = deskIni.section(QStringLiteral("[PATHS]"), 0, 0);
    static const QRegularExpression userLine(QStringLiteral("^user=(.*)$"), QRegularExpression::MultilineOption);
    const QString desk = userLine.match(deskIni).captured(1);
    const QString pgpass = deskHome.filePath(".pgpass");
    const QString pgpassText = local(pgpassMatch.captured(1)).replace(QStringLiteral("PASSWORD"), "county");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", deskHome.path());
    for (const char* v : {"PGPASSWORD", "PGPASSFILE", "PGSERVICEFILE", "PGSSLROOTCERT", "PGHOST", "PGPORT"})
        env.remove(v);
    // The administrator's desk first (user=xcbm): its first start creates the tables.
    {
        QTemporaryDir adminDir;
        ASSERT_TRUE(write(adminDir.filePath("setup.ini"), QString(deskIni).replace("user=" + desk, "user=xcbm")));
        ASSERT_TRUE(write(pgpass, QString(pgpassText).replace(":" + desk + ":", ":xcbm:") + '\n'));
        QFile::setPermissions(pgpass, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const ProgramRun admin = runProgram(adminDir.path(), {"summary"}, env);
        ASSERT_EQ(admin.status, 0) << admin.err.toStdString() << server.log().toStdString();
    }
    ASSERT_TRUE(write(appDir.filePath("setup.ini"), deskIni));
    ASSERT_TRUE(write(pgpass, pgpassText + '\n'));
    ProgramRun r = runProgram(
        appDir.path(), {"pool-add", "--county", "1203", "--school", "0045", "--class", "1", "--from", "1", "--to", "3"},
        env);
    ASSERT_EQ(r.status, 0) << r.err.toStdString() << server.log().toStdString();
    r = runProgram(appDir.path(), {"register", "--year", "24", "--county", "1203", "--school", "0045", "--class",
                                   "1", "--name", "甲"},
                   env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();

    // Without the root certificate the desk's own libpq refuses: the desk is told what it lacks.
    ASSERT_TRUE(QFile::rename(deskHome.filePath(".postgresql/root.crt"), deskHome.filePath("root.crt")));
    r = runProgram(appDir.path(), {"summary"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("本机缺少服务器证书的根证书“%1”").arg(deskHome.filePath(".postgresql/root.crt"))))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("服务器拒绝了连接"))) << r.err.toStdString();
    ASSERT_TRUE(QFile::rename(deskHome.filePath("root.crt"), deskHome.filePath(".postgresql/root.crt")));

    // A .pgpass host spelled otherwise than host= finds no password, as the section warns.
    ASSERT_TRUE(write(pgpass, QStringLiteral("127.0.0.1:%1:xcbm:%2:county\n").arg(port, desk)));
    r = runProgram(appDir.path(), {"summary"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有找到密码"))) << r.err.toStdString();
}

} // namespace
