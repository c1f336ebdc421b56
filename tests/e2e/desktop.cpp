#include "tests/e2e/desktop.h"

#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstring>

#include <link.h>
#include <sys/stat.h>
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
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = given.isEmpty() ? QProcessEnvironment::systemEnvironment() : given;
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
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
