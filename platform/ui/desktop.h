#pragma once
// The desktop session a program's windows live in.
//
// A session that offers X11 ($DISPLAY), a Wayland session with XWayland among
// them, has the program's windows on X11, as a session without Qt's Wayland
// plugin always did: there a window's place is known and kept, and the
// keyboard layouts can be switched (platform/ui/keyboard). A platform that
// the user chose (QT_QPA_PLATFORM, -platform) stands. Where only Wayland is
// offered, a window's place on the screen is not known to the program.
//
// Window titles reach X11 in the locale's multi-byte encoding: in a locale
// that is not UTF-8 (POSIX, as under su - or cron without a default locale)
// a Cyrillic title would reach the window manager and the taskbar garbled,
// so the program's character type is UTF-8 whatever the locale.

#include <QPoint>

#include <memory>

class QApplication;
class QWidget;

namespace desktop {

// The program's application object, made as above; Argc and Argv as main()
// was given them, and they must outlive it.
std::unique_ptr<QApplication> makeApplication(int& Argc, char** Argv);

// The place of Window's frame to be stored at its close: its own where the
// windowing system tells it, else (-1, -1), which stores nothing and keeps
// the place stored before.
QPoint placeToStore(const QWidget* Window);

}  // namespace desktop
