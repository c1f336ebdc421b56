// The HTTP downloader against the real python3 http.server and scripted
// servers, on port 80 of loopback addresses of their own (the downloader's
// addresses name no port).

#include "netcomp/httpfetch.h"

#include "platform/app.h"
#include "platform/exception.h"
#include "platform/wininet.h"
#include "tests/support/http_peer.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using scripted::Peer;
using httptest::FolderServer;
using httptest::ScriptedHttp;

namespace {

// What the component reported, in order.
struct Recorder {
    std::vector<std::string> events;
    // One (total, readed) pair per progress call, recorded in step with the "progress" entries of
    // events.
    std::vector<std::pair<int32_t, int32_t>> progress;
    // Replaces all three handlers of the component. A test that assigns one of them afterwards
    // drops the recording for that event only.
    void bind(THttpFetch& f)
    {
        // The progress callback is handed the worker thread object, not the component itself; the
        // expectation checks that the two pointers differ.
        f.OnProgress = [this, &f](THttpFetchThread* sender, int32_t total, int32_t readed) {
            events.push_back("progress");
            progress.emplace_back(total, readed);
            EXPECT_NE(static_cast<void*>(sender), static_cast<void*>(&f)) << "the worker is the Sender";
        };
        // Only the file name part is kept, so expectations do not depend on the per-test folder: a
        // 3000-byte download to <folder>/operators.dat records "done operators.dat 3000".
        f.OnDoneFile = [this](THttpFetch*, const std::string& name, int32_t size) {
            events.push_back("done " + std::filesystem::path(name).filename().string() + " " + std::to_string(size));
        };
        f.OnError = [this](THttpFetch*) { events.push_back("error"); };
    }
    // Returns an empty string before any report, so ended() is false until something arrives.
    std::string last() const { return events.empty() ? std::string() : events.back(); }
    // True once a final report (error or done) is the latest one. The event loop in the block test
    // uses it to stop waiting.
    bool ended() const { return last() == "error" || last().starts_with("done"); }
};

// The files of a folder but the given ones: no temporary file may stay.
std::vector<std::string> filesIn(const std::string& folder)
{
    // Lists every entry, hidden part files included, and sorts them. Comparing the result with a
    // known list therefore proves that no temporary file was left behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Position-dependent content, a..z repeated: pattern(28) is the alphabet followed by "ab". A block
// written twice, dropped or moved changes the bytes at that place.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Each test gets a fresh folder holding a target that already has old contents, plus one component
// bound to a Recorder.
class HttpFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives each test in the process its own folder (httpfetch-1, httpfetch-2,
        // ...). Leftovers from one test therefore never show up in another's filesIn.
        static int n = 0;
        folder = testenv::makeDir("httpfetch-" + std::to_string(++n));
        target = folder + "/operators.dat";
        // Prefilled so that failure cases can check the old file survives byte for byte.
        testenv::writeFile(target, "old contents\r\n");
        fetch.FileName = target;
        // With WaitThread set, GetFile returns only after the end has been reported, so each test
        // can make its assertions right after the call.
        fetch.WaitThread = true;
        rec.bind(fetch);
    }
    std::string folder;
    std::string target;
    THttpFetch fetch;
    Recorder rec;
};

// Skips rather than fails when the helper server could not start; the server supplies the reason
// text.
#define REQUIRE_SERVER(s) \
    if (!(s).running()) GTEST_SKIP() << (s).reason()

}  // namespace

// ParseURL splits an address into host and path; the table pins down how the scheme, a missing
// path and an empty host are handled.
TEST(ParseUrl, TakesOnlyALeadingSchemeAndNeedsAHost)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"http://www.kestrane.example/pager/update/update.lst", true, "www.kestrane.example", "/pager/update/update.lst"},
        {"www.kestrane.example/pager/update/update.lst", true, "www.kestrane.example", "/pager/update/update.lst"},
        {"HTTP://h/x", true, "h", "/x"},
        {"Http://h/", true, "h", "/"},
        {"h/get?u=http://other/x", true, "h", "/get?u=http://other/x"},
        {"ftp://h/x", true, "ftp:", "//h/x"},
        {"http://h", false, "", "h"},
        {"h", false, "", "h"},
        {"/x", false, "", "/x"},
        {"http:///x", false, "", "/x"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Both outputs start as "stale", so the table also proves that ParseURL overwrites them
        // when it returns false.
        AnsiString host = "stale", path = "stale";
        EXPECT_EQ(ParseURL(c.url, host, path), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(HttpFetch, FileFromARealServerArrivesWithProgressAfterEveryBlock)
{
    // The served files get a folder of their own, named with the process id, apart from the
    // fixture folder that filesIn checks.
    const std::string served = testenv::makeDir("served-" + std::to_string(::getpid()));
    // 3000 bytes in blocks of 1025 gives three progress reports: 1025, 2050, then 3000 for the
    // short last block of 950 bytes.
    testenv::writeFile(served + "/big.dat", pattern(3000));
    testenv::writeFile(served + "/empty.dat", "");
    FolderServer server(served);
    REQUIRE_SERVER(server);

    fetch.URL = server.url("/big.dat");
    fetch.GetFile();
    // GetFile with WaitThread returns once the end has been reported.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"progress", "progress", "progress", "done operators.dat 3000"}));
    // Each pair is (Content-Length, bytes read so far), and the last one equals the total.
    EXPECT_EQ(rec.progress, (std::vector<std::pair<int32_t, int32_t>>{{3000, 1025}, {3000, 2050}, {3000, 3000}}));
    EXPECT_EQ(testenv::readFile(target), pattern(3000));
    EXPECT_FALSE(fetch.Busy());
    EXPECT_TRUE(fetch.LastResult());

    // The same component again, without the scheme; an empty file is a file too.
    rec.events.clear();
    // The same component is reused with an address that has no scheme; the server logs this
    // request as GET /empty.dat.
    fetch.URL = server.address() + "/empty.dat";
    fetch.GetFile();
    // A zero-length body produces no progress report, only the done report with size 0.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"done operators.dat 0"}));
    EXPECT_EQ(testenv::readFile(target), "");

    // A page the server does not have is an error, never the file.
    testenv::writeFile(target, "old contents\r\n");
    rec.events.clear();
    fetch.URL = server.url("/missing.dat");
    fetch.GetFile();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error"}));
    // The target was rewritten above, so this shows that the 404 left it untouched.
    EXPECT_EQ(testenv::readFile(target), "old contents\r\n");
    EXPECT_FALSE(fetch.LastResult());
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"operators.dat"}));
    // The request lines the server saw confirm one HTTP/1.0 GET per download, in order.
    EXPECT_EQ(server.requests(3), (std::vector<std::string>{"GET /big.dat HTTP/1.0", "GET /empty.dat HTTP/1.0",
                                                            "GET /missing.dat HTTP/1.0"}));
}

TEST_F(HttpFetch, EveryBlockIsReportedOnceAndInOrderHoweverTheMainThreadWaits)
{
    // A body of many blocks, the last one short; the server sends half of
    // it, then (where the case asks) waits until a timer of the main thread
    // has ticked: the timer must run while the download goes on.
    const size_t size = 300 * 1025 - 500;
    const std::string body = pattern(size);
    std::vector<std::pair<int32_t, int32_t>> every;
    // Builds the expected sequence (307000, 1025), (307000, 2050), ... (307000, 307000) the same
    // way the component counts, capping the last step at the size.
    for (size_t readed = 0; readed < size;) {
        readed = std::min(readed + 1025, size);
        every.emplace_back(static_cast<int32_t>(size), static_cast<int32_t>(readed));
    }
    struct Case {
        const char* name;
        bool waitThread;
        bool tickBetween;   // the server waits for the main thread's timer
        int freeAt;         // the handler frees the component at this call (0: never)
        std::function<void(int call)> extra;  // more work of the handler
    };
    // The cases cover the main thread blocked in GetFile, the handler turning the event loop
    // inside a report, a handler that sleeps 2 ms on every 50th call, an event loop of the
    // caller's own, and the handler deleting the component at its 10th call.
    const Case cases[] = {
        {"GetFile waits", true, true, 0, {}},
        {"the handler turns the event loop itself", true, true, 0,
         [](int) { QCoreApplication::processEvents(); }},
        {"the handler is slow now and then", true, false, 0,
         [](int call) {
             if (call % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }},
        {"the caller's own event loop", false, true, 0, {}},
        {"the handler frees the component", true, false, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeFile(target, "old contents\r\n");
        // Set on the main thread by the timer and polled by the server thread, hence atomic.
        std::atomic<bool> ticked{false};
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ticked = true; });
        // The header carries the exact length. Half the body is sent first; then, for tickBetween
        // cases, the server polls ticked once per millisecond for at most kWait iterations before
        // it sends the rest.
        ScriptedHttp server([&](const std::string&, Peer& conn) {
            conn.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
            conn.send(body.substr(0, size / 2));
            if (c.tickBetween)
                for (int waited = 0; !ticked && waited < httptest::kWait; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            conn.send(body.substr(size / 2));
        });
        REQUIRE_SERVER(server);
        // Heap-allocated so the progress handler can delete it mid-download. The QPointer turns
        // null once the object is destroyed.
        auto* f = new THttpFetch;
        QPointer<THttpFetch> alive(f);
        Recorder r;
        r.bind(*f);
        // Wraps the recording handler: the report is recorded first, so call equals the number of
        // pairs so far and call 1 is the first block. With freeAt 10, exactly ten pairs exist when
        // the delete runs.
        f->OnProgress = [&, f, record = f->OnProgress](THttpFetchThread* s, int32_t total, int32_t readed) {
            record(s, total, readed);
            const int call = static_cast<int>(r.progress.size());
            if (c.extra) c.extra(call);
            if (call == c.freeAt) delete f;
        };
        f->FileName = target;
        f->WaitThread = c.waitThread;
        f->URL = server.url("/operators.dat");
        // Ticks every millisecond on the main thread; it fires only while that thread processes
        // events.
        timer.start(1);
        f->GetFile();
        // Without WaitThread, an event loop as the program's own (the
        // running timer wakes it, the bound only ends a broken run).
        QElapsedTimer waited;
        waited.start();
        // For the no-wait case, events are processed until a final report arrives. kWait bounds
        // the time in milliseconds.
        while (!c.waitThread && !r.ended() && waited.elapsed() < httptest::kWait)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        timer.stop();
        if (c.freeAt) {
            // Nothing more is reported once the component is gone, and the
            // old file stays.
            EXPECT_FALSE(alive);
            // With freeAt 10 this is the first ten pairs, ending with (307000, 10250).
            const std::vector<std::pair<int32_t, int32_t>> first(every.begin(), every.begin() + c.freeAt);
            EXPECT_EQ(r.progress, first);
            // Equal to freeAt, so no done or error report came after the deletion.
            EXPECT_EQ(r.events.size(), static_cast<size_t>(c.freeAt));
            EXPECT_TRUE(testenv::readFile(target) == "old contents\r\n") << "the old file was replaced";
            EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"operators.dat"}));
            continue;
        }
        // All 300 reports arrive, each once and in order, whichever way the main thread waited.
        EXPECT_EQ(r.progress, every);
        EXPECT_EQ(r.last(), "done operators.dat " + std::to_string(size));
        EXPECT_EQ(r.events.size(), every.size() + 1);
        EXPECT_TRUE(testenv::readFile(target) == body) << "the file is not the body";
        // In the cases that reach this line the component is still alive, so the test frees it
        // here.
        delete f;
    }
}

TEST_F(HttpFetch, RequestHeadersOnTheWire)
{
    struct Case {
        const char* name;
        std::function<void(THttpFetch&)> set;
        // The expected text holds "<host>" where the server's address goes; it is filled in before
        // the comparison.
        std::string expected;  // <host> for the server's address
    };
    // An empty Agent drops the User-Agent line, and a Referer is added after Accept. A PostQuery
    // turns the request into a POST with a form content type, and the length 14 is the byte count
    // of "name=a%20b&x=1".
    const Case cases[] = {
        {"defaults", [](THttpFetch&) {},
         "GET /pager/update/update.lst HTTP/1.0\r\nHost: <host>\r\nUser-Agent: Halcyra HttpFetch\r\n"
         "Accept: */*\r\n\r\n"},
        {"the update dialog's agent", [](THttpFetch& f) { f.Agent = "Orvanta Pager Update"; },
         "GET /pager/update/update.lst HTTP/1.0\r\nHost: <host>\r\nUser-Agent: Orvanta Pager Update\r\n"
         "Accept: */*\r\n\r\n"},
        {"no agent, a referrer", [](THttpFetch& f) {
             f.Agent = "";
             f.Referer = "http://www.kestrane.example/";
         },
         "GET /pager/update/update.lst HTTP/1.0\r\nHost: <host>\r\nAccept: */*\r\n"
         "Referer: http://www.kestrane.example/\r\n\r\n"},
        {"a form", [](THttpFetch& f) { f.PostQuery = "name=a%20b&x=1"; },
         "POST /pager/update/update.lst HTTP/1.0\r\nHost: <host>\r\nUser-Agent: Halcyra HttpFetch\r\n"
         "Accept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 14\r\n\r\n"
         "name=a%20b&x=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any 200 reply will do, since only the request head is checked.
        ScriptedHttp server([](const std::string&, Peer& conn) { conn.send(ScriptedHttp::reply(200, "x")); });
        REQUIRE_SERVER(server);
        THttpFetch f;
        f.WaitThread = true;
        f.FileName = target;
        c.set(f);
        f.URL = server.url("/pager/update/update.lst");
        f.GetFile();
        // Exactly one request head must have reached the server.
        ASSERT_EQ(server.heads().size(), 1u);
        std::string expected = c.expected;
        // 6 is the length of "<host>".
        expected.replace(expected.find("<host>"), 6, server.address());
        EXPECT_EQ(server.heads()[0], expected);
    }
}

TEST_F(HttpFetch, EveryIncompleteOrWrongAnswerLeavesTheOldFileWhole)
{
    struct Case {
        const char* name;
        std::string answer;
        bool binary;
        std::vector<std::string> events;
        std::string file;  // the target afterwards
    };
    // 1000 bytes fit in a single block, so a whole body of this size gives exactly one progress
    // report.
    const std::string k1000 = pattern(1000);
    // Larger than what the file takes before it writes out: part of it is on
    // disk when the answer turns out short.
    const std::string k200 = testenv::scrambledBytes(200000);
    // Expected reports for a body of this many bytes: ceil(bytes / 1025) progress entries, then
    // the end. 200000 gives (200000 + 1024) / 1025 = 196, and 150000 gives 147.
    const auto blocks = [](size_t bytes, const std::string& end) {
        std::vector<std::string> events((bytes + 1024) / 1025, "progress");
        events.push_back(end);
        return events;
    };
    // A short body still reports the blocks it did get before the error. Binary data needs a
    // length, while text without one is read until the close. A length that is not a decimal
    // number, any non-HTTP answer, chunked framing and a length above HttpFetchMaxFileSize all end
    // in an error. Identity framing is taken as a plain body.
    const Case cases[] = {
        {"1000 announced, 1000 sent", ScriptedHttp::reply(200, k1000), true,
         {"progress", "done operators.dat 1000"}, k1000},
        {"200000 announced, 200000 sent", ScriptedHttp::reply(200, k200), true,
         blocks(200000, "done operators.dat 200000"), k200},
        {"200000 announced, closed at 150000",
         "HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n" + k200.substr(0, 150000), true,
         blocks(150000, "error"), "old contents\r\n"},
        {"1000 announced, closed at 600", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + k1000.substr(0, 600),
         true, {"progress", "error"}, "old contents\r\n"},
        {"a 404 page", ScriptedHttp::reply(404, "<html>Not Found</html>"), true, {"error"}, "old contents\r\n"},
        {"a redirect is not followed", ScriptedHttp::reply(302, "", "Location: http://elsewhere/\r\n"), true,
         {"error"}, "old contents\r\n"},
        {"binary data without a length", "HTTP/1.0 200 OK\r\n\r\n" + k1000, true, {"error"}, "old contents\r\n"},
        {"text without a length: to the close", "HTTP/1.0 200 OK\r\n\r\n" + k1000, false,
         {"progress", "done operators.dat 1000"}, k1000},
        {"a length that is not a number", "HTTP/1.0 200 OK\r\nContent-Length: 1e3\r\n\r\n" + k1000, true,
         {"error"}, "old contents\r\n"},
        {"no HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n", true, {"error"}, "old contents\r\n"},
        {"chunked framing beside a length",
         "HTTP/1.0 200 OK\r\nContent-Length: 13\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true,
         {"error"}, "old contents\r\n"},
        {"chunked framing, text", "HTTP/1.0 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
         {"error"}, "old contents\r\n"},
        {"identity framing is the body itself", ScriptedHttp::reply(200, k1000, "Transfer-Encoding: identity\r\n"),
         true, {"progress", "done operators.dat 1000"}, k1000},
        {"a length above any file of ours",
         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(HttpFetchMaxFileSize + 1) + "\r\n\r\n" + k1000,
         true, {"error"}, "old contents\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeFile(target, "old contents\r\n");
        rec.events.clear();
        // The whole scripted answer goes out in one send.
        ScriptedHttp server([&](const std::string&, Peer& conn) { conn.send(c.answer); });
        REQUIRE_SERVER(server);
        // Switches between the two "without a length" cases: the same answer is refused as binary
        // and accepted as text.
        fetch.BinaryData = c.binary;
        fetch.URL = server.url("/operators.dat");
        fetch.GetFile();
        EXPECT_EQ(rec.events, c.events);
        EXPECT_EQ(testenv::readFile(target), c.file);
        // Whatever the outcome, only the target remains in the folder; a partial file never stays
        // behind.
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"operators.dat"}));
    }
}

// A body without a length ends the download once it grows past the largest
// file taken: what was written of it goes, the old file stays.
TEST_F(HttpFetch, ABodyGrowingPastTheLargestFileIsRefused)
{
    // Progress reports are switched off, so the recorded events hold only the final report and not
    // one entry per block of a body this large.
    fetch.OnProgress = nullptr;
    fetch.BinaryData = false;
    std::atomic<size_t> sent{0};
    ScriptedHttp server([&](const std::string&, Peer& conn) {
        // If even the header cannot be sent, the client is gone and there is nothing more to do.
        if (!conn.send("HTTP/1.0 200 OK\r\n\r\n")) return;
        const std::string block(1 << 20, 'x');
        // Bounded: a little more than the limit, unless the client leaves first.
        for (int i = 0; i < HttpFetchMaxFileSize / (1 << 20) + 8 && conn.send(block); ++i) sent += block.size();
    });
    REQUIRE_SERVER(server);
    fetch.URL = server.url("/operators.dat");
    fetch.GetFile();
    // Refusing the body is reported as an error, and no done report comes first.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error"}));
    EXPECT_TRUE(testenv::readFile(target) == "old contents\r\n") << "the old file was replaced";
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"operators.dat"}));
}

// The file is put in place as every data file is saved: a read-only one
// (no write permission bit, for root too), or one in a read-only folder, is
// refused, whether it was so from the start or turned so while the body came,
// and nothing of the download stays; a replaced file keeps its mode.
TEST_F(HttpFetch, AReadOnlyFileIsRefusedAndAReplacedOneKeepsItsMode)
{
    // The file and folder modes are set before the download. fileWhileItComes is applied from the
    // progress handler, and replaced says whether the new body should end up in place.
    struct Case {
        const char* name;
        mode_t file;
        mode_t folder;
        mode_t fileWhileItComes;  // 0: unchanged
        bool replaced;
    };
    // 0464 lacks the owner's write bit but has the group's. A non-root owner is refused, while
    // root, going by the bits alone, gets through, hence replaced only when euid is 0.
    const Case cases[] = {
        {"writable by the owner and the group", 0640, 0755, 0, true},
        {"writable by the owner alone", 0600, 0755, 0, true},
        {"read-only", 0444, 0755, 0, false},
        {"read-only for all but the group", 0464, 0755, 0, geteuid() == 0},
        {"read-only while it comes", 0644, 0755, 0444, false},
        {"in a read-only folder", 0644, 0555, 0, false},
    };
    const std::string body = pattern(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(folder.c_str(), 0755);
        testenv::writeFile(target, "old contents\r\n");
        ASSERT_EQ(::chmod(target.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        rec.events.clear();
        // A 3000-byte body gives progress reports, and this handler uses the first one to change
        // the mode while the body is still arriving.
        fetch.OnProgress = [&](THttpFetchThread*, int32_t, int32_t) {
            if (c.fileWhileItComes) ::chmod(target.c_str(), c.fileWhileItComes);
        };
        // LastRefused tells a refusal to write apart from other errors, so the two are recorded
        // differently.
        fetch.OnError = [&](THttpFetch* f) { rec.events.push_back(f->LastRefused() ? "refused" : "error"); };
        ScriptedHttp server([&](const std::string&, Peer& conn) { conn.send(ScriptedHttp::reply(200, body)); });
        REQUIRE_SERVER(server);
        fetch.URL = server.url("/operators.dat");
        fetch.GetFile();
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(rec.events, std::vector<std::string>{c.replaced ? "done operators.dat 3000" : "refused"});
        EXPECT_EQ(fetch.LastRefused(), !c.replaced);
        EXPECT_EQ(testenv::readFile(target), c.replaced ? body : "old contents\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // A replaced file keeps the mode it had, so 0600 stays 0600. In the case that changed it
        // during the download, the file has the newer mode.
        EXPECT_EQ(st.st_mode & 07777, c.fileWhileItComes ? c.fileWhileItComes : c.file);
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"operators.dat"}));
    }
}

// A part file that a killed download left is removed by the next download
// of the same file; one that a running download holds, the parts of other
// files and files that only look alike stay.
TEST_F(HttpFetch, APartFileLeftByAKilledRunIsRemovedByTheNextOfTheSameFile)
{
    // Removed: part files of user.dat with a number of six digits or fewer. Kept, as the table
    // shows: seven digits, no digits, trailing non-digits, a suffix after the number, extra or
    // changed leading characters, and the part files of other names.
    const std::vector<std::string> stale = {".user.dat.part-123456", ".user.dat.part-0"};
    const std::vector<std::string> kept = {".operators.dat.part-42", ".notes.part-x", "notes.part-1",
                                           ".user.dat.part-1234567", ".user.dat.part-", ".user.dat.part-1x",
                                           "..user.dat.part-1", ".user.dat.part-1.bak", ".xuser.dat.part-1",
                                           ".user.dat.bak.part-1"};
    // The stale files get 5000 bytes and the kept ones "mine", so no entry is empty.
    for (const std::string& n : stale) testenv::writeFile(folder + "/" + n, std::string(5000, 'p'));
    for (const std::string& n : kept) testenv::writeFile(folder + "/" + n, "mine");
    // A download of the same file still writing: it holds its lock.
    testenv::writeFile(folder + "/.user.dat.part-7", "busy");
    // An exclusive flock on this part file stands for a download still running; the fetch must
    // leave a locked part file alone.
    const int busy = ::open((folder + "/.user.dat.part-7").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    ScriptedHttp server([&](const std::string&, Peer& conn) { conn.send(ScriptedHttp::reply(200, "[New]\r\n")); });
    REQUIRE_SERVER(server);
    fetch.URL = server.url("/user.dat");
    fetch.FileName = folder + "/user.dat";
    fetch.GetFile();
    ::close(busy);
    // The body "[New]\r\n" is 7 bytes.
    EXPECT_EQ(rec.last(), "done user.dat 7");
    std::vector<std::string> expected = kept;
    // The kept look-alikes, the locked part file, the fixture's operators.dat and the new
    // user.dat.
    expected.insert(expected.end(), {".user.dat.part-7", "operators.dat", "user.dat"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(folder), expected);
}

TEST_F(HttpFetch, UnreachableOrMissingHostIsAnErrorAndNoFileIsMade)
{
    // Removing the target lets the test check that a failed download creates no file at all.
    std::filesystem::remove(target);
    std::string address, reason;
    // Gets an address on which port 80 could be bound; once the socket is closed, nothing listens
    // there.
    const int fd = httptest::listenOnPort80(address, reason);
    if (fd < 0) GTEST_SKIP() << reason;
    ::close(fd);  // nobody listens there now
    // The URLs cover a refused connection, a scheme with no host, a bare name without a path, and
    // a host name that does not resolve.
    for (const std::string& url : {"http://" + address + "/operators.dat", std::string("http://"),
                                  std::string("operators.dat"), std::string("http://www.kestrane.example/x")}) {
        SCOPED_TRACE(url);
        rec.events.clear();
        fetch.URL = url;
        fetch.GetFile();
        EXPECT_EQ(rec.events, (std::vector<std::string>{"error"}));
        EXPECT_FALSE(testenv::fileExists(target));
        // The folder stays empty, with neither a target nor a part file.
        EXPECT_TRUE(filesIn(folder).empty());
    }
}

TEST_F(HttpFetch, AStallEndsWithTheTimeOut)
{
    ScriptedHttp server([](const std::string&, Peer& conn) {
        // Three of the announced 1000 bytes, fewer than a block, so no progress report comes
        // before the error.
        conn.send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
        conn.stall();
    });
    REQUIRE_SERVER(server);
    // The receive timeout is set to 500 ms for the process, through a null handle, and put back to
    // the default right after the download.
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, 500);
    fetch.URL = server.url("/operators.dat");
    fetch.GetFile();
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, wininet::DefaultReceiveTimeout);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error"}));
    EXPECT_EQ(testenv::readFile(target), "old contents\r\n");
}

TEST_F(HttpFetch, AbortEndsABlockedDownloadAtOnce)
{
    // With a time-out of ten minutes, longer than any test may run, only
    // the abort can end the download.
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, 600000);
    ScriptedHttp server([](const std::string&, Peer& conn) {
        // Exactly one full block arrives, so exactly one progress report is made, and the abort is
        // called from it.
        conn.send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + pattern(1025));
        conn.stall();
    });
    REQUIRE_SERVER(server);
    fetch.URL = server.url("/operators.dat");
    // Abort with no download running reports nothing.
    fetch.Abort();  // idle: nothing happens
    EXPECT_TRUE(rec.events.empty());
    // Stop as the user does: from an event handled while GetFile waits.
    fetch.OnProgress = [this](THttpFetchThread*, int32_t, int32_t) {
        rec.events.push_back("progress");
        fetch.Abort();
    };
    fetch.GetFile();
    wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, wininet::DefaultReceiveTimeout);
    // The abort turns into an error report after the one progress report, and the old file and the
    // folder stay as they were.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"progress", "error"}));
    EXPECT_EQ(testenv::readFile(target), "old contents\r\n");
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"operators.dat"}));
}

TEST_F(HttpFetch, OneDownloadAtATimeAndNoReportAfterTheComponentIsGone)
{
    // Counted on the server thread, hence atomic.
    std::atomic<int> connections{0};
    ScriptedHttp server([&](const std::string&, Peer& conn) {
        ++connections;
        conn.stall();
    });
    REQUIRE_SERVER(server);
    auto f = std::make_unique<THttpFetch>();
    bool reported = false;
    f->OnError = [&](THttpFetch*) { reported = true; };
    f->OnDoneFile = [&](THttpFetch*, const std::string&, int32_t) { reported = true; };
    f->FileName = target;
    f->URL = server.url("/operators.dat");
    f->GetFile();  // without WaitThread: returns at once
    EXPECT_TRUE(f->Busy());
    // The second call must not open a second connection, as the final count of 1 shows.
    f->GetFile();  // ignored while one runs
    // Waits until the request head has arrived, so the reset happens while the worker is blocked
    // on the stalled connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heads().size() == 1; }, httptest::kWait));
    f.reset();  // stops the worker and waits for it
    // Delivers anything already queued; no error or done report may come from the destroyed
    // component.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    EXPECT_EQ(connections.load(), 1);
    EXPECT_EQ(testenv::readFile(target), "old contents\r\n");
}

TEST_F(HttpFetch, AHandlerThatThrowsIsReportedAndTheComponentGoesIdle)
{
    ScriptedHttp server([](const std::string&, Peer& conn) { conn.send(ScriptedHttp::reply(200, "new")); });
    REQUIRE_SERVER(server);
    std::vector<AnsiString> reports;
    // Exceptions thrown by event handlers go to this handler, which collects their messages. It is
    // cleared again after the download.
    app::setExceptionHandler([&](const AnsiString& m) { reports.push_back(m); });
    // The throw comes from the done report, after the new body is already in place, which is why
    // the target holds "new".
    fetch.OnDoneFile = [](THttpFetch*, const std::string&, int32_t) { throw Exception("handler failed"); };
    fetch.URL = server.url("/operators.dat");
    fetch.GetFile();
    app::setExceptionHandler(nullptr);
    // The exception is reported once, with its message, and the component no longer counts as
    // busy.
    EXPECT_EQ(reports, (std::vector<AnsiString>{"handler failed"}));
    EXPECT_FALSE(fetch.Busy());
    EXPECT_EQ(testenv::readFile(target), "new");
}
