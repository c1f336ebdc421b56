#include "platform/atomicfile.h"

#include "platform/fd.h"

#include "platform/readfile.h"
#include "platform/tempname.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Read-only as the system would treat an ordinary user: no write access, or
// no write permission bit at all (which the super-user's access() ignores).
bool readOnlyEntry(const std::string& path, const struct stat& st)
{
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 ||
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Refuses a save into folder, or of file when it exists (st_file then valid).
bool mayWrite(const std::string& file, const std::string& folder, bool fileExists, const struct stat& fileStat)
{
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return false;
    if (!S_ISDIR(dir.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (readOnlyEntry(folder, dir) || (fileExists && readOnlyEntry(file, fileStat))) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool lockFd(int fd, int how)
{
    while (::flock(fd, how) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// "<name>.saving-" and what mkostemp put in place of its "XXXXXX".
bool isTempOf(std::string_view entry, std::string_view name)
{
    return entry.starts_with(name) && tempname::isMadeOf(entry.substr(name.size()), TempInfix);
}

// Removes the temporaries of name in folder that no save holds any more.
void removeStaleTemps(const std::string& folder, const std::string& name)
{
    removeStale(folder, [&](std::string_view entry) { return isTempOf(entry, name); });
}

void syncFolder(const std::string& folder)
{
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// A new temporary of file in its folder, locked; its path in temp.
int makeTemp(const std::string& file, std::string& temp)
{
    for (;;) {
        temp = file + std::string(TempInfix) + "XXXXXX";
        Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) return -1;
        if (!lockFd(fd.get(), LOCK_EX)) {
            ::unlink(temp.c_str());
            return -1;
        }
        // A cleaner of another process may have taken it for stale between
        // its making and the lock: then it is gone, and a new one is made.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            ::unlink(temp.c_str());
            return -1;
        }
        if (st.st_nlink > 0) return fd.release();
    }
}

// Whether file (the target of a path), in folder, may be replaced or deleted:
// nothing the readers would not take, no read-only file or folder. Whether
// it exists, and then its status, in exists and st.
bool mayReplace(const std::string& file, const std::string& folder, bool& exists, struct stat& st)
{
    exists = ::stat(file.c_str(), &st) == 0;
    if (exists && !readfile::readable(st)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return mayWrite(file, folder, exists, st);
}

// Renames the complete temporary (open as fd) over file, checked at that
// moment: the file's mode and owner go to it, or the new file's mode.
bool putInPlace(int fd, const std::string& temp, const std::string& file, const Options& options)
{
    const std::string folder = folderOf(file);
    bool exists = false;
    struct stat old {};
    if (!mayReplace(file, folder, exists, old)) return false;
    if (exists) {
        // Somebody else's file stays theirs where this process may keep it so.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int rc = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, options.newFileMode & ~mask & 07777) != 0) return false;
    }
    if (options.durable && ::fsync(fd) != 0) return false;
    // The writer's lock goes with its descriptor, after the rename: until then
    // no cleaner takes the temporary for stale.
    if (::rename(temp.c_str(), file.c_str()) != 0) return false;
    if (options.durable) syncFolder(folder);
    return true;
}

}  // namespace

std::string target(const std::string& path)
{
    std::string p = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return p;
        link.resize(static_cast<size_t>(n));
        p = link.front() == '/' ? link : folderOf(p) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

bool readOnly(const std::string& path)
{
    const std::string file = target(path);
    if (file.empty()) return true;
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    return !mayWrite(file, folderOf(file), exists, st);
}

bool replace(const std::string& path, std::string_view bytes, const Options& options)
{
    const std::string file = target(path);
    if (file.empty()) return false;
    const std::string folder = folderOf(file);
    // Refused before anything is written, and again at the rename.
    bool exists = false;
    struct stat old {};
    if (!mayReplace(file, folder, exists, old)) return false;
    removeStaleTemps(folder, nameOf(file));

    std::string temp;
    Fd fd(makeTemp(file, temp));
    if (fd.get() < 0) return false;
    if (!writeAll(fd.get(), bytes) || !putInPlace(fd.get(), temp, file, options)) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool commit(int fd, const std::string& temp, const std::string& path, const Options& options)
{
    const std::string file = target(path);
    if (file.empty()) return false;
    if (folderOf(temp) != folderOf(file)) {
        // The link now leads elsewhere: a rename would not put it there.
        errno = EXDEV;
        return false;
    }
    return putInPlace(fd, temp, file, options);
}

void removeStale(const std::string& folder, const std::function<bool(std::string_view)>& match)
{
    const int saved = errno;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    while (dir) {
        const dirent* e = ::readdir(dir.get());
        if (!e) break;
        if (!match(e->d_name)) continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat seen {};
        if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid()) continue;
        const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        // A writer at work holds its lock until it is done: skip it.
        if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The file seen, still under that name once its lock is taken.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == seen.st_dev &&
            opened.st_ino == seen.st_ino && named.st_dev == seen.st_dev && named.st_ino == seen.st_ino)
            ::unlink(path.c_str());
    }
    errno = saved;
}

bool remove(const std::string& path)
{
    const std::string file = target(path);
    if (file.empty()) return false;
    const std::string folder = folderOf(file);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        removeStaleTemps(folder, nameOf(file));
        return true;
    }
    bool exists = false;
    if (!mayReplace(file, folder, exists, st)) return false;
    removeStaleTemps(folder, nameOf(file));
    if (::unlink(file.c_str()) != 0) return errno == ENOENT;
    return true;
}

}  // namespace atomicfile
