#include "tests/support/testenv.h"

#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

namespace {

// Removes the tree below Path, whatever bytes its names hold (a test may
// make names that are no UTF-8, which Qt's removal cannot name), and also
// where a test left a folder without write permission.
void removeTree(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path, ec);
}

// A new folder of the pattern's (mkdtemp), removed with the object.
struct TempFolder {
    std::string path;
    explicit TempFolder(std::string pattern)
    {
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TempFolder() { removeTree(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// The longest path below the runtime folder the programs make: a window's
// socket, "/kestrane/wnd/<8 hex digits>".
constexpr size_t kRuntimeRoom = sizeof "/kestrane/wnd/00000000" - 1;

// Whether a socket's name of Room bytes fits below Folder in a socket's
// address.
bool fitsSockets(const std::string& folder, size_t room)
{
    return folder.size() + room < sizeof(sockaddr_un{}.sun_path);
}

// This process's folder for sockets that would not fit below a long TMPDIR,
// in /tmp; made on first use, removed at exit.
const std::string& shortRoot()
{
    static const TempFolder dir("/tmp/orvsock-XXXXXX");
    return dir.path;
}

}  // namespace

const std::string& root()
{
    static const TempFolder dir(QFile::encodeName(QDir::tempPath()).toStdString() + "/orvtest-XXXXXX");
    static const std::string path = [] {
        const std::string& p = dir.path;
        const std::string runtime =
            fitsSockets(p + "/runtime", kRuntimeRoom) ? p + "/runtime" : shortRoot() + "/runtime";
        mkdir((p + "/config").c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", (p + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        return p;
    }();
    return path;
}

std::string makeSocketDir(const std::string& name, size_t room)
{
    const std::string below = root() + "/" + name;
    const std::string p = fitsSockets(below, room) ? below : shortRoot() + "/" + name;
    QDir().mkpath(QString::fromStdString(p));
    return p;
}

std::string makeDir(const std::string& name)
{
    const std::string p = root() + "/" + name;
    QDir().mkpath(QString::fromStdString(p));
    return p;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

namespace {

// The lowest port the kernel hands out by itself (to bind(0) and to outgoing
// connections); the test ports lie below it, so the kernel never gives one
// of them to somebody else.
int ephemeralLow()
{
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (in >> low && low > 1024) return low;
    return 32768;
}

bool bindable(const std::string& address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int freePort(const std::string& address)
{
    // Test processes run side by side (ctest -j): each port handed out is
    // claimed until this process ends, so no two tests are given the same
    // port, and a port handed out is never one the kernel picks for a
    // bind(0) or a connection elsewhere.
    const int high = ephemeralLow() - 1;
    const int low = std::max(10000, high - 20000);
    static unsigned next = static_cast<unsigned>(::getpid()) * 7919u;
    for (int tries = 0; tries < high - low + 1; ++tries) {
        const int port = low + static_cast<int>(next++ % static_cast<unsigned>(high - low + 1));
        const int fd = claim("port-" + std::to_string(port));
        if (fd < 0) continue;
        if (!bindable(address, port)) {
            ::close(fd);
            continue;
        }
        return port;  // fd stays open: the claim lasts as long as this process
    }
    return 0;
}

int claim(const std::string& name)
{
    // An abstract socket's name: held by the socket bound to it, free again
    // when that is closed, however the process ended; no file is made.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string id = "kestrane-test-" + name;
    const size_t length = std::min(id.size(), sizeof a.sun_path - 1);
    std::memcpy(a.sun_path + 1, id.data(), length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

EnvVar::EnvVar(const char* Name, const char* Value) : name_(Name)
{
    if (const char* old = std::getenv(Name)) old_ = old, had_ = true;
    if (Value)
        ::setenv(Name, Value, 1);
    else
        ::unsetenv(Name);
}

EnvVar::~EnvVar()
{
    if (had_)
        ::setenv(name_, old_.c_str(), 1);
    else
        ::unsetenv(name_);
}

void endProcess(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (process.waitForFinished(graceMs)) return;
    process.kill();
    process.waitForFinished(5000);
}

unsigned unusedUid()
{
    unsigned uid = 64123;
    while (::getpwuid(uid)) ++uid;
    return uid;
}

AnsiString cp(const char* utf8) { return codepage::fromUtf8(utf8); }

std::string binDir() { return ORV_BIN_DIR; }

std::string scrambledBytes(int size, unsigned seed)
{
    std::string s;
    s.reserve(static_cast<std::size_t>(size > 0 ? size : 0));
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>((seed >> 16) & 0xFF);
    }
    return s;
}

std::string run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start: " + command);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

std::string python(const std::string& script, const std::vector<std::string>& inputs)
{
    static int serial = 0;
    static const std::string dir = makeDir("python");
    const std::string scriptPath = dir + "/script" + std::to_string(++serial) + ".py";
    writeFile(scriptPath, script);
    std::string command = "/usr/bin/python3 -W ignore " + scriptPath;
    for (const auto& input : inputs) {
        const std::string path = dir + "/in" + std::to_string(++serial);
        writeFile(path, input);
        command += " " + path;
    }
    return run(command);
}

}  // namespace testenv
