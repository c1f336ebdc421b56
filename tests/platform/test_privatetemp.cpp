// The private temporary folders of the runs: what the sweep takes (the
// folders ended runs left) and what it leaves (a living run's folder, any
// folder of another name however old, links, other owners' entries, names
// that only look alike), a folder that is never swept away from the run that
// is making it, and where the folders go. (Mounts: tests/e2e.)

#include "platform/privatetemp.h"

#include "platform/app.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sets the last change of path (not following a link) back by Seconds.
void age(const std::string& path, int64_t seconds)
{
    const timespec t{static_cast<time_t>(std::time(nullptr) - seconds), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// While set, statx answers as a kernel that tells no mount (before 5.8).
std::atomic<bool> mountsUntold{false};

}  // namespace

// Every statx of this test program, the platform's among them.
extern "C" int statx(int dirFd, const char* __restrict path, int flags, unsigned int mask,
                     struct statx* __restrict buffer) noexcept
{
    const long result = ::syscall(SYS_statx, dirFd, path, flags, mask, buffer);
    if (result == 0 && mountsUntold) {
        buffer->stx_mask &= ~STATX_MNT_ID;
        buffer->stx_mnt_id = 0;
        buffer->stx_attributes_mask &= ~static_cast<uint64_t>(STATX_ATTR_MOUNT_ROOT);
        buffer->stx_attributes &= ~static_cast<uint64_t>(STATX_ATTR_MOUNT_ROOT);
    }
    return static_cast<int>(result);
}

TEST(PrivateTemp, TheSweepTakesOnlyTheFoldersOfEndedRuns)
{
    // A shared temporary folder, as /tmp.
    const std::string base = testenv::makeDir("sweep-base");
    ASSERT_EQ(::chmod(base.c_str(), 01777), 0);
    const std::string outside = testenv::makeDir("sweep-outside");
    testenv::writeFile(outside + "/keep", "mine");
    const int64_t day = 24 * 60 * 60;

    // A killed run's folder: a large file, a folder in it, links leading out.
    const std::string dead = base + "/kestrane-run-Dead01";
    std::filesystem::create_directories(dead + "/sub/inner");
    testenv::writeFile(dead + "/qor_msg.$$$", testenv::scrambledBytes(8 * 1024 * 1024));
    testenv::writeFile(dead + "/sub/inner/x", "x");
    ASSERT_EQ(::symlink(outside.c_str(), (dead + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep").c_str(), (dead + "/sub/keep").c_str()), 0);
    // A living run's folder, held by its run.
    privatetemp::Folder living(base);
    ASSERT_TRUE(living.valid());
    testenv::writeFile(living.path() + "/qor_msg.$$$", "being read");
    age(living.path(), 30 * day);
    // Folders of the form an older build used, however long untouched: no
    // lock proves them a run's.
    const std::string olderIdle = base + "/kestrane-AbC123";
    std::filesystem::create_directories(olderIdle);
    testenv::writeFile(olderIdle + "/qor_msg.$$$", "left");
    age(olderIdle + "/qor_msg.$$$", day + 60);
    age(olderIdle, day + 60);
    const std::string olderYoung = base + "/kestrane-Young1";
    std::filesystem::create_directories(olderYoung);
    age(olderYoung, day - 600);
    const std::string olderBusy = base + "/kestrane-Busy01";
    std::filesystem::create_directories(olderBusy);
    testenv::writeFile(olderBusy + "/qor_msg.$$$", "being read");
    age(olderBusy, 2 * day);
    // The runtime folder used when no runtime folder is set.
    const std::string runtime = base + "/kestrane-" + std::to_string(::getuid());
    std::filesystem::create_directories(runtime);
    age(runtime, 30 * day);
    // A link and a file of the name, and names that only look alike.
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/kestrane-run-Link01").c_str()), 0);
    testenv::writeFile(base + "/kestrane-run-File01", "a file");
    const std::vector<std::string> alike = {"kestrane-run-Ab12", "kestrane-run-Ab-123", "kestrane-runners", "x-run-Ab1234",
                                            "kestrane-test-ports-0", "kestrane-run-Ab12345"};
    for (const std::string& name : alike) {
        std::filesystem::create_directories(base + "/" + name);
        age(base + "/" + name, 30 * day);
    }
    // Another user's folder and file (only root can make them here).
    const std::string foreign = base + "/kestrane-run-Other1";
    const std::string foreignFile = base + "/kestrane-run-Other2";
    const bool root = ::geteuid() == 0;
    if (root) {
        std::filesystem::create_directories(foreign);
        testenv::writeFile(foreign + "/theirs", "theirs");
        testenv::writeFile(foreignFile, "theirs");
        for (const std::string& p : {foreign + "/theirs", foreign, foreignFile})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }

    privatetemp::sweep(base);

    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dead)));
    EXPECT_EQ(testenv::readFile(olderIdle + "/qor_msg.$$$"), "left");
    EXPECT_EQ(testenv::readFile(living.path() + "/qor_msg.$$$"), "being read");
    EXPECT_TRUE(isFolder(olderYoung));
    EXPECT_EQ(testenv::readFile(olderBusy + "/qor_msg.$$$"), "being read");
    EXPECT_TRUE(isFolder(runtime));
    EXPECT_TRUE(isLink(base + "/kestrane-run-Link01"));
    EXPECT_EQ(testenv::readFile(base + "/kestrane-run-File01"), "a file");
    for (const std::string& name : alike) EXPECT_TRUE(isFolder(base + "/" + name)) << name;
    if (root) {
        EXPECT_EQ(testenv::readFile(foreign + "/theirs"), "theirs");
        EXPECT_EQ(testenv::readFile(foreignFile), "theirs");
    }
    // Nothing was followed out.
    EXPECT_EQ(testenv::readFile(outside + "/keep"), "mine");
    std::filesystem::remove_all(base + "/kestrane-run-Other1");
}

// The folder is made, then locked: a sweep that takes it in between keeps
// it, and the run makes another. However the two meet, the run's folder is
// there while the run holds it.
TEST(PrivateTemp, ARunsFolderIsNeverSweptAwayFromIt)
{
    const std::string base = testenv::makeDir("sweep-race");
    std::atomic<bool> stop{false};
    std::atomic<int> sweeps{0};
    std::thread sweeper([&] {
        while (!stop) {
            privatetemp::sweep(base, &stop);
            ++sweeps;
        }
    });
    int lost = 0;
    for (int i = 0; i < 2000; ++i) {
        privatetemp::Folder folder(base);
        ASSERT_TRUE(folder.valid());
        const std::string file = folder.path() + "/qor_msg.$$$";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ++lost;
            continue;
        }
        ::close(fd);
        if (!testenv::fileExists(file)) ++lost;
    }
    stop = true;
    sweeper.join();
    EXPECT_EQ(lost, 0);
    EXPECT_GT(sweeps.load(), 0);
    // Each folder went with its run.
    EXPECT_TRUE(std::filesystem::is_empty(base));
}

// A $TMPDIR that names no folder leaves the run's folder to /tmp, never to
// the root (where the empty path Qt gives for a missing one would put it) nor
// below a file (where every mail check would fail). Once per process for the
// run's folder: ctest runs each test in a process of its own.
TEST(PrivateTemp, ATmpdirThatIsNoFolderMeansTheSystemsOwn)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    const std::string dir = testenv::makeDir("tmpdir");
    testenv::writeFile(dir + "/file", "a file");
    ASSERT_EQ(::symlink("file", (dir + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("no-such-folder", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir + "/folder");
    ASSERT_EQ(::symlink("folder", (dir + "/link-to-folder").c_str()), 0);
    const struct {
        std::string tmpdir;
        std::string expected;
    } cases[] = {
        {dir + "/no-such-folder", "/tmp"}, {dir + "/file", "/tmp"},     {dir + "/link-to-file", "/tmp"},
        {dir + "/dangling", "/tmp"},       {dir + "/fifo", "/tmp"},     {"", "/tmp"},
        {dir + "/folder", dir + "/folder"}, {dir + "/link-to-folder", dir + "/folder"},
    };
    for (const auto& c : cases) {
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        EXPECT_EQ(app::systemTempDir(), std::filesystem::canonical(c.expected).string()) << c.tmpdir;
    }
    ::setenv("TMPDIR", (dir + "/file").c_str(), 1);
    const std::string run = app::privateTempDir();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(run.rfind("/tmp/kestrane-run-", 0), 0u) << run;
}

// Where the kernel tells no mount, a run still removes its own folder at its
// end (a device other than its folder's is taken for a mount there); the
// sweep, which cannot prove what it would enter, removes nothing.
TEST(PrivateTemp, WhereTheKernelTellsNoMountARunRemovesItsOwnFolderAndASweepNothing)
{
    const std::string base = testenv::makeDir("mounts-untold");
    const std::string dead = base + "/kestrane-run-Dead02";
    std::filesystem::create_directories(dead);
    testenv::writeFile(dead + "/qor_msg.$$$", "left");
    struct Untold {
        Untold() { mountsUntold = true; }
        ~Untold() { mountsUntold = false; }
    } untold;
    std::string own;
    {
        privatetemp::Folder folder(base);
        ASSERT_TRUE(folder.valid());
        own = folder.path();
        testenv::writeFile(own + "/qor_msg.$$$", "a message on its way");
        std::filesystem::create_directories(own + "/sub");
        testenv::writeFile(own + "/sub/part", "part");
    }
    EXPECT_FALSE(std::filesystem::exists(own));
    privatetemp::sweep(base);
    EXPECT_EQ(testenv::readFile(dead + "/qor_msg.$$$"), "left");
}
