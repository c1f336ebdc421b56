// The real programs where $XDG_RUNTIME_DIR is unset (su, ssh, cron) and
// another user has made /tmp/kestrane-<uid> first: they meet in the host's
// folder in the home instead, so the single-copy rule holds and the Pager and
// the dialer still find each other; where that folder cannot serve either,
// the Pager says so at its start. Each runs in a mount namespace whose /tmp
// is a fresh tmpfs, so the real /tmp is never touched.

#include "tests/e2e/desktop.h"

#include "common/dialerkey.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kTitle = "Orvanta Pager 3.6";
constexpr int kWait = 15000;
// The Pager's single-copy mark in an atom table: its name's bytes in hex.
constexpr const char* kMark = " 4f7276616e746120506167657220332e36\n";

// Runs Program in a mount namespace of its own: /tmp is a fresh tmpfs, where
// the shell line Squat has put something in the place of /tmp/kestrane-<uid>
// ($T); no XDG_RUNTIME_DIR, and the settings in their default place below
// Home. The folders the test and the programs use (the built programs, the
// source tree with the sanitizers' suppressions, the test's own folder) are
// still seen in their places, for any of them may lie below /tmp.
std::unique_ptr<QProcess> startSquatted(const e2e::Display& display, const std::string& squat,
                                        const std::string& home, const std::string& program)
{
    const std::vector<std::string> kept = {ORV_SOURCE_DIR, testenv::binDir(), testenv::root()};
    const std::string script =
        "set -e; n=$1; shift\n"
        "mount --make-rprivate /\n"
        "i=0; for p in \"$@\"; do i=$((i+1)); [ $i -le $n ] || break; eval \"exec $((i+2))<\\\"\\$p\\\"\"; done\n"
        "mount -t tmpfs -o mode=1777 none /tmp\n"
        "i=0; for p in \"$@\"; do i=$((i+1)); [ $i -le $n ] || break\n"
        "  if [ ! -d \"$p\" ]; then mkdir -p \"$p\"; mount -c --bind /proc/self/fd/$((i+2)) \"$p\"; fi\n"
        "  eval \"exec $((i+2))<&-\"\n"
        "done\n"
        "shift $n\n"
        "T=/tmp/kestrane-$(id -u)\n" +
        squat + "\nexec \"$@\"\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("XDG_CONFIG_HOME");
    env.insert("HOME", QString::fromStdString(home));
    QStringList line = {"-m", "sh", "-c", QString::fromStdString(script), "sh", QString::number(kept.size())};
    for (const std::string& k : kept) line << QString::fromStdString(k);
    line << QString::fromStdString(program);
    return e2e::startProgram(display, "unshare", line, "/", env);
}

// Runs Program beside First, in its namespace and with its environment.
std::unique_ptr<QProcess> startBeside(const e2e::Display& display, const QProcess& first, const std::string& program)
{
    return e2e::startProgram(display, "nsenter",
                             {"-t", QString::number(first.processId()), "-m", "--", QString::fromStdString(program)},
                             "/", first.processEnvironment());
}

std::string hostName()
{
    utsname u{};
    return ::uname(&u) == 0 ? u.nodename : "";
}

// Whether a socket listens at the path.
bool listening(const std::string& path)
{
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

class SessionFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user in /tmp, in a mount namespace, needs root";
        if (QProcess::execute("unshare", {"-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace to be had";
        if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    }
    void TearDown() override
    {
        for (auto& p : running) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(kWait)) p->kill();
            p->waitForFinished(kWait);
        }
    }
    QProcess* keep(std::unique_ptr<QProcess> p)
    {
        running.push_back(std::move(p));
        return running.back().get();
    }

    e2e::Display display;
    e2e::PagerInstall install{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::vector<std::unique_ptr<QProcess>> running;
};

}  // namespace

TEST_F(SessionFolder, WhereAnotherUserTookTheSharedOneTheProgramsMeetInTheHome)
{
    const std::string home = testenv::makeDir("squatted-home");
    const std::string run = home + "/.config/kestrane/run-" + hostName();
    testenv::writeFile(install.file("pager.ini"), "[Run]\r\nRunOneCopy=1\r\n");
    // This test reads the programs' registry file.
    const testenv::EnvVar config("XDG_CONFIG_HOME", home + "/.config");
    const auto marked = [&] { return testenv::readFile(run + "/atoms").find(kMark) != std::string::npos; };
    const auto handle = [](const char* key) { return registry::readDword(key, "Handle").value_or(0); };
    const auto endpoint = [&](uint32_t h) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(h));
        return run + "/wnd/" + name;
    };

    // nobody's folder in the place of ours.
    QProcess* first =
        keep(startSquatted(display, "mkdir -m 700 $T; chown 65534:65534 $T", home, install.file("Pager")));
    ASSERT_TRUE(display.waitForWindow(kTitle, kWait));
    EXPECT_TRUE(e2e::waitUntil([&] { return handle("Software\\Kestrane\\Pager") != 0; }, kWait));
    EXPECT_TRUE(marked());
    // The table there names its boot: a crashed copy's mark ends with it.
    EXPECT_TRUE(testenv::readFile(run + "/atoms").starts_with("boot ")) << testenv::readFile(run + "/atoms");

    // The second copy sees the first and ends at once.
    QProcess* second = keep(startBeside(display, *first, install.file("Pager")));
    EXPECT_EQ(e2e::waitForExit(*second, kWait), 0) << "the second copy stayed";
    EXPECT_EQ(display.visibleWindows(kTitle).size(), 1);

    // The dialer's window and the Pager's listen side by side, where each
    // posts to the other.
    QProcess* dialer = keep(startBeside(display, *first, testenv::binDir() + "/OrvDialer"));
    EXPECT_TRUE(e2e::waitUntil([&] { return handle(DialerKey) != 0; }, kWait)) << "the dialer has no window handle";
    EXPECT_TRUE(listening(endpoint(handle(DialerKey))));
    EXPECT_TRUE(listening(endpoint(handle("Software\\Kestrane\\Pager"))));

    // The other user's folder is left as it was.
    struct stat st {};
    const std::string taken =
        "/proc/" + std::to_string(first->processId()) + "/root/tmp/kestrane-" + std::to_string(::getuid());
    ASSERT_EQ(::lstat(taken.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_nlink, 2u);  // empty

    dialer->terminate();
    EXPECT_EQ(e2e::waitForExit(*dialer, kWait), 0);
    first->terminate();
    EXPECT_EQ(e2e::waitForExit(*first, kWait), 0);
    EXPECT_FALSE(marked());
}

// The home's path so long that a socket's below it would not fit, and a link
// in the shared folder's place: the Pager starts, and says why its copies
// and the dialer will not find it.
TEST_F(SessionFolder, WhereNeitherFolderServesThePagerSaysSoAtItsStart)
{
    const std::string home = testenv::makeDir(std::string(100, 'h'));
    QProcess* pager = keep(startSquatted(display, "ln -s /nowhere $T", home, install.file("Pager")));
    ASSERT_TRUE(display.waitForWindow(kTitle, kWait));
    EXPECT_TRUE(e2e::waitUntil([&] { return display.visibleWindows(kTitle).size() == 2; }, kWait))
        << "no message at the start";
    EXPECT_EQ(pager->state(), QProcess::Running);
}
