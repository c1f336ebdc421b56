// The SMTP client: its dialogue byte for byte against scripted servers, the
// header block and body, the events and thresholds, and a real server
// (python3-aiosmtpd) taking the same mail.
#include "netcomp/fxsmtp.h"
#include "netcomp/qor_util.h"
#include "platform/codepage.h"
#include "tests/support/mailread.h"
#include "tests/support/scripted_server.h"
#include "tests/support/smtpsink.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>

namespace {

const std::string kHelo = "HELO pager\r\n";
const std::string kEnvelope = "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n";
const std::string kHeader =
    "From: Pager<pager@example.org>\r\n"
    "To: 555@gate.example\r\n"
    "Subject: Hi\r\n"
    "X-Mailer: Orvanta Pager 3.6\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n\r\n";

// The replies of a server that takes one message and says goodbye.
const std::vector<std::string> kAllGood = {"250 hello", "250 reset", "250 sender ok", "250 rcpt ok",
                                           "354 go on", "250 queued", "221 bye"};

class ExposedSMTP : public TFxSMTP {
public:
    using TFxSMTP::BuildMessage;
    using TFxSMTP::ExtractAddress;
};

using scripted::messageOf;

// Aborts the client from inside its N-th line read (counted from 1), as a
// user's click or the end of the program does from the event loop.
void abortAtRead(TFxSMTP& smtp, int n)
{
    smtp.ReportLevel = 8;
    // The component calls a copy of its handler: the count lives outside.
    auto reads = std::make_shared<int>(0);
    smtp.OnStatus = [&smtp, n, reads](TFxSock*, const AnsiString& status) {
        if (status == "ReadLn" && ++*reads == n)
            QTimer::singleShot(0, QCoreApplication::instance(), [&smtp] { smtp.Abort(); });
    };
}

// A client wired to a scripted server, recording its events in order.
struct Session {
    scripted::Server server;
    TFxSMTP smtp;
    std::vector<std::string> events;

    Session(std::string greeting, std::vector<std::string> replies)
        : server(scripted::smtp(std::move(greeting), std::move(replies)))
    {
        smtp.Host = "127.0.0.1";
        smtp.Port = server.port();
        smtp.UserID = "pager";
        smtp.OnConnect = [this](TFxSock*) { events.push_back("connect"); };
        smtp.OnDisconnect = [this](TFxSock*) { events.push_back("disconnect"); };
        smtp.OnSendStart = [this](TFxSock*) { events.push_back("start"); };
        smtp.OnSuccess = [this](TFxSock*) { events.push_back("success"); };
        smtp.OnFailure = [this](TFxSock*) { events.push_back("failure"); };
        smtp.OnRecipientNotFound = [this](const AnsiString& r) { events.push_back("rcpt " + r); };
        TPostMessage& m = smtp.PostMsg;
        m.FromAddress = "pager@example.org";
        m.FromName = "Pager";
        m.ToAddress.Add("555@gate.example");
        m.Subject = "Hi";
        m.LocalProgram = "Orvanta Pager 3.6";
        m.Body.Add("Hello");
    }

    // Every byte the client sent; closes the connection without QUIT first.
    std::string transcript()
    {
        smtp.TFxSock::Disconnect();
        return server.received();
    }
};

}  // namespace

TEST(FxSmtpDialogue, OneMessageByteForByte)
{
    Session s("220 gate ready", kAllGood);
    s.smtp.Connect();
    s.smtp.SendMail();
    s.smtp.Disconnect();
    EXPECT_EQ(s.server.received(), kHelo + kEnvelope + kHeader + "Hello\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(s.events, (std::vector<std::string>{"connect", "start", "success", "disconnect"}));
    EXPECT_EQ(s.smtp.PostMsg.ToAddress.Count(), 0);  // ClearParams
    EXPECT_EQ(s.smtp.PostMsg.Body.Count(), 1);
    EXPECT_FALSE(s.smtp.Connected());
}

TEST(FxSmtpDialogue, MultiLineRepliesAreReadToTheirLastLine)
{
    Session s("220-gate.example ESMTP\r\n220-more text\r\n220 ready",
              {"250-hello\r\n250-SIZE 1000\r\n250 HELP", "250 reset", "250 sender ok",
               "550-5.1.1 no such user\r\n550 5.1.1 try again", "250-ok\r\n indented continuation\r\n250 done",
               "354 go on", "250 queued", "221 bye"});
    s.smtp.PostMsg.ToCarbonCopy.Add("copy@example.org");
    s.smtp.Connect();
    s.smtp.SendMail();
    s.smtp.Disconnect();
    const std::string header =
        "From: Pager<pager@example.org>\r\nTo: 555@gate.example\r\nCC: copy@example.org\r\n"
        "Subject: Hi\r\nX-Mailer: Orvanta Pager 3.6\r\nMime-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n\r\n\r\n";
    EXPECT_EQ(s.server.received(), kHelo +
                                       "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\n"
                                       "RCPT TO:<copy@example.org>\r\nDATA\r\n" +
                                       header + "Hello\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(s.events,
              (std::vector<std::string>{"connect", "start", "rcpt 555@gate.example", "success", "disconnect"}));
}

TEST(FxSmtpDialogue, OnConnectMaySendDisconnectAndFree)
{
    scripted::Server server(scripted::smtp("220 ready", kAllGood));
    auto* smtp = new TFxSMTP;
    smtp->Host = "127.0.0.1";
    smtp->Port = server.port();
    smtp->UserID = "pager";
    smtp->PostMsg.FromAddress = "pager@example.org";
    smtp->PostMsg.FromName = "Pager";
    smtp->PostMsg.ToAddress.Add("555@gate.example");
    smtp->PostMsg.Subject = "Hi";
    smtp->PostMsg.LocalProgram = "Orvanta Pager 3.6";
    smtp->PostMsg.Body.Add("Hello");
    int sent = 0;
    smtp->OnSuccess = [&](TFxSock*) { ++sent; };
    smtp->OnConnect = [&](TFxSock* sender) {
        auto* c = static_cast<TFxSMTP*>(sender);
        c->SendMail();
        c->Disconnect();
        delete c;  // as the pager does, from inside the event
    };
    smtp->Connect();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(server.received(), kHelo + kEnvelope + kHeader + "Hello\r\n.\r\nQUIT\r\n");
}

TEST(FxSmtpDialogue, RefusedGreetingSendsQuitFirst)
{
    Session s("421 too busy", {"221 bye"});
    EXPECT_EQ(messageOf([&] { s.smtp.Connect(); }), "421 too busy\r\n");
    EXPECT_FALSE(s.smtp.Connected());
    EXPECT_EQ(s.server.received(), "QUIT\r\n");
    EXPECT_EQ(s.events, std::vector<std::string>{"disconnect"});
}

TEST(FxSmtpDialogue, RefusedHelo)
{
    struct Case {
        const char* name;
        bool handler;
        std::vector<std::string> replies;
        const char* error;
        const char* sent;
        int asked;
    } cases[] = {
        {"no handler", false, {"501 who are you", "221 bye"}, "Authentication failed",
         "HELO pager\r\nQUIT\r\n", 0},
        {"refused twice", true, {"501 who are you", "501 still no", "221 bye"}, "Authentication failed",
         "HELO pager\r\nHELO other\r\nQUIT\r\n", 1},
        {"second accepted", true, {"501 who are you", "250 hello other"}, "(no exception)",
         "HELO pager\r\nHELO other\r\n", 1},
    };
    for (const Case& c : cases) {
        Session s("220 ready", c.replies);
        int asked = 0;
        if (c.handler)
            s.smtp.OnAuthenticationFailed = [&](bool& handled) {
                ++asked;
                s.smtp.UserID = "other";
                handled = true;
            };
        EXPECT_EQ(messageOf([&] { s.smtp.Connect(); }), c.error) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(s.transcript(), c.sent) << c.name;
    }
}

TEST(FxSmtpDialogue, RefusedRecipientsAreReportedAndTheSendGoesOn)
{
    Session s("220 ready", {"250 hello", "250 reset", "250 sender ok", "550 no such user", "250 ok",
                            "550-no\r\n550 such user", "553 bad copy", "250 ok", "354 go on", "250 queued"});
    TExStringList& to = s.smtp.PostMsg.ToAddress;
    to.Clear();
    to.Add("First Person <one@example.org>");
    to.Add("SMS:two@example.org");
    to.Add("Nobody <>");  // no address: skipped
    to.Add("three@example.org");
    s.smtp.PostMsg.ToCarbonCopy.Add("Copy <copy@example.org>");
    s.smtp.PostMsg.ToBlindCarbonCopy.Add("hidden@example.org");
    s.smtp.Connect();
    s.smtp.SendMail();
    const std::string header =
        "From: Pager<pager@example.org>\r\n"
        "To: First Person <one@example.org>,SMS:two@example.org,Nobody <>,three@example.org\r\n"
        "CC: Copy <copy@example.org>\r\n"
        "Subject: Hi\r\nX-Mailer: Orvanta Pager 3.6\r\nMime-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n\r\n\r\n";
    EXPECT_EQ(s.events, (std::vector<std::string>{"connect", "start", "rcpt First Person <one@example.org>",
                                                  "rcpt three@example.org", "rcpt Copy <copy@example.org>",
                                                  "success"}));
    EXPECT_EQ(s.transcript(), kHelo +
                                  "RSET\r\nMAIL FROM:<pager@example.org>\r\n"
                                  "RCPT TO:<one@example.org>\r\nRCPT TO:<two@example.org>\r\n"
                                  "RCPT TO:<three@example.org>\r\nRCPT TO:<copy@example.org>\r\n"
                                  "RCPT TO:<hidden@example.org>\r\nDATA\r\n" +
                                  header + "Hello\r\n.\r\n");
}

TEST(FxSmtpDialogue, RefusalsOfEachStep)
{
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // after HELO
        const char* error;
        const char* sentAfterHelo;
        std::vector<std::string> events;
        bool textSent = false;
    } cases[] = {
        {"RSET", {"451 later"}, "451 later\r\n", "RSET\r\n", {"start"}},
        {"MAIL", {"250 ok", "553 bad sender"}, "553 bad sender\r\n", "RSET\r\nMAIL FROM:<pager@example.org>\r\n",
         {"start"}},
        {"all RCPT refused, DATA refused",
         {"250 ok", "250 ok", "550 no", "503 no valid recipients"},
         "503 no valid recipients\r\n",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n",
         {"start", "rcpt 555@gate.example"}},
        {"dot refused", {"250 ok", "250 ok", "250 ok", "354 go", "554 rejected"}, "554 rejected\r\n",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n", {"start", "failure"}, true},
        {"dot answered beyond 16 bits", {"250 ok", "250 ok", "250 ok", "354 go", "65786 ok"}, "65786 ok\r\n",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n", {"start", "failure"}, true},
        // Answers that never accept the mail: the text goes only after a 3xx
        // to DATA, and only a 2xx to the dot is acceptance.
        {"DATA answered 250", {"250 ok", "250 ok", "250 ok", "250 go ahead"}, "250 go ahead\r\n",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n", {"start"}},
        {"dot answered 354", {"250 ok", "250 ok", "250 ok", "354 go", "354 more please"}, "354 more please\r\n",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n", {"start", "failure"}, true},
        {"dot answered 250- then 554", {"250 ok", "250 ok", "250 ok", "354 go", "250-queued\r\n554 rejected"},
         "Invalid server reply",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n", {"start"}, true},
        {"dot answered 554- then 250", {"250 ok", "250 ok", "250 ok", "354 go", "554-rejected\r\n250 ok"},
         "Invalid server reply",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n", {"start"}, true},
        {"RCPT answered 250- then 550", {"250 ok", "250 ok", "250-fine\r\n550 no"}, "Invalid server reply",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\n", {"start"}},
        {"closed before the dot is answered", {"250 ok", "250 ok", "250 ok", "354 go", "<close>"},
         "Connection closed by server",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\nDATA\r\n",
         {"start"}, true},
        {"garbage to MAIL", {"250 ok", "hello there"}, "Invalid server reply",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\n", {"start"}},
        {"two digits to RCPT", {"250 ok", "250 ok", "25 ok"}, "Invalid server reply",
         "RSET\r\nMAIL FROM:<pager@example.org>\r\nRCPT TO:<555@gate.example>\r\n", {"start"}},
        {"closed at RSET", {"<close>"}, "Connection closed by server", "RSET\r\n", {"start"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> replies{"250 hello"};
        replies.insert(replies.end(), c.replies.begin(), c.replies.end());
        Session s("220 ready", replies);
        s.smtp.Connect();
        s.events.clear();
        EXPECT_EQ(messageOf([&] { s.smtp.SendMail(); }), c.error) << c.name;
        // A server that closed may or may not have been seen closing yet.
        std::erase(s.events, "disconnect");
        EXPECT_EQ(s.events, c.events) << c.name;
        EXPECT_EQ(s.smtp.PostMsg.ToAddress.Count(), 1) << c.name;  // nothing cleared
        std::string expected = kHelo + c.sentAfterHelo;
        if (c.textSent) expected += kHeader + "Hello\r\n.\r\n";
        EXPECT_EQ(s.transcript(), expected) << c.name;
    }
}

TEST(FxSmtpDialogue, MultiLineAnswerToDataAndDotIsAccepted)
{
    Session s("220 ready", {"250 hello", "250 reset", "250 sender ok", "250 rcpt ok", "354-go on\r\n354 end with .",
                            "250-queued as 1\r\n250 thank you", "221 bye"});
    s.smtp.Connect();
    s.smtp.SendMail();
    s.smtp.Disconnect();
    EXPECT_EQ(s.server.received(), kHelo + kEnvelope + kHeader + "Hello\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(s.events, (std::vector<std::string>{"connect", "start", "success", "disconnect"}));
    EXPECT_EQ(s.smtp.ReplyNumber(), 221);
}

// A server that sends one reply too many puts every later reply one command
// late, so that the reply to RCPT would be read for DATA and the reply to
// DATA for the mail. A reply that waits before its command is sent is a
// protocol error, and nothing more is said on that connection.
TEST(FxSmtpDialogue, AReplyBeforeItsCommandIsAProtocolError)
{
    {
        Session s("220 ready\r\n250 surplus", {"250 hello", "250 reset", "250 ok", "250 ok", "354 go", "250 queued"});
        EXPECT_EQ(messageOf([&] { s.smtp.Connect(); }), "Reply before command");
        EXPECT_FALSE(s.smtp.Connected());
        EXPECT_EQ(std::count(s.events.begin(), s.events.end(), "connect"), 0);
        EXPECT_EQ(s.server.received(), "");  // neither HELO nor QUIT
    }
    {
        Session s("220 ready", {"250 hello\r\n250 surplus", "250 reset", "250 ok", "250 ok", "354 go", "250 queued"});
        s.smtp.Connect();
        EXPECT_EQ(messageOf([&] { s.smtp.SendMail(); }), "Reply before command");
        EXPECT_EQ(std::count(s.events.begin(), s.events.end(), "success"), 0);
        EXPECT_EQ(s.transcript(), kHelo);
    }
}

TEST(FxSmtpDialogue, RefusedGreetingOfAServerThatClosesReportsTheRefusal)
{
    scripted::Server server([](scripted::Peer& p) {
        p.send("421 too busy\r\n");
        p.close();
    });
    TFxSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.port();
    EXPECT_EQ(messageOf([&] { smtp.Connect(); }), "421 too busy\r\n");
    EXPECT_FALSE(smtp.Connected());
}

TEST(FxSmtpDialogue, QuitAnsweredByClosingIsNoError)
{
    Session s("220 ready", {"250 hello", "<close>"});
    s.smtp.Connect();
    EXPECT_EQ(messageOf([&] { s.smtp.Disconnect(); }), "(no exception)");
    EXPECT_FALSE(s.smtp.Connected());
    EXPECT_EQ(s.server.received(), kHelo + "QUIT\r\n");
}

TEST(FxSmtpDialogue, RefusedQuitRaisesAfterClosing)
{
    Session s("220 ready", {"250 hello", "500 what"});
    s.smtp.Connect();
    EXPECT_EQ(messageOf([&] { s.smtp.Disconnect(); }), "500 what\r\n");
    EXPECT_FALSE(s.smtp.Connected());
    EXPECT_EQ(s.events, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(s.server.received(), kHelo + "QUIT\r\n");
}

// A server that drips continuation lines of its greeting, each well inside
// the time-out: the time-out bounds the whole reply, and once it has passed
// nothing more is said or waited for (no HELO, no QUIT).
TEST(FxSmtpTimeOut, OneTimeOutBoundsAWholeReplyOfManyLines)
{
    scripted::Server server([](scripted::Peer& p) {
        // Far longer than the time-out; then a last line that would end it.
        for (int i = 0; i < 200 && p.send("220-still here\r\n"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.send("220 ready\r\n");
        p.readToEnd();
    });
    TFxSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.port();
    smtp.UserID = "pager";
    smtp.SetTimeOut(500);
    EXPECT_EQ(messageOf([&] { smtp.Connect(); }), "Socket readln aborted");
    EXPECT_TRUE(smtp.TimedOut());
    EXPECT_FALSE(smtp.Connected());
    EXPECT_EQ(server.received(), "");
}

// After a wait that timed out or was aborted the dialogue is out of step:
// nothing more is sent or waited for on that connection, so a silent server
// costs one time-out, and an abort (the user's cancel, the end of the
// program) ends the call at once.
TEST(FxSmtpTimeOut, NothingIsWaitedForAfterATimeOutOrAnAbort)
{
    struct Case {
        const char* name;
        const char* greeting;  // nullptr: none ever comes
        int timeOut;
        int abortAtRead;  // 0: none
        const char* connectError;
        const char* sent;
    } cases[] = {
        {"silent server times out", nullptr, 300, 0, "Socket readln aborted", ""},
        {"abort waiting for the greeting", nullptr, 0, 1, "Socket readln aborted", ""},
        {"abort waiting for the HELO reply", "220 ready\r\n", 0, 2, "Socket readln aborted", "HELO pager\r\n"},
        {"HELO reply times out", "220 ready\r\n", 300, 0, "Socket readln aborted", "HELO pager\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string greeting = c.greeting ? c.greeting : "";
        scripted::Server server([greeting](scripted::Peer& p) {
            if (!greeting.empty()) p.send(greeting);
            p.readToEnd();
        });
        TFxSMTP smtp;
        smtp.Host = "127.0.0.1";
        smtp.Port = server.port();
        smtp.UserID = "pager";
        smtp.SetTimeOut(c.timeOut);
        if (c.abortAtRead) abortAtRead(smtp, c.abortAtRead);
        EXPECT_EQ(messageOf([&] { smtp.Connect(); }), c.connectError);
        EXPECT_FALSE(smtp.Connected());
        EXPECT_EQ(server.received(), c.sent);
    }
}

TEST(FxSmtpTimeOut, DisconnectAfterAnAbortOnlyCloses)
{
    {
        // Aborted while waiting for the reply to QUIT: ends at once, closed.
        Session s("220 ready", {"250 hello"});
        s.smtp.Connect();
        abortAtRead(s.smtp, 1);  // the read of the reply to QUIT
        EXPECT_EQ(messageOf([&] { s.smtp.Disconnect(); }), "Socket readln aborted");
        EXPECT_FALSE(s.smtp.Connected());
        EXPECT_EQ(s.server.received(), kHelo + "QUIT\r\n");
    }
    {
        // Aborted between calls: the QUIT is not sent.
        Session s("220 ready", {"250 hello", "221 bye"});
        s.smtp.Connect();
        s.smtp.Abort();
        EXPECT_EQ(messageOf([&] { s.smtp.Disconnect(); }), "(no exception)");
        EXPECT_FALSE(s.smtp.Connected());
        EXPECT_EQ(s.server.received(), kHelo);
        // The next connection is a fresh dialogue.
        Session t("220 ready", kAllGood);
        t.smtp.Abort();
        t.smtp.Connect();
        t.smtp.SendMail();
        t.smtp.Disconnect();
        EXPECT_EQ(t.server.received(), kHelo + kEnvelope + kHeader + "Hello\r\n.\r\nQUIT\r\n");
    }
}

TEST(FxSmtpDialogue, SendMailInsideSendMailDoesNothing)
{
    Session s("220 ready", kAllGood);
    s.smtp.OnSendStart = [&](TFxSock*) {
        s.events.push_back("start");
        s.smtp.SendMail();
    };
    s.smtp.Connect();
    s.smtp.SendMail();
    s.smtp.Disconnect();
    EXPECT_EQ(s.server.received(), kHelo + kEnvelope + kHeader + "Hello\r\n.\r\nQUIT\r\n");
}

TEST(FxSmtpDialogue, WithoutClearParamsTheRecipientsStay)
{
    Session s("220 ready", {"250 hello", "250 reset", "250 ok", "250 ok", "354 go", "250 queued", "250 reset",
                            "250 ok", "250 ok", "354 go", "250 queued"});
    s.smtp.ClearParams = false;
    s.smtp.Connect();
    s.smtp.SendMail();
    s.smtp.SendMail();
    EXPECT_EQ(s.transcript(), kHelo + kEnvelope + kHeader + "Hello\r\n.\r\n" + kEnvelope + kHeader + "Hello\r\n.\r\n");
}

TEST(FxSmtpDialogue, IncompleteHeader)
{
    {
        Session s("220 ready", {"250 hello"});
        s.smtp.PostMsg.FromAddress.clear();
        s.smtp.Connect();
        EXPECT_EQ(messageOf([&] { s.smtp.SendMail(); }), "Incomplete Header");
        EXPECT_EQ(s.transcript(), kHelo);
    }
    {
        // The handler's sender is used for MAIL FROM; the header was built before.
        Session s("220 ready", kAllGood);
        s.smtp.PostMsg.FromAddress.clear();
        std::vector<int> kinds;
        s.smtp.OnHeaderIncomplete = [&](bool& handled, int hiType) {
            kinds.push_back(hiType);
            s.smtp.PostMsg.FromAddress = "late@example.org";
            handled = true;
        };
        s.smtp.Connect();
        s.smtp.SendMail();
        EXPECT_EQ(kinds, std::vector<int>{1});
        std::string header = kHeader;
        header.replace(0, header.find("\r\n"), "From: Pager<>");
        EXPECT_EQ(s.transcript(), kHelo +
                                      "RSET\r\nMAIL FROM:<late@example.org>\r\nRCPT TO:<555@gate.example>\r\n"
                                      "DATA\r\n" +
                                      header + "Hello\r\n.\r\n");
    }
    {
        Session s("220 ready", {"250 hello"});
        s.smtp.PostMsg.ToAddress.Clear();
        std::vector<int> kinds;
        s.smtp.OnHeaderIncomplete = [&](bool& handled, int hiType) {
            kinds.push_back(hiType);
            handled = true;  // but adds nobody
        };
        s.smtp.Connect();
        EXPECT_EQ(messageOf([&] { s.smtp.SendMail(); }), "Incomplete Header");
        EXPECT_EQ(kinds, std::vector<int>{2});
    }
}

TEST(FxSmtpMessage, BodyLinesAreStuffedAndLineEndsMadeWhole)
{
    Session s("220 ready", kAllGood);
    TExStringList& body = s.smtp.PostMsg.Body;
    body.Clear();
    body.Add(".");
    body.Add(".x");
    body.Add("..");
    body.Add("");
    body.Add("bare\nLF");
    body.Add("bare\rCR");
    body.Add("crlf\r\n.inside\r\n");
    body.Add("\xf0\xd2\xc9\xd7\xc5\xd4 koi8");          // KOI8-R
    body.Add(testenv::cp("Привет cp1251 \x01\x7f"));  // cp1251 and control bytes
    body.Add(std::string("nul\0byte", 8));
    s.smtp.Connect();
    s.smtp.SendMail();
    EXPECT_EQ(s.transcript(), kHelo + kEnvelope + kHeader +
                                  "..\r\n..x\r\n...\r\n\r\nbare\r\nLF\r\nbare\r\nCR\r\ncrlf\r\n..inside\r\n"
                                  "\xf0\xd2\xc9\xd7\xc5\xd4 koi8\r\n" +
                                  testenv::cp("Привет cp1251 \x01\x7f") + "\r\n" + std::string("nul\0byte", 8) +
                                  "\r\n.\r\n");
}

TEST(FxSmtpMessage, EmptyBody)
{
    Session s("220 ready", kAllGood);
    s.smtp.PostMsg.Body.Clear();
    s.smtp.Connect();
    s.smtp.SendMail();
    EXPECT_EQ(s.transcript(), kHelo + kEnvelope + kHeader + ".\r\n");
}

TEST(FxSmtpMessage, HeaderOrderAndOptionalLines)
{
    Session s("220 ready", {"250 hello", "250 reset", "250 ok", "250 ok", "250 ok", "250 ok", "250 ok",
                            "354 go", "250 queued"});
    TPostMessage& m = s.smtp.PostMsg;
    m.FromName.clear();
    m.ToAddress.Add("second@example.org");
    m.ToCarbonCopy.Add("cc@example.org");
    m.ToBlindCarbonCopy.Add("bcc@example.org");
    m.ReplyTo = "reply@example.org";
    m.Date = "Mon, 1 Jan 2001 10:00:00 +0300";
    m.Subject.clear();
    s.smtp.SubType = mtHtml;
    s.smtp.Charset = "koi8-r";
    s.smtp.Connect();
    s.smtp.SendMail();
    const std::vector<AnsiString> expected = {
        "From: <pager@example.org>",
        "To: 555@gate.example,second@example.org",
        "CC: cc@example.org",
        "X-Mailer: Orvanta Pager 3.6",
        "Reply-To: reply@example.org",
        "Date: Mon, 1 Jan 2001 10:00:00 +0300",
        "Mime-Version: 1.0",
        "Content-Type: text/html; charset=koi8-r",
    };
    EXPECT_EQ(s.smtp.FinalHeader().Lines(), expected);
}

// A sender's name or a subject with bytes above 127 goes as encoded words
// naming windows-1251 (its bytes as they stand): none longer than 75
// characters, on lines of at most 76, none splitting a character's group,
// the name parted from the address by one blank; an ASCII subject holding
// "=?" goes so too. An ASCII name of plain words and an ASCII subject without
// "=?", and every other line, stay as they were.
TEST(FxSmtpMessage, NamesAndSubjectsBeyondAsciiGoAsEncodedWords)
{
    const AnsiString cyrillic = testenv::cp("Иван Петрович Сидоров-Жуков, ");
    AnsiString longName;
    while (longName.size() < 255) longName += cyrillic;
    longName.resize(255);
    const AnsiString specials = testenv::cp("Заказ \"5550\" ?= _\tЁж=?x?=, ");
    AnsiString longSubject;
    while (longSubject.size() < 255) longSubject += specials;
    longSubject.resize(255);
    AnsiString latinName;  // Latin but for its last letter, with what Q must write as "=XX"
    while (latinName.size() < 250) latinName += "Sidorov-Zhukov Ivanovich ?=_\t";
    latinName.resize(254);
    latinName += testenv::cp("Ж");
    const std::string longAddress = std::string(60, 'p') + "@example.org";

    struct Case {
        const char* what;
        AnsiString name;
        AnsiString subject;
        std::string address;
        char encoding;                  // of the name's words; 0: the name stays as it is
        std::vector<AnsiString> exact;  // the From and Subject lines, when given
        char subjectEncoding = 0;       // of the subject's words, when not that of the name
    };
    const Case cases[] = {
        {"short Cyrillic", testenv::cp("Пейджер"), testenv::cp("Тема"), "pager@example.org", 'B',
         {"From: =?windows-1251?B?z+Xp5Obl8A==?= <pager@example.org>", "Subject: =?windows-1251?B?0uXs4A==?="}},
        {"mostly Latin", "Ivan Petrov-Zhukov ?" + testenv::cp("Ж"), "Zakaz_5550 " + testenv::cp("Ж"),
         "pager@example.org", 'Q',
         {"From: =?windows-1251?Q?Ivan_Petrov-Zhukov_=3F=C6?= <pager@example.org>",
          "Subject: =?windows-1251?Q?Zakaz=5F5550_=C6?="}},
        {"ASCII words", "Ivan Groza ?=_", "a?= _c", "pager@example.org", 0,
         {"From: Ivan Groza ?=_<pager@example.org>", "Subject: a?= _c"}},
        {"ASCII with specials", "Ivan \"Groza\" ?=_", "a=?b?= _c", "pager@example.org", 0,
         {"From: \"Ivan \\\"Groza\\\" ?=_\" <pager@example.org>", "Subject: =?windows-1251?B?YT0/Yj89IF9j?="}, 'B'},
        {"255 Cyrillic", longName, longSubject, "pager@example.org", 'B', {}},
        {"255 mostly Latin", latinName, longSubject, "pager@example.org", 'Q', {}},
        {"an address too long for the word's line", testenv::cp("Пейджер"), "Hi", longAddress, 'B',
         {"From: =?windows-1251?B?z+Xp5Obl8A==?=", " <" + longAddress + ">", "Subject: Hi"}},
    };
    const std::regex word(R"(=\?windows-1251\?([BQ])\?([^?]*)\?=)");
    const std::regex qText(R"(([A-Za-z0-9!*+/_-]|=[0-9A-F]{2})*)");
    const std::regex bText(R"(([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExposedSMTP smtp;
        TPostMessage& m = smtp.PostMsg;
        m.FromAddress = c.address;
        m.FromName = c.name;
        m.ToAddress.Add("555@gate.example");
        m.Subject = c.subject;
        m.LocalProgram = "Orvanta Pager 3.6";
        smtp.BuildMessage();

        // The fields as sent, each unfolded, and the lines of From and Subject.
        std::vector<AnsiString> fields;
        std::vector<AnsiString> named;
        for (const AnsiString& line : smtp.FinalHeader()) {
            if (line.starts_with(" ")) fields.back() += line;
            else fields.push_back(line);
            if (fields.back().starts_with("From: ") || fields.back().starts_with("Subject: ")) named.push_back(line);
            EXPECT_LE(line.size(), 76u) << line;
        }
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(fields[1], "To: 555@gate.example");
        EXPECT_EQ(fields[3], "X-Mailer: Orvanta Pager 3.6");
        EXPECT_EQ(fields[4], "Mime-Version: 1.0");
        EXPECT_EQ(fields[5], "Content-Type: text/plain; charset=us-ascii");
        if (!c.exact.empty()) {
            EXPECT_EQ(named, c.exact);
        }

        // Each field's words, read one by one, give the value back whole.
        const auto words = [&](AnsiString text, const AnsiString& value, const char* prefix, char encoding) {
            ASSERT_TRUE(text.starts_with(prefix)) << text;
            text.erase(0, std::strlen(prefix));
            AnsiString decoded;
            size_t count = 0;
            for (size_t at = 0; at < text.size();) {
                const size_t end = std::min(text.find(' ', at), text.size());
                const std::string w = text.substr(at, end - at);
                at = end + 1;
                std::smatch parts;
                ASSERT_TRUE(std::regex_match(w, parts, word)) << w;
                EXPECT_LE(w.size(), 75u) << w;
                EXPECT_EQ(parts[1].str()[0], encoding) << w;
                EXPECT_TRUE(std::regex_match(parts[2].str(), encoding == 'Q' ? qText : bText)) << w;
                decoded += DecodeEncodedWord(w);
                ++count;
            }
            EXPECT_EQ(decoded, value);
            if (value.size() == 255) {
                EXPECT_GT(count, 1u);
            }
        };
        const std::string from = fields[0];
        const std::string tail = " <" + c.address + ">";
        if (c.encoding) {
            ASSERT_TRUE(from.ends_with("?=" + tail)) << from;
            words(from.substr(0, from.size() - tail.size()), c.name, "From: ", c.encoding);
        }
        const bool asciiSubject = std::all_of(c.subject.begin(), c.subject.end(), [](char ch) { return byteOf(ch) < 128; });
        if (asciiSubject && c.subject.find("=?") == AnsiString::npos) EXPECT_EQ(fields[2], "Subject: " + c.subject);
        else words(fields[2], c.subject, "Subject: ", c.subject == longSubject ? 'B' : c.subjectEncoding ? c.subjectEncoding : c.encoding);
    }
}

// A CR, LF or NUL in a header value or an address would end the line early
// and let the rest pass for a header line or a command of its own: each goes
// as a blank, and the mail goes. So does every other control byte but the
// tab, which a reader would show as something else.
TEST(FxSmtpMessage, ControlBytesInAFieldGoAsBlanks)
{
    struct Case {
        const char* name;
        std::function<void(TPostMessage&)> spoil;
        std::vector<std::pair<std::string, std::string>> lines;  // of the usual transcript, and what each becomes
        int recipients = 1;
    } cases[] = {
        {"sender", [](TPostMessage& m) { m.FromAddress = "a@b>\r\nRCPT TO:<x@y"; },
         {{"MAIL FROM:<pager@example.org>", "MAIL FROM:<a@b>  RCPT TO:<x@y>"},
          {"From: Pager<pager@example.org>", "From: Pager<a@b>  RCPT TO:<x@y>"}}},
        {"name", [](TPostMessage& m) { m.FromName = "Pager\nBcc: x@y"; },
         {{"From: Pager<pager@example.org>", "From: \"Pager Bcc: x@y\" <pager@example.org>"}}},
        {"subject", [](TPostMessage& m) { m.Subject = "Hi\r\n\r\n.\r\nMAIL FROM:<x@y>"; },
         {{"Subject: Hi", "Subject: Hi    .  MAIL FROM:<x@y>"}}},
        {"subject with a lone CR", [](TPostMessage& m) { m.Subject = "Hi\rBcc: boss@x.ru"; },
         {{"Subject: Hi", "Subject: Hi Bcc: boss@x.ru"}}},
        {"date", [](TPostMessage& m) { m.Date = std::string("today\0", 6); },
         {{"X-Mailer: Orvanta Pager 3.6", "X-Mailer: Orvanta Pager 3.6\r\nDate: today "}}},
        {"to", [](TPostMessage& m) { m.ToAddress.Add("x@y>\rDATA"); },
         {{"RCPT TO:<555@gate.example>", "RCPT TO:<555@gate.example>\r\nRCPT TO:<x@y> DATA>"},
          {"To: 555@gate.example", "To: 555@gate.example,x@y> DATA"}},
         2},
        {"cc", [](TPostMessage& m) { m.ToCarbonCopy.Add("x@y\n"); },
         {{"RCPT TO:<555@gate.example>", "RCPT TO:<555@gate.example>\r\nRCPT TO:<x@y >"},
          {"To: 555@gate.example", "To: 555@gate.example\r\nCC: x@y "}},
         2},
        {"bcc", [](TPostMessage& m) { m.ToBlindCarbonCopy.Add(std::string("x@y\0z", 5)); },
         {{"RCPT TO:<555@gate.example>", "RCPT TO:<555@gate.example>\r\nRCPT TO:<x@y z>"}},
         2},
        {"reply-to", [](TPostMessage& m) { m.ReplyTo = "r@x\r\nX: y"; },
         {{"X-Mailer: Orvanta Pager 3.6", "X-Mailer: Orvanta Pager 3.6\r\nReply-To: r@x  X: y"}}},
        {"program", [](TPostMessage& m) { m.LocalProgram = "P\n"; },
         {{"X-Mailer: Orvanta Pager 3.6", "X-Mailer: P "}}},
        {"other control bytes everywhere, the tab kept",
         [](TPostMessage& m) {
             m.FromAddress = "\x1bpager@example.org";
             m.FromName = "Pa\x01ger";
             m.ToAddress.Add("x@y\x7f");
             m.ToCarbonCopy.Add("c\x1f@y");
             m.ToBlindCarbonCopy.Add("b\x0b@y");
             m.Subject = "Hi\x1b[31m\tred\x7f";
             m.LocalProgram = "P\x01";
             m.ReplyTo = "r@x\x1b";
             m.Date = "today\x7f";
         },
         {{"MAIL FROM:<pager@example.org>", "MAIL FROM:< pager@example.org>"},
          {"RCPT TO:<555@gate.example>",
           "RCPT TO:<555@gate.example>\r\nRCPT TO:<x@y >\r\nRCPT TO:<c @y>\r\nRCPT TO:<b @y>"},
          {"From: Pager<pager@example.org>", "From: Pa ger< pager@example.org>"},
          {"To: 555@gate.example", "To: 555@gate.example,x@y \r\nCC: c @y"},
          {"Subject: Hi", "Subject: Hi [31m\tred "},
          {"X-Mailer: Orvanta Pager 3.6", "X-Mailer: P \r\nReply-To: r@x \r\nDate: today "}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> replies = {"250 hello", "250 reset", "250 sender ok"};
        for (int i = 0; i < c.recipients; ++i) replies.push_back("250 rcpt ok");
        replies.insert(replies.end(), {"354 go on", "250 queued"});
        Session s("220 ready", replies);
        c.spoil(s.smtp.PostMsg);
        s.smtp.Connect();
        s.smtp.SendMail();
        EXPECT_EQ(s.events, (std::vector<std::string>{"connect", "start", "success"}));
        std::string expected = kHelo + kEnvelope + kHeader + "Hello\r\n.\r\n";
        for (const auto& [line, becomes] : c.lines) {
            const size_t at = expected.find(line + "\r\n");
            ASSERT_NE(at, std::string::npos) << line;
            expected.replace(at, line.size(), becomes);
        }
        EXPECT_EQ(s.transcript(), expected);
    }
    // The name after HELO is no header value: it is refused.
    Session s("220 ready", {});
    s.smtp.UserID = "pager\r\nMAIL FROM:<x@y>";
    EXPECT_EQ(messageOf([&] { s.smtp.Connect(); }), "Invalid character in UserID");
    EXPECT_FALSE(s.smtp.Connected());
}

// An ASCII name that a reader would part into several mailboxes or words,
// take for a comment, or cut at a blank goes as a quoted-string and one blank
// before "<"; a name of plain words stays as it was. An ASCII name or subject
// that holds "=?" goes as encoded words (a reader would decode such a word in
// a quoted-string too).
TEST(FxSmtpMessage, AsciiNamesAReaderWouldMisreadGoQuoted)
{
    struct Case {
        const char* name;
        const char* from;  // the From line after "From: "
    } cases[] = {
        {"Petrov, Ivan", "\"Petrov, Ivan\" <pager@example.org>"},
        {"Ivan <boss@x.ru>", "\"Ivan <boss@x.ru>\" <pager@example.org>"},
        {"Ivan \"Groza\" (boss)", "\"Ivan \\\"Groza\\\" (boss)\" <pager@example.org>"},
        {"Ivan ", "\"Ivan \" <pager@example.org>"},
        {" Ivan", "\" Ivan\" <pager@example.org>"},
        {"Ivan\t", "\"Ivan\t\" <pager@example.org>"},
        {"C:\\Users", "\"C:\\\\Users\" <pager@example.org>"},
        {"I. Petrov", "\"I. Petrov\" <pager@example.org>"},
        {"[pager]", "\"[pager]\" <pager@example.org>"},
        {"a;b", "\"a;b\" <pager@example.org>"},
        {"me@home", "\"me@home\" <pager@example.org>"},
        {"x =?utf-8?q?boss?=", "=?windows-1251?B?eCA9P3V0Zi04P3E/Ym9zcz89?= <pager@example.org>"},
        {"=?utf-8?q?x?=", "=?windows-1251?B?PT91dGYtOD9xP3g/PQ==?= <pager@example.org>"},
        {"Ivan =?", "=?windows-1251?Q?Ivan_=3D=3F?= <pager@example.org>"},
        {"Petrov, \"Ivan\" =?x?=", "=?windows-1251?B?UGV0cm92LCAiSXZhbiIgPT94Pz0=?= <pager@example.org>"},
        {" ", "\" \" <pager@example.org>"},
        // Plain words, and characters a word may hold: as they were.
        {"Ivan Petrov", "Ivan Petrov<pager@example.org>"},
        {"O'Brien-Smith! #1 ?= $%&*+/^_`{|}~", "O'Brien-Smith! #1 ?= $%&*+/^_`{|}~<pager@example.org>"},
        {"", "<pager@example.org>"},
    };
    // The header lines of a mail from the name, with the subject.
    const auto header = [](const char* name, const char* subject) {
        ExposedSMTP smtp;
        smtp.PostMsg.FromAddress = "pager@example.org";
        smtp.PostMsg.FromName = name;
        smtp.PostMsg.Subject = subject;
        smtp.BuildMessage();
        return smtp.FinalHeader().Lines();
    };
    for (const Case& c : cases) EXPECT_EQ(header(c.name, "")[0], std::string("From: ") + c.from) << c.name;

    struct SubjectCase {
        const char* subject;
        const char* line;
    } subjects[] = {
        {"x =?utf-8?q?boss?=", "Subject: =?windows-1251?B?eCA9P3V0Zi04P3E/Ym9zcz89?="},
        {"=?", "Subject: =?windows-1251?B?PT8=?="},
        {"?= x= ?", "Subject: ?= x= ?"},
    };
    for (const SubjectCase& c : subjects) EXPECT_EQ(header("", c.subject)[1], c.line) << c.subject;
}

// A text with a line over 998 octets goes as quoted-printable, its encoded
// lines dot-stuffed; a text whose lines all fit goes as it is.
TEST(FxSmtpMessage, ATextWithALineOverTheLimitGoesQuotedPrintable)
{
    const auto x = [](size_t n) { return std::string(n, 'x'); };
    std::string encoded999;
    for (int i = 0; i < 13; ++i) encoded999 += x(75) + "=\r\n";
    encoded999 += x(24) + "\r\n";
    std::string encodedAb;  // 500 a and 500 b
    for (int i = 0; i < 6; ++i) encodedAb += std::string(75, 'a') + "=\r\n";
    encodedAb += std::string(50, 'a') + std::string(25, 'b') + "=\r\n";
    for (int i = 0; i < 6; ++i) encodedAb += std::string(75, 'b') + "=\r\n";
    encodedAb += std::string(25, 'b') + "\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> body;
        bool quoted;
        std::string sent;  // the text as it goes out
    } cases[] = {
        {"998 octets", {x(998) + "\r\n." + std::string(997, 'y')}, false,
         x(998) + "\r\n.." + std::string(997, 'y') + "\r\n"},
        // A line of 76 characters takes no soft break, one of 77 does; a
        // "From " at the start of an encoded line goes as "=46rom ".
        {"999 octets",
         {x(999), "From here. a=b \xe9 ", ".dot", "", "tab\t", std::string("nul\0", 4), "..", x(76), x(77),
          x(75) + "From x", x(74) + "\xff" + "From x"},
         true,
         encoded999 + "=46rom here. a=3Db =E9=20\r\n..dot\r\n\r\ntab=09\r\nnul=00\r\n...\r\n" + x(76) + "\r\n" +
             x(75) + "=\r\nxx\r\n" + x(75) + "=\r\n=46rom x\r\n" + x(74) + "=\r\n=FFFrom x\r\n"},
        {"a long line among short ones, each entry's line breaks kept",
         {"first\r\nsecond", std::string(500, 'a') + std::string(500, 'b') + "\nthird"}, true,
         "first\r\nsecond\r\n" + encodedAb + "third\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s("220 ready", kAllGood);
        s.smtp.PostMsg.Body.Clear();
        for (const std::string& line : c.body) s.smtp.PostMsg.Body.Add(line);
        s.smtp.Connect();
        s.smtp.SendMail();
        std::string header = kHeader;
        if (c.quoted)
            header.insert(header.find("\r\n\r\n\r\n") + 2, "Content-Transfer-Encoding: quoted-printable\r\n");
        EXPECT_EQ(s.transcript(), kHelo + kEnvelope + header + c.sent + ".\r\n");
    }
}

TEST(FxSmtpMessage, ExtractAddressTable)
{
    struct Case {
        const char* entry;
        const char* address;
    } cases[] = {
        {"Name <a@b>", "a@b"}, {"<a@b>", "a@b"},  {"Name <a@b", "a@b"}, {"x <a<b>", "a"},
        {"SMS:a@b", "a@b"},    {"a:b:c", "b"},    {"a@b", "a@b"},       {" a@b ", " a@b "},
        {"Name <>", ""},       {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExposedSMTP::ExtractAddress(c.entry), c.address) << c.entry;
}

TEST(FxSmtpMessage, AttachmentsNameTheEncodingTheyCarry)
{
    const std::string folder = testenv::makeDir("attach");
    const std::string first = folder + "/first.bin";
    const std::string second = folder + "/dots.txt";
    testenv::writeFile(first, std::string("\x00\x01\x02\xff", 4));
    testenv::writeFile(second, "fourteen bytes");  // a uuencoded line that begins with "."
    struct Case {
        UUMethods method;
        const char* encoding;
        const char* secondLine;  // as it goes out, dot-stuffed
    } cases[] = {
        {uuMime, "base64", "Zm91cnRlZW4gYnl0ZXM=\r\n"},
        {uuCode, "x-uuencode", "..9F]U<G1E96X@8GET97,\r\n`\r\n"},
    };
    for (const Case& c : cases) {
        Session s("220 ready", kAllGood);
        s.smtp.EncodeType = c.method;
        s.smtp.PostMsg.Attachments.Add(first);
        s.smtp.PostMsg.Attachments.Add(second);
        std::vector<std::string> encoded;
        s.smtp.OnEncodeStart = [&](const AnsiString& f) { encoded.push_back("start " + f); };
        s.smtp.OnEncodeEnd = [&](const AnsiString& f) { encoded.push_back("end " + f); };
        s.smtp.Connect();
        s.smtp.SendMail();
        EXPECT_EQ(encoded, (std::vector<std::string>{"start " + first, "end " + first, "start " + second,
                                                     "end " + second}));
        const std::string sent = s.transcript();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(sent, match,
                                      std::regex("Content-Type: multipart/mixed; boundary=\"(={20}54535[a-y]{6}={4})\"")));
        const std::string b = match[1];
        const std::string part = [&](const char* name) {
            return "--" + b + "\r\nContent-Type: application/octet-stream; name=\"" + name +
                   "\"\r\nContent-Transfer-Encoding: " + c.encoding +
                   "\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        }("dots.txt");
        const std::string expectedTail = part + c.secondLine + "--" + b + "--\r\n.\r\n";
        ASSERT_GE(sent.size(), expectedTail.size());
        EXPECT_EQ(sent.substr(sent.size() - expectedTail.size()), expectedTail) << c.encoding;
        EXPECT_NE(sent.find("\r\n\r\n--" + b + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHello\r\n--" +
                            b + "\r\nContent-Type: application/octet-stream; name=\"first.bin\""),
                  std::string::npos);
    }
}

// The name of an attached file goes as a header value does: each control
// byte but the tab as a blank.
TEST(FxSmtpMessage, ControlBytesInAnAttachedFilesNameGoAsBlanks)
{
    const std::string path = testenv::makeDir("attach-controls") + "/a\x1b" "b\x7f\x01\t.txt";
    testenv::writeFile(path, "x");
    ExposedSMTP smtp;
    smtp.PostMsg.Attachments.Add(path);
    smtp.BuildMessage();
    const std::string body(smtp.MessageBody().Bytes());
    EXPECT_NE(body.find("Content-Type: application/octet-stream; name=\"a b  \t.txt\"\r\n"), std::string::npos);
    EXPECT_NE(body.find("Content-Disposition: attachment; filename=\"a b  \t.txt\"\r\n"), std::string::npos);
}

TEST(FxSmtpMessage, MissingAttachmentEndsTheSendBeforeAnyCommand)
{
    Session s("220 ready", {"250 hello"});
    const std::string missing = testenv::root() + "/no-such-file.bin";
    s.smtp.PostMsg.Attachments.Add(missing);
    std::vector<std::string> notFound;
    s.smtp.OnAttachmentNotFound = [&](const AnsiString& f) { notFound.push_back(f); };
    s.smtp.Connect();
    try {
        s.smtp.SendMail();
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError&) {
    }
    EXPECT_EQ(notFound, std::vector<std::string>{missing});
    EXPECT_EQ(s.transcript(), kHelo);
}

TEST(FxSmtpRealServer, AiosmtpdTakesTheSameMail)
{
    testenv::SmtpSink sink;
    ASSERT_NE(sink.port(), 0);
    TFxSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = sink.port();
    smtp.UserID = "pager";
    smtp.SetTimeOut(180000);
    TPostMessage& m = smtp.PostMsg;
    m.FromAddress = "pager@example.org";
    m.FromName = testenv::cp("Пейджер");
    m.ToAddress.Add("555@gate.example");
    m.ToCarbonCopy.Add("Copy <copy@example.org>");
    m.ToBlindCarbonCopy.Add("hidden@example.org");
    m.Subject = testenv::cp("Тема");
    m.LocalProgram = "Orvanta Pager 3.6";
    const std::vector<std::string> lines = {".", ".x", "", "\xf0\xd2\xc9\xd7\xc5\xd4 koi8",
                                            testenv::cp("Привет, мир!"), "last"};
    for (const auto& l : lines) m.Body.Add(l);
    int sent = 0;
    smtp.OnSuccess = [&](TFxSock*) { ++sent; };
    smtp.Connect();
    smtp.SendMail();
    smtp.Disconnect();
    EXPECT_EQ(sent, 1);

    const auto mails = sink.mails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "pager@example.org");
    EXPECT_EQ(mails[0].to,
              (std::vector<std::string>{"555@gate.example", "copy@example.org", "hidden@example.org"}));
    std::string expected;
    for (const AnsiString& h : smtp.FinalHeader()) expected += h + "\r\n";
    expected += "\r\n\r\n";
    for (const auto& l : lines) expected += l + "\r\n";
    EXPECT_EQ(mails[0].content, expected);
    // The name and subject in Cyrillic go as encoded words.
    EXPECT_EQ(smtp.FinalHeader()[0], "From: =?windows-1251?B?z+Xp5Obl8A==?= <pager@example.org>");
    EXPECT_EQ(smtp.FinalHeader()[3], "Subject: =?windows-1251?B?0uXs4A==?=");
}

namespace {

// A client connected to a real server (python3-aiosmtpd on loopback, which
// refuses a line over 998 octets).
struct RealServer {
    testenv::SmtpSink sink;
    TFxSMTP smtp;
    int accepted = 0;

    RealServer()
    {
        smtp.Host = "127.0.0.1";
        smtp.Port = sink.port();
        smtp.UserID = "pager";
        smtp.SetTimeOut(20000);
        smtp.ClearParams = false;
        smtp.OnSuccess = [this](TFxSock*) { ++accepted; };
        TPostMessage& m = smtp.PostMsg;
        m.FromAddress = "pager@example.org";
        m.ToAddress.Add("555@gate.example");
        m.LocalProgram = "Orvanta Pager 3.6";
    }
};

std::string utf8(const AnsiString& s) { return codepage::toUtf8(s); }

}  // namespace

// Texts with lines over 998 octets reach a server that keeps to the limit,
// and a reader decodes each to exactly the text it had: trailing blanks,
// bytes above 127, "=", lines that begin with "." or "From ". A text whose
// lines all fit goes as it is.
TEST(FxSmtpRealServer, LongLinesReachTheServerAndReadBackAsTheText)
{
    AnsiString cyrillic;
    while (cyrillic.size() < 1100) cyrillic += testenv::cp("Длинное сообщение одной строкой = ");
    cyrillic.resize(1100);
    const std::string letters(1100, 'a');
    std::string mixed = "." + std::string(997, 'y');  // 998, dot-stuffed on the wire
    for (int i = 0; i < 30; ++i) mixed += " From =?x?= ." + std::string(i, '\t') + "\xe9";
    struct Case {
        const char* what;
        std::vector<std::string> body;
        std::string attachment;  // the contents of a file to attach; none when empty
        const char* encoding;    // as the reader finds it
    } cases[] = {
        {"1100 letters", {letters}, "", "quoted-printable"},
        {"1100 Cyrillic with trailing blanks", {cyrillic + "  "}, "", "quoted-printable"},
        {"many kinds of line", {".", ".x", "From me", "a=b", mixed, "tail  ", "", "\xff\xfe end\t"}, "",
         "quoted-printable"},
        {"beside an attachment", {letters, "second"}, "attached\r\n", "quoted-printable"},
        {"998 octets", {std::string(998, 'z'), ".dot"}, "", ""},
    };
    RealServer r;
    ASSERT_NE(r.sink.port(), 0);
    r.smtp.Connect();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPostMessage& m = r.smtp.PostMsg;
        m.Body.Clear();
        for (const std::string& line : c.body) m.Body.Add(line);
        m.Attachments.Clear();
        if (!c.attachment.empty()) {
            const std::string path = testenv::makeDir("attach-long") + "/file.txt";
            testenv::writeFile(path, c.attachment);
            m.Attachments.Add(path);
        }
        EXPECT_NO_THROW(r.smtp.SendMail());
        // The text as a reader gets it: after the empty line that begins a
        // single text; the line end before a part's delimiter belongs to the
        // delimiter.
        std::string text = c.attachment.empty() ? "\r\n" : "";
        for (const std::string& line : c.body) text += line + "\r\n";
        if (!c.attachment.empty()) text.resize(text.size() - 2);
        expected.push_back(text);
    }
    r.smtp.Disconnect();
    EXPECT_EQ(r.accepted, static_cast<int>(std::size(cases)));
    const auto mails = r.sink.mails(std::size(cases));
    ASSERT_EQ(mails.size(), std::size(cases));
    const auto read = testenv::readBack({mails[0].content, mails[1].content, mails[2].content, mails[3].content,
                                         mails[4].content});
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(read[i].defects, 0);
        EXPECT_EQ(read[i].textEncoding, cases[i].encoding);
        EXPECT_EQ(read[i].text, expected[i]);
    }
    // The text that fits goes byte for byte.
    EXPECT_EQ(mails[4].content.substr(mails[4].content.find("\r\n\r\n") + 4),
              "\r\n" + std::string(998, 'z') + "\r\n.dot\r\n");
}

// Names and subjects read back as typed, each in one mail from one sender,
// also by a reader that takes a name out of its quotes and then decodes the
// encoded words in it; a control byte other than the tab in them, in the
// sender's address or in a recipient reads as a blank, and a CR, LF or NUL
// makes no header line of its own.
TEST(FxSmtpRealServer, NamesSubjectsAndBrokenFieldsReadBackAsTyped)
{
    struct Case {
        AnsiString name;
        AnsiString subject;
        AnsiString readName;  // as read; the name itself when empty
        AnsiString readSubject;
        AnsiString address = "pager@example.org";  // of the sender; read as pager@example.org
        AnsiString to = "555@gate.example";        // the recipient; read as 555@gate.example
    } cases[] = {
        {"Petrov, Ivan", "Hi", "", ""},
        {"Ivan <boss@x.ru>", "Hi", "", ""},
        {"Ivan \"Groza\" (boss) ", "Hi", "", ""},
        {" C:\\Users\\ivan. ; [x]: @", "Hi", "", ""},
        {"x =?utf-8?q?boss?=", "x =?utf-8?q?boss?= and =?", "", ""},
        {"=?utf-8?q?x?=", "=?utf-8?q?x?=", "", ""},
        {"Ivan =?", "Hi", "", ""},
        {" =?utf-8?b?eA==?= ", "Hi", "", ""},
        {"Petrov, \"Ivan\" =?x?=", "Hi", "", ""},
        {testenv::cp("Иван =?utf-8?q?x?= Петров"), "Hi", "", ""},
        {testenv::cp("=?windows-1251?B?z+Xp5Obl8A==?=Иван"), "Hi", "", ""},
        {"Ivan Petrov", "Hi\rBcc: boss@x.ru", "", "Hi Bcc: boss@x.ru"},
        {std::string("Ivan\0Petrov\r\nBcc: boss@x.ru", 27), "Hi\r\nBcc: boss@x.ru", "Ivan Petrov  Bcc: boss@x.ru",
         "Hi  Bcc: boss@x.ru"},
        {testenv::cp("Иван, \"Гроза\""), testenv::cp("Тема =?x?="), "", ""},
        {"Ivan\x1b[31mPetrov\x01", "Hi\x1b[31m\x7f there", "Ivan [31mPetrov ", "Hi [31m  there",
         "\x01pager@example.org\x7f", "Ivan\x1bPetrov <555@gate.example\x1b>"},
        {testenv::cp("Иван\x1bПетров\x7f"), testenv::cp("Тема\x01\x1f=?x?="), testenv::cp("Иван Петров "),
         testenv::cp("Тема  =?x?="), "\x1bpager@example.org", "\x7f" "555@gate.example"},
    };
    RealServer r;
    ASSERT_NE(r.sink.port(), 0);
    r.smtp.PostMsg.Body.Add("Hello");
    r.smtp.Connect();
    for (const Case& c : cases) {
        r.smtp.PostMsg.FromName = c.name;
        r.smtp.PostMsg.Subject = c.subject;
        r.smtp.PostMsg.FromAddress = c.address;
        r.smtp.PostMsg.ToAddress.Clear();
        r.smtp.PostMsg.ToAddress.Add(c.to);
        EXPECT_NO_THROW(r.smtp.SendMail()) << c.name;
    }
    r.smtp.Disconnect();
    EXPECT_EQ(r.accepted, static_cast<int>(std::size(cases)));
    const auto mails = r.sink.mails(std::size(cases));
    ASSERT_EQ(mails.size(), std::size(cases));
    std::vector<std::string> contents;
    for (const auto& m : mails) contents.push_back(m.content);
    const auto read = testenv::readBack(contents);
    ASSERT_EQ(read.size(), std::size(cases));
    const std::vector<std::string> fields = {"From", "To", "Subject", "X-Mailer", "Mime-Version", "Content-Type"};
    for (size_t i = 0; i < read.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(utf8(c.name));
        EXPECT_EQ(mails[i].from, "pager@example.org");
        EXPECT_EQ(mails[i].to, std::vector<std::string>{"555@gate.example"});
        EXPECT_EQ(read[i].defects, 0);
        EXPECT_EQ(read[i].senders, 1);
        EXPECT_EQ(read[i].name, utf8(c.readName.empty() ? c.name : c.readName));
        EXPECT_EQ(read[i].unquotedThenDecodedName, read[i].name);
        EXPECT_EQ(read[i].address, "pager@example.org");
        EXPECT_EQ(read[i].to, std::vector<std::string>{"555@gate.example"});
        EXPECT_EQ(read[i].subject, utf8(c.readSubject.empty() ? c.subject : c.readSubject));
        EXPECT_EQ(read[i].fields, fields);
        EXPECT_EQ(read[i].text, "\r\nHello\r\n");
    }
}
