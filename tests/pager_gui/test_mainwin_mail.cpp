// The main window's mailbox check against a real POP3 server (dovecot on
// loopback) and a real SMTP server: the notice, its status texts, a wrong
// password, an address still holding "###", a server that closes in the
// middle of a message, and a notice found while the user's send waits for the
// dialer.
#include "pager/main/mainwin.h"

#include "common/strs.h"
#include "netcomp/qorpop3.h"
#include "pager/encod.h"
#include "pager/ini.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "tests/support/scripted_server.h"
#include "tests/pager_gui/test_mainwin_peers.h"
#include "tests/support/mailread.h"
#include "tests/support/pop3server.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

using mwtest::kWait;
using testenv::cp;

const char* const kNoticeTo = "79161234567@sms.example.org";

std::string mail(const std::string& from, const std::string& subject)
{
    return "From: " + from + "\r\nSubject: " + subject + "\r\n\r\nHello\r\n";
}

// Fixture holding one main window per test, the install folder that window reads pager.ini from,
// and every status the window reported since the last clear, in order and converted to UTF-8.
class MainWinMail : public ::testing::Test {
protected:
    // Each test gets its own install folder, and deleting the dialer's registry key first keeps a
    // key left behind by an earlier test from reaching this window.
    void SetUp() override
    {
        folder = mwtest::makeInstall("mainwin-mail");
        registry::deleteKey(mwtest::kDialerKey);
    }
    void TearDown() override
    {
        // The window is destroyed before the key is deleted, so nothing it does while closing can
        // write the key back after the delete.
        w.reset();
        registry::deleteKey(mwtest::kDialerKey);
    }

    // The window with the mailbox check on, against a POP3 server at
    // Host:Port and an SMTP server at SmtpPort.
    void make(const std::string& host, int port, int smtpPort, const std::string& checkKeys,
              const std::string& connectKeys = "UseOrvDialer=0\r\n")
    {
        // [Connect] points sending at the test's SMTP server on loopback, and [CheckEmail] turns
        // the check on. checkKeys comes last in the file, so each key it holds must end with its
        // own CRLF.
        testenv::writeFile(folder + "/pager.ini",
                           "[Connect]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(smtpPort) +
                               "\r\nFromAddress=me@example.com\r\nFromName=Me\r\nPollingInterval=5\r\n" +
                               connectKeys +
                               "\r\n[Message]\r\nCountLogMsg=10\r\nFullText=0\r\n\r\n"
                               "[Main]\r\nBookIndex=0\r\nIsHeader=0\r\nIsSignature=0\r\n\r\n"
                               "[CheckEmail]\r\nActive=1\r\nCheckEvery=1\r\nHost=" +
                               host + "\r\n" + checkKeys);
        // The handlers are set before show so that no status is lost, and ShowMessage is a no-op
        // so that no message box can block the test.
        w = std::make_unique<TMainWin>();
        // Every status is appended before onStatus sees it, so a handler can act in the middle of
        // a check while the list stays complete.
        w->OnStatusChange = [this](const AnsiString& t) {
            statuses.push_back(codepage::toUtf8(t));
            if (onStatus) onStatus(statuses.back());
        };
        w->ShowMessage = [](const QString&) {};
        w->OnClosed = [] {};
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // Port and TimeOut are set on the POP3 component after the window is built, so they hold
        // for every check of the test.
        w->POP3->Port = std::to_string(port);
        w->POP3->TimeOut = kWait;
    }
    static std::string login(const testenv::Pop3Server& s, const std::string& password = {})
    {
        // The password is stored scrambled by EncodeStr with ScrambleKey. An empty argument picks
        // the server's real password, so a wrong password passed here must be non-empty.
        return "UserID=" + s.user() + "\r\nPassword=" + EncodeStr(password.empty() ? s.password() : password, ScrambleKey) +
               "\r\n";
    }
    // A mailbox of twelve messages of which the last three are new.
    static void fill(testenv::Pop3Server& s)
    {
        // The second argument marks a message as already seen: messages 1 to 9 are seen and 10 to
        // 12 are not, which gives three new of twelve.
        for (int i = 1; i <= 12; ++i) s.addMessage(mail("s@example.org", "N" + std::to_string(i)), i <= 9);
    }
    bool saw(const std::string& status) const
    {
        // Looks through every status since the last clear, not only the latest, because later
        // statuses can follow the one a test cares about.
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }

    std::string folder;
    std::unique_ptr<TMainWin> w;
    std::vector<std::string> statuses;
    // Set in only one test, and cleared right after its check so that no later status can click
    // again.
    std::function<void(const std::string&)> onStatus;
};

}  // namespace

TEST_F(MainWinMail, ThreeNewOfTwelveSendTheNoticeInKoi8ToTheAddressWithItsSubject)
{
    // The pinned clock fixes the notice's Date header, and the offset of 3 * 3600 seconds shows up
    // in it as +0300.
    const mwtest::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 30), QTimeZone(3 * 3600)));
    testenv::Pop3Server pop;
    fill(pop);
    // Skips the test rather than failing it when no POP3 server can be started on this machine.
    if (!pop.start()) GTEST_SKIP() << pop.error();
    mwtest::SmtpServer smtp;
    ASSERT_NE(smtp.port(), 0);
    // The "?subject=" part of To becomes the Subject header. There is no Text key, so the window's
    // own wording is used, and with no Code key the body is recoded to KOI8-R.
    make(pop.address(), pop.port(), smtp.port(),
         login(pop) + "To=" + kNoticeTo + "?subject=New mail\r\n");

    // The POP3 session runs to its end inside this call, but the SMTP send finishes later, which
    // is why the test waits for the mail.
    w->tCheckMailTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.mails().size() == 1; }, kWait)) << pop.log();
    const mwtest::Mail m = smtp.mails()[0];
    EXPECT_EQ(m.envelope, (std::vector<std::string>{"me@example.com", kNoticeTo}));
    EXPECT_EQ(m.body(), "\r\n" + WinToKoi(cp("Свежая почта: 3 новых сообщений; всего 12")) + "\r\n");
    EXPECT_NE(m.header().find("Subject: New mail\r\n"), std::string::npos) << m.header();
    EXPECT_NE(m.header().find("X-Mailer: Orvanta Pager 3.6\r\nDate: Thu, 05 Mar 2026 09:07:30 +0300\r\n"),
              std::string::npos)
        << m.header();
    EXPECT_NE(m.header().find("Content-Type: text/plain; charset=koi8-r\r\n"), std::string::npos) << m.header();

    // The final empty status clears the bar once the notice has been sent.
    const std::vector<std::string> expected = {
        "Связь с сервером " + pop.address(),
        "Проверка почты...",
        "Проверка почты закончена. 3 новых сообщений!",
        "Соединение c 127.0.0.1",
        "Отправка уведомления о новой почте...",
        "Сообщение отправлено!",
        "",
    };
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(w->NewMsgCount, 3);
    EXPECT_EQ(w->AllMsgCount, 12);
    EXPECT_EQ(w->lvLogs->topLevelItemCount(), 0);  // the notice is not logged
    EXPECT_TRUE(w->tCheckMail->Enabled());
    // An idle road shows that the notice's send released the send path.
    EXPECT_TRUE(w->Road().Idle());

    // The next check finds nothing new and sends nothing.
    statuses.clear();
    w->tCheckMailTimer();
    EXPECT_TRUE(saw("Проверка почты закончена. 0 новых сообщений!"));
    // The pause gives any wrongly started send time to reach the server before the mail count is
    // checked.
    QTest::qWait(200);
    EXPECT_EQ(smtp.mails().size(), 1u);
    EXPECT_TRUE(w->tCheckMail->Enabled());
}

TEST_F(MainWinMail, AServerThatRefusesLastIsSaidNotToTellTheNewMailAndTheChecksGoOn)
{
    testenv::Pop3Server pop;
    // With LAST refused the window cannot tell which messages are new, so it only reports that.
    // Both checks must behave the same way, and neither may send a notice.
    pop.enableLast(false);
    fill(pop);
    if (!pop.start()) GTEST_SKIP() << pop.error();
    mwtest::SmtpServer smtp;
    ASSERT_NE(smtp.port(), 0);
    make(pop.address(), pop.port(), smtp.port(), login(pop) + "To=" + kNoticeTo + "\r\n");
    const std::string said =
        "Проверка почты закончена. Сервер не сообщает число новых сообщений.";
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE(check);
        statuses.clear();
        w->tCheckMailTimer();
        const std::vector<std::string> expected = {"Связь с сервером " + pop.address(), "Проверка почты...", said};
        EXPECT_EQ(statuses, expected) << pop.log();
        // The status bar keeps this text after the check has ended.
        EXPECT_EQ(codepage::toUtf8(w->Status()), said);
        EXPECT_EQ(w->AllMsgCount, 12);
        EXPECT_TRUE(w->tCheckMail->Enabled());
    }
    QTest::qWait(200);
    // Zero connections proves that no notice was even attempted, which is more than no mail
    // arriving.
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MainWinMail, CountsThatAreNoCountsSendNoNoticeAndTheChecksGoOn)
{
    // STAT: an empty mailbox; LAST: a number below none.
    scripted::Server server([](scripted::Peer& peer) {
        peer.send("+OK\r\n");
        // The replies answer, in order, the two commands before STAT, then STAT with no messages,
        // then LAST with a negative number. readToEnd keeps the line open until the window closes
        // it.
        for (const char* r : {"+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK -7\r\n"}) {
            peer.readLine();
            peer.send(r);
        }
        peer.readToEnd();
    });
    mwtest::SmtpServer smtp;
    // The text names all three placeholders, so any count taken from these replies would show up
    // in a notice.
    make("127.0.0.1", server.port(), smtp.port(),
         "UserID=u\r\nPassword=\r\nTo=" + std::string(kNoticeTo) + "\r\nText=%CountNewMsg% of %CountAllMsg%: %LastMsgSubject%\r\n");
    w->tCheckMailTimer();
    // The check ends on the bad LAST reply, which is quoted in the status, and the window drops
    // the POP3 connection itself.
    EXPECT_EQ(codepage::toUtf8(w->Status()), "Неверный ответ сервера на LAST: -7");
    EXPECT_TRUE(w->tCheckMail->Enabled());
    EXPECT_FALSE(w->POP3->Connected);
    QTest::qWait(200);
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MainWinMail, TheNewestMessagesSenderAndUtf8SubjectReachThePagerReadable)
{
    testenv::Pop3Server pop;
    // The first message is seen and the second is new, so the second is the newest message, whose
    // sender and subject fill the text.
    pop.addMessage(mail("old@example.org", "Old"), true);
    pop.addMessage(mail("=?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan@example.ru>",
                        "=?UTF-8?B?0J/RgNC40LLQtdGCLCDQvNC40YAh?="),
                   false);
    if (!pop.start()) GTEST_SKIP() << pop.error();
    mwtest::SmtpServer smtp;
    ASSERT_NE(smtp.port(), 0);
    make(pop.address(), pop.port(), smtp.port(),
         login(pop) + "To=" + kNoticeTo + "\r\nCode=1\r\nText=" + cp("%LastMsgSubject% от %LASTMSGFROM%") + "\r\n");
    w->tCheckMailTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.mails().size() == 1; }, kWait));
    EXPECT_EQ(smtp.mails()[0].body(), "\r\n" + cp("Привет, мир! от Иван Петров <ivan@example.ru>") + "\r\n");
}

// The newest message's subject, folded over many lines, makes a notice line
// of over a thousand octets, and its sender's name holds a NUL in an encoded
// word: the notice reaches a server that refuses lines over 998 octets, and
// reads back as its text with the NUL as a blank.
TEST_F(MainWinMail, ANoticeOfALongFoldedSubjectAndANulInTheSenderReachesTheServer)
{
    std::vector<std::string> words;
    // Each of the 150 words has at least five characters, so the unfolded subject is well over 998
    // octets, as the assertion below confirms.
    for (int i = 0; i < 150; ++i) words.push_back("word" + std::to_string(i));
    std::string subject;  // as the reader takes it: the words parted by one blank
    std::string folded;   // as written: a line break and a blank after every tenth word
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            subject += ' ';
            folded += i % 10 == 0 ? "\r\n " : " ";
        }
        subject += words[i];
        folded += words[i];
    }
    ASSERT_GT(subject.size(), 998u);
    testenv::Pop3Server pop;
    pop.addMessage(mail("old@example.org", "Old"), true);
    // "Ivan", NUL, "Petrov" in UTF-8.
    pop.addMessage(mail("=?UTF-8?B?SXZhbgBQZXRyb3Y=?= <ivan@example.ru>", folded), false);
    if (!pop.start()) GTEST_SKIP() << pop.error();
    mwtest::SmtpServer smtp;
    ASSERT_NE(smtp.port(), 0);
    make(pop.address(), pop.port(), smtp.port(),
         login(pop) + "To=" + kNoticeTo + "\r\nCode=1\r\nText=%LASTMSGFROM%: %LASTMSGSUBJECT%\r\n");
    w->tCheckMailTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.mails().size() == 1; }, kWait)) << (statuses.empty() ? std::string() : statuses.back());
    EXPECT_TRUE(saw("Сообщение отправлено!"));
    // readBack parses the raw mail the way a mail reader would and reports its defects, the
    // transfer encoding of its text and the decoded text.
    const std::vector<testenv::ReadBackMail> read = testenv::readBack({smtp.mails()[0].content});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].defects, 0);
    // Quoted-printable keeps every line on the wire under the server's limit, while the decoded
    // text is still one long line.
    EXPECT_EQ(read[0].textEncoding, "quoted-printable");
    EXPECT_EQ(read[0].text, "\r\nIvan Petrov <ivan@example.ru>: " + subject + "\r\n");
}

TEST_F(MainWinMail, AWrongPasswordStopsTheChecksUntilTheOptionsAreSaved)
{
    testenv::Pop3Server pop;
    fill(pop);
    if (!pop.start()) GTEST_SKIP() << pop.error();
    mwtest::SmtpServer smtp;
    // The server rejects the scrambled wrong password, and the check stops at login.
    make(pop.address(), pop.port(), smtp.port(), login(pop, "wrong") + "To=" + kNoticeTo + "\r\n");
    ASSERT_TRUE(w->tCheckMail->Enabled());
    w->tCheckMailTimer();
    EXPECT_EQ(statuses.back(), "Неправильное имя или пароль для почты!");
    // After the failed login the check timer is off, so the same wrong password is not tried again
    // at the next tick.
    EXPECT_FALSE(w->tCheckMail->Enabled());
    EXPECT_TRUE(smtp.mails().empty());

    // The options saved with the right password: the checks go on.
    w->ShowOptionsDialog = [&] {
        Ini.CheckEmail.Password = pop.password();
        return TOptiResult{true, false, false};
    };
    w->bOptionsClick();
    EXPECT_TRUE(w->tCheckMail->Enabled());
    w->tCheckMailTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return smtp.mails().size() == 1; }, kWait));
}

TEST_F(MainWinMail, AnAddressStillHoldingTheNumberSlotSendsNothingAndTheChecksGoOn)
{
    testenv::Pop3Server pop;
    fill(pop);
    if (!pop.start()) GTEST_SKIP() << pop.error();
    mwtest::SmtpServer smtp;
    // The "###" slot was never replaced by a number, so the count is still reported but no notice
    // is sent.
    make(pop.address(), pop.port(), smtp.port(), login(pop) + "To=###@sms.example.org\r\n");
    w->tCheckMailTimer();
    EXPECT_EQ(statuses.back(), "Проверка почты закончена. 3 новых сообщений!");
    EXPECT_TRUE(w->tCheckMail->Enabled());
    QTest::qWait(200);
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MainWinMail, AServerClosingInTheMiddleOfAMessageEndsTheCheckAndTheChecksGoOn)
{
    scripted::Server server([](scripted::Peer& peer) {
        peer.send("+OK\r\n");
        // The replies report one message of 90 octets with none read, then a size again for that
        // message. The fetch that follows gets only a header line before the server closes.
        for (const char* r : {"+OK\r\n", "+OK\r\n", "+OK 1 90\r\n", "+OK 0\r\n", "+OK 1 90\r\n"}) {
            peer.readLine();
            peer.send(r);
        }
        peer.readLine();
        peer.send("+OK\r\nSubject: cut short\r\n");
        peer.close();
    });
    mwtest::SmtpServer smtp;
    make("127.0.0.1", server.port(), smtp.port(), "UserID=u\r\nPassword=\r\nTo=" + std::string(kNoticeTo) + "\r\n");
    w->tCheckMailTimer();
    EXPECT_EQ(statuses.back(), "Сервер закрыл соединение");
    // The count had already been reported before the fetch broke off, but no notice follows the
    // broken session.
    EXPECT_TRUE(saw("Проверка почты закончена. 1 новых сообщений!"));
    EXPECT_TRUE(w->tCheckMail->Enabled());
    EXPECT_FALSE(w->POP3->Connected);
    QTest::qWait(200);
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MainWinMail, AMessageDrippedForEverIsCutAndTheNextCheckRuns)
{
    // The tick count the check reads moves on only when the server says.
    std::atomic<uint32_t> ticks{1000};
    // The check measures its time-out on this tick source, and the server moves the ticks on by
    // 20000 per line, so the time-out is reached in ticks while little real time passes. Restore
    // puts the default source back on every exit from the test.
    sysclock::setTickSource([&] { return ticks.load(); });
    struct Restore {
        ~Restore() { sysclock::setTickSource({}); }
    } restore;
    // Counts the lines the POP3 component reports as read. The server waits for this count to move
    // before it sends the next line, so the client sees every tick step.
    std::atomic<int> receives{0};
    std::atomic<bool> over{false};
    // A message said to be of 2000 bytes, one line of it every 20 seconds,
    // never ending.
    scripted::Server dripping([&](scripted::Peer& peer) {
        peer.send("+OK\r\n");
        for (const char* r : {"+OK\r\n", "+OK\r\n", "+OK 1 2000\r\n", "+OK 0\r\n", "+OK 1 2000\r\n"}) {
            if (peer.readLine().empty()) return;
            peer.send(r);
        }
        if (peer.readLine().empty()) return;
        peer.send("+OK\r\nSubject: slow\r\n\r\n");
        // Forty lines of fourteen octets make 560 octets, far below the announced 2000, so the
        // message never ends.
        for (int i = 0; i < 40 && !over; ++i) {
            ticks += 20000;
            const int before = receives.load();
            if (!peer.send("still coming\r\n")) return;
            QElapsedTimer t;
            t.start();
            while (receives.load() == before && !over && t.elapsed() < kWait) QThread::msleep(1);
        }
        peer.close();
    });
    mwtest::SmtpServer smtp;
    make("127.0.0.1", dripping.port(), smtp.port(), "UserID=u\r\nPassword=\r\nTo=" + std::string(kNoticeTo) + "\r\n");
    w->POP3->OnReceiveTextFromSocket = [&](QObject*, const AnsiString&) { ++receives; };
    w->tCheckMailTimer();
    // Once the check has returned, over stops the server's loop, letting join finish quickly.
    over = true;
    // The check is cut short by its time-out even though lines kept arriving.
    EXPECT_EQ(statuses.back(), "10060:Connection timed out");
    EXPECT_TRUE(w->tCheckMail->Enabled());
    EXPECT_FALSE(w->POP3->Connected);
    dripping.join();

    // The next check runs as ever.
    scripted::Server good(scripted::pop3({"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK 0\r\n"}));
    statuses.clear();
    // Only the port changes: the same POP3 component is reused, which shows the cut-off check left
    // it usable.
    w->POP3->Port = std::to_string(good.port());
    w->tCheckMailTimer();
    EXPECT_EQ(statuses.back(), "Проверка почты закончена. 0 новых сообщений!");
    EXPECT_TRUE(w->tCheckMail->Enabled());
    QTest::qWait(200);
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MainWinMail, ClosingTheWindowEndsACheckWaitingForItsServerAndSavesEverything)
{
    // A server that greets, then never answers.
    scripted::Server server([](scripted::Peer& peer) {
        peer.send("+OK\r\n");
        peer.readToEnd();
    });
    mwtest::SmtpServer smtp;
    make("127.0.0.1", server.port(), smtp.port(), "UserID=u\r\nPassword=\r\nTo=" + std::string(kNoticeTo) + "\r\n");
    w->POP3->TimeOut = 0;  // no time-out: only the close can end this wait
    bool closed = false;
    w->OnClosed = [&] { closed = true; };
    // The file is removed first, so finding it after the close shows that the close wrote the
    // settings again.
    std::remove((folder + "/pager.ini").c_str());
    // The close is queued on the window and runs from the event loop while tCheckMailTimer is
    // still waiting, so that wait must keep handling events.
    QTimer::singleShot(300, w.get(), [this] { w->close(); });
    w->tCheckMailTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, kWait));
    EXPECT_FALSE(w->POP3->Connected);
    EXPECT_TRUE(testenv::fileExists(folder + "/pager.ini"));
    EXPECT_EQ(smtp.connections(), 0);
    // The wait was ended by the close, not by the server giving up.
    EXPECT_TRUE(saw("10004:Interrupted system call"));
}

TEST_F(MainWinMail, ANoticeFoundWhileTheUsersSendWaitsForTheDialerGoesOnceTheRoadIsFree)
{
    mwtest::Dialer dialer;
    ASSERT_NE(mwtest::Dialer::handle(), 0u);
    testenv::Pop3Server pop;
    fill(pop);
    if (!pop.start()) GTEST_SKIP() << pop.error();
    // No server listens on this port yet, and with UseOrvDialer=1 the user's send asks the dialer
    // instead of connecting.
    const int smtpPort = mwtest::freePort();  // nothing listens yet: the user's send asks the dialer
    make(pop.address(), pop.port(), smtpPort, login(pop) + "To=" + kNoticeTo + "\r\n",
         "UseOrvDialer=1\r\n");
    for (int i = 0; i < w->Book->Count(); ++i)
        if (w->Book->Row(i)->Name == cp("Анна")) w->Book->Row(i)->setCheckState(0, Qt::Checked);
    w->mText->setPlainText(QString::fromUtf8("Hello"));

    // The user presses "send" while the check talks to its server.
    bool pressed = false;
    // The click comes from inside the status handler at the moment the check reports it is
    // checking, so the user's send starts during the POP3 session. pressed limits it to one click.
    onStatus = [&](const std::string& s) {
        if (s != "Проверка почты..." || pressed) return;
        pressed = true;
        QTest::mouseClick(w->bSend, Qt::LeftButton);
    };
    w->tCheckMailTimer();
    onStatus = nullptr;
    ASSERT_TRUE(pressed);
    // The dialer's log shows the user's send reached it. With the road waiting, the notice the
    // check found has to queue behind that send.
    ASSERT_TRUE(mwtest::Dialer::waitForLog("3534:")) << mwtest::Dialer::log();
    EXPECT_TRUE(w->Road().Waiting());
    EXPECT_TRUE(w->tCheckMail->Enabled());

    // The server opens on the reserved port only now, before lineUp, so that both waiting sends
    // find it.
    mwtest::SmtpServer smtp("accept", smtpPort);  // the line is up
    ASSERT_EQ(smtp.port(), smtpPort);
    dialer.lineUp();
    // Both mails must arrive and the road must be idle again: the user's message comes first, then
    // the notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.mails().size() == 2 && w->Road().Idle(); }, kWait))
        << smtp.mails().size();
    const auto mails = smtp.mails();
    EXPECT_EQ(mails[0].envelope.at(1), "pg555@capital.example.net");
    EXPECT_EQ(mails[1].envelope.at(1), kNoticeTo);
    EXPECT_EQ(mails[1].body(), "\r\n" + WinToKoi(cp("Свежая почта: 3 новых сообщений; всего 12")) + "\r\n");
    // The pause shows that the notice is sent once, not again after the road is freed.
    QTest::qWait(200);
    EXPECT_EQ(smtp.mails().size(), 2u);
}
