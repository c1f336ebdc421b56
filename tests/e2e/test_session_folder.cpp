// The real programs where $XDG_RUNTIME_DIR is unset (su, ssh, cron) and
// another user has made /tmp/kestrane-<uid> first: they meet in the
// machine's folder in the home instead, whatever the host is named in the
// meantime, so the single-copy rule holds and the Pager and the dialer still
// find each other; where that folder cannot serve either, the Pager says so
// at its start. An XDG_RUNTIME_DIR of another user's (root's, after su
// without "-") counts as unset. Each runs in a mount namespace whose /tmp is
// a fresh tmpfs, so the real /tmp is never touched.

#include "tests/e2e/desktop.h"

#include "common/dialerkey.h"
#include "platform/registry.h"
#include "platform/userdirs.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kTitle = "Orvanta Pager 3.6";
constexpr int kWait = 15000;
// The Pager's single-copy mark in an atom table: its name's bytes in hex.
constexpr const char* kMark = " 4f7276616e746120506167657220332e36\n";
// What the programs' sockets take below a home: the runtime folder there
// and a window's socket in it.
size_t homeRoom()
{
    return sizeof "/.config/kestrane/" - 1 + userdirs::homeRuntimeName().size() + userdirs::kSocketNameRoom;
}
// nobody's folder in the place of ours.
constexpr const char* kNobodys = "mkdir -m 700 $T; chown 65534:65534 $T";

// The environment of the programs in such a namespace (below): no
// XDG_RUNTIME_DIR, the settings in their default place below Home, and the
// namespace's own /tmp as the temporary folder, where Qt makes its runtime
// folder when XDG_RUNTIME_DIR is unset, so that nothing is left in the
// test's. Where no session bus is named, one that does not exist is, so that
// none is launched for them.
QProcessEnvironment namespaceEnv(const std::string& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("XDG_CONFIG_HOME");
    env.insert("HOME", QString::fromStdString(home));
    env.insert("TMPDIR", "/tmp");
    if (!env.contains("DBUS_SESSION_BUS_ADDRESS")) env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/no-bus");
    return env;
}

// Runs Command in a mount namespace of its own (and in those that Unshare
// adds): /tmp is a fresh tmpfs, where the shell line Squat, run as root, has
// put something in the place of /tmp/kestrane-<uid> ($T) or made what the
// command needs. The folders the test and the programs use (the built
// programs, the source tree with the sanitizers' suppressions, the test's
// own folder) are still seen in their places, for any of them may lie below
// /tmp, and so is the folder Home, one of the test's, where given.
std::unique_ptr<QProcess> startSquatted(const e2e::Display& display, const std::string& squat,
                                        const QProcessEnvironment& env, const QStringList& command,
                                        const QStringList& unshare = {}, const std::string& home = {})
{
    std::vector<std::string> kept = {ORV_SOURCE_DIR, testenv::binDir(), testenv::root()};
    if (!home.empty()) kept.push_back(home);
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
    QStringList line = QStringList{"-m"} + unshare;
    line << "sh" << "-c" << QString::fromStdString(script) << "sh" << QString::number(kept.size());
    for (const std::string& k : kept) line << QString::fromStdString(k);
    line << command;
    return e2e::startProgram(display, "unshare", line, "/", env);
}

// Runs Command beside First, in its mount and host name namespaces and with
// its environment.
std::unique_ptr<QProcess> startBeside(const e2e::Display& display, const QProcess& first, const QStringList& command)
{
    return e2e::startProgram(display, "nsenter",
                             QStringList{"-t", QString::number(first.processId()), "-m", "-u", "--"} + command, "/",
                             first.processEnvironment());
}

// A word of a shell line: in single quotes.
std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

constexpr const char* kPagerKey = "Software\\Kestrane\\Pager";

// The window handle a program has written in the registry (under Key); 0
// where none is.
uint32_t handle(const char* key) { return registry::readDword(key, "Handle").value_or(0); }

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
        for (auto& p : running) testenv::endProcess(*p, kWait);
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
    const std::string home = testenv::makeSocketDir("squatted-home", homeRoom());
    const std::string run = home + "/.config/kestrane/" + userdirs::homeRuntimeName();
    testenv::writeFile(install.file("pager.ini"), "[Run]\r\nRunOneCopy=1\r\n");
    // This test reads the programs' registry file.
    const testenv::EnvVar config("XDG_CONFIG_HOME", home + "/.config");
    const auto marked = [&] { return testenv::readFile(run + "/atoms").find(kMark) != std::string::npos; };
    const auto endpoint = [&](uint32_t h) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(h));
        return run + "/wnd/" + name;
    };

    QProcess* first =
        keep(startSquatted(display, kNobodys, namespaceEnv(home), {QString::fromStdString(install.file("Pager"))}, {},
                           home));
    ASSERT_TRUE(display.waitForWindow(kTitle, kWait));
    EXPECT_TRUE(e2e::waitUntil([&] { return handle(kPagerKey) != 0; }, kWait));
    EXPECT_TRUE(marked());
    // The table there names its boot: a crashed copy's mark ends with it.
    EXPECT_TRUE(testenv::readFile(run + "/atoms").starts_with("boot ")) << testenv::readFile(run + "/atoms");

    // The second copy sees the first and ends at once.
    QProcess* second = keep(startBeside(display, *first, {QString::fromStdString(install.file("Pager"))}));
    EXPECT_EQ(e2e::waitForExit(*second, kWait), 0) << "the second copy stayed";
    EXPECT_EQ(display.visibleWindows(kTitle).size(), 1);

    // The dialer's window and the Pager's listen side by side, where each
    // posts to the other.
    QProcess* dialer = keep(startBeside(display, *first, {QString::fromStdString(testenv::binDir() + "/OrvDialer")}));
    EXPECT_TRUE(e2e::waitUntil([&] { return handle(DialerKey) != 0; }, kWait)) << "the dialer has no window handle";
    EXPECT_TRUE(listening(endpoint(handle(DialerKey))));
    EXPECT_TRUE(listening(endpoint(handle(kPagerKey))));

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
    QProcess* pager = keep(startSquatted(display, "ln -s /nowhere $T", namespaceEnv(home),
                                         {QString::fromStdString(install.file("Pager"))}));
    ASSERT_TRUE(display.waitForWindow(kTitle, kWait));
    EXPECT_TRUE(e2e::waitUntil([&] { return display.visibleWindows(kTitle).size() == 2; }, kWait))
        << "no message at the start";
    EXPECT_EQ(pager->state(), QProcess::Running);
}

// The host renamed between two starts (DHCP, hostnamectl) while the programs
// run: the second copy still meets the first in the folder in the home, sees
// its mark and ends at once.
TEST_F(SessionFolder, TheFolderInTheHomeStaysWhenTheHostIsRenamed)
{
    if (QProcess::execute("unshare", {"-u", "true"}) != 0) GTEST_SKIP() << "no host name namespace to be had";
    const std::string home = testenv::makeSocketDir("renamed-home", homeRoom());
    testenv::writeFile(install.file("pager.ini"), "[Run]\r\nRunOneCopy=1\r\n");
    const QStringList pager = {QString::fromStdString(install.file("Pager"))};

    // This test reads the programs' registry file.
    const testenv::EnvVar config("XDG_CONFIG_HOME", home + "/.config");

    QProcess* first = keep(startSquatted(display, kNobodys, namespaceEnv(home), pager, {"-u"}, home));
    ASSERT_TRUE(display.waitForWindow(kTitle, kWait));
    // Its handle is written once its mark is.
    ASSERT_TRUE(e2e::waitUntil([] { return handle(kPagerKey) != 0; }, kWait));
    ASSERT_EQ(QProcess::execute("nsenter", {"-t", QString::number(first->processId()), "-u", "hostname",
                                            "renamed-" + QString::number(::getpid())}),
              0);

    QProcess* second = keep(startBeside(display, *first, pager));
    EXPECT_EQ(e2e::waitForExit(*second, kWait), 0) << "the second copy stayed";
    EXPECT_EQ(display.visibleWindows(kTitle).size(), 1);

    first->terminate();
    EXPECT_EQ(e2e::waitForExit(*first, kWait), 0);
}

// XDG_RUNTIME_DIR names root's folder, as su without "-" leaves it, for an
// ordinary user: it counts as unset, the programs keep their marks in
// /tmp/kestrane-<uid> as without it, and the second copy ends at once. The
// user is one no user of the machine is; its home, and the Pager's folder
// with a copy of the built Pager, are its own in the namespace's /tmp (the
// test's folders are root's alone). The display is reached through its
// abstract socket.
TEST_F(SessionFolder, AnXdgRuntimeDirOfAnotherUserCountsAsUnset)
{
    const std::string uid = std::to_string(testenv::unusedUid());
    QProcessEnvironment env = namespaceEnv("/tmp/home");
    env.insert("XDG_RUNTIME_DIR", "/tmp/root-run");
    std::string make = "mkdir -m 700 /tmp/root-run /tmp/home /tmp/pager\n"
                       "cp " + quoted(testenv::binDir() + "/Pager") + " /tmp/pager/Pager\n"
                       "printf '[Run]\\r\\nRunOneCopy=1\\r\\n' >/tmp/pager/pager.ini\n";
    // The leak checker's suppressions, where a build under the sanitizers
    // names them, are read by the user from the Pager's folder.
    const QString leaks = env.value("LSAN_OPTIONS");
    const auto suppressions = QRegularExpression("suppressions=([^:]*)").match(leaks);
    if (suppressions.hasMatch()) {
        make += "cp " + quoted(suppressions.captured(1).toStdString()) + " /tmp/pager/lsan.supp\n";
        env.insert("LSAN_OPTIONS", QString(leaks).replace(suppressions.capturedStart(1),
                                                          suppressions.capturedLength(1), "/tmp/pager/lsan.supp"));
    }
    make += "chown -R " + uid + ":" + uid + " /tmp/home /tmp/pager";
    const QStringList pager = {"setpriv", QString::fromStdString("--reuid=" + uid),
                               QString::fromStdString("--regid=" + uid), "--clear-groups", "--", "/tmp/pager/Pager"};

    QProcess* first = keep(startSquatted(display, make, env, pager));
    ASSERT_TRUE(display.waitForWindow(kTitle, kWait));
    const std::string table = "/proc/" + std::to_string(first->processId()) + "/root/tmp/kestrane-" + uid + "/atoms";
    EXPECT_TRUE(e2e::waitUntil([&] { return testenv::readFile(table).find(kMark) != std::string::npos; }, kWait))
        << "no mark in " << table;

    QProcess* second = keep(startBeside(display, *first, pager));
    EXPECT_EQ(e2e::waitForExit(*second, kWait), 0) << "the second copy stayed";
    EXPECT_EQ(display.visibleWindows(kTitle).size(), 1);

    first->terminate();
    EXPECT_EQ(e2e::waitForExit(*first, kWait), 0);
}
