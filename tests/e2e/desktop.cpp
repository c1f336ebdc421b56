#include "tests/e2e/desktop.h"

#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <link.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {

Display::Display()
{
    // Xvfb's own choice of a free display (-displayfd alone) is not safe for
    // servers starting side by side (ctest -j): one can take away the socket
    // of another that has just started. So each display is claimed first,
    // for as long as this server lives, and one that some other X server
    // holds (its lock file or socket exists) is passed by.
    for (int n = 20; n < 520 && name_.isEmpty(); ++n) {
        const int fd = testenv::claim("display-" + std::to_string(n));
        if (fd < 0) continue;
        if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0 ||
            ::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
            ::close(fd);
            continue;
        }
        if (start(n)) {
            lockFd_ = fd;
            name_ = ":" + QString::number(n);
        } else {
            ::close(fd);
        }
    }
}

bool Display::start(int number)
{
    // -noreset: by default the server resets itself whenever its last client
    // goes, and drops a client that connects in the middle of that (a program
    // starting while the one before it ends, or beside an xdotool call), which
    // then cannot connect to the display at all.
    xvfb_.setProgram("Xvfb");
    xvfb_.setArguments({":" + QString::number(number), "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen",
                        "0", "1280x1024x24"});
    xvfb_.start();
    if (!xvfb_.waitForStarted(5000)) return false;
    // The server writes its number once it takes connections; one that finds
    // the display taken ends at once.
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < 10000 && !out.contains('\n') && xvfb_.state() == QProcess::Running) {
        xvfb_.waitForReadyRead(200);
        out += xvfb_.readAllStandardOutput();
    }
    // The display is handed out only once a client has been served on it.
    if (out.contains('\n') && xvfb_.state() == QProcess::Running && acceptsClients(number)) return true;
    xvfb_.kill();
    xvfb_.waitForFinished(5000);
    return false;
}

bool Display::acceptsClients(int number) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && xvfb_.state() == QProcess::Running) {
        QProcess probe;
        probe.start("xdpyinfo", {"-display", ":" + QString::number(number)});
        // Without the probe (x11-utils) the server's own word stands.
        if (!probe.waitForStarted(5000) && probe.error() == QProcess::FailedToStart) return true;
        if (!probe.waitForFinished(5000)) {
            probe.kill();
            probe.waitForFinished(1000);
        } else if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

Display::~Display()
{
    xvfb_.terminate();
    xvfb_.waitForFinished(5000);
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool Display::xdotool(const QStringList& args, QString* output) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    const bool ok = p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromLatin1(p.readAllStandardOutput());
    return ok;
}

QStringList Display::visibleWindows(const QString& title) const
{
    QString out;
    xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}, &out);
    return out.split('\n', Qt::SkipEmptyParts);
}

bool Display::waitForWindow(const QString& title, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (!visibleWindows(title).isEmpty()) return true;
        QThread::msleep(100);
    }
    return false;
}

namespace {

// Whether a client connects to the Unix socket at the path.
bool acceptsConnection(const std::string& path)
{
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path) return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The last lines of a log, a few kilobytes at most.
QString logTail(const std::string& path)
{
    constexpr std::streamoff kTail = 2048;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    in.seekg(std::max<std::streamoff>(0, size - kTail));
    std::string text(static_cast<size_t>(std::min(size, kTail)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(in.gcount())).trimmed();
}

}  // namespace

Wayland::Wayland()
{
    // A runtime folder of its own (XDG_RUNTIME_DIR of the compositor alone),
    // where the socket's path fits in a socket address; the programs find
    // the socket by its path.
    static int made = 0;
    const std::string socketName = "wayland";
    folder_ = testenv::makeSocketDir("wayland-" + std::to_string(++made), sizeof "/wayland.lock");
    ::chmod(folder_.c_str(), 0700);
    const std::string socket = folder_ + "/" + socketName;
    log_ = folder_ + "/weston.log";
    // No weston.ini of the user's; the headless output has no screen; the
    // requests of the clients ("proto") go to the log beside the usual
    // lines, and the log to a file, which never holds the compositor up.
    weston_.setProgram("weston");
    weston_.setArguments({"--backend=headless-backend.so", "--socket=" + QString::fromStdString(socketName),
                          "--idle-time=0", "--no-config", "--log=" + QString::fromStdString(log_),
                          "--logger-scopes=log,proto"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder_));
    env.remove("WAYLAND_DISPLAY");
    env.remove("WAYLAND_SOCKET");
    weston_.setProcessEnvironment(env);
    weston_.setStandardOutputFile(QProcess::nullDevice());
    weston_.setStandardErrorFile(QProcess::nullDevice());
    weston_.start();
    if (!weston_.waitForStarted(5000)) {
        fault_ = weston_.error() == QProcess::FailedToStart ? "weston is not installed" : "weston could not start";
        return;
    }
    const bool serving =
        waitUntil([&] { return weston_.state() != QProcess::Running || acceptsConnection(socket); }, 10000);
    if (serving && weston_.state() == QProcess::Running) {
        name_ = QString::fromStdString(socket);
        return;
    }
    fault_ = "weston could not start: " + logTail(log_);
}

Wayland::~Wayland()
{
    testenv::endProcess(weston_, 10000);
    // With the socket and its lock, which weston removes as it ends (not
    // one that was killed), and the log.
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool Wayland::shownWindow(const QString& title) const
{
    // [time][proto] client 0x5581 rq xdg_toplevel@14.set_title("the title")
    // [time][proto] client 0x5581 rq wl_surface@7.attach(wl_buffer@19, 0, 0)
    // [time][proto] client 0x5581 ev wl_callback@20.done(3771707)
    const QByteArray titled = ".set_title(\"" + title.toUtf8() + "\")\n";
    QFile log(QString::fromStdString(log_));
    if (!log.open(QIODevice::ReadOnly)) return false;
    QByteArray client;  // "client <id> " of the window's program, once it named it
    bool drawn = false;
    while (!log.atEnd()) {
        // A longer line comes in pieces, none of which is taken for a request.
        const QByteArray line = log.readLine(4096);
        if (client.isEmpty()) {
            const qsizetype at = line.indexOf("client ");
            if (at >= 0 && line.endsWith(titled)) client = line.mid(at, line.indexOf(' ', at + 7) + 1 - at);
        } else if (line.contains(client)) {
            if (!drawn)
                drawn = line.contains(".attach(wl_buffer@");
            else if (line.contains(" ev wl_callback@") && line.contains(".done("))
                return true;
        }
    }
    return false;
}

bool Wayland::waitForWindow(const QString& title, int timeoutMs) const
{
    return waitUntil([&] { return shownWindow(title); }, timeoutMs);
}

QProcessEnvironment Wayland::session(const Display* x11) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("WAYLAND_DISPLAY", name_);
    env.insert("XDG_SESSION_TYPE", "wayland");
    if (x11)
        env.insert("DISPLAY", x11->name());
    else
        env.remove("DISPLAY");
    return env;
}

PagerInstall::PagerInstall(const std::string& name) : folder_(testenv::makeDir(name))
{
    const QString target = QString::fromStdString(file("Pager"));
    QFile::remove(target);
    QFile::copy(QString::fromStdString(testenv::binDir() + "/Pager"), target);
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

std::unique_ptr<QProcess> PagerInstall::start(const Display& display, const QString& word,
                                              const QProcessEnvironment& env) const
{
    QStringList args;
    if (!word.isEmpty()) args << word;
    return startProgram(display, QString::fromStdString(file("Pager")), args, "/", env);
}

std::unique_ptr<QProcess> startProgram(const Display& display, const QString& program, const QStringList& args,
                                       const QString& folder, const QProcessEnvironment& given)
{
    QProcessEnvironment env = given.isEmpty() ? QProcessEnvironment::systemEnvironment() : given;
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    return startProgram(program, args, folder, env);
}

std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& args, const QString& folder,
                                       const QProcessEnvironment& env)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setWorkingDirectory(folder);
    p->start(program, args);
    p->waitForStarted(5000);
    return p;
}

namespace {

// The path of the loaded library whose file name starts with Prefix; empty
// when none is.
std::string loadedLibrary(const char* Prefix)
{
    struct Search {
        const char* prefix;
        std::string path;
    } search{Prefix, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (slash && std::strncmp(slash + 1, s->prefix, std::strlen(s->prefix)) == 0) {
                s->path = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

}  // namespace

QProcessEnvironment fasterTime(int Rate)
{
    // The multi-threaded variant: the programs read the clocks on several
    // threads.
    const QString faketime = FAKETIME_LIB;
    if (!QFile::exists(faketime)) return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This test program and the programs it starts are built alike: when
    // AddressSanitizer's runtime is loaded here, the program needs it too,
    // and first of all its libraries.
    QStringList preload{faketime};
    const std::string asan = loadedLibrary("libasan.so");
    if (!asan.empty()) {
        preload.prepend(QString::fromStdString(asan));
        // A program not built with the sanitizer that inherits both hangs at
        // its start: the sanitizer's allocator reads the clock, and
        // libfaketime's first reading allocates. The one such program the
        // programs start by themselves is the session bus's launcher, which
        // the desktop's bus library starts where no session bus is named: so
        // one that does not exist is named.
        if (!env.contains("DBUS_SESSION_BUS_ADDRESS"))
            env.insert("DBUS_SESSION_BUS_ADDRESS",
                       QString::fromStdString("unix:path=" + testenv::root() + "/no-session-bus"));
    }
    env.insert("LD_PRELOAD", preload.join(':'));
    env.insert("FAKETIME", "+0 x" + QString::number(Rate));
    return env;
}

QProcessEnvironment posixLocale()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_")) env.remove(name);
    return env;
}

int waitForExit(QProcess& p, int timeoutMs)
{
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) return -1;
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace e2e
