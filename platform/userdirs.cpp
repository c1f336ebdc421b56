#include "platform/userdirs.h"

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/oserror.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userdirs {
namespace {

std::string envOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeDir()
{
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/";
}

// The failure to make a folder (its path as this system writes it), with the
// text of the error number.
[[noreturn]] void cannotCreate(const std::string& path, int err)
{
    throw Exception(oserror::message("Не удаётся создать папку " + path, err));
}

// mkdir -p with mode 0700 for the folders we create.
void makePath(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) cannotCreate(partial, errno);
    }
}

std::string configHome() { return envOr("XDG_CONFIG_HOME", homeDir() + "/.config"); }

}  // namespace

std::string configDir()
{
    const std::string dir = configHome() + "/kestrane";
    makePath(dir);
    return dir;
}

std::string runtimeDir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        const std::string dir = std::string(xdg) + "/kestrane";
        makePath(dir);
        return dir;
    }
    return ownFolder("/tmp/kestrane-" + std::to_string(getuid()));
}

std::string ownFolder(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) cannotCreate(dir, errno);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        throw Exception(codepage::fromUtf8("Небезопасная папка сеанса " + dir));
    }
    return dir;
}

std::string autostartDir() { return configHome() + "/autostart"; }

}  // namespace userdirs
