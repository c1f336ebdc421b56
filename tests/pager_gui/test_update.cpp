// The update dialog as a user drives it, against the real python3
// http.server and scripted servers on port 80 of loopback addresses of their
// own: the list's four actions, the restart message, the address with and
// without a trailing "/", two runs in one showing, failed, short, stalled
// and stopped downloads, closing in the middle of a download, names that
// would lead outside the program folder or name anything but a shipped data
// file, files the user made read-only; and the main window's update
// command, which ends the program when a file was received.

#include "pager/dialogs/update.h"

#include "pager/main/mainwin.h"
#include "pager/position.h"
#include "pager/program.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/ui/trayhost.h"
#include "platform/wininet.h"
#include "tests/pager_gui/test_mainwin_peers.h"
#include "tests/support/http_peer.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <sys/stat.h>

using scripted::Peer;
using httptest::FolderServer;
using httptest::ScriptedHttp;
using testenv::cp;

namespace {

// Drives the update dialog TUpdateWin through its buttons and through direct calls of its progress
// handler, against a folder server and scripted HTTP servers, and checks the program folder's
// files, the request lines each server saw, the dialog's texts, its Failed and NeedRestart flags
// and the messages it showed. The UpdateWin fixture makes a fresh install folder and served tree,
// writes hosts.dat from given addresses and shows a dialog whose ShowMessage records messages;
// tests that loop over cases call SetUp again for each case. Tests that go through Execute instead
// rely on ModalDriver, whose timer answers message boxes and hands each new dialog to a callback
// that queues the start click. Tests whose downloads must hang set a receive time-out through
// wininet before the run and put the default back after it.
QString u(const char* s) { return QString::fromUtf8(s); }

// Returns n bytes that cycle through 26 letters starting at first; pattern(28) gives
// "abcdefghijklmnopqrstuvwxyzab", so a short or stalled body has known content of a known length.
std::string pattern(size_t n, char first = 'a')
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

// Builds the text of an update list: a "[Files]" section with one name=action line per entry, in
// the given order, with CRLF endings; {{"a.dat", "CHANGE"}} gives "[Files]\r\na.dat=CHANGE\r\n".
// Entries are not merged or checked, so tests can list bad names and unknown actions.
std::string listOf(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out = "[Files]\r\n";
    for (const auto& [name, value] : entries) out += name + "=" + value + "\r\n";
    return out;
}

// Skips the test with the server's own reason when it could not start. The macro expands to a bare
// if, so it must stand as a statement of its own.
#define REQUIRE_SERVER(s) \
    if (!(s).running()) GTEST_SKIP() << (s).reason()

// Answers the modal windows that come up: records and closes every message
// box, and hands each new update dialog to OnDialog.
class ModalDriver {
public:
    // The timer fires every 20 ms from whatever event loop is running, including the nested loop
    // of a modal dialog or message box, so answers keep coming while Execute blocks.
    ModalDriver()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(20);
    }
    // Called once for each dialog instance that becomes the active modal widget; tests set the
    // dialog's handlers here and queue the start.
    std::function<void(TUpdateWin*)> OnDialog;
    std::vector<QString> messages;

private:
    // Looks only at the current active modal widget: a message box has its text recorded and is
    // accepted, and a dialog is handed over only when it differs from the last one seen.
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->text());
            box->accept();
        } else if (auto* d = qobject_cast<TUpdateWin*>(modal); d && d != seen_) {
            seen_ = d;
            if (OnDialog) OnDialog(d);
        }
    }
    QTimer timer_;
    // A QPointer, so it turns null when the dialog is destroyed and a later dialog is still handed
    // over even if it gets the same address.
    QPointer<TUpdateWin> seen_;
};

// Presses a button from the event loop, after the caller has returned.
void clickLater(QPushButton* b)
{
    // The queued call runs from the event loop after the current callback returns, so a callback
    // run from the driver's timer or from Execute's setup does not hold its caller for the whole
    // run.
    QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
}

class UpdateWin : public ::testing::Test {
protected:
    // Called by gtest before each test, and again by tests that loop over cases, so every case
    // gets its own install folder and served tree.
    void SetUp() override
    {
        folder = mwtest::makeInstall("update") + "/";
        // Clears the stored settings, so no dialog place stored by an earlier test or case is
        // loaded.
        registry::deleteKey("Software\\Kestrane\\Pager");
        // The serial is bumped on every call, so even repeated SetUp calls in one test get a new,
        // empty served folder.
        served = testenv::makeDir("served-" + std::to_string(++serial)) + "/";
        std::filesystem::create_directories(served + "pager/update");
    }
    // Destroys the dialog before the fixture's other members go, while its ShowMessage callback
    // can still reach them.
    void TearDown() override { dialog.reset(); }

    // Files go under pager/update, the path every test passes to its server's address.
    void serve(const std::string& name, const std::string& bytes) { testenv::writeFile(served + "pager/update/" + name, bytes); }
    // Writes one [ServerN] section per address with N counting from 0, so two addresses give
    // [Server0] and [Server1]; the dialog reads hosts.dat only when it is built, so this must come
    // before make().
    void hosts(const std::vector<std::string>& urls)
    {
        std::string text;
        for (size_t i = 0; i < urls.size(); ++i) text += "[Server" + std::to_string(i) + "]\r\nurl=" + urls[i] + "\r\n\r\n";
        testenv::writeFile(folder + "hosts.dat", text);
    }
    // A dialog shown over no window, its messages recorded.
    TUpdateWin* make()
    {
        // Replacing the pointer destroys any earlier dialog, so each make() is a new showing with
        // its flags cleared.
        dialog = std::make_unique<TUpdateWin>();
        // Recording the text instead of showing a message box keeps a run from blocking on a modal
        // box.
        dialog->ShowMessage = [this](const QString& t) { messages.push_back(t); };
        dialog->show();
        return dialog.get();
    }
    // Presses "Начать обновление"; returns once the run is over.
    void run() { QTest::mouseClick(dialog->bBegin, Qt::LeftButton); }
    std::string file(const std::string& name) const { return testenv::readFile(folder + name); }
    bool exists(const std::string& name) const { return testenv::fileExists(folder + name); }
    // The status texts every failed download showed.
    void recordErrors()
    {
        // The dialog's own handler is kept and called first, so the status text read afterwards is
        // the one the dialog set for that failure.
        auto original = dialog->Get->OnError;
        dialog->Get->OnError = [this, original](THttpFetch* s) {
            original(s);
            errorStatuses.push_back(dialog->stStatus->text());
        };
    }
    // Names only, from the top level of the program folder, sorted so comparisons do not depend on
    // the directory's order; leftover temporary files show up here.
    std::vector<std::string> folderFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Static, so it keeps counting across tests in one process and served folders never collide.
    static inline int serial = 0;
    std::string folder;
    std::string served;
    std::unique_ptr<TUpdateWin> dialog;
    std::vector<QString> messages;
    std::vector<QString> errorStatuses;
};

}  // namespace

// Checks the captions, the fetch settings, the idle state of the controls and the addresses
// offered with and without hosts.dat.
TEST_F(UpdateWin, ControlsAndTheOfferedFolders)
{
    TUpdateWin* d = make();
    EXPECT_EQ(d->windowTitle(), u("Обновление базы данных"));
    EXPECT_EQ(d->lHost->text(), u("Адрес:"));
    EXPECT_EQ(d->bBegin->text(), u("Начать обновление"));
    EXPECT_TRUE(d->bBegin->isDefault());
    EXPECT_EQ(d->bCancel->text(), u("Стоп"));
    EXPECT_EQ(d->bExit->text(), u("Выход"));
    EXPECT_EQ(d->pbFile->maximum(), 100);
    EXPECT_EQ(d->Get->Agent, "Orvanta Pager Update");
    EXPECT_TRUE(d->Get->BinaryData);
    EXPECT_TRUE(d->Get->WaitThread);
    // Idle: the address and the start are open, the stop is not.
    EXPECT_TRUE(d->bBegin->isEnabled());
    EXPECT_TRUE(d->cbHost->isEnabled());
    EXPECT_FALSE(d->bCancel->isEnabled());
    // Without hosts.dat: the maker's default folder.
    EXPECT_EQ(d->cbHost->count(), 0);
    EXPECT_EQ(d->cbHost->currentText(), u("http://www.kestrane.example/pager/update"));

    // hosts.dat with two servers: both offered, the first chosen.
    hosts({"http://one.example/pager/update", "http://two.example/pager/update/"});
    // A new dialog is needed because the addresses are read when the dialog is built.
    d = make();
    ASSERT_EQ(d->cbHost->count(), 2);
    EXPECT_EQ(d->cbHost->itemText(1), u("http://two.example/pager/update/"));
    EXPECT_EQ(d->cbHost->currentText(), u("http://one.example/pager/update"));
}

// A run against the built-in address must end failed, with no restart needed, the start usable
// again and no file added or removed in the program folder.
TEST_F(UpdateWin, TheDefaultFolderFailsAtOnceAndTouchesNothing)
{
    TUpdateWin* d = make();
    const std::vector<std::string> before = folderFiles();
    run();
    EXPECT_TRUE(d->Failed);
    EXPECT_FALSE(d->NeedRestart);
    EXPECT_EQ(d->stStatus->text(), u("Ошибка!"));
    EXPECT_TRUE(d->bBegin->isEnabled());
    EXPECT_EQ(folderFiles(), before);
}

// Calls GetProgress directly, with no fetch behind it, to check how the bar follows progress for
// sizes from 10 MB down to 3 bytes in one showing.
TEST_F(UpdateWin, TheBarIsSetWhereItIsDrawnDifferentlyAndEndsFull)
{
    TUpdateWin* d = make();
    int sets = 0;
    QObject::connect(d->pbFile, &QProgressBar::valueChanged, [&] { ++sets; });
    struct Case {
        const char* name;
        int32_t total;
        int32_t block;
    };
    // A large file, then a smaller and a tiny one in the same showing.
    const Case cases[] = {{"10 MB", 10 * 1024 * 1024, 1025}, {"100 KB", 100000, 1025}, {"3 bytes", 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sets = 0;
        int32_t readed = 0;
        int lastPixel = -1;
        // readed is cumulative and capped at the total, as a fetch reports it.
        while (readed < c.total) {
            readed = std::min(c.total, readed + c.block);
            d->GetProgress(nullptr, c.total, readed);
            // The range is set from the total on every call, so a smaller file after a large one
            // gets its own range.
            EXPECT_EQ(d->pbFile->maximum(), c.total);
            // Never a pixel behind what has been read.
            const int pixel = static_cast<int>(int64_t(readed) * d->pbFile->width() / c.total);
            // The bar's value may differ from readed, but only inside the same drawn pixel.
            EXPECT_EQ(int64_t(d->pbFile->value()) * d->pbFile->width() / c.total, pixel);
            lastPixel = pixel;
        }
        EXPECT_EQ(d->pbFile->value(), c.total);
        // The last step always has readed equal to the total, so the last pixel is the full width.
        EXPECT_EQ(lastPixel, d->pbFile->width());
        // At most one value change per pixel plus one, so ten thousand calls for a large file do
        // not each set the bar.
        EXPECT_LE(sets, d->pbFile->width() + 1);
    }
}

TEST_F(UpdateWin, EveryNewPixelOfTheBarIsDrawnByTheNextTurnOfTheLoop)
{
    TUpdateWin* d = make();
    // Paint events only come once the window is exposed, so the count below would never rise
    // without this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // Counts paint events on the bar and returns false, so the bar still paints itself.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    d->pbFile->installEventFilter(&paints);
    // 1000 units per pixel makes each step below cross at least one pixel boundary.
    const int32_t perPixel = 1000;
    const int32_t total = perPixel * d->pbFile->width();
    // Half a pixel of progress sets the range without moving the bar a whole pixel.
    d->GetProgress(nullptr, total, perPixel / 2);  // the range
    // Half the bar, one pixel more, the one before the end, the end.
    for (int32_t readed : {total / 2, total / 2 + perPixel, total - perPixel, total}) {
        SCOPED_TRACE(readed);
        // Pending paints are flushed first, so the baseline counts only what came before this
        // step.
        QCoreApplication::processEvents();
        const int before = paints.count;
        d->GetProgress(nullptr, total, readed);
        EXPECT_EQ(d->pbFile->value(), readed);
        // Each step must cause a paint within kWait, from the event loop rather than from an
        // immediate repaint.
        EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > before; }, httptest::kWait));
    }
}

TEST_F(UpdateWin, ALargeFileArrivesWhole)
{
    // 3 MB plus 77 bytes: 3145805 bytes, which is 3069 full blocks of 1025 bytes and a last block
    // of 80.
    const std::string big = testenv::scrambledBytes(3 * 1024 * 1024 + 77);
    serve("update.lst", listOf({{"operators.dat", "CHANGE"}}));
    serve("operators.dat", big);
    FolderServer server(served);
    REQUIRE_SERVER(server);
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();
    std::vector<int32_t> readed;
    d->Get->OnProgress = [&](THttpFetchThread* s, int32_t total, int32_t r) {
        d->GetProgress(s, total, r);
        // Only events while operators.dat is shown are kept, so the list's own progress is left
        // out.
        if (d->stFile->text() == u("operators.dat")) readed.push_back(r);
    };
    run();
    EXPECT_FALSE(d->Failed);
    EXPECT_EQ(file("operators.dat"), big);
    // One progress event per block of 1025 bytes, the last one short.
    ASSERT_EQ(readed.size(), (big.size() + 1024) / 1025);
    // Each event reports the bytes read so far: 1025, 2050, and so on, with the last one at the
    // file's size.
    for (size_t i = 0; i < readed.size(); ++i)
        ASSERT_EQ(readed[i], static_cast<int32_t>(std::min(big.size(), (i + 1) * 1025))) << i;
}

// Checks the four list actions against a real server: DELETE removes the local file, CHANGE (in
// any letter case) always fetches, UPDATE,N fetches only when the local file is missing or not N
// bytes, and an unknown action leaves the file alone.
TEST_F(UpdateWin, FourActionsAgainstARealServer)
{
    struct Case {
        const char* name;
        const char* url;        // the address typed, <a> for the server's address
        int localPagersSize;    // -1: no pagers.dat in the program folder
        bool pagersFetched;
    };
    const Case cases[] = {
        {"local file of the listed size", "http://<a>/pager/update", 1234, false},
        {"local file of another size, trailing slash", "http://<a>/pager/update/", 1000, true},
        {"no local file, no scheme", "<a>/pager/update", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and served tree for each case; make() below then replaces the previous
        // case's dialog.
        SetUp();
        serve("update.lst", listOf({{"old.dat", "DELETE"},
                                    {"operators.dat", "change"},
                                    {"pagers.dat", "UPDATE,1234"},
                                    {"notes.txt", "SOMETHING"}}));
        serve("operators.dat", "[New (City)]\r\nMailGate=###@new.example\r\n");
        serve("pagers.dat", "[New]\r\nMaxSymbols=99\r\n");
        serve("notes.txt", "new notes");
        testenv::writeFile(folder + "old.dat", "old");
        testenv::writeFile(folder + "notes.txt", "my notes");
        // pagers.dat is removed first, so the case with no local file really has none.
        std::filesystem::remove(folder + "pagers.dat");
        if (c.localPagersSize >= 0) testenv::writeFile(folder + "pagers.dat", std::string(c.localPagersSize, 'p'));
        FolderServer server(served);
        REQUIRE_SERVER(server);
        std::string url = c.url;
        // The placeholder takes the server's host and port, giving an address with or without a
        // scheme and trailing slash.
        url.replace(url.find("<a>"), 3, server.address());
        hosts({url});

        TUpdateWin* d = make();
        std::vector<std::pair<int, int>> progress;
        // The handler still passes progress on to the dialog, then checks that during a download
        // the start and address are closed and the stop is open.
        d->Get->OnProgress = [&](THttpFetchThread*, int32_t total, int32_t readed) {
            d->GetProgress(nullptr, total, readed);
            progress.emplace_back(d->pbFile->maximum(), d->pbFile->value());
            EXPECT_FALSE(d->bBegin->isEnabled());
            EXPECT_FALSE(d->cbHost->isEnabled());
            EXPECT_TRUE(d->bCancel->isEnabled());
        };
        run();

        EXPECT_FALSE(exists("old.dat"));
        EXPECT_EQ(file("operators.dat"), "[New (City)]\r\nMailGate=###@new.example\r\n");
        EXPECT_EQ(file("pagers.dat"), c.pagersFetched ? "[New]\r\nMaxSymbols=99\r\n" : std::string(1234, 'p'));
        EXPECT_EQ(file("notes.txt"), "my notes");
        EXPECT_FALSE(exists("update.lst"));
        EXPECT_TRUE(d->NeedRestart);
        EXPECT_FALSE(d->Failed);
        // Idle again, the texts cleared.
        EXPECT_EQ(d->stStatus->text(), QString());
        EXPECT_EQ(d->stFile->text(), QString());
        EXPECT_TRUE(d->bBegin->isEnabled());
        EXPECT_FALSE(d->bCancel->isEnabled());
        EXPECT_EQ(d->pbFile->value(), 0);
        // The list is always fetched first, then the fetched files in list order; pagers.dat is
        // asked for only when its local size differs from the listed 1234.
        std::vector<std::string> expected = {"GET /pager/update/update.lst HTTP/1.0",
                                             "GET /pager/update/operators.dat HTTP/1.0"};
        if (c.pagersFetched) expected.push_back("GET /pager/update/pagers.dat HTTP/1.0");
        EXPECT_EQ(server.requests(expected.size()), expected);
        // operators.dat's 40 bytes came in one block.
        EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(40, 40)), progress.end());

        // Closing tells the user to restart and stores the place.
        d->move(123, 45);
        // Closing after a run that received a file shows the restart message and stores the
        // dialog's place under "Update".
        QTest::mouseClick(d->bExit, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(messages, (std::vector<QString>{u("Теперь необходимо перезапустить программу!")}));
        messages.clear();
        TPosRec pos;
        LoadPosition("Update", pos);
        EXPECT_EQ(pos.Left, 123);
        EXPECT_EQ(pos.Top, 45);
        // The next showing comes up there.
        EXPECT_EQ(make()->pos(), QPoint(123, 45));
    }
}

TEST_F(UpdateWin, NothingReceivedMeansNoRestartAndASecondRunKeepsTheFirstOnes)
{
    // The listed size is the installed file's own size, so the list says operators.dat is up to
    // date and nothing is fetched.
    serve("update.lst", listOf({{"operators.dat", "UPDATE," + std::to_string(file("operators.dat").size())}}));
    serve("pagers.dat", "[New]\r\nMaxSymbols=99\r\n");
    FolderServer server(served);
    REQUIRE_SERVER(server);
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();

    // Everything up to date: the list alone is no reason to restart.
    run();
    EXPECT_FALSE(d->NeedRestart);
    // A second run receives a file; a third finds everything up to date and
    // keeps what the second received.
    serve("update.lst", listOf({{"pagers.dat", "CHANGE"}}));
    run();
    EXPECT_TRUE(d->NeedRestart);
    // The served pagers.dat is 22 bytes ("[New]" 5, CRLF 2, "MaxSymbols=99" 13, CRLF 2), the size
    // the second run left locally, so this run fetches nothing.
    serve("update.lst", listOf({{"pagers.dat", "UPDATE,22"}}));
    run();
    // NeedRestart stays set from the second run for the rest of the showing.
    EXPECT_TRUE(d->NeedRestart);
    // Four requests: the three lists and the one pagers.dat.
    EXPECT_EQ(server.requests(4).size(), 4u);
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(messages, (std::vector<QString>{u("Теперь необходимо перезапустить программу!")}));

    // A showing without a received file says nothing at the close; a
    // deletion is no reason to restart.
    testenv::writeFile(folder + "old.dat", "old");
    serve("update.lst", listOf({{"pagers.dat", "UPDATE,22"}, {"old.dat", "DELETE"}}));
    messages.clear();
    // A new showing starts with NeedRestart cleared, so only this showing's deletion counts, and
    // it does not set it.
    d = make();
    run();
    EXPECT_FALSE(exists("old.dat"));
    EXPECT_FALSE(d->NeedRestart);
    d->close();
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpdateWin, FailedShortAndStalledDownloadsLeaveTheOldFilesWhole)
{
    const std::string good = pattern(1500);
    // The null handle makes the 700 ms receive time-out apply to the fetches below, so the stalled
    // file fails quickly; the default is put back after the run.
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, 700);
    // a.dat gets a 404, b.dat sends 600 of 1000 announced bytes and closes, c.dat sends 100 of
    // 1000 and hangs, d.dat arrives whole.
    ScriptedHttp server([&](const std::string& head, Peer& c) {
        const std::string path = ScriptedHttp::pathOf(head);
        if (path == "/pager/update/update.lst")
            c.send(ScriptedHttp::reply(200, listOf({{"a.dat", "CHANGE"},
                                                     {"b.dat", "CHANGE"},
                                                     {"c.dat", "CHANGE"},
                                                     {"d.dat", "CHANGE"}})));
        else if (path == "/pager/update/a.dat")
            c.send(ScriptedHttp::reply(404, "<html>Not Found</html>"));
        else if (path == "/pager/update/b.dat")
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + pattern(600));
        else if (path == "/pager/update/c.dat") {
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + pattern(100));
            c.stall();
        } else
            c.send(ScriptedHttp::reply(200, good));
    });
    REQUIRE_SERVER(server);
    for (const char* f : {"a.dat", "b.dat", "c.dat"}) testenv::writeFile(folder + f, std::string("old ") + f);
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();
    recordErrors();
    run();
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, wininet::DefaultReceiveTimeout);

    // One error status for each of the three failed files.
    EXPECT_EQ(errorStatuses, (std::vector<QString>(3, u("Ошибка!"))));
    for (const char* f : {"a.dat", "b.dat", "c.dat"}) EXPECT_EQ(file(f), std::string("old ") + f) << f;
    // The run went on after the failures.
    EXPECT_EQ(file("d.dat"), good);
    EXPECT_TRUE(d->NeedRestart);
    // Both flags: d.dat was received, so a restart is needed, and the earlier failures marked the
    // run failed.
    EXPECT_TRUE(d->Failed);
    // The run's failures stay reported after it.
    EXPECT_EQ(d->stStatus->text(), u("Ошибка!"));
    EXPECT_TRUE(d->bBegin->isEnabled());
    // No temporary file stayed.
    EXPECT_EQ(folderFiles(), (std::vector<std::string>{"a.dat", "b.dat", "book.dat", "c.dat", "d.dat", "hosts.dat",
                                                        "operators.dat", "pagers.dat"}));
}

TEST_F(UpdateWin, AListThatCannotBeFetchedTouchesNothing)
{
    ScriptedHttp server([](const std::string&, Peer& c) { c.send(ScriptedHttp::reply(404, "no")); });
    REQUIRE_SERVER(server);
    // A local update.lst that asks for a deletion must stay unread and unchanged when the server's
    // list cannot be fetched.
    testenv::writeFile(folder + "update.lst", listOf({{"operators.dat", "DELETE"}}));
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();
    run();
    EXPECT_EQ(d->stStatus->text(), u("Ошибка!"));
    EXPECT_TRUE(d->Failed);
    EXPECT_TRUE(exists("operators.dat"));
    EXPECT_EQ(file("update.lst"), listOf({{"operators.dat", "DELETE"}}));
    // One request only: the run stops after the list fails.
    EXPECT_EQ(server.heads().size(), 1u);
}

TEST_F(UpdateWin, StopEndsOnlyTheCurrentFile)
{
    // With a time-out of ten minutes only the stop can end the stalled file.
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, 600000);
    // a.dat announces 5000 bytes, sends 2000 and hangs; b.dat arrives at once.
    ScriptedHttp server([](const std::string& head, Peer& c) {
        const std::string path = ScriptedHttp::pathOf(head);
        if (path == "/pager/update/update.lst")
            c.send(ScriptedHttp::reply(200, listOf({{"a.dat", "CHANGE"}, {"b.dat", "CHANGE"}})));
        else if (path == "/pager/update/a.dat") {
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + pattern(2000));
            c.stall();
        } else
            c.send(ScriptedHttp::reply(200, "new b"));
    });
    REQUIRE_SERVER(server);
    testenv::writeFile(folder + "a.dat", "old a");
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();
    recordErrors();
    bool stopped = false;
    d->Get->OnProgress = [&](THttpFetchThread* s, int32_t total, int32_t readed) {
        d->GetProgress(s, total, readed);
        // Only the first progress event of a.dat presses the stop; the handler keeps running for
        // b.dat without pressing again.
        if (stopped || d->stFile->text() != u("a.dat")) return;
        stopped = true;
        EXPECT_EQ(d->stStatus->text(), u("Получение файла..."));
        EXPECT_EQ(d->pbFile->maximum(), 5000);
        // The click is sent from inside the progress handler, while the run is still going.
        QTest::mouseClick(d->bCancel, Qt::LeftButton);
    };
    run();
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, wininet::DefaultReceiveTimeout);
    EXPECT_TRUE(stopped);
    // One error for a.dat; b.dat was then fetched normally.
    EXPECT_EQ(errorStatuses, (std::vector<QString>{u("Ошибка!")}));
    EXPECT_EQ(file("a.dat"), "old a");
    EXPECT_EQ(file("b.dat"), "new b");
    EXPECT_TRUE(d->NeedRestart);
}

TEST_F(UpdateWin, ClosingDuringADownloadStopsItWaitsThenCloses)
{
    // Four ways of closing during a download; the last closes the owner window instead of the
    // dialog.
    enum How { Escape, ExitButton, CloseBox, OwnerCloses };
    const std::pair<How, const char*> cases[] = {
        {Escape, "Esc"}, {ExitButton, "Выход"}, {CloseBox, "the close box"}, {OwnerCloses, "the owner window closes"}};
    // Ten minutes, so the stalled b.dat cannot time out and only the close ends it.
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, 600000);
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        SetUp();
        // a.dat arrives, b.dat hangs after 2000 of 5000 bytes, and c.dat is never asked for if the
        // close ends the run.
        ScriptedHttp server([](const std::string& head, Peer& c) {
            const std::string path = ScriptedHttp::pathOf(head);
            if (path == "/pager/update/update.lst")
                c.send(ScriptedHttp::reply(
                    200, listOf({{"a.dat", "CHANGE"}, {"b.dat", "CHANGE"}, {"c.dat", "CHANGE"}})));
            else if (path == "/pager/update/b.dat") {
                c.send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + pattern(2000));
                c.stall();
            } else
                c.send(ScriptedHttp::reply(200, "new"));
        });
        REQUIRE_SERVER(server);
        testenv::writeFile(folder + "b.dat", "old b");
        hosts({server.url("/pager/update")});

        // The owner given to Execute; the last case closes it.
        QWidget owner;
        owner.setWindowTitle("owner");
        owner.show();
        ModalDriver driver;
        bool closedDuringDownload = false;
        driver.OnDialog = [&](TUpdateWin* d) {
            // Replaces the dialog's progress handler, so the bar is not updated; it only closes,
            // once, at b.dat's first event.
            d->Get->OnProgress = [&, d](THttpFetchThread*, int32_t, int32_t) {
                if (closedDuringDownload || d->stFile->text() != u("b.dat")) return;
                closedDuringDownload = true;
                switch (how) {
                case Escape: QTest::keyClick(d, Qt::Key_Escape); break;
                case ExitButton: QTest::mouseClick(d->bExit, Qt::LeftButton); break;
                case CloseBox: d->close(); break;
                case OwnerCloses: owner.close(); break;
                }
                // Nothing closes while the download is still on its way.
                EXPECT_TRUE(d->isVisible());
                EXPECT_TRUE(owner.isVisible());
            };
            clickLater(d->bBegin);
        };
        // Execute returns true here because a.dat was received before the close.
        const bool restart = TUpdateWin::Execute(&owner);
        EXPECT_TRUE(closedDuringDownload);
        EXPECT_TRUE(restart) << "a.dat was received before";
        EXPECT_EQ(file("a.dat"), "new");
        EXPECT_EQ(file("b.dat"), "old b");
        EXPECT_FALSE(exists("c.dat")) << "the run ended with the close";
        // Three requests: the list, a.dat and b.dat.
        EXPECT_EQ(server.heads().size(), 3u);
        // The restart message, except when the program ends anyway.
        QTest::qWait(100);
        EXPECT_EQ(driver.messages, how == OwnerCloses ? std::vector<QString>{}
                                                      : std::vector<QString>{u("Теперь необходимо перезапустить программу!")});
        // The owner's close waited for the dialog, and then came.
        if (how == OwnerCloses) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !owner.isVisible(); }, httptest::kWait));
        } else {
            EXPECT_TRUE(owner.isVisible());
        }
        TPosRec pos;
        LoadPosition("Update", pos);
        // A Left other than -1 is taken to mean a place was stored when the dialog closed.
        EXPECT_NE(pos.Left, -1) << "the place was stored at the close";
    }
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, wininet::DefaultReceiveTimeout);
}

// An idle dialog whose run received a file closes when its owner closes, returns true from Execute
// and shows no restart message.
TEST_F(UpdateWin, TheOwnerClosingAnIdleDialogClosesItWithoutHoldingUpTheEnd)
{
    serve("update.lst", listOf({{"pagers.dat", "CHANGE"}}));
    serve("pagers.dat", "[New]\r\nMaxSymbols=99\r\n");
    FolderServer server(served);
    REQUIRE_SERVER(server);
    hosts({server.url("/pager/update")});
    QWidget owner;
    owner.show();
    ModalDriver driver;
    QTimer afterRun;
    driver.OnDialog = [&](TUpdateWin* d) {
        // A second showing is not made while one is open.
        EXPECT_FALSE(TUpdateWin::Execute(&owner));
        clickLater(d->bBegin);
        // Once the run is over (the list deleted after the file came), the
        // owner closes, as at the tray's exit.
        QObject::connect(&afterRun, &QTimer::timeout, [&] {
            // The run counts as over once the list is gone and pagers.dat has its new content;
            // until then the timer keeps polling every 20 ms.
            if (exists("update.lst") || file("pagers.dat") != "[New]\r\nMaxSymbols=99\r\n") return;
            afterRun.stop();
            owner.close();
        });
        afterRun.start(20);
    };
    EXPECT_TRUE(TUpdateWin::Execute(&owner));
    EXPECT_FALSE(owner.isVisible());
    QTest::qWait(100);
    EXPECT_TRUE(driver.messages.empty());
    EXPECT_EQ(file("pagers.dat"), "[New]\r\nMaxSymbols=99\r\n");
}

TEST_F(UpdateWin, NamesThatLeadOutsideTheFolderAreRefused)
{
    const std::string outside = folder + "../x";
    testenv::writeFile(outside, "outside");
    testenv::writeFile(folder + ".profile", "mine");
    // Entries with a parent path, an absolute path, a backslash and a dot name are refused;
    // Operators.dat differs from the installed file only in letter case.
    serve("update.lst", listOf({{"../x", "CHANGE"},
                                {"/etc/x", "DELETE"},
                                {"a\\b", "CHANGE"},
                                {".profile", "DELETE"},
                                {"Operators.dat", "CHANGE"}}));
    serve("Operators.dat", "[New (City)]\r\nMailGate=###@new.example\r\n");
    FolderServer server(served);
    REQUIRE_SERVER(server);
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();
    run();
    // The file beside the program folder and the user's dot file are untouched.
    EXPECT_EQ(testenv::readFile(outside), "outside");
    EXPECT_EQ(file(".profile"), "mine");
    // The listed name updates the file whatever its letter case.
    EXPECT_EQ(file("operators.dat"), "[New (City)]\r\nMailGate=###@new.example\r\n");
    const std::vector<std::string> files = folderFiles();
    // The installed lower-case file was written rather than a second file with the listed
    // spelling.
    EXPECT_EQ(std::count(files.begin(), files.end(), "Operators.dat"), 0) << "a second file was made";
    // The server is asked with the list's spelling; the refused names are never requested.
    EXPECT_EQ(server.requests(2), (std::vector<std::string>{"GET /pager/update/update.lst HTTP/1.0",
                                                            "GET /pager/update/Operators.dat HTTP/1.0"}));
    // The refused names are shown in one message, each on its own line, in list order.
    EXPECT_EQ(messages, (std::vector<QString>{u("Пропущены файлы из списка обновления (недопустимое имя или файл "
                                                "только для чтения):\n../x\n/etc/x\na\\b\n.profile")}));
    EXPECT_EQ(d->stStatus->text(), u("Ошибка!"));
    EXPECT_TRUE(d->NeedRestart);
}

// A data file the user made read-only (no write permission bit: as root,
// too) is neither replaced nor deleted, whatever the list says, and is shown
// with the refused names; one that turns read-only while it comes is kept
// too, and nothing of the download stays. A replaced file keeps its mode.
TEST_F(UpdateWin, ReadOnlyFilesAreKeptAndShownAndAReplacedFileKeepsItsMode)
{
    // mode is the local file's mode before the run, modeAfter the one expected after it; after is
    // nullptr when the file must be gone.
    struct Local {
        const char* name;
        const char* action;
        mode_t mode;
        const char* after;  // the file afterwards, nullptr: deleted
        mode_t modeAfter;
    };
    const Local locals[] = {
        {"operators.dat", "CHANGE", 0444, "mine", 0444},
        {"pagers.dat", "DELETE", 0444, "mine", 0444},
        {"zones.dat", "UPDATE,3", 0444, "mine", 0444},
        {"cities.dat", "CHANGE", 0644, "mine", 0444},  // made read-only while it comes
        {"models.dat", "CHANGE", 0640, "new", 0640},
        {"old.dat", "DELETE", 0640, nullptr, 0},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Local& l : locals) {
        testenv::writeFile(folder + l.name, "mine");
        // The chmod result is checked, so a case does not run silently with the wrong mode.
        ASSERT_EQ(::chmod((folder + l.name).c_str(), l.mode), 0);
        serve(l.name, "new");
        entries.emplace_back(l.name, l.action);
    }
    serve("update.lst", listOf(entries));
    FolderServer server(served);
    REQUIRE_SERVER(server);
    hosts({server.url("/pager/update")});
    TUpdateWin* d = make();
    d->Get->OnProgress = [&](THttpFetchThread* s, int32_t total, int32_t readed) {
        d->GetProgress(s, total, readed);
        // cities.dat is made read-only as its download comes in, after the checks before the fetch
        // let it through.
        if (d->stFile->text() == u("cities.dat")) ::chmod((folder + "cities.dat").c_str(), 0444);
    };
    run();

    for (const Local& l : locals) {
        SCOPED_TRACE(l.name);
        ASSERT_EQ(exists(l.name), l.after != nullptr);
        if (!l.after) continue;
        EXPECT_EQ(file(l.name), l.after);
        struct stat st {};
        ASSERT_EQ(::stat((folder + l.name).c_str(), &st), 0);
        // Masks to the permission, setuid, setgid and sticky bits, dropping the file type bits of
        // st_mode.
        EXPECT_EQ(st.st_mode & 07777, l.modeAfter);
    }
    // Only what may be written was fetched; no part of a download stayed.
    EXPECT_EQ(server.requests(3), (std::vector<std::string>{"GET /pager/update/update.lst HTTP/1.0",
                                                            "GET /pager/update/cities.dat HTTP/1.0",
                                                            "GET /pager/update/models.dat HTTP/1.0"}));
    // Nothing but the install's files and the kept data files remain, so no partial download of
    // cities.dat stayed.
    EXPECT_EQ(folderFiles(), (std::vector<std::string>{"book.dat", "cities.dat", "hosts.dat", "models.dat",
                                                       "operators.dat", "pagers.dat", "zones.dat"}));
    EXPECT_EQ(messages, (std::vector<QString>{u("Пропущены файлы из списка обновления (недопустимое имя или файл "
                                                "только для чтения):\noperators.dat\npagers.dat\nzones.dat\n"
                                                "cities.dat")}));
    EXPECT_EQ(d->stStatus->text(), u("Ошибка!"));
    EXPECT_TRUE(d->NeedRestart);
}

// What a killed update left of its downloads goes with the next update that
// writes the same file, in the folder that file is written in (for a file
// that is a link, its target's); every other file stays, whatever its name.
TEST_F(UpdateWin, AnUpdateRemovesOnlyTheStalePartsOfTheFilesItWrites)
{
    // operators.dat is replaced by a link to a file in another folder, so the link's target
    // decides where stale parts are looked for.
    const std::string elsewhere = testenv::makeDir("update-elsewhere") + "/";
    testenv::writeFile(elsewhere + "shared-ops.dat", "mine");
    std::filesystem::remove(folder + "operators.dat");
    ASSERT_EQ(::symlink((elsewhere + "shared-ops.dat").c_str(), (folder + "operators.dat").c_str()), 0);
    testenv::writeFile(folder + "pagers.dat", "mine");
    // Stale parts are named after a written file: a dot, the name, ".part-" and digits.
    const std::vector<std::string> staleElsewhere = {".shared-ops.dat.part-12"};
    // These look alike but must stay: other names, no digits, a longer run of digits, an extra
    // letter in front or a suffix after the digits.
    const std::vector<std::string> usersElsewhere = {".notes.part-7", ".draft.txt.part-2024", ".shared-ops.dat.part-1234567",
                                                     ".shared-ops.dat.part-", ".xshared-ops.dat.part-3",
                                                     ".shared-ops.dat.part-3.bak"};
    const std::vector<std::string> staleHere = {".pagers.dat.part-3"};
    // .operators.dat.part-5 stays because operators.dat is a link whose target lives elsewhere;
    // .models.dat.part-8 stays because models.dat is not written.
    const std::vector<std::string> usersHere = {".mine.part-1", ".operators.dat.part-5", ".models.dat.part-8"};
    for (const std::string& n : staleElsewhere) testenv::writeFile(elsewhere + n, "stale");
    for (const std::string& n : usersElsewhere) testenv::writeFile(elsewhere + n, "user's");
    for (const std::string& n : staleHere) testenv::writeFile(folder + n, "stale");
    for (const std::string& n : usersHere) testenv::writeFile(folder + n, "user's");
    serve("operators.dat", "[New (City)]\r\nMailGate=###@new.example\r\n");
    serve("pagers.dat", "new pagers");
    serve("update.lst", listOf({{"operators.dat", "CHANGE"}, {"pagers.dat", "CHANGE"}}));
    FolderServer server(served);
    REQUIRE_SERVER(server);
    hosts({server.url("/pager/update")});
    make();
    run();

    EXPECT_EQ(testenv::readFile(elsewhere + "shared-ops.dat"), "[New (City)]\r\nMailGate=###@new.example\r\n");
    // The link is still a link to the same target; only the target's content changed.
    EXPECT_EQ(std::filesystem::read_symlink(folder + "operators.dat").string(), elsewhere + "shared-ops.dat");
    EXPECT_EQ(file("pagers.dat"), "new pagers");
    for (const std::string& n : staleElsewhere) EXPECT_FALSE(testenv::fileExists(elsewhere + n)) << n;
    for (const std::string& n : staleHere) EXPECT_FALSE(exists(n)) << n;
    for (const std::string& n : usersElsewhere) EXPECT_EQ(testenv::readFile(elsewhere + n), "user's") << n;
    for (const std::string& n : usersHere) EXPECT_EQ(file(n), "user's") << n;
    EXPECT_TRUE(messages.empty());
}

// A server may replace or remove only the shipped data files: never the
// programs, the remote access libraries the dialer loads, the settings or
// the user's own data, whatever the list asks, while a data file listed
// beside them still arrives.
TEST_F(UpdateWin, OnlyDataFilesAreWrittenOrDeleted)
{
    // Program files, dialer libraries, settings and user data in the program folder; the list asks
    // to replace or delete each of them.
    const std::vector<std::string> guarded = {"rasapi32.so", "tapi32.so", "Pager", "OrvDialer",
                                              "book.dat",    "pager.ini", "USER.DAT", "wait.dat"};
    for (const char* action : {"CHANGE", "DELETE"}) {
        SCOPED_TRACE(action);
        // A fresh folder per action; messages belongs to the fixture, so it is cleared by hand.
        SetUp();
        messages.clear();
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string& name : guarded) {
            testenv::writeFile(folder + name, "mine: " + name);
            serve(name, "planted");
            entries.emplace_back(name, action);
        }
        entries.emplace_back("operators.dat", "CHANGE");
        serve("update.lst", listOf(entries));
        serve("operators.dat", "[New (City)]\r\nMailGate=###@new.example\r\n");
        FolderServer server(served);
        REQUIRE_SERVER(server);
        hosts({server.url("/pager/update")});
        TUpdateWin* d = make();
        run();
        for (const std::string& name : guarded) EXPECT_EQ(file(name), "mine: " + name) << name;
        EXPECT_EQ(file("operators.dat"), "[New (City)]\r\nMailGate=###@new.example\r\n");
        // Only the list and operators.dat are requested; none of the guarded names is fetched.
        EXPECT_EQ(server.requests(2), (std::vector<std::string>{"GET /pager/update/update.lst HTTP/1.0",
                                                                "GET /pager/update/operators.dat HTTP/1.0"}));
        QString list;
        // The expected message lists the guarded names in list order, each after a newline.
        for (const std::string& name : guarded) list += u("\n") + QString::fromStdString(name);
        EXPECT_EQ(messages,
                  (std::vector<QString>{u("Пропущены файлы из списка обновления (недопустимое имя или файл "
                                          "только для чтения):") + list}));
        EXPECT_EQ(d->stStatus->text(), u("Ошибка!"));
        EXPECT_TRUE(d->NeedRestart);
    }
}

// The main window's update command with the real dialog: a received file
// ends the program, and the next start has the new operators.
TEST(MainWinUpdate, AReceivedFileClosesTheProgramAndTheNextStartHasIt)
{
    // A plain test with its own install folder, outside the fixture.
    const std::string folder = mwtest::makeInstall("mainwin-update") + "/";
    testenv::writeFile(folder + "pager.ini", "[Connect]\r\nUseOrvDialer=0\r\n[View]\r\nColumn2=0\r\n"
                                             "[Main]\r\nBookIndex=0\r\n");
    // cp converts the text for the program's files, as the book is read on start.
    testenv::writeFile(folder + "book.dat", cp("[Новые]\r\nНовиков=555@new-op.example.net\r\n"));
    const std::string served = testenv::makeDir("served-mainwin") + "/";
    std::filesystem::create_directories(served + "pager/update");
    // The served operators.dat is the installed one plus a section for the new operator, whose
    // gateway matches the contact's address in book.dat.
    const std::string newOperators = testenv::readFile(folder + "operators.dat") +
                                     cp("\r\n[Новый оператор (Тверь)]\r\nMailGate=###@new-op.example.net\r\n"
                                        "Description=Новый оператор, тел. 000-00-09\r\n");
    testenv::writeFile(served + "pager/update/operators.dat", newOperators);
    testenv::writeFile(served + "pager/update/update.lst", listOf({{"operators.dat", "CHANGE"}}));
    FolderServer server(served);
    REQUIRE_SERVER(server);
    // hosts.dat here has a single [Main] section with the server's address.
    testenv::writeFile(folder + "hosts.dat", "[Main]\r\nurl=" + server.url("/pager/update") + "\r\n");

    trayhost::RecordingHost tray;
    {
        TMainWin w;
        bool closed = false;
        w.OnClosed = [&] { closed = true; };
        w.show();
        ModalDriver driver;
        driver.OnDialog = [&](TUpdateWin* d) {
            // Start, and leave once the run is over.
            d->Get->OnDoneFile = [d](THttpFetch* s, const std::string& f, int32_t size) {
                d->GetDoneFile(s, f, size);
                if (f.ends_with("operators.dat")) QMetaObject::invokeMethod(d, [d] { d->close(); }, Qt::QueuedConnection);
            };
            clickLater(d->bBegin);
        };
        // Queued, so the click that opens the modal dialog runs from the event loop after this
        // test code reaches its wait.
        QMetaObject::invokeMethod(w.sbUpdate, [&] { w.sbUpdate->click(); }, Qt::QueuedConnection);
        // The main window reports its own close, which follows the received file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, httptest::kWait));
        EXPECT_EQ(driver.messages, (std::vector<QString>{u("Теперь необходимо перезапустить программу!")}));
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_EQ(testenv::readFile(folder + "operators.dat"), newOperators);
    EXPECT_FALSE(testenv::fileExists(folder + "update.lst"));

    // The next start: the new operator names the new contact's gateway.
    TMainWin next;
    ASSERT_GE(next.Book->lvAddr->topLevelItemCount(), 1);
    // Column 1 of the first contact shows the description of the operator whose gateway matches
    // its address, which only the new file has.
    EXPECT_EQ(next.Book->lvAddr->topLevelItem(0)->text(1), u("Новый оператор, тел. 000-00-09"));
}
