#pragma once
// The application object's services that the programs were written against:
// the program file, a private temporary folder, the message pump, the hidden
// application window that other programs post to, and the exception boundary
// that every event entry point goes through.

#include "platform/ansistring.h"
#include "platform/winmsg.h"

#include <functional>
#include <string>

namespace app {

// Full path of the running executable (from /proc/self/exe).
std::string programFilePath();

// The system's temporary folder: $TMPDIR, else /tmp, also where $TMPDIR
// names no folder.
std::string systemTempDir();

// A folder of this process's own below the system's temporary folder, made
// on first use (mode 0700), held while the process runs and removed with its
// contents at exit (platform/privatetemp.h).
std::string privateTempDir();

// Removes, on a thread of its own, the private temporary folders that ended
// runs of either program left behind (a killed run cannot remove its own);
// returns at once. Called by each program soon after its start.
void sweepPrivateTempDirs();

// Handles the events that are waiting, then returns (the framework's
// ProcessMessages).
void ProcessMessages();

// Application state the windows read and set.
struct Application {
    AnsiString Title;
    bool ShowMainForm = true;
    int HintHidePause = 2500;  // ms
};
Application& application();

// The application's hidden window: the handle another program posts to.
// Needs a QCoreApplication; made on first use.
winmsg::Window& applicationWindow();

// Takes the requests to end (SIGTERM, SIGINT, SIGHUP: a logout, a kill,
// Ctrl+C) from now on instead of letting them kill the process: one that
// comes before onTerminationRequest() waits for it. Called first thing in
// main(), before the program publishes anything another process reads (a
// window handle, a single-copy mark), which a killed run would leave behind.
void holdTerminationRequests();

// Runs the function on the main thread when the process is asked to end, so
// the program can close as the user would have closed it; a request held
// since holdTerminationRequests() is served as soon as the event loop runs.
// Needs a QCoreApplication.
void onTerminationRequest(std::function<void()> handler);

// Exception boundary. Every timer, slot, notifier and handler entry point runs
// its work through guard(): an exception is reported through the handler set
// here (a message box in the programs, stderr by default) and the program goes
// on. No exception crosses Qt's own dispatch code.
void setExceptionHandler(std::function<void(const AnsiString& message)> handler);
// Reports the exception being handled; call only inside a catch block.
void handleException() noexcept;
// The message of the exception being handled, as handleException reports
// it; call only inside a catch block.
AnsiString exceptionMessage() noexcept;

template <class F>
void guard(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
        handleException();
    }
}

}  // namespace app
