// Entry of the Pager program: the program folder, the start word, the
// single-copy rule, the application and its main window.

#include "pager/main/mainwin.h"
#include "pager/program.h"
#include "platform/app.h"
#include "platform/atoms.h"
#include "platform/codepage.h"
#include "platform/ui/desktop.h"
#include "platform/ui/widgets.h"
#include "platform/userdirs.h"

#include <QApplication>
#include <QTimer>

namespace {

int ProgramBlock(int argc, char** argv)
{
    // A request to end from now on waits for the loop, which serves it with
    // the usual end: the single-copy marks go with the program.
    app::holdTerminationRequests();
    ProgramPath = ProgramFolder(app::programFilePath());
    const AnsiString startWord = argc > 1 ? StartWord(argv[1]) : AnsiString();

    const bool oneCopy = ReadRunOneCopy();
    if (oneCopy) {
        const atoms::ATOM found = atoms::globalFindAtom(Title);
        if (startWord == "T") atoms::globalDeleteAtom(found);
        // The atom as found before any "T": a "T" start removes it and still ends
        // while a copy's handle is registered.
        if (found != 0 && ReadAppHandle() != 0) return 0;
    }

    const auto application = desktop::makeApplication(argc, argv);
    widgets::loadQtTranslation();
    QApplication::setApplicationName(QString::fromUtf8(Title));
    QApplication::setQuitOnLastWindowClosed(false);
    app::application().Title = Title;
    app::setExceptionHandler(
        [](const AnsiString& Message) { widgets::showException(QString::fromUtf8(Title), Message); });

    TMainWin mainWin;
    // The window's close ends the program; a close asked for while a send
    // runs waits for the send to unwind.
    mainWin.OnClosed = [] { QCoreApplication::quit(); };
    app::onTerminationRequest([&mainWin] { mainWin.Terminate(); });

    if (startWord == "MINIMIZED") app::application().ShowMainForm = false;
    if (app::application().ShowMainForm)
        mainWin.show();
    else
        mainWin.StartHidden();
    // What killed runs left in the temporary folder goes, beside the start.
    app::sweepPrivateTempDirs();
    // Without a runtime folder no other copy sees this one and the dialer
    // is not reached: the user is told once the window is up.
    const AnsiString noRuntime = userdirs::runtimeDirFault();
    if (!noRuntime.empty()) {
        QTimer::singleShot(0, &mainWin, [&mainWin, noRuntime] {
            app::guard([&] { mainWin.ShowMessage(codepage::toUnicode(noRuntime)); });
        });
    }

    if (oneCopy) {
        const atoms::ATOM atom = atoms::globalAddAtom(Title);
        WriteAppHandle(static_cast<int32_t>(app::applicationWindow().handle()));
        QApplication::exec();
        atoms::globalDeleteAtom(atom);
        WriteAppHandle(0);
    } else {
        QApplication::exec();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return ProgramBlock(argc, argv);
}
