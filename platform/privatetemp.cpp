#include "platform/privatetemp.h"

#include "platform/fd.h"
#include "platform/tempname.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/sysmacros.h>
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

// What the sweep needs to know of an entry, not following a link.
struct Entry {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t mount = 0;  // the mount it lies on (its own, where it is a mount point)
    mode_t mode = 0;
    uid_t uid = 0;
    bool mountKnown = false;  // whether the kernel told the mount
    bool mountRoot = false;
};

// How a removal tells that an entry lies behind a mount. The mount ID and the
// mount-root flag tell it; the device number does not: on an overlay whose
// layers lie on two file systems, a folder reports the overlay's device and
// a file in it its layer's, on one mount. Where the kernel tells no mount, a
// sweep removes nothing; a run's removal of its own folder takes a device
// other than its folder's for a mount, which misses only a bind mount of the
// same file system.
enum class Mounts { Told, OrDevice };

// Looks at Name below the folder open as dirFd (the folder itself for an
// empty name). False when it is gone.
bool look(int dirFd, const char* name, Entry& e)
{
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &sx) != 0)
        return false;
    e.dev = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.ino = sx.stx_ino;
    e.mountKnown = sx.stx_mask & STATX_MNT_ID;
    e.mount = e.mountKnown ? sx.stx_mnt_id : 0;
    e.mode = sx.stx_mode;
    e.uid = sx.stx_uid;
    e.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

bool sameEntry(const Entry& a, const Entry& b) { return a.dev == b.dev && a.ino == b.ino && a.mount == b.mount; }

// Whether an entry lies on the same mount as the folder that holds it and is
// not a mount point itself: only then may it be removed or entered.
bool sameMount(const Entry& entry, const Entry& folder, Mounts how)
{
    if (entry.mountRoot) return false;
    if (entry.mountKnown && folder.mountKnown) return entry.mount == folder.mount;
    return how == Mounts::OrDevice && entry.dev == folder.dev;
}

// Opens Name below the folder open as dirFd, a folder that is the entry Seen
// was (not a link put in its place meanwhile, nor a mount over it).
int openFolder(int dirFd, const std::string& name, const Entry& seen)
{
    Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Entry opened;
    if (fd.get() < 0 || !look(fd.get(), "", opened) || !sameEntry(opened, seen)) return -1;
    return fd.release();
}

// Removes what the folder open as dirFd holds, following nothing and
// entering no mount; whether it is empty now.
bool removeContents(int dirFd, int depth, Mounts how, const std::atomic<bool>* stop)
{
    Entry self;
    if (!look(dirFd, "", self)) return false;
    bool empty = true;
    for (const std::string& name : namesIn(dirFd)) {
        if (stopped(stop)) return false;
        Entry e;
        if (!look(dirFd, name.c_str(), e)) {
            if (errno != ENOENT) empty = false;  // not gone meanwhile, but not to be known
            continue;
        }
        if (!sameMount(e, self, how)) {
            empty = false;
            continue;
        }
        if (!S_ISDIR(e.mode)) {
            if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) empty = false;
            continue;
        }
        // Not too deep, opened as the one seen.
        const Fd sub(depth < kMaxDepth ? openFolder(dirFd, name, e) : -1);
        if (sub.get() < 0 || !removeContents(sub.get(), depth + 1, how, stop) ||
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
            empty = false;
    }
    return empty;
}

// "kestrane-run-" followed by what mkdtemp put in place of "XXXXXX".
bool isRunFolderName(std::string_view name) { return tempname::isMadeOf(name, RunPrefix); }

// Removes the folder Name below the folder Base, open as baseFd, when it is
// one a run left (see the header).
void sweepOne(int baseFd, const Entry& base, const std::string& name, const std::atomic<bool>* stop)
{
    Entry seen;
    if (!look(baseFd, name.c_str(), seen) || !S_ISDIR(seen.mode) || seen.uid != ::geteuid() ||
        !sameMount(seen, base, Mounts::Told))
        return;
    const Fd dir(openFolder(baseFd, name, seen));
    // A living run holds its own folder.
    if (dir.get() < 0 || ::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return;
    if (!removeContents(dir.get(), 0, Mounts::Told, stop)) return;
    // Still the folder that was emptied under that name.
    Entry again;
    if (look(baseFd, name.c_str(), again) && sameEntry(again, seen))
        ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

Folder::Folder(const std::string& Base)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string path = Base + "/" + std::string(RunPrefix) + "XXXXXX";
        if (!::mkdtemp(path.data())) {
            error_ = errno;
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // swept before it was opened
            error_ = errno;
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
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            path_ = std::move(path);
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    error_ = EEXIST;
}

Folder::~Folder()
{
    if (fd_ < 0) return;
    Entry opened;
    Entry named;
    if (removeContents(fd_, 0, Mounts::OrDevice, nullptr) && look(fd_, "", opened) && look(AT_FDCWD, path_.c_str(), named) &&
        sameEntry(opened, named))
        ::rmdir(path_.c_str());
    ::close(fd_);
}

void sweep(const std::string& Base, const std::atomic<bool>* Stop)
{
    const Fd base(::open(Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Entry self;
    if (base.get() < 0 || !look(base.get(), "", self)) return;
    for (const std::string& name : namesIn(base.get())) {
        if (stopped(Stop)) return;
        if (isRunFolderName(name)) sweepOne(base.get(), self, name, Stop);
    }
}

void sweepInBackground(const std::string& Base)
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
            worker.thread = std::thread([Base] {
                ::pthread_setname_np(::pthread_self(), SweepThreadName);
                sweep(Base, &worker.stop);
            });
        } catch (...) {
            // No thread to be had: what was left stays for the next run.
        }
    });
}

}  // namespace privatetemp
