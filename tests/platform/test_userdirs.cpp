// The runtime folder: $XDG_RUNTIME_DIR's where that is the user's own; else
// the shared one in /tmp when it is ours, else the folder in the home, named
// after the machine; and where none can serve, a fault that says why and what
// the user can do.

#include "platform/userdirs.h"

#include "platform/app.h"
#include "platform/codepage.h"
#include "platform/oserror.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testenv::cp;
using testenv::EnvVar;

// The fault's first words, before the reasons of the two folders.
const std::string kNoFolder =
    "Нет папки сеанса: программы не найдут друг друга, а запрет второй копии не действует. ";

// The folder runtimeDirOf() takes, or its fault.
std::pair<std::string, AnsiString> take(const char* xdg, const std::string& shared)
{
    try {
        return {userdirs::runtimeDirOf(xdg, shared), {}};
    } catch (...) {
        return {{}, app::exceptionMessage()};
    }
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

uid_t ownerOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A fresh folder of this test's own in /tmp, whatever the length of
// $TMPDIR: the paths of sockets below it must fit in a socket's address.
// Removed with all in it at the end.
class ShortDir {
public:
    ShortDir()
    {
        char name[] = "/tmp/orvtest-short-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
    }
    ~ShortDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ShortDir(const ShortDir&) = delete;
    ShortDir& operator=(const ShortDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What stands in the shared folder's place for a user who may not remove
// it: as root, a folder made here and given to Uid; as anyone else, the root
// folder, which is root's.
std::string notOurs(const std::string& place, uid_t uid)
{
    if (::geteuid() != 0) return "/";
    ::mkdir(place.c_str(), 0700);
    if (::chown(place.c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << place;
    return place;
}

// The name by which the message calls the owner of Path.
std::string ownerName(const std::string& path)
{
    const passwd* pw = ::getpwuid(ownerOf(path));
    return pw ? pw->pw_name : std::to_string(ownerOf(path));
}

}  // namespace

// Where $XDG_RUNTIME_DIR is unset the shared folder in /tmp serves when it is
// ours; else the folder in the home; where neither serves, the fault says
// why each cannot, and what the user can do: by whose the shared one is.
TEST(RuntimeDir, WhereTheSharedFolderIsNotOursTheMachinesFolderInTheHomeServes)
{
    const ShortDir base;
    ASSERT_FALSE(base.path().empty());
    const std::string ours = base.path() + "/ours";
    ::mkdir(ours.c_str(), 0700);
    const bool root = ::geteuid() == 0;
    enum Place { Shared, Home, None };
    // Make puts something in the home's place Run, and in the shared place
    // Place or elsewhere; it returns the shared folder's path. With None,
    // Remedy is the fault's last sentence.
    struct Case {
        const char* what;
        std::function<std::string(const std::string& place, const std::string& run)> make;
        Place taken;
        std::function<std::string(const std::string& shared)> remedy;
        bool rootOnly = false;
    };
    const auto file = [](const std::string& s, auto&) {
        testenv::writeFile(s, "");
        return s;
    };
    const auto homeOpen = [](const std::string& r) {
        std::filesystem::create_directories(r);
        ::chmod(r.c_str(), 0755);
    };
    const auto removeIt = [](const std::string& s) {
        return "Удалите " + s + " или укажите свою папку в переменной XDG_RUNTIME_DIR.";
    };
    const auto ownerMay = [](const std::string& s) {
        return "Удалить " + s + " может его владелец, пользователь " + ownerName(s) +
               ", или администратор; можно и указать свою папку в переменной XDG_RUNTIME_DIR.";
    };
    const Case cases[] = {
        {"no shared folder yet", [](auto& s, auto&) { return s; }, Shared, {}},
        {"a shared folder of ours",
         [](auto& s, auto&) {
             ::mkdir(s.c_str(), 0700);
             return s;
         },
         Shared, {}},
        {"a shared folder others may enter",
         [](auto& s, auto&) {
             ::mkdir(s.c_str(), 0755);
             return s;
         },
         Home, {}},
        {"a link to a folder of ours",
         [&](auto& s, auto&) {
             ::symlink(ours.c_str(), s.c_str());
             return s;
         },
         Home, {}},
        {"a file", file, Home, {}},
        {"another user's", [](auto& s, auto&) { return notOurs(s, 65534); }, Home, {}},
        {"the home's folder others may enter as well",
         [&](auto& s, auto& r) {
             homeOpen(r);
             return file(s, r);
         },
         None, removeIt},
        {"a link in the home's place as well",
         [&](auto& s, auto& r) {
             std::filesystem::create_directories(std::filesystem::path(r).parent_path());
             ::symlink(ours.c_str(), r.c_str());
             return file(s, r);
         },
         None, removeIt},
        {"another user's, and the home's folder others may enter",
         [&](auto& s, auto& r) {
             homeOpen(r);
             return notOurs(s, 65534);
         },
         None, ownerMay},
        {"the folder of a user without a name, and the home's folder others may enter",
         [&](auto& s, auto& r) {
             homeOpen(r);
             return notOurs(s, testenv::unusedUid());
         },
         None,
         [](const std::string& s) {
             return "Удалить " + s + " может его владелец, пользователь " + std::to_string(testenv::unusedUid()) +
                    ", или администратор; можно и указать свою папку в переменной XDG_RUNTIME_DIR.";
         },
         true},
        {"no shared folder to be made, and the home's folder others may enter",
         [&](auto& s, auto& r) {
             homeOpen(r);
             return s + "/nowhere/shared";
         },
         None, [](auto&) { return std::string("Укажите свою папку в переменной XDG_RUNTIME_DIR."); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        if (c.rootOnly && !root) continue;
        // The home is a fresh folder of its own; the settings' place is its default.
        const std::string home = base.path() + "/home" + std::to_string(n);
        const EnvVar homeVar("HOME", home);
        const EnvVar config("XDG_CONFIG_HOME", nullptr);
        const std::string run = home + "/.config/kestrane/" + userdirs::homeRuntimeName();
        const std::string shared = c.make(base.path() + "/shared" + std::to_string(n), run);
        const mode_t mode = modeOf(shared);
        const uid_t owner = ownerOf(shared);
        const auto [dir, fault] = take(nullptr, shared);
        if (c.taken == None) {
            struct stat st {};
            const std::string sharedWhy =
                ::lstat(shared.c_str(), &st) == 0
                    ? "Небезопасная папка сеанса " + shared
                    : codepage::toUtf8(oserror::message("Не удаётся создать папку " + shared, ENOENT));
            EXPECT_EQ(fault, cp((kNoFolder + sharedWhy + ". Небезопасная папка сеанса " + run + ". " + c.remedy(shared))
                                    .c_str()))
                << dir;
        } else {
            EXPECT_EQ(dir, c.taken == Shared ? shared : run) << fault;
            EXPECT_EQ(modeOf(dir), S_IFDIR | 0700u);
        }
        // What was there stays as it was.
        if (c.taken != Shared) {
            EXPECT_EQ(modeOf(shared), mode);
            EXPECT_EQ(ownerOf(shared), owner);
        }
    }
}

// A socket's path holds 107 bytes: the home's folder serves only where its
// endpoints' names (16 bytes at the most) still fit below it; else the fault
// says the path is too long, and neither folder serves.
TEST(RuntimeDir, TheFolderInTheHomeServesOnlyWhereTheSocketsPathsFitBelowIt)
{
    const ShortDir base;
    ASSERT_FALSE(base.path().empty());
    const std::string shared = base.path() + "/shared";
    testenv::writeFile(shared, "");
    const std::string tail = "/kestrane/" + userdirs::homeRuntimeName();
    for (const size_t length : {size_t{107 - 16}, size_t{107 - 15}}) {
        SCOPED_TRACE(length);
        ASSERT_LT(tail.size() + base.path().size() + 1, length) << "the test's folder leaves no room";
        const size_t pad = length - tail.size() - base.path().size() - 1;
        const std::string config = base.path() + "/" + std::string(pad, 'x');
        const EnvVar var("XDG_CONFIG_HOME", config);
        const std::string run = config + tail;
        ASSERT_EQ(run.size(), length);
        const auto [dir, fault] = take(nullptr, shared);
        if (length + 16 <= 107) {
            EXPECT_EQ(dir, run) << fault;
        } else {
            EXPECT_EQ(fault, cp((kNoFolder + "Небезопасная папка сеанса " + shared +
                                 ". Слишком длинный путь к папке сеанса " + run + ". Удалите " + shared +
                                 " или укажите свою папку в переменной XDG_RUNTIME_DIR.")
                                    .c_str()))
                << dir;
            EXPECT_FALSE(testenv::fileExists(run));
        }
    }
}

// The folder in the home is named by the machine ID, which stays while the
// machine runs (a host name may not), through a keyed hash that does not
// show the ID. The ID is read from the first file that holds a valid one,
// and a file that holds anything else is passed by.
TEST(RuntimeDir, TheFolderInTheHomeIsNamedByAKeyedHashOfTheMachineId)
{
    const std::string dir = testenv::makeDir("machine-id");
    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::string other = dir + "/other";
    testenv::writeFile(other, "fedcba98765432100123456789abcdef\n");
    const std::string plain = dir + "/plain";
    testenv::writeFile(plain, id + "\n");

    const std::string name = userdirs::homeRuntimeName({plain});
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_TRUE(name.starts_with("run-")) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 4), std::string::npos) << name;
    EXPECT_EQ(userdirs::homeRuntimeName({plain}), name) << "not stable";
    const std::string otherName = userdirs::homeRuntimeName({other});
    EXPECT_NE(otherName, name);
    // The ID's digits are not shown.
    for (const std::string& n : {name, otherName}) {
        EXPECT_EQ(id.find(n.substr(4)), std::string::npos) << n;
        EXPECT_EQ(std::string("fedcba98765432100123456789abcdef").find(n.substr(4)), std::string::npos) << n;
    }

    // What a file holds: the ID's name where it holds that ID, the next
    // file's where it holds none.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool valid;
    };
    const auto text = [](std::string t) { return [t](const std::string& p) { testenv::writeFile(p, t); }; };
    const Case cases[] = {
        {"the ID without a newline", text(id), true},
        {"upper-case digits", text("0123456789ABCDEF0123456789ABCDEF\n"), true},
        {"a UUID, as the boot ID is written", text("01234567-89ab-cdef-0123-456789abcdef\n"), true},
        {"a link to the ID",
         [&](const std::string& p) { ASSERT_EQ(::symlink(plain.c_str(), p.c_str()), 0); }, true},
        {"no file", [](auto&) {}, false},
        {"an empty file", text(""), false},
        {"no ID yet", text("uninitialized\n"), false},
        {"all zeros", text(std::string(32, '0') + "\n"), false},
        {"31 digits", text(id.substr(1) + "\n"), false},
        {"33 digits", text(id + "0\n"), false},
        {"two newlines", text(id + "\n\n"), false},
        {"a blank before it", text(" " + id), false},
        {"a letter not a digit", text("g" + id.substr(1)), false},
        {"dashes out of place", text("0123456-789ab-cdef-0123-456789abcdef"), false},
        {"more after it", text(id + "\n" + std::string(100000, 'x')), false},
        {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {"a FIFO, that no one writes in", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/case" + std::to_string(++n);
        c.make(path);
        std::string got;
        EXPECT_NO_THROW(got = userdirs::homeRuntimeName({path, other}));
        EXPECT_EQ(got, c.valid ? name : otherName);
        // Where no file holds one, the first one is named.
        if (!c.valid) {
            try {
                userdirs::homeRuntimeName({path, dir + "/missing"});
                ADD_FAILURE() << "no fault";
            } catch (...) {
                const std::string why = "Не удаётся прочесть код машины из " + path + " для папки сеанса в домашней папке";
                EXPECT_EQ(app::exceptionMessage(), cp(why.c_str()));
            }
        }
    }
}

// $XDG_RUNTIME_DIR serves where it is the user's own: a folder of this user's
// (a link to one too) that neither group nor others may write in, or one not
// made yet. One of another user's (root's, after su without "-"), one others
// may write in, or what is no folder counts as unset: the shared place serves.
TEST(RuntimeDir, AnXdgRuntimeDirNotTheUsersOwnCountsAsUnset)
{
    const std::string base = testenv::makeDir("xdg");
    const std::string shared = base + "/shared";
    const auto folder = [](mode_t mode) {
        return [mode](const std::string& p) {
            ::mkdir(p.c_str(), 0700);
            ::chmod(p.c_str(), mode);
            return p;
        };
    };
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(const std::string& place)> value;  // nullopt: unset
        bool serves;
    };
    const Case cases[] = {
        {"unset", [](auto&) { return std::nullopt; }, false},
        {"empty", [](auto&) { return std::string(); }, false},
        {"a folder of ours", folder(0700), true},
        {"a folder of ours others may enter", folder(0755), true},
        {"a folder of ours the group may write in", folder(0770), false},
        {"a folder of ours others may write in", folder(0703), false},
        {"a folder anyone may write in, as /tmp", folder(01777), false},
        {"a link to a folder of ours",
         [&](const std::string& p) {
             ::symlink(folder(0700)(p + ".target").c_str(), p.c_str());
             return p;
         },
         true},
        {"no folder yet", [](const std::string& p) { return p + "/run"; }, true},
        {"a file of ours",
         [](const std::string& p) {
             testenv::writeFile(p, "");
             return p;
         },
         false},
        {"another user's folder", [](const std::string& p) { return notOurs(p, 65534); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> value = c.value(base + "/xdg" + std::to_string(++n));
        const auto [dir, fault] = take(value ? value->c_str() : nullptr, shared);
        if (c.serves) {
            EXPECT_EQ(dir, *value + "/kestrane") << fault;
            EXPECT_EQ(modeOf(*value + "/kestrane"), S_IFDIR | 0700u);
        } else {
            EXPECT_EQ(dir, shared) << fault;
            if (value && !value->empty()) {
                EXPECT_FALSE(testenv::fileExists(*value + "/kestrane"));
            }
        }
    }
}
