#include "platform/privatetemp.h"

#include "platform/fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace privatetemp {
namespace {

// Deeper than any run makes: a run's folder holds files only.
constexpr int kMaxDepth = 8;
constexpr int kNameTries = 100;

// The names of a folder's entries but "." and "..".
std::vector<std::string> namesIn(int dirFd)
{
    std::vector<std::string> names;
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes what the folder open as dirFd holds, following nothing; whether it
// is empty now.
bool removeContents(int dirFd, int depth, const std::atomic<bool>* stop)
{
    struct stat self {};
    if (::fstat(dirFd, &self) != 0) return false;
    bool empty = true;
    for (const std::string& name : namesIn(dirFd)) {
        if (stopped(stop)) return false;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) empty = false;
            continue;
        }
        // A folder of the same file system, not too deep, opened as the one seen.
        const Fd sub(depth < kMaxDepth && st.st_dev == self.st_dev
                         ? ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                         : -1);
        struct stat opened {};
        if (sub.get() < 0 || ::fstat(sub.get(), &opened) != 0 || !sameEntry(opened, st) ||
            !removeContents(sub.get(), depth + 1, stop) || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
            empty = false;
    }
    return empty;
}

// The latest change of the folder open as dirFd or of anything it holds
// directly (seconds since the epoch).
int64_t lastChange(int dirFd)
{
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return INT64_MAX;
    int64_t latest = st.st_mtime;
    for (const std::string& name : namesIn(dirFd)) {
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            latest = std::max<int64_t>(latest, st.st_mtime);
    }
    return latest;
}

bool letterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Prefix followed by six letters or digits.
bool named(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), letterOrDigit);
}

enum class Kind { None, Run, OlderBuild };

Kind kindOf(std::string_view name)
{
    if (named(name, RunPrefix)) return Kind::Run;
    // The per-user runtime folder when no runtime folder is set (platform/userdirs).
    for (const uid_t uid : {::getuid(), ::geteuid()})
        if (name == std::string(OlderBuildPrefix) + std::to_string(uid)) return Kind::None;
    if (named(name, OlderBuildPrefix)) return Kind::OlderBuild;
    return Kind::None;
}

// Removes the folder Name below the folder open as baseFd when it is one a
// run left (see the header).
void sweepOne(int baseFd, const std::string& name, Kind kind, int64_t now, const std::atomic<bool>* stop)
{
    struct stat seen {};
    if (::fstatat(baseFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid()) return;
    const Fd dir(::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (dir.get() < 0 || ::fstat(dir.get(), &opened) != 0 || !sameEntry(opened, seen)) return;
    // A living run holds its own folder.
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return;
    if (kind == Kind::OlderBuild && lastChange(dir.get()) > now - OlderBuildIdleSeconds) return;
    if (!removeContents(dir.get(), 0, stop)) return;
    // Still the folder that was emptied under that name.
    struct stat again {};
    if (::fstatat(baseFd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(again, opened))
        ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

Folder::Folder(const std::string& Base)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string path = Base + "/" + std::string(RunPrefix) + "XXXXXX";
        if (!::mkdtemp(path.data())) return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // swept before it was opened
            ::rmdir(path.c_str());
            return;
        }
        // Not yet locked, it may have been taken by a sweep: then the sweep
        // holds it or has removed it, and it is the sweep's. (Where the file
        // system has no locks, no sweep can take it either.)
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat opened {};
        struct stat named {};
        if (!held && ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
            sameEntry(opened, named)) {
            path_ = std::move(path);
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

Folder::~Folder()
{
    if (fd_ < 0) return;
    removeContents(fd_, 0, nullptr);
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd_, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 && sameEntry(opened, named))
        ::rmdir(path_.c_str());
    ::close(fd_);
}

void sweep(const std::string& Base, int64_t Now, const std::atomic<bool>* Stop)
{
    const Fd base(::open(Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return;
    for (const std::string& name : namesIn(base.get())) {
        if (stopped(Stop)) return;
        const Kind kind = kindOf(name);
        if (kind != Kind::None) sweepOne(base.get(), name, kind, Now, Stop);
    }
}

void sweepInBackground(const std::string& Base, int64_t Now)
{
    // Stopped between two entries and waited for at exit.
    struct Worker {
        std::atomic<bool> stop{false};
        std::thread thread;
        ~Worker()
        {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    };
    static Worker worker;
    static std::once_flag started;
    std::call_once(started, [&] {
        try {
            worker.thread = std::thread([Base, Now] { sweep(Base, Now, &worker.stop); });
        } catch (...) {
            // No thread to be had: what was left stays for the next run.
        }
    });
}

}  // namespace privatetemp
