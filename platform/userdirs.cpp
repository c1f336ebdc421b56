#include "platform/userdirs.h"

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/oserror.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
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

// The node name, as a file name: a "/" in it (which no sane name has) becomes "_".
std::string hostName()
{
    utsname u{};
    std::string name = ::uname(&u) == 0 ? u.nodename : "";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The longest path a Unix socket's address holds.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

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
    return runtimeDirWithout("/tmp/kestrane-" + std::to_string(getuid()));
}

std::string runtimeDirWithout(const std::string& shared)
{
    AnsiString why;
    try {
        return ownFolder(shared);
    } catch (const Exception& e) {
        why = e.message();
    }
    try {
        const std::string own = hostRuntimeDir();
        if (own.size() + kSocketNameRoom > kMaxSocketPath)
            throw Exception(codepage::fromUtf8("Слишком длинный путь к папке сеанса " + own));
        return ownFolder(own);
    } catch (const Exception& e) {
        throw Exception(codepage::fromUtf8(
                            "Нет папки сеанса: программы не найдут друг друга, а запрет второй копии не действует. ") +
                        why + ". " + e.message() + ".");
    }
}

std::string hostRuntimeDir() { return configDir() + "/run-" + hostName(); }

AnsiString runtimeDirFault()
{
    try {
        runtimeDir();
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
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
