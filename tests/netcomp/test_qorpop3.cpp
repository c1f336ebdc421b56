// The POP3 client: its dialogue byte for byte and the replies a real server
// would not give against scripted servers, and a real server (dovecot on
// loopback) with a mailbox of new and read messages.
#include "netcomp/qorpop3.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "tests/support/scripted_server.h"
#include "tests/support/pop3server.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>

using scripted::messageOf;
using scripted::pop3;
using testenv::cp;

namespace {

// The files of the mail code's private temporary folder.
QStringList tempFiles()
{
    // Lists regular and hidden files in the folder from GetTempDir. The tests expect it to be
    // empty after every retrieval, so any file a retrieval leaves behind fails them.
    return QDir(QString::fromStdString(GetTempDir())).entryList(QDir::Files | QDir::Hidden);
}

// A client wired to a scripted server, recording its events in order.
struct Session {
    // The scripted server is built first from the script, and its port goes into pop.Port in the
    // constructor.
    scripted::Server server;
    TQorPOP pop;
    // The callbacks append to this vector in the order they fire. Error entries take the form
    // "error <code> <text>", for example "error 2001 [AUTH] Authentication failed."
    std::vector<std::string> events;
    // This is atomic because the client thread increments it while awaitReceives reads it on the
    // server's thread to pace the pieces it sends.
    std::atomic<int> receives{0};

    // Every callback captures this, so each event lands in this Session's own vectors. The host is
    // numeric, so no lookup event is expected before "connecting".
    explicit Session(scripted::Server::Script script) : server(std::move(script))
    {
        pop.Host = "127.0.0.1";
        pop.Port = std::to_string(server.port());
        pop.UserId = "user";
        pop.UserPasswd = "pw";
        pop.TimeOut = 20000;
        pop.OnConnect = [this](QObject*) { events.push_back("connect"); };
        pop.OnDisconnect = [this](QObject*) { events.push_back("disconnect"); };
        pop.OnConnecting = [this](QObject*, TFxSock*) { events.push_back("connecting"); };
        pop.OnLookup = [this](QObject*, TFxSock*) { events.push_back("lookup"); };
        pop.OnError = [this](QObject*, int code, const AnsiString& msg) {
            events.push_back("error " + std::to_string(code) + " " + msg);
        };
        pop.OnRetrieveProgress = [this](QObject*, unsigned short p) { events.push_back("progress " + std::to_string(p)); };
        // Only counts receives and ignores the text. Scripts use this count to know that a piece
        // has been taken before they send the next one.
        pop.OnReceiveTextFromSocket = [this](QObject*, const AnsiString&) { ++receives; };
    }

    // ASSERT_* inside a void helper returns only from the helper. After a failed connect the
    // calling test goes on and fails at its own checks.
    void connectAndLogin()
    {
        pop.Connect();
        ASSERT_FALSE(pop.ErrorFlag);
        ASSERT_TRUE(pop.Login());
    }
};

// Reads one command line and answers it.
void answer(scripted::Peer& peer, const std::string& reply)
{
    // The line read is thrown away. The exact command stream is checked afterwards through
    // server.received().
    peer.readLine();
    peer.send(reply);
}

// The greeting, then USER and PASS accepted.
void greetAndLogin(scripted::Peer& peer)
{
    // Three replies in all: the greeting, then one each for USER and PASS.
    peer.send("+OK\r\n");
    answer(peer, "+OK\r\n");
    answer(peer, "+OK\r\n");
}

// Waits on the server's thread until the client has taken Count receives.
void awaitReceives(const std::atomic<int>& receives, int count)
{
    // Gives up after 20000 ms without failing anything itself. The test's later expectations are
    // what report a client that never took the piece.
    QElapsedTimer t;
    t.start();
    while (receives.load() < count && t.elapsed() < 20000) QThread::msleep(5);
}

// What a connection that the server closed reports.
std::string closedText() { return cp("Сервер закрыл соединение"); }

// Header lines From and Subject, an empty line, then one body line. Text.Text() is expected to
// return only that body line with its CRLF.
const std::string kMessage = "From: Ivan <ivan@example.ru>\r\nSubject: Hello\r\n\r\nFirst line\r\n";

}  // namespace

TEST(QorPopDialogue, ACheckByteForByte)
{
    // One reply per command, in order. STAT gives 2 messages and LAST gives 1, so NewMessageCount
    // is 2 − 1 = 1. The LIST replies supply the sizes 120 and 7, and "120 octets" on the RETR line
    // is ignored.
    Session s(pop3({"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n", "+OK 2 300\r\n", "+OK 1\r\n",
                    "+OK 1 120\r\n", "+OK 120 octets\r\n" + kMessage + ".\r\n", "+OK 2 7\r\n",
                    "+OK\r\nSubject: Two\r\n\r\n.\r\n"}));
    s.connectAndLogin();
    s.pop.GetStat();
    EXPECT_EQ(s.pop.MessageCount, 2);
    EXPECT_EQ(s.pop.NewMessageCount, 1);
    EXPECT_TRUE(s.pop.LastSupported);
    TQorMsgList list;
    // For each counted message RetrieveAll sends LIST n and then RETR n, and it returns how many
    // messages it retrieved.
    EXPECT_EQ(s.pop.RetrieveAll(list), 2);
    s.pop.Disconnect();
    // Disconnect sends QUIT. No other command follows the second RETR.
    EXPECT_EQ(s.server.received(), "USER user\r\nPASS pw\r\nSTAT\r\nLAST\r\nLIST 1\r\nRETR 1\r\nLIST 2\r\nRETR 2\r\nQUIT\r\n");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->From, "Ivan <ivan@example.ru>");
    EXPECT_EQ(list.GetItem(0)->Subject, "Hello");
    EXPECT_EQ(list.GetItem(0)->Size, 120);
    EXPECT_EQ(list.GetItem(0)->Text.Text(), "First line\r\n");
    EXPECT_EQ(list.GetItem(1)->Subject, "Two");
    EXPECT_EQ(list.GetItem(1)->Size, 7);
    EXPECT_FALSE(s.pop.Connected);
    // The numeric host goes straight to "connecting" with no "lookup" event, and "connect" follows
    // it.
    EXPECT_EQ(s.events.front(), "connecting");
    EXPECT_EQ(s.events[1], "connect");
    EXPECT_EQ(s.events.back(), "disconnect");
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST(QorPopDialogue, AReplyLineDrippedAByteAtATimeEndsAsTimedOut)
{
    // Each look at the clock finds 20 seconds gone: the client looks once
    // before each receive of the line.
    std::atomic<uint32_t> looks{0};
    // Each look returns a value 20000 past the one before: 21000, 41000, 61000, 81000. A limit
    // counted per receive would never pass 60000. The expected time-out therefore shows that the
    // limit spans the whole line, ending it after a few bytes of the 44.
    sysclock::setTickSource([&] { return 1000 + 20000 * ++looks; });
    // The destructor restores the default tick source even when an ASSERT returns early, so later
    // tests see the real clock.
    struct Restore {
        ~Restore() { sysclock::setTickSource({}); }
    } restore;
    // Set once Connect has returned, so the server thread stops dripping bytes into a closed
    // dialogue.
    std::atomic<bool> over{false};
    Session s([&](scripted::Peer& peer) {
        for (const char ch : std::string("+OK a greeting that comes a byte at a time\r\n")) {
            const uint32_t before = looks.load();
            // A failed send means the client has already closed, so the script ends.
            if (over || !peer.send(std::string(1, ch))) return;
            // The client has taken it once it looks at the clock again (a
            // client that never looks gets the next byte soon all the same).
            QElapsedTimer t;
            t.start();
            while (looks.load() == before && !over && t.elapsed() < 200) QThread::msleep(1);
        }
        // Holds the connection until the client closes it.
        peer.readToEnd();
    });
    // 60000 is three of the 20000 steps, so the time-out comes only after several receives.
    s.pop.TimeOut = 60000;
    s.pop.Connect();
    over = true;
    EXPECT_TRUE(s.pop.ErrorFlag);
    EXPECT_FALSE(s.pop.Connected);
    // The time-out is reported through OnError with code 10060 and is the last event.
    EXPECT_EQ(s.events.back(), "error 10060 10060:Connection timed out");
}

TEST(QorPopDialogue, LineBreaksAndNulsNeverReachACommand)
{
    Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n"}));
    // The explicit length 7 keeps the trailing NUL in the string.
    s.pop.UserId = std::string("us\r\ner\0", 7);
    s.pop.UserPasswd = "p\nw\rSTAT";
    s.connectAndLogin();
    s.pop.Disconnect();
    // CR, LF and NUL are removed, not replaced. "us\r\ner\0" becomes "user", and the password
    // becomes "pwSTAT" on one PASS line, so no separate STAT command reaches the server.
    EXPECT_EQ(s.server.received(), "USER user\r\nPASS pwSTAT\r\nQUIT\r\n");
}

TEST(QorPopDialogue, TheGreetingRefusedLeavesErrorFlagWithTheSocketOpenAndTheNextConnectWorks)
{
    Session s(pop3({"-ERR go away\r\n"}));
    s.pop.Connect();
    EXPECT_TRUE(s.pop.ErrorFlag);
    // A refused greeting sets ErrorFlag but leaves the socket connected, and ReplyText holds the
    // reply without its "-ERR " status.
    EXPECT_TRUE(s.pop.Connected);
    EXPECT_EQ(s.pop.ReplyText, "go away");

    scripted::Server second(pop3({"+OK hello\r\n", "+OK\r\n", "+OK\r\n"}));
    s.pop.Port = std::to_string(second.port());
    // Connect on the same object, still connected to the first server, opens the new port and
    // clears ErrorFlag.
    s.pop.Connect();
    EXPECT_FALSE(s.pop.ErrorFlag);
    EXPECT_TRUE(s.pop.Login());
    s.pop.Disconnect();
    // The second server sees only its own dialogue. Nothing sent to the first leaks into it.
    EXPECT_EQ(second.received(), "USER user\r\nPASS pw\r\nQUIT\r\n");
}

TEST(QorPopDialogue, ARefusedConnectionShowsInErrorFlagAndOnError)
{
    TQorPOP pop;
    std::vector<int> codes;
    pop.OnError = [&](QObject*, int code, const AnsiString&) { codes.push_back(code); };
    pop.Host = "127.0.0.1";
    // closedPort gives a port with no listener, so the connect is refused at once.
    pop.Port = std::to_string(scripted::closedPort());
    pop.Connect();
    EXPECT_TRUE(pop.ErrorFlag);
    EXPECT_FALSE(pop.Connected);
    // Exactly one OnError call, carrying the refusal code.
    EXPECT_EQ(codes, std::vector<int>{sockets::WSAECONNREFUSED});
    EXPECT_EQ(pop.ReplyText, "Connection Failed");
}

TEST(QorPopDialogue, AHostOfFourNumbersGoesAsAnAddressAnythingElseIsLookedUp)
{
    struct Case {
        const char* host;
        bool lookedUp;
    };
    for (const Case c : {Case{"127.0.0.1", false}, Case{"127.0.0.300", true}, Case{"pop.example.test", true}}) {
        SCOPED_TRACE(c.host);
        std::vector<std::string> names;
        // The stub records every name asked and answers loopback in network byte order. Returning
        // 0 lets Connect succeed, as the ErrorFlag check below expects.
        sockets::setResolver([&](const std::string& name, uint32_t& address) {
            names.push_back(name);
            address = htonl(0x7F000001);
            return 0;
        });
        Session s(pop3({"+OK\r\n"}));
        s.pop.Host = c.host;
        s.pop.Connect();
        // Cleared right after Connect, so the next case and later tests use the default resolver.
        sockets::setResolver({});
        EXPECT_FALSE(s.pop.ErrorFlag);
        EXPECT_EQ(names, c.lookedUp ? std::vector<std::string>{c.host} : std::vector<std::string>{});
        // A looked-up host reports "lookup" before anything else. A numeric one starts with
        // "connecting".
        EXPECT_EQ(s.events.front(), c.lookedUp ? "lookup" : "connecting");
        s.pop.Disconnect();
    }
}

TEST(QorPopLogin, RefusalsFailWithCode2001AndAClosedConnectionIsNoSuccess)
{
    {
        // USER is accepted and PASS refused. Login returns false, closes the connection and
        // reports 2001 with the reply text after "-ERR ".
        Session s(pop3({"+OK\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n"}));
        s.pop.Connect();
        EXPECT_FALSE(s.pop.Login());
        EXPECT_FALSE(s.pop.LoggedIn);
        EXPECT_FALSE(s.pop.Connected);
        EXPECT_EQ(s.events.back(), "error 2001 [AUTH] Authentication failed.");
    }
    {
        // A refusal followed by the server closing at once.
        Session s(pop3({"+OK\r\n", "-ERR [SYS/TEMP] Internal error occurred.\r\n", "<close>"}));
        // Here the refusal comes on USER and the close follows it. Login must still return false,
        // not hang or succeed.
        s.pop.Connect();
        EXPECT_FALSE(s.pop.Login());
        EXPECT_FALSE(s.pop.LoggedIn);
    }
    {
        // The server closes instead of answering PASS.
        Session s(pop3({"+OK\r\n", "+OK\r\n", "<close>"}));
        s.pop.Connect();
        // messageOf catches what Login throws. A server closing instead of answering makes Login
        // throw the closed-connection text rather than return false.
        EXPECT_EQ(messageOf([&] { s.pop.Login(); }), closedText());
        EXPECT_FALSE(s.pop.LoggedIn);
        EXPECT_FALSE(s.pop.Connected);
        EXPECT_TRUE(s.pop.ErrorFlag);
        // The same text is also reported through OnError with code 10054.
        EXPECT_EQ(s.events.back(), "error 10054 " + closedText());
    }
    TQorPOP idle;
    // Login on a client that never connected throws instead of sending anything.
    EXPECT_EQ(messageOf([&] { idle.Login(); }), "Invalid Op. Not connected.");
}

TEST(QorPopStat, CountsFromStatAndLast)
{
    struct Case {
        const char* stat;
        const char* last;
        int count;
        int fresh;
        bool lastSupported;
    };
    // The new count is STAT's count minus LAST's number, kept at 0 or above: 5 − 3 = 2, and 2 − 7
    // gives 0. An -ERR to LAST leaves it at 0 and clears LastSupported. STAT's second number may
    // exceed 32 bits, and LAST reads only its first number.
    const Case cases[] = {
        {"+OK 5 1000\r\n", "+OK 3\r\n", 5, 2, true},
        {"+OK 5 1000\r\n", "-ERR unknown command\r\n", 5, 0, false},
        {"+OK 70000 9\r\n", "+OK 1\r\n", 70000, 69999, true},  // beyond 16 bits, kept whole
        {"+OK 2 9\r\n", "+OK 7\r\n", 2, 0, true},              // never below none
        {"+OK 0\r\n", "+OK 0 and more\r\n", 0, 0, true},
        {"+OK 3 5000000000\r\n", "+OK 1\r\n", 3, 2, true},  // a mailbox past 4 GB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat + std::string(" / ") + c.last);
        // The fourth reply answers STAT and the fifth answers LAST.
        Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", c.stat, c.last}));
        s.connectAndLogin();
        s.pop.GetStat();
        EXPECT_EQ(s.pop.MessageCount, c.count);
        EXPECT_EQ(s.pop.NewMessageCount, c.fresh);
        EXPECT_EQ(s.pop.LastSupported, c.lastSupported);
        // A good STAT adds no event, so the last event is still the one from connecting.
        EXPECT_EQ(s.events.back(), "connect");  // no error reported
        s.pop.Disconnect();
    }
    Session refused(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "-ERR mailbox locked\r\n"}));
    refused.connectAndLogin();
    refused.pop.GetStat();
    // An -ERR to STAT is reported as 2006 with the reply text, and the connection is closed.
    EXPECT_EQ(refused.events.back(), "error 2006 mailbox locked");
    EXPECT_FALSE(refused.pop.Connected);
}

TEST(QorPopStat, AReplyThatGivesNoCountsEndsTheDialogueAsARefusal)
{
    struct Case {
        const char* stat;
        const char* last;  // nullptr: LAST is never asked
        const char* report;
    };
    // Rejected: negative numbers, a missing count, words, a leading plus, and a count too large to
    // hold (99999999999, where 70000 above was kept). The report names the command and repeats the
    // text after "+OK ".
    const Case cases[] = {
        {"+OK -5 -100\r\n", nullptr, "error 2006 Неверный ответ сервера на STAT: -5 -100"},
        {"+OK 5 -100\r\n", nullptr, "error 2006 Неверный ответ сервера на STAT: 5 -100"},
        {"+OK\r\n", nullptr, "error 2006 Неверный ответ сервера на STAT"},
        {"+OK five 100\r\n", nullptr, "error 2006 Неверный ответ сервера на STAT: five 100"},
        {"+OK +5 100\r\n", nullptr, "error 2006 Неверный ответ сервера на STAT: +5 100"},
        {"+OK 99999999999 100\r\n", nullptr, "error 2006 Неверный ответ сервера на STAT: 99999999999 100"},
        {"+OK 5 100\r\n", "+OK -7\r\n", "error 2006 Неверный ответ сервера на LAST: -7"},
        {"+OK 5 100\r\n", "+OK\r\n", "error 2006 Неверный ответ сервера на LAST"},
        {"+OK 5 100\r\n", "+OK 0x3\r\n", "error 2006 Неверный ответ сервера на LAST: 0x3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat + std::string(" / ") + (c.last ? c.last : "-"));
        std::vector<std::string> replies = {"+OK\r\n", "+OK\r\n", "+OK\r\n", c.stat};
        // A bad STAT ends the dialogue before LAST, so LAST gets a reply only in the cases that
        // reach it.
        if (c.last) replies.push_back(c.last);
        Session s(pop3(replies));
        s.connectAndLogin();
        s.pop.GetStat();
        EXPECT_EQ(s.events.back(), cp(c.report));
        EXPECT_TRUE(s.pop.ErrorFlag);
        EXPECT_FALSE(s.pop.Connected);
        EXPECT_EQ(s.pop.NewMessageCount, 0);
        const std::string asked = c.last ? "STAT\r\nLAST\r\n" : "STAT\r\n";
        // No QUIT follows the refusal. The stream ends with the command whose reply was bad.
        EXPECT_EQ(s.server.received(), "USER user\r\nPASS pw\r\n" + asked);
    }
}

TEST(QorPopRetrieve, TheTerminatorAndTheFirstLineFoundAcrossReceives)
{
    // Each row: the pieces of the RETR reply, sent one receive apart.
    const std::vector<std::vector<std::string>> rows = {
        {"+OK\r\nSubject: A\r\n\r\nbody\r\n.", "\r\n"},
        {"+OK\r\nSubject: A\r\n\r\nbody\r", "\n.\r\n"},
        {"+OK\r\nSubject: A\r\n\r\nbody\r\n.\r", "\n"},
        {"+OK\r\nSubject: A\r\n\r\nbody\r\n", ".\r\n"},
        {"+OK\r\nSubject: A\r\n\r\nbo", "dy\r\n", ".\r\n"},
    };
    for (const auto& pieces : rows) {
        SCOPED_TRACE(pieces[0] + "|" + pieces[1]);
        std::atomic<int>* receives = nullptr;
        Session s([&](scripted::Peer& peer) {
            greetAndLogin(peer);
            answer(peer, "+OK 1 30\r\n");
            // Reads RETR before the pieces are sent.
            peer.readLine();
            const int before = receives->load();
            for (size_t i = 0; i < pieces.size(); ++i) {
                peer.send(pieces[i]);
                // Waits until the client has taken this piece, so each piece arrives in a receive
                // of its own.
                awaitReceives(*receives, before + static_cast<int>(i) + 1);
            }
            peer.readToEnd();
        });
        receives = &s.receives;
        s.connectAndLogin();
        TQorMsg msg;
        EXPECT_TRUE(s.pop.RetrieveMessage(1, false, msg));
        EXPECT_EQ(msg.Subject, "A");
        // The body keeps its own CRLF and loses the terminator line.
        EXPECT_EQ(msg.Text.Text(), "body\r\n");
        s.pop.Disconnect();
    }
}

TEST(QorPopRetrieve, AReplysFirstLineInTwoReceivesIsJudgedWhole)
{
    Session s([](scripted::Peer& peer) {
        peer.send("+O");
        // A client that judged "+O" by itself would see neither +OK nor -ERR.
        QThread::msleep(100);  // gives the client the chance to take the piece alone
        peer.send("K ready\r\n");
        peer.readLine();
        peer.send("-E");
        QThread::msleep(100);
        peer.send("RR no such user\r\n");
        peer.readToEnd();
    });
    s.pop.Connect();
    EXPECT_FALSE(s.pop.ErrorFlag);
    // ReplyText holds the greeting's text after "+OK ".
    EXPECT_EQ(s.pop.ReplyText, "ready");
    EXPECT_FALSE(s.pop.Login());
    // The split "-E"/"RR" answers USER, and the whole line is judged as a login refusal with code
    // 2001.
    EXPECT_EQ(s.events.back(), "error 2001 no such user");
}

TEST(QorPopRetrieve, EveryLineIsUnDotStuffed)
{
    // On the wire each leading dot is doubled: "..first" becomes ".first", "..." becomes "..",
    // ".." becomes ".", and "..last" becomes ".last". Only the final ".\r\n" ends the reply.
    Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 40\r\n",
                    "+OK\r\nSubject: Dots\r\n\r\n..first\r\n.\r\nx\r\n...\r\n..\r\n..last\r\n.\r\n"}));
    s.connectAndLogin();
    TQorMsg msg;
    ASSERT_TRUE(s.pop.RetrieveMessage(1, false, msg));
    // The lone "." on the wire ended nothing: it stood inside the text.
    EXPECT_EQ(msg.Text.Text(), ".first\r\n.\r\nx\r\n..\r\n.\r\n.last\r\n");
    s.pop.Disconnect();
}

TEST(QorPopRetrieve, ProgressMarksAndTheSizeFromList)
{
    struct Case {
        const char* list;
        // These are cumulative byte counts from the start of the RETR reply, including the 5-byte
        // "+OK\r\n".
        std::vector<int> pieces;  // file sizes after each receive following the status line
        std::vector<std::string> events;
        int size;
    };
    // The percentage is file size over LIST's size: 50/1000 is 5, 250/1000 is 25, 400/1000 is 40.
    // The 5 brings no event, and completion adds 100.
    const Case cases[] = {
        // 5 %, 25 %, 40 %: events at 25 and 40, then 100.
        {"+OK 1 1000\r\n", {50, 250, 400}, {"progress 25", "progress 40", "progress 100"}, 1000},
        // One receive: a single event with 100.
        {"+OK 1 1000\r\n", {}, {"progress 100"}, 1000},
        // No size: 100 is taken; 60 and 120 of it.
        {"+OK 1\r\n", {60, 120}, {"progress 60", "progress 120"}, 100},
        // A size of 0 still completes.
        {"+OK 1 0\r\n", {60, 120}, {"progress 100", "progress 100"}, 0},
        // A size that is no count is as none.
        {"+OK 1 -1000\r\n", {60, 120}, {"progress 60", "progress 120"}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::atomic<int>* receives = nullptr;
        Session s([&](scripted::Peer& peer) {
            greetAndLogin(peer);
            answer(peer, c.list);
            peer.readLine();
            const std::string status = "+OK\r\n";
            // With no pieces the whole reply goes in one send, so exactly one receive follows.
            if (c.pieces.empty()) {
                peer.send(status + "Subject: S\r\n\r\nshort\r\n.\r\n");
            } else {
                const int before = receives->load();
                peer.send(status);
                awaitReceives(*receives, before + 1);
                // Pieces are the differences between counts. For 50, 250 and 400 they are 45 and
                // 200, then 150, which is 145 x's plus the 5-byte "\r\n.\r\n" terminator, so the
                // last count includes the terminator.
                int sent = static_cast<int>(status.size());
                for (size_t i = 0; i < c.pieces.size(); ++i) {
                    const bool last = i + 1 == c.pieces.size();
                    const int n = c.pieces[i] - sent;
                    std::string piece = last ? std::string(static_cast<size_t>(n - 5), 'x') + "\r\n.\r\n"
                                             : std::string(static_cast<size_t>(n), 'x');
                    peer.send(piece);
                    sent = c.pieces[i];
                    // The status line was receive before + 1, so piece i is receive before + 2 +
                    // i.
                    awaitReceives(*receives, before + 2 + static_cast<int>(i));
                }
            }
            peer.readToEnd();
        });
        receives = &s.receives;
        s.connectAndLogin();
        // Drops the login events so that only the retrieval's progress is compared.
        s.events.clear();
        TQorMsg msg;
        ASSERT_TRUE(s.pop.RetrieveMessage(1, false, msg));
        EXPECT_EQ(s.events, c.events);
        // Where LIST gives no usable size, msg.Size is 100, the same figure the progress is
        // measured against.
        EXPECT_EQ(msg.Size, c.size);
        s.pop.Disconnect();
    }
}

TEST(QorPopRetrieve, TheHeaderPartAloneParsesAsTheWholeMessagesHeader)
{
    const std::string longHeader = "X-Long: " + std::string(100000, 'h') + "\r\n";
    const std::string messages[] = {
        kMessage,
        // No empty line: all of it is header.
        "Subject: Only\r\nFrom: a@example.org\r\n",
        // A header part longer than one piece read back.
        longHeader + "From: far@example.org\r\nSubject: Far\r\n\r\nbody\r\n",
        // As on the wire: dot-stuffed.
        "..Subject: Stuffed\r\n...From: dot\r\n\r\nbody\r\n",
        // An empty first line: no header at all.
        "\r\nSubject: Body\r\n",
        "Subject: Lf\nFrom: lf@example.org\n\nbody\n",
        "Subject: Cr\rFrom: cr@example.org\r\rSubject: Later\r\n",
    };
    for (const std::string& m : messages) {
        SCOPED_TRACE(m.substr(0, 40));
        // Adds a CRLF only where the message lacks one at its end, then the terminator line.
        const std::string retr = "+OK\r\n" + m + (m.ends_with("\r\n") ? "" : "\r\n") + ".\r\n";
        // Two rounds of LIST and RETR, one for the whole message and one for its header part.
        Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 321\r\n", retr, "+OK 1 321\r\n", retr}));
        s.connectAndLogin();
        TQorMsg whole, head;
        ASSERT_TRUE(s.pop.RetrieveMessage(1, false, whole));
        ASSERT_TRUE(s.pop.RetrieveHeaderPart(1, head));
        s.pop.Disconnect();
        // RetrieveHeaderPart also sends LIST and RETR, not TOP.
        EXPECT_EQ(s.server.received(), "USER user\r\nPASS pw\r\nLIST 1\r\nRETR 1\r\nLIST 1\r\nRETR 1\r\nQUIT\r\n");
        // The header part must parse the same as the full message for every case: LF or CR line
        // ends, dot-stuffing, a 100000-byte header line, an empty first line, and no empty line at
        // all.
        EXPECT_EQ(head.Headers.Lines(), whole.Headers.Lines());
        EXPECT_EQ(head.From, whole.From);
        EXPECT_EQ(head.Subject, whole.Subject);
        EXPECT_EQ(head.Size, 321);
        // No temporary file survives either call, the long header included.
        EXPECT_TRUE(tempFiles().isEmpty());
    }
}

TEST(QorPopRetrieve, HeadersOnlyAndTheUidlOfEachMessage)
{
    // The order is STAT, LAST, then for each message LIST, TOP and UIDL. "+OK 1 abc-1" carries the
    // number and the id, while "+OK noblank" carries only a single word.
    Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 10\r\n", "+OK 0\r\n", "+OK 1 5\r\n",
                    "+OK\r\nSubject: One\r\n\r\n.\r\n", "+OK 1 abc-1\r\n", "+OK 2 5\r\n",
                    "+OK\r\nSubject: Two\r\n\r\n.\r\n", "+OK noblank\r\n"}));
    // Makes retrieval send UIDL n after each message.
    s.pop.GetUIDLsOnRetrieve = true;
    s.connectAndLogin();
    s.pop.GetStat();
    TQorMsgList list;
    // The second argument true gives TOP n 0 instead of RETR, as the command stream below shows.
    EXPECT_EQ(s.pop.RetrieveAllMessages(list, true), 2);
    s.pop.Disconnect();
    EXPECT_EQ(s.server.received(), "USER user\r\nPASS pw\r\nSTAT\r\nLAST\r\nLIST 1\r\nTOP 1 0\r\nUIDL 1\r\n"
                                   "LIST 2\r\nTOP 2 0\r\nUIDL 2\r\nQUIT\r\n");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->UIDL, "abc-1");
    // With only one word after +OK, that word is taken whole as the UIDL.
    EXPECT_EQ(list.GetItem(1)->UIDL, "noblank");
}

TEST(QorPopRetrieve, ARefusedRetrReportsCode2004ClosesAndTheNextRetrievalIsNotConnected)
{
    // LIST 1 is accepted and RETR 1 refused. Nothing answers anything sent after that.
    Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 10\r\n", "+OK 0\r\n", "+OK 1 5\r\n",
                    "-ERR message is gone\r\n"}));
    s.connectAndLogin();
    s.pop.GetStat();
    TQorMsgList list;
    // The refusal closes the connection. RetrieveAll then throws "Not connected." when it moves on
    // to message 2.
    EXPECT_EQ(messageOf([&] { s.pop.RetrieveAll(list); }), "Not connected.");
    EXPECT_EQ(list.Count(), 1);  // the failed, empty message was kept
    EXPECT_FALSE(s.pop.Connected);
    const std::vector<std::string> tail(s.events.end() - 2, s.events.end());
    // The disconnect event comes before the 2004 report of the refused RETR.
    EXPECT_EQ(tail, (std::vector<std::string>{"disconnect", "error 2004 message is gone"}));
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST(QorPopRetrieve, AConnectionThatEndsOrFallsSilentEndsTheCall)
{
    struct Case {
        const char* name;
        // Empty means the server acts without sending anything after RETR.
        std::string afterRetr;  // sent after RETR, then the server acts
        bool reset;             // reset instead of closing
        bool silent;            // stays silent instead
        std::string error;
    };
    // The STAT, LAST and LIST replies below give one message of 50 bytes, so RETR 1 is the only
    // retrieval.
    const Case cases[] = {
        {"closed mid-message", "+OK\r\nSubject: A\r\n\r\nhalf a mess", false, false, closedText()},
        // A reset reads as the end of the connection, or as its error.
        {"reset mid-message", "+OK\r\nSubject: A\r\n\r\nhalf a mess", true, false, ""},
        {"closed before the reply", "", false, false, closedText()},
        {"silent mid-message", "+OK\r\nSubject: A\r\n\r\nhalf", false, true, "10060:Connection timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s([&](scripted::Peer& peer) {
            greetAndLogin(peer);
            answer(peer, "+OK 1 50\r\n");
            answer(peer, "+OK 0\r\n");
            answer(peer, "+OK 1 50\r\n");
            answer(peer, c.afterRetr);
            // Both return statements must have type void for the lambda. readToEnd holds the
            // connection open without sending anything.
            if (c.silent) return static_cast<void>(peer.readToEnd());
            if (c.reset) return peer.reset();
            peer.close();
        });
        // 300 lets the silent case time out quickly, instead of after the Session's 20000.
        if (c.silent) s.pop.TimeOut = 300;
        s.connectAndLogin();
        s.pop.GetStat();
        TQorMsgList list;
        const std::string error = messageOf([&] { s.pop.RetrieveAll(list); });
        // A reset may surface as the server closing or as a reset error, and either text is
        // accepted.
        if (c.reset)
            EXPECT_TRUE(error == closedText() || error == "10054:Connection reset by peer") << error;
        else
            EXPECT_EQ(error, c.error);
        // Unlike a refused RETR, a broken connection leaves no message in the list.
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(s.pop.Connected);
        EXPECT_TRUE(s.pop.ErrorFlag);
        // For a reset, the text actually thrown must also appear in the last event.
        EXPECT_NE(s.events.back().find(c.reset ? error : c.error), std::string::npos) << s.events.back();
        EXPECT_TRUE(tempFiles().isEmpty());
    }
}

TEST(QorPopRetrieve, AMegabyteLine)
{
    // 1 << 20 is 1048576 bytes of 'y', with no line break.
    const std::string big(1 << 20, 'y');
    {
        // Inside a message: kept whole.
        Session s(pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 1048600\r\n",
                        "+OK\r\nSubject: Big\r\n\r\n" + big + "\r\nend\r\n.\r\n"}));
        s.connectAndLogin();
        TQorMsg msg;
        ASSERT_TRUE(s.pop.RetrieveMessage(1, false, msg));
        ASSERT_EQ(msg.Text.Count(), 2);
        EXPECT_EQ(msg.Text[0], big);
        EXPECT_EQ(msg.Text[1], "end");
        s.pop.Disconnect();
    }
    {
        // As a reply's first line: refused, not waited for without end.
        Session s(pop3({"+OK\r\n", "+OK " + big + "\r\n"}));
        s.pop.Connect();
        EXPECT_EQ(messageOf([&] { s.pop.Login(); }), cp("Слишком длинная строка ответа сервера"));
        EXPECT_FALSE(s.pop.Connected);
        EXPECT_EQ(s.events.back(), "error 10040 " + cp("Слишком длинная строка ответа сервера"));
    }
}

TEST(QorPopRetrieve, AnAbortStopsTheRetrievalAndLeavesNoFile)
{
    std::atomic<int>* receives = nullptr;
    // Seven receives cover the greeting, USER, PASS, STAT, LAST, LIST and the first piece of the
    // RETR reply, one receive each. More text is sent only after that.
    Session s([&](scripted::Peer& peer) {
        greetAndLogin(peer);
        answer(peer, "+OK 1 50\r\n");
        answer(peer, "+OK 0\r\n");
        answer(peer, "+OK 1 50\r\n");
        answer(peer, "+OK\r\nSubject: A\r\n\r\n");
        awaitReceives(*receives, 7);
        peer.send("more text\r\n");
        peer.readToEnd();
    });
    receives = &s.receives;
    // The first progress event sets Aborted, so the retrieval stops partway through the message.
    s.pop.OnRetrieveProgress = [&](QObject*, unsigned short) { s.pop.Aborted = true; };
    s.connectAndLogin();
    s.pop.GetStat();
    TQorMsgList list;
    // An aborted retrieval returns 0 and adds nothing to the list. Unlike a refusal or a broken
    // connection, it leaves the connection open.
    EXPECT_EQ(s.pop.RetrieveAll(list), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(s.pop.Connected);
    EXPECT_TRUE(tempFiles().isEmpty());
    s.pop.Disconnect();
}

// ---- a real server --------------------------------------------------------------

namespace {

std::string mail(const std::string& from, const std::string& subject, const std::string& body)
{
    // Builds a plain-text message with a fixed To and a CRLF after the body.
    return "From: " + from + "\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
}

}  // namespace

TEST(QorPopDovecot, TwelveMessagesOfWhichThreeAreNew)
{
    testenv::Pop3Server server;
    // The second argument is true for messages 1–9 and false for 10–13. NewMessageCount is
    // expected to be 13 − 9 = 4. The "..dotted" line must come back unchanged, so dot-stuffing is
    // undone exactly once.
    for (int i = 1; i <= 12; ++i)
        server.addMessage(mail("sender" + std::to_string(i) + "@example.org", "Message " + std::to_string(i),
                               "Text of " + std::to_string(i) + "\r\n..dotted"),
                          i <= 9);
    // The newest subject is in UTF-8 words.
    server.addMessage(mail("=?UTF-8?B?0JjQstCw0L0=?= <ivan@example.ru>", "=?UTF-8?B?0J/RgNC40LLQtdGC?=", "x"), false);
    // Where the server cannot be started, the test is skipped with the server's error instead of
    // failing.
    if (!server.start()) GTEST_SKIP() << server.error();

    TQorPOP pop;
    pop.Host = server.address();
    pop.Port = std::to_string(server.port());
    pop.UserId = server.user();
    pop.UserPasswd = server.password();
    pop.GetUIDLsOnRetrieve = true;
    pop.Connect();
    // On failure the server's log is printed alongside the message.
    ASSERT_FALSE(pop.ErrorFlag) << server.log();
    ASSERT_TRUE(pop.Login()) << server.log();
    pop.GetStat();
    EXPECT_EQ(pop.MessageCount, 13);
    EXPECT_EQ(pop.NewMessageCount, 4);
    EXPECT_TRUE(pop.LastSupported);
    TQorMsgList list;
    EXPECT_EQ(pop.RetrieveAll(list), 13);
    pop.Disconnect();
    ASSERT_EQ(list.Count(), 13);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.GetItem(i)->Subject, "Message " + std::to_string(i + 1));
        EXPECT_EQ(list.GetItem(i)->Text.Text(), "Text of " + std::to_string(i + 1) + "\r\n..dotted\r\n");
        // Each message's headers alone exceed 100 bytes, so any size taken from LIST passes.
        EXPECT_GT(list.GetItem(i)->Size, 100);
        EXPECT_FALSE(list.GetItem(i)->UIDL.empty());
    }
    // The encoded-word subject and sender must decode to the texts that cp gives below.
    EXPECT_EQ(list.GetItem(12)->Subject, cp("Привет"));
    EXPECT_EQ(list.GetItem(12)->From, cp("Иван <ivan@example.ru>"));

    // Everything was read: the next look finds nothing new.
    pop.Connect();
    ASSERT_TRUE(pop.Login());
    pop.GetStat();
    EXPECT_EQ(pop.MessageCount, 13);
    EXPECT_EQ(pop.NewMessageCount, 0);
    pop.Disconnect();
}

TEST(QorPopDovecot, AWrongPasswordIsRefused)
{
    testenv::Pop3Server server;
    if (!server.start()) GTEST_SKIP() << server.error();
    TQorPOP pop;
    std::vector<int> codes;
    pop.OnError = [&](QObject*, int code, const AnsiString&) { codes.push_back(code); };
    pop.Host = server.address();
    pop.Port = std::to_string(server.port());
    pop.UserId = server.user();
    pop.UserPasswd = "wrong";
    pop.Connect();
    ASSERT_FALSE(pop.ErrorFlag) << server.log();
    EXPECT_FALSE(pop.Login());
    // A wrong password gives a single OnError call with QorPopErrLogin.
    EXPECT_EQ(codes, std::vector<int>{QorPopErrLogin});
    EXPECT_NE(pop.ReplyText.find("Authentication failed"), std::string::npos) << pop.ReplyText;
    // The refused login also closes the connection.
    EXPECT_FALSE(pop.Connected);
}
