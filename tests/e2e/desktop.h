#pragma once
// A private X display (Xvfb), the real programs started on it as a user would
// start them (the Pager in a folder of its own), and xdotool driving them; a
// private headless Wayland compositor (weston) for a session that offers
// Wayland.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace e2e {

class Display {
public:
    Display();  // starts Xvfb; name() is empty when it could not start
    ~Display();
    const QString& name() const { return name_; }
    // Ids of the viewable top-level windows whose title is exactly the text.
    QStringList visibleWindows(const QString& title) const;
    bool waitForWindow(const QString& title, int timeoutMs) const;
    // Runs xdotool on the display: whether it succeeded, and what it printed.
    bool xdotool(const QStringList& args, QString* output = nullptr) const;

private:
    bool start(int number);  // whether Xvfb now serves that display
    // Whether a client connects to the display (xdpyinfo), tried for a few
    // seconds while the server runs.
    bool acceptsClients(int number) const;
    QProcess xvfb_;
    QString name_;
    int lockFd_ = -1;  // the claim on the display's number
};

// A headless Wayland compositor (weston) in a runtime folder of its own,
// once its socket accepts clients; ended, its folder gone with the socket
// and the lock file, with the object. It logs what passes between it and its
// clients, which tells the windows they show.
class Wayland {
public:
    Wayland();
    ~Wayland();
    Wayland(const Wayland&) = delete;
    Wayland& operator=(const Wayland&) = delete;
    // The socket's path (WAYLAND_DISPLAY); empty when the compositor could
    // not start, and fault() says why.
    const QString& name() const { return name_; }
    const QString& fault() const { return fault_; }
    // Whether a client has shown a top-level window whose title is exactly
    // the text, and the window's first frame has been drawn, waiting up to
    // the time given for it.
    bool waitForWindow(const QString& title, int timeoutMs) const;
    // This process's environment as a Wayland session gives it to the
    // programs: this compositor's WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland
    // and no QT_QPA_PLATFORM; the X display given as DISPLAY (the session's
    // XWayland), or none.
    QProcessEnvironment session(const Display* x11 = nullptr) const;

private:
    bool shownWindow(const QString& title) const;
    QProcess weston_;
    QString name_;
    QString fault_;
    std::string folder_;
    std::string log_;
};

// A copy of the built Pager in a fresh folder, so that its data files
// (pager.ini and the rest, beside the program) belong to one test.
class PagerInstall {
public:
    explicit PagerInstall(const std::string& name);
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& bare) const { return folder_ + "/" + bare; }

    // Starts the program with one argument (none when empty) on the display,
    // with the environment given (empty: this process's).
    std::unique_ptr<QProcess> start(const Display& display, const QString& word = {},
                                    const QProcessEnvironment& env = {}) const;

private:
    std::string folder_;
};

// Starts a program on the display (Qt on X), in the working folder given,
// with the environment given (empty: this process's).
std::unique_ptr<QProcess> startProgram(const Display& display, const QString& program,
                                       const QStringList& args = {}, const QString& folder = "/",
                                       const QProcessEnvironment& env = {});
// Starts a program in the working folder given with exactly the environment
// given: the display or session it names, and Qt's own choice among them.
std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& args, const QString& folder,
                                       const QProcessEnvironment& env);

// This process's environment, in which the clocks of a program started with
// it run Rate times as fast as the real ones from its start (Debian's
// libfaketime): its time of day, its timers and its waits, while the peers it
// talks to keep the real time. Empty when libfaketime is not installed. In a
// build under AddressSanitizer the sanitizer's runtime is loaded before it,
// as the sanitizer requires.
QProcessEnvironment fasterTime(int Rate);

// This process's environment in the POSIX locale: no LANG, LANGUAGE or LC_*,
// as under su - or cron on a machine without a default locale.
QProcessEnvironment posixLocale();

// The rate at which the tests that wait for a program's own timers (the
// send-later queue's, the mailbox check's: a minute at the least) run it:
// such a minute passes in 6 real seconds, while the program's one-minute wait
// for a peer's answer still gives the peer 6 real seconds, room enough on a
// loaded machine (parallel runs, the sanitizer builds).
constexpr int kTimerRate = 10;
// Real milliseconds allowed for what takes Ms of such a program's time, with
// room for a slow start. For a minute of its time that is well under a real
// minute, so a program whose time does not run faster fails the wait.
constexpr int timerRateMs(int Ms) { return Ms / kTimerRate + 30000; }

// Waits for the process to end; its exit code, or -1 when it did not end in
// time or crashed.
int waitForExit(QProcess& p, int timeoutMs);

// Polls until the condition holds or the time is up (the other processes run
// on their own; nothing here needs the test's own event loop).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace e2e
