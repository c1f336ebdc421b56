#include "platform/userdirs.h"

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/oserror.h"
#include "platform/readfile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The longest path a Unix socket's address holds.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

// Whether $XDG_RUNTIME_DIR's value names a folder this user may keep the
// runtime folder in: one of this user's (the variable names a folder, so a
// link to one counts as it) that neither group nor others may write in, or
// nothing yet (it is made, as the variable asks). One that is another user's
// (su without "-" leaves root's), or that cannot be looked at, counts as
// unset, as does an empty value.
bool ownRuntimeDir(const char* value)
{
    if (!value || !*value) return false;
    struct stat st {};
    if (::stat(value, &st) != 0) return errno == ENOENT;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The 16 bytes of the ID File holds (see homeRuntimeName()); nothing where it
// holds none. The file is read as any other that someone may have replaced:
// without waiting on what stands there, a regular file only, a few bytes.
std::optional<QByteArray> idIn(const std::string& file)
{
    constexpr size_t kUuid = 36;  // 8-4-4-4-12
    std::string text;
    if (readfile::readAll(file, text, kUuid + 1) != readfile::ReadResult::Ok) return std::nullopt;
    if (text.ends_with('\n')) text.pop_back();
    if (text.size() == kUuid) {
        for (const size_t dash : {size_t{23}, size_t{18}, size_t{13}, size_t{8}}) {
            if (text[dash] != '-') return std::nullopt;
            text.erase(dash, 1);
        }
    }
    if (text.size() != 32) return std::nullopt;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    QByteArray id = QByteArray::fromHex(QByteArray::fromStdString(text));
    if (id.count('\0') == id.size()) return std::nullopt;  // no ID yet
    return id;
}

// What the runtime folder's name in the home hashes, keyed with the machine
// ID (HMAC-SHA256, as systemd derives an application's own ID from it): the
// name tells nothing of the ID, nor matches what other programs derive.
constexpr char kNameText[] = "kestrane: the runtime folder in the home";

// The last sentence of the fault where no runtime folder serves: what the
// user can do, by what stands in the shared folder's place.
AnsiString remedy(const std::string& shared)
{
    struct stat st {};
    if (::lstat(shared.c_str(), &st) != 0)
        return codepage::fromUtf8("Укажите свою папку в переменной XDG_RUNTIME_DIR.");
    if (st.st_uid == getuid())
        return codepage::fromUtf8("Удалите " + shared + " или укажите свою папку в переменной XDG_RUNTIME_DIR.");
    const passwd* pw = getpwuid(st.st_uid);
    const std::string owner = pw && pw->pw_name && *pw->pw_name ? pw->pw_name : std::to_string(st.st_uid);
    return codepage::fromUtf8("Удалить " + shared + " может его владелец, пользователь " + owner +
                              ", или администратор; можно и указать свою папку в переменной XDG_RUNTIME_DIR.");
}

}  // namespace

std::string configDir()
{
    const std::string dir = configHome() + "/kestrane";
    makePath(dir);
    return dir;
}

std::string runtimeDir()
{
    return runtimeDirOf(std::getenv("XDG_RUNTIME_DIR"), "/tmp/kestrane-" + std::to_string(getuid()));
}

std::string runtimeDirOf(const char* xdgRuntimeDir, const std::string& shared)
{
    if (ownRuntimeDir(xdgRuntimeDir)) {
        const std::string dir = std::string(xdgRuntimeDir) + "/kestrane";
        makePath(dir);
        return dir;
    }
    AnsiString why;
    try {
        return ownFolder(shared);
    } catch (const Exception& e) {
        why = e.message();
    }
    try {
        const std::string own = homeRuntimeDir();
        if (own.size() + kSocketNameRoom > kMaxSocketPath)
            throw Exception(codepage::fromUtf8("Слишком длинный путь к папке сеанса " + own));
        return ownFolder(own);
    } catch (const Exception& e) {
        throw Exception(codepage::fromUtf8(
                            "Нет папки сеанса: программы не найдут друг друга, а запрет второй копии не действует. ") +
                        why + ". " + e.message() + ". " + remedy(shared));
    }
}

std::string homeRuntimeDir() { return configDir() + "/" + homeRuntimeName(); }

std::string homeRuntimeName()
{
    // Read once: the name stays what it was for the life of the process.
    static const std::string name =
        homeRuntimeName({"/etc/machine-id", "/var/lib/dbus/machine-id", "/proc/sys/kernel/random/boot_id"});
    return name;
}

std::string homeRuntimeName(const std::vector<std::string>& idFiles)
{
    for (const std::string& file : idFiles) {
        if (const auto id = idIn(file)) {
            const QByteArray mac =
                QMessageAuthenticationCode::hash(QByteArray(kNameText), *id, QCryptographicHash::Sha256);
            return "run-" + mac.left(6).toHex().toStdString();
        }
    }
    throw Exception(codepage::fromUtf8("Не удаётся прочесть код машины из " +
                                       (idFiles.empty() ? std::string() : idFiles.front()) +
                                       " для папки сеанса в домашней папке"));
}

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
