// The real programs and their private temporary folders: a Pager killed
// (SIGKILL) in the middle of a large mailbox retrieval leaves its folder, and
// the next start of either program removes such folders, while a Pager that
// runs beside them keeps its own all along; a start leaves what no run is
// proven to have made, and whatever lies behind a mount.

#include "tests/e2e/desktop.h"

#include "common/strs.h"
#include "platform/privatetemp.h"
#include "tests/support/scripted_server.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWait = 20000;
// The first mailbox check comes a minute after the start, on the faster time
// of the checking Pagers (e2e::kTimerRate); allow more.
constexpr int kFirstCheck = e2e::timerRateMs(60000);

// A POP3 server on port 110 (the program's) of a loopback address of its
// own, with one message of about Size bytes. The retrieval of the user
// "stall" stops half-way and never ends: from there on a line of the message
// trickles in every 200 ms, so the client's wait for data never runs out,
// however fast its clock runs. Any other user's retrieval completes.
class Pop3Stub {
public:
    explicit Pop3Stub(size_t size)
    {
        message_ = "From: sender@example.org\r\nSubject: large\r\n\r\n";
        while (message_.size() < size) message_ += std::string(76, 'x') + "\r\n";
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        std::random_device random;
        for (int attempt = 0; attempt < 50 && listen_ < 0; ++attempt) {
            address_ = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(1 + random() % 254) + "." +
                       std::to_string(1 + random() % 254);
            uint16_t port = 110;
            listen_ = scripted::listenOn(address_, port);
        }
        if (listen_ >= 0) acceptor_ = std::thread([this] { acceptAll(); });
    }
    ~Pop3Stub()
    {
        if (stop_[1] >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
        }
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : sessions_) t.join();
        for (int fd : {listen_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    bool running() const { return listen_ >= 0; }
    const std::string& address() const { return address_; }
    int completed() const { return completed_; }

private:
    // Waits until fd is readable; false once the server stops.
    bool wait(int fd)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
    }
    // Whether Ms passed with nothing from the client on fd (no data, no end)
    // and the server still running.
    bool quiet(int fd, int Ms)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(p, 2, Ms) == 0;
    }
    void acceptAll()
    {
        while (wait(listen_)) {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            sessions_.emplace_back([this, c] {
                session(c);
                ::close(c);
            });
        }
    }
    bool send(int c, const std::string& bytes)
    {
        for (size_t off = 0; off < bytes.size();) {
            const ssize_t n = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    void session(int c)
    {
        const std::string size = std::to_string(message_.size());
        std::string buffer, user;
        if (!send(c, "+OK ready\r\n")) return;
        for (;;) {
            size_t end;
            while ((end = buffer.find("\r\n")) == std::string::npos) {
                char block[512];
                if (!wait(c)) return;
                const ssize_t n = ::recv(c, block, sizeof block, 0);
                if (n <= 0) return;
                buffer.append(block, static_cast<size_t>(n));
            }
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            const std::string verb = line.substr(0, line.find(' '));
            const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
            std::string reply = "+OK\r\n";
            if (verb == "USER") {
                user = argument;
            } else if (verb == "STAT") {
                reply = "+OK 1 " + size + "\r\n";
            } else if (verb == "LAST") {
                reply = "+OK 1\r\n";  // nothing new: no notice to send
            } else if (verb == "LIST") {
                reply = "+OK 1 " + size + "\r\n";
            } else if (verb == "RETR") {
                if (user == "stall") {
                    // Until the client goes, or the server stops.
                    if (!send(c, "+OK " + size + " octets\r\n" + message_.substr(0, message_.size() / 2))) return;
                    while (quiet(c, 200) && send(c, std::string(76, 'x') + "\r\n")) {
                    }
                    return;
                }
                reply = "+OK " + size + " octets\r\n" + message_ + ".\r\n";
                ++completed_;
            } else if (verb == "QUIT") {
                send(c, reply);
                return;
            } else if (verb != "PASS") {
                reply = "-ERR\r\n";
            }
            if (!send(c, reply)) return;
        }
    }

    std::string message_;
    std::string address_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;  // the acceptor's alone until it has ended
    std::atomic<int> completed_{0};
};

// The private folders of the runs below Folder (which holds nothing else).
std::vector<std::string> runFolders(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with("kestrane-")) found.push_back(e.path().string());
    return found;
}

int64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The programs started from here use Folder as their temporary folder.
class TempFolderScope {
public:
    explicit TempFolderScope(const std::string& folder)
    {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderScope()
    {
        if (old_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

void stopAll(std::vector<std::unique_ptr<QProcess>>& programs)
{
    for (auto& p : programs) {
        if (p->state() == QProcess::NotRunning) continue;
        p->kill();
        p->waitForFinished(5000);
    }
}

}  // namespace

TEST(PrivateTempFolders, AKilledRunsFolderGoesWithTheNextStartOfEitherProgramAndALivingOneStays)
{
    if (geteuid() != 0) GTEST_SKIP() << "the program's POP3 port 110 needs root";
    e2e::Display display;
    if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    Pop3Stub pop(6 * 1024 * 1024);
    if (!pop.running()) GTEST_SKIP() << "no loopback address with a free port 110";
    const std::string tmp = testenv::makeDir("programs-tmp");
    const TempFolderScope scope(tmp);
    // The checking Pagers run on faster time, so that their first check,
    // a minute after the start, comes in seconds.
    const QProcessEnvironment fast = e2e::fasterTime(e2e::kTimerRate);
    ASSERT_FALSE(fast.isEmpty()) << "no libfaketime (scripts/install-deps installs it)";

    const auto checking = [&](const std::string& name, const std::string& user) {
        e2e::PagerInstall install(name);
        testenv::writeFile(install.file("pager.ini"),
                           "[Run]\r\nRunOneCopy=0\r\n[Connect]\r\nUseOrvDialer=0\r\n"
                           "[CheckEmail]\r\nActive=1\r\nCheckEvery=1\r\nHost=" + pop.address() +
                               "\r\nUserID=" + user + "\r\nPassword=" + EncodeStr("secret", ScrambleKey) + "\r\n");
        return install;
    };
    std::vector<std::unique_ptr<QProcess>> programs;
    struct StopAll {
        std::vector<std::unique_ptr<QProcess>>& programs;
        ~StopAll() { stopAll(programs); }
    } stopAtEnd{programs};

    // Two Pagers: at their first check each makes its folder; one retrieval
    // stalls half-way through the large message, the other completes.
    const e2e::PagerInstall killedInstall = checking("temp-killed", "stall");
    const e2e::PagerInstall livingInstall = checking("temp-living", "pageruser");
    programs.push_back(killedInstall.start(display, {}, fast));
    QProcess& killed = *programs.back();
    programs.push_back(livingInstall.start(display, {}, fast));
    QProcess& living = *programs.back();
    std::string deadFolder, livingFolder;
    ASSERT_TRUE(e2e::waitUntil(
        [&] {
            // The stalled retrieval's part is in its file; the completed
            // one's file is gone, its folder stays.
            deadFolder.clear();
            livingFolder.clear();
            const std::vector<std::string> folders = runFolders(tmp);
            if (pop.completed() < 1 || folders.size() != 2) return false;
            for (const std::string& f : folders) {
                const int64_t part = sizeOf(f + "/qor_msg.$$$");
                if (part >= 2 * 1024 * 1024)
                    deadFolder = f;
                else if (part < 0)
                    livingFolder = f;
            }
            return !deadFolder.empty() && !livingFolder.empty();
        },
        kFirstCheck))
        << "the checks did not come";

    // Killed, it leaves its folder and the part of the message it had.
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(kWait));
    EXPECT_GE(sizeOf(deadFolder + "/qor_msg.$$$"), 2 * 1024 * 1024);

    // The dialer's start removes it; the living Pager's folder stays.
    programs.push_back(e2e::startProgram(display, QString::fromStdString(testenv::binDir() + "/OrvDialer")));
    EXPECT_TRUE(e2e::waitUntil([&] { return !std::filesystem::exists(deadFolder); }, kWait))
        << "the folder of the killed run stayed";
    EXPECT_TRUE(std::filesystem::is_directory(livingFolder));

    // A second Pager beside the living one and the dialer does the same with
    // a folder another killed run left.
    const std::string left = tmp + "/kestrane-run-Left01";
    std::filesystem::create_directories(left);
    testenv::writeFile(left + "/qor_msg.$$$", testenv::scrambledBytes(4 * 1024 * 1024));
    const e2e::PagerInstall second("temp-second");
    testenv::writeFile(second.file("pager.ini"), "[Run]\r\nRunOneCopy=0\r\n[Connect]\r\nUseOrvDialer=0\r\n");
    programs.push_back(second.start(display));
    EXPECT_TRUE(e2e::waitUntil([&] { return !std::filesystem::exists(left); }, kWait))
        << "the second Pager left the folder";
    EXPECT_TRUE(std::filesystem::is_directory(livingFolder));
    EXPECT_EQ(living.state(), QProcess::Running);

    // The living Pager removes its own at its end.
    living.terminate();
    EXPECT_EQ(e2e::waitForExit(living, kWait), 0);
    EXPECT_FALSE(std::filesystem::exists(livingFolder));
    for (auto& p : programs) p->terminate();
    for (auto& p : programs) e2e::waitForExit(*p, kWait);
    EXPECT_TRUE(runFolders(tmp).empty());
}

namespace {

// Sets the last change of path (not following a link) back by Seconds.
void age(const std::string& path, int64_t seconds)
{
    const timespec t{static_cast<time_t>(std::time(nullptr) - seconds), 0};
    const timespec times[2] = {t, t};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Whether a thread of the process has that name.
bool hasThread(qint64 pid, const std::string& name)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& t : std::filesystem::directory_iterator(tasks, error)) {
        std::string comm = testenv::readFile(t.path().string() + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

// The dialer, started in a mount namespace of its own once the shell script
// has made its mounts there; the script is given Args and then the dialer's
// path. Asked to end (killed, if need be) when the object goes.
class DialerInNamespace {
public:
    DialerInNamespace(const e2e::Display& display, const std::string& script, const std::vector<std::string>& args)
    {
        QStringList line = {"-m", "sh", "-c", QString::fromStdString(script), "sh"};
        for (const std::string& a : args) line << QString::fromStdString(a);
        line << QString::fromStdString(testenv::binDir() + "/OrvDialer");
        process_ = e2e::startProgram(display, "unshare", line);
    }
    ~DialerInNamespace()
    {
        testenv::endProcess(*process_, kWait);
    }
    DialerInNamespace(const DialerInNamespace&) = delete;
    DialerInNamespace& operator=(const DialerInNamespace&) = delete;

    qint64 pid() const { return process_->processId(); }
    bool running() const { return process_->state() == QProcess::Running; }
    // A path as the dialer sees it, inside its namespace.
    std::string seen(const std::string& path) const { return "/proc/" + std::to_string(pid()) + "/root" + path; }

private:
    std::unique_ptr<QProcess> process_;
};

}  // namespace

// A start sweeps away only folders a run of the programs is proven to have
// made: a user's folder that merely looks like an older build's stays, and
// so does everything behind a mount (a bind mount or another file system),
// at any depth, the run's folder itself included, with the folders above it.
// The mounts are made in a mount namespace of the dialer's own.
TEST(PrivateTempFolders, AStartRemovesOnlyWhatARunMadeAndNothingBehindAMount)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounts in a namespace of its own need root";
    if (QProcess::execute("unshare", {"-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace to be had";
    e2e::Display display;
    if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    const std::string tmp = testenv::makeDir("mounts-tmp");
    const std::string outside = testenv::makeDir("mounts-outside");
    const int64_t day = 24 * 60 * 60;

    // A user's folder of the form an older build used: its top levels days
    // old, a file written today further down; and one untouched for days.
    const std::string photos = tmp + "/kestrane-photos";
    std::filesystem::create_directories(photos + "/2026/december");
    testenv::writeFile(photos + "/2026/december/today.jpg", "today");
    testenv::writeFile(photos + "/album.txt", "album");
    for (const std::string& p : {photos + "/album.txt", photos + "/2026", photos}) age(p, 3 * day);
    const std::string older = tmp + "/kestrane-AbC123";
    std::filesystem::create_directories(older);
    testenv::writeFile(older + "/qor_msg.$$$", "old");
    age(older + "/qor_msg.$$$", 30 * day);
    age(older, 30 * day);
    // A dead run's folder: goes.
    const std::string dead = tmp + "/kestrane-run-Dead01";
    std::filesystem::create_directories(dead + "/sub");
    testenv::writeFile(dead + "/qor_msg.$$$", testenv::scrambledBytes(1024 * 1024));
    testenv::writeFile(dead + "/sub/x", "x");
    // Dead runs' folders with mounts in them, or that are mounts: what lies
    // beside a mount goes, the mount and the folders above it stay.
    const std::string bind = tmp + "/kestrane-run-Bind01";
    std::filesystem::create_directories(bind + "/inner");
    testenv::writeFile(bind + "/qor_msg.$$$", "left");
    testenv::writeFile(bind + "/file.txt", "");
    std::filesystem::create_directories(outside + "/bound");
    testenv::writeFile(outside + "/bound/precious", "bound");
    testenv::writeFile(outside + "/bound-file", "bound file");
    const std::string deep = tmp + "/kestrane-run-Deep01";
    std::filesystem::create_directories(deep + "/a/b/c/inner");
    testenv::writeFile(deep + "/a/left", "left");
    std::filesystem::create_directories(outside + "/deep");
    testenv::writeFile(outside + "/deep/precious", "deep");
    const std::string whole = tmp + "/kestrane-run-Whole1";
    std::filesystem::create_directories(whole);
    std::filesystem::create_directories(outside + "/whole/sub");
    testenv::writeFile(outside + "/whole/sub/precious", "whole");
    const std::string tmpfs = tmp + "/kestrane-run-Tmpfs1";
    std::filesystem::create_directories(tmpfs);

    const std::string script =
        "set -e; T=$1; O=$2; shift 2\n"
        "mount --make-rprivate /\n"
        "mount --bind \"$O/bound\" \"$T/kestrane-run-Bind01/inner\"\n"
        "mount --bind \"$O/bound-file\" \"$T/kestrane-run-Bind01/file.txt\"\n"
        "mount --bind \"$O/deep\" \"$T/kestrane-run-Deep01/a/b/c/inner\"\n"
        "mount --bind \"$O/whole\" \"$T/kestrane-run-Whole1\"\n"
        "mount -t tmpfs -o mode=0700 none \"$T/kestrane-run-Tmpfs1\"\n"
        "echo in-tmpfs > \"$T/kestrane-run-Tmpfs1/precious\"\n"
        "exec \"$@\"\n";
    const TempFolderScope scope(tmp);
    const DialerInNamespace dialer(display, script, {tmp, outside});
    ASSERT_TRUE(
        e2e::waitUntil([&] { return testenv::readFile(dialer.seen(tmpfs + "/precious")) == "in-tmpfs\n"; }, kWait))
        << "the mounts were not made";
    // The sweep has begun, and then ended.
    ASSERT_TRUE(e2e::waitUntil([&] { return !std::filesystem::exists(dead); }, kWait)) << "no sweep ran";
    ASSERT_TRUE(e2e::waitUntil([&] { return !hasThread(dialer.pid(), privatetemp::SweepThreadName); }, kWait));
    ASSERT_TRUE(dialer.running());

    EXPECT_EQ(testenv::readFile(photos + "/2026/december/today.jpg"), "today");
    EXPECT_EQ(testenv::readFile(photos + "/album.txt"), "album");
    EXPECT_EQ(testenv::readFile(older + "/qor_msg.$$$"), "old");
    // Beside the mounts the sweep took what there was, and left the rest.
    EXPECT_FALSE(testenv::fileExists(bind + "/qor_msg.$$$"));
    EXPECT_FALSE(testenv::fileExists(deep + "/a/left"));
    EXPECT_EQ(testenv::readFile(outside + "/bound/precious"), "bound");
    EXPECT_EQ(testenv::readFile(outside + "/bound-file"), "bound file");
    EXPECT_EQ(testenv::readFile(outside + "/deep/precious"), "deep");
    EXPECT_EQ(testenv::readFile(outside + "/whole/sub/precious"), "whole");
    EXPECT_EQ(testenv::readFile(dialer.seen(tmpfs + "/precious")), "in-tmpfs\n");
    for (const std::string& p : {bind + "/inner", deep + "/a/b/c/inner", whole, tmpfs})
        EXPECT_TRUE(std::filesystem::is_directory(dialer.seen(p))) << p;
}

// On an overlay whose layers lie on two file systems (a tmpfs over a folder
// of the disk, as a live system's root), a folder reports the overlay's
// device and a file in it its layer's, on one mount: a killed run's folder,
// in either layer, goes whole with the next start, and a run removes its own
// at its end; what lies behind a mount in the overlay still stays.
TEST(PrivateTempFolders, OnAnOverlayOfTwoFileSystemsDeadRunsFoldersGoAndARunRemovesItsOwn)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounts in a namespace of its own need root";
    if (QProcess::execute("unshare", {"-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace to be had";
    e2e::Display display;
    if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    const std::string lower = testenv::makeDir("overlay-lower");
    const std::string upper = testenv::makeDir("overlay-upper");
    const std::string tmp = testenv::makeDir("overlay-tmp");
    const std::string outside = testenv::makeDir("overlay-outside");

    // In the lower layer: a dead run's folder with files in it and in
    // folders below, and one with a bind mount in it.
    const std::string dead = "/kestrane-run-Lower1";
    std::filesystem::create_directories(lower + dead + "/sub/deeper");
    testenv::writeFile(lower + dead + "/qor_msg.$$$", testenv::scrambledBytes(1024 * 1024));
    testenv::writeFile(lower + dead + "/sub/x", "x");
    testenv::writeFile(lower + dead + "/sub/deeper/y", "y");
    const std::string bind = "/kestrane-run-Bind02";
    std::filesystem::create_directories(lower + bind + "/inner");
    testenv::writeFile(lower + bind + "/qor_msg.$$$", "left");
    std::filesystem::create_directories(outside + "/bound");
    testenv::writeFile(outside + "/bound/precious", "bound");

    // The overlay is made $TMPDIR in a namespace of its own; in its upper
    // layer, another dead run's folder. A run makes its folder there, writes
    // in it and ends; what the overlay holds then is kept for the test; then
    // the dialer starts.
    const std::string script =
        "set -e; L=$1; U=$2; T=$3; O=$4; R=$5; shift 5\n"
        "mount --make-rprivate /\n"
        "mount -t tmpfs -o mode=0755 none \"$U\"\n"
        "mkdir \"$U/upper\" \"$U/work\"\n"
        "chmod 1777 \"$U/upper\"\n"
        "mount -t overlay overlay -o \"lowerdir=$L,upperdir=$U/upper,workdir=$U/work,xino=off\" \"$T\"\n"
        "mkdir -p \"$T/kestrane-run-Upper1/sub\"\n"
        "echo x > \"$T/kestrane-run-Upper1/sub/x\"\n"
        "echo y > \"$T/kestrane-run-Upper1/part\"\n"
        "mount --bind \"$O/bound\" \"$T/kestrane-run-Bind02/inner\"\n"
        "stat -c %d \"$T/kestrane-run-Lower1\" \"$T/kestrane-run-Lower1/sub/x\" > \"$U/devices\"\n"
        "\"$R\" > \"$U/run\"\n"
        "ls -A \"$T\" > \"$U/after-run.new\"\n"
        "mv \"$U/after-run.new\" \"$U/after-run\"\n"
        "exec \"$@\"\n";
    const TempFolderScope scope(tmp);
    const DialerInNamespace dialer(display, script, {lower, upper, tmp, outside, TEMP_RUN});
    ASSERT_TRUE(e2e::waitUntil([&] { return testenv::fileExists(dialer.seen(upper + "/after-run")); }, kWait))
        << "the overlay was not made, or the run did not end";

    // The case at hand: the folder and its file report different devices.
    std::istringstream devices(testenv::readFile(dialer.seen(upper + "/devices")));
    std::string folderDevice, fileDevice;
    devices >> folderDevice >> fileDevice;
    ASSERT_FALSE(fileDevice.empty());
    ASSERT_NE(folderDevice, fileDevice) << "the overlay's files report its own device";

    // The run removed its own folder at its end.
    std::string own = testenv::readFile(dialer.seen(upper + "/run"));
    while (!own.empty() && own.back() == '\n') own.pop_back();
    ASSERT_TRUE(own.starts_with(tmp + "/kestrane-run-")) << own;
    EXPECT_EQ(testenv::readFile(dialer.seen(upper + "/after-run")),
              "kestrane-run-Bind02\nkestrane-run-Lower1\nkestrane-run-Upper1\n")
        << "the run's own folder " << own << " stayed";

    // The dialer's start removed the dead runs' folders whole, in either
    // layer; beside the bind mount, what there was; the mount stayed.
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return !std::filesystem::exists(dialer.seen(tmp + dead)) &&
                   !std::filesystem::exists(dialer.seen(tmp + "/kestrane-run-Upper1"));
        },
        kWait))
        << "the dead runs' folders stayed";
    ASSERT_TRUE(e2e::waitUntil([&] { return !hasThread(dialer.pid(), privatetemp::SweepThreadName); }, kWait));
    ASSERT_TRUE(dialer.running());
    EXPECT_FALSE(testenv::fileExists(dialer.seen(tmp + bind + "/qor_msg.$$$")));
    EXPECT_EQ(testenv::readFile(dialer.seen(tmp + bind + "/inner/precious")), "bound");
    EXPECT_EQ(testenv::readFile(outside + "/bound/precious"), "bound");
}
