// The pager's mailbox check (RunMailCheck: connect, USER and PASS, STAT and
// LAST, LIST and RETR of every message, the newest kept in the message list,
// QUIT) of a mailbox of 1,000 messages on a local dovecot, against python3's
// poplib giving the same commands to the same mailbox in the same run.
//
//   build/bench/bench_pop3 [rounds]
//
// Each round checks the mailbox once with each, one after the other (9
// rounds by default); the medians of milliseconds per message and their
// ratio, check / poplib, are printed last.
#include "bench/median.h"
#include "netcomp/qorpop3.h"
#include "pager/mailcheck.h"
#include "tests/support/pop3server.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMessages = 1000;

// Mail of a few kinds and sizes, as a mailbox holds it.
std::string message(int n)
{
    std::string text = "From: =?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan" + std::to_string(n) +
                       "@example.ru>\r\nTo: me@example.org\r\nSubject: =?KOI8-R?B?8NLJ18XU?= " + std::to_string(n) +
                       "\r\nDate: Thu, 5 Mar 2026 09:07:30 +0300\r\nMessage-ID: <" + std::to_string(n) +
                       "@example.ru>\r\nMIME-Version: 1.0\r\n";
    if (n % 3 == 0) {
        text += "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n";
        for (int i = 0; i < 20; ++i) text += "Line " + std::to_string(i) + " of the plain part.\r\n";
        text += "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n";
    } else {
        text += "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
        for (int i = 0; i < 10 + n % 40; ++i) text += "Line " + std::to_string(i) + " of a plain message.\r\n";
        text += ".a line that starts with a dot\r\n";
    }
    return text;
}

TCheckSettings settingsOf(const testenv::Pop3Server& server)
{
    TCheckSettings settings;
    settings.Host = server.address();
    settings.UserID = server.user();
    settings.Password = server.password();
    return settings;
}

// One check of the whole mailbox: milliseconds per message, negative when it failed.
double checkOnce(const testenv::Pop3Server& server)
{
    TQorPOP pop;
    pop.Port = std::to_string(server.port());
    TQorMsgList list;
    int32_t fresh = 0, all = 0;
    const auto start = std::chrono::steady_clock::now();
    const TCheckResult r = RunMailCheck(pop, list, settingsOf(server), fresh, all);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Every message is retrieved; the list keeps the newest one.
    if (r.End != TCheckEnd::Checked || all != kMessages || list.Count() != 1) return -1;
    return ms / kMessages;
}

// The same commands given by poplib, timed by python itself: milliseconds
// per message, negative when the run failed.
double poplibOnce(const testenv::Pop3Server& server)
{
    QProcess py;
    py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    py.start("/usr/bin/python3", {ORV_BENCH_DIR "/poplib_check.py", QString::fromStdString(server.address()),
                                  QString::number(server.port()), QString::fromStdString(server.user()),
                                  QString::fromStdString(server.password())});
    py.waitForFinished(300000);
    const QList<QByteArray> out = py.readAllStandardOutput().trimmed().split(' ');
    const double seconds = out.value(0).toDouble();
    if (py.exitCode() != 0 || seconds <= 0 || out.value(1).toInt() != kMessages) return -1;
    return seconds * 1000.0 / kMessages;
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::root();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    testenv::Pop3Server server;
    for (int n = 1; n <= kMessages; ++n) server.addMessage(message(n), n <= kMessages - 10);
    if (!server.start()) {
        std::fprintf(stderr, "bench_pop3: dovecot did not start: %s\n", server.error().c_str());
        return 1;
    }
    // The server indexes the mailbox at the first login: not measured.
    checkOnce(server);
    std::vector<double> check, poplib;
    for (int i = 0; i < rounds; ++i) {
        const double c = checkOnce(server);
        const double p = poplibOnce(server);
        if (c < 0 || p < 0) {
            std::fprintf(stderr, "bench_pop3: %s failed\n", c < 0 ? "the mailbox check" : "the poplib run");
            return 1;
        }
        std::printf("round %d: mailbox check %.3f ms/message, poplib %.3f ms/message\n", i + 1, c, p);
        check.push_back(c);
        poplib.push_back(p);
    }
    const double c = benchx::median(check), p = benchx::median(poplib);
    std::printf("mailbox check %.3f ms/message, poplib %.3f ms/message, ratio %.2f\n", c, p, c / p);
    return 0;
}
