// The runtime folder where $XDG_RUNTIME_DIR is unset: the shared one in /tmp
// when it is ours, else the host's folder in the home; and where that cannot
// serve either, a fault that says why.

#include "platform/userdirs.h"

#include "platform/app.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using testenv::cp;
using testenv::EnvVar;

std::string hostName()
{
    utsname u{};
    return ::uname(&u) == 0 ? u.nodename : "";
}

// The fault's first words, before the reasons of the two folders.
const std::string kNoFolder =
    "Нет папки сеанса: программы не найдут друг друга, а запрет второй копии не действует. ";

// The folder runtimeDirWithout() takes, or its fault.
std::pair<std::string, AnsiString> take(const std::string& shared)
{
    try {
        return {userdirs::runtimeDirWithout(shared), {}};
    } catch (...) {
        return {{}, app::exceptionMessage()};
    }
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(RuntimeDir, WhereTheSharedFolderIsNotOursTheHostsFolderInTheHomeServes)
{
    const std::string base = testenv::makeDir("rundir");
    const std::string ours = testenv::makeDir("rundir/ours");
    ::chmod(ours.c_str(), 0700);
    enum Place { Shared, Home, None };
    struct Case {
        const char* what;
        std::function<void(const std::string& shared, const std::string& run)> make;
        Place taken;
        std::function<std::string(const std::string& shared, const std::string& run)> why;  // the fault, with None
    };
    const auto unsafe = [&](const std::string& shared, const std::string& run) {
        return kNoFolder + "Небезопасная папка сеанса " + shared + ". Небезопасная папка сеанса " + run + ".";
    };
    const Case cases[] = {
        {"no shared folder yet", [](auto&, auto&) {}, Shared, {}},
        {"a shared folder of ours", [](auto& s, auto&) { ::mkdir(s.c_str(), 0700); }, Shared, {}},
        {"a shared folder others may enter", [](auto& s, auto&) { ::mkdir(s.c_str(), 0755); }, Home, {}},
        {"a link to a folder of ours", [&](auto& s, auto&) { ::symlink(ours.c_str(), s.c_str()); }, Home, {}},
        {"a file", [](auto& s, auto&) { testenv::writeFile(s, ""); }, Home, {}},
        {"the home's folder others may enter as well",
         [](auto& s, auto& r) {
             testenv::writeFile(s, "");
             std::filesystem::create_directories(r);
             ::chmod(r.c_str(), 0755);
         },
         None, unsafe},
        {"a link in the home's place as well",
         [&](auto& s, auto& r) {
             testenv::writeFile(s, "");
             std::filesystem::create_directories(std::filesystem::path(r).parent_path());
             ::symlink(ours.c_str(), r.c_str());
         },
         None, unsafe},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The home is a fresh folder of its own; the settings' place is its default.
        const std::string home = base + "/home" + std::to_string(++n);
        const EnvVar homeVar("HOME", home);
        const EnvVar config("XDG_CONFIG_HOME", nullptr);
        const std::string shared = base + "/shared" + std::to_string(n);
        const std::string run = home + "/.config/kestrane/run-" + hostName();
        c.make(shared, run);
        const auto [dir, fault] = take(shared);
        if (c.taken == None) {
            EXPECT_EQ(fault, cp(c.why(shared, run).c_str())) << dir;
        } else {
            EXPECT_EQ(dir, c.taken == Shared ? shared : run) << fault;
            EXPECT_EQ(modeOf(dir), S_IFDIR | 0700u);
        }
        // What was there stays as it was.
        if (c.taken != Shared) {
            EXPECT_NE(modeOf(shared), S_IFDIR | 0700u);
        }
    }
}

// A socket's path holds 107 bytes: the home's folder serves only where its
// endpoints' names (16 bytes at the most) still fit below it; else the fault
// says the path is too long, and neither folder serves.
TEST(RuntimeDir, TheHostsFolderServesOnlyWhereTheSocketsPathsFitBelowIt)
{
    const std::string base = testenv::makeDir("rundir-long");
    const std::string shared = base + "/shared";
    testenv::writeFile(shared, "");
    const std::string tail = "/kestrane/run-" + hostName();
    for (const size_t length : {size_t{107 - 16}, size_t{107 - 15}}) {
        SCOPED_TRACE(length);
        const size_t pad = length - tail.size() - base.size() - 1;
        ASSERT_LT(pad, 100u) << "the test's folder leaves no room";
        const std::string config = base + "/" + std::string(pad, 'x');
        const EnvVar var("XDG_CONFIG_HOME", config);
        const std::string run = config + tail;
        ASSERT_EQ(run.size(), length);
        const auto [dir, fault] = take(shared);
        if (length + 16 <= 107) {
            EXPECT_EQ(dir, run) << fault;
        } else {
            EXPECT_EQ(fault, cp((kNoFolder + "Небезопасная папка сеанса " + shared +
                                 ". Слишком длинный путь к папке сеанса " + run + ".")
                                    .c_str()))
                << dir;
            EXPECT_FALSE(testenv::fileExists(run));
        }
    }
}
