#include "platform/ui/desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace desktop {
namespace {

// Qt's choice where the user made none and the session offers X11: X11 first,
// then what else the session offers (a DISPLAY that names no server left
// behind in a Wayland session).
constexpr const char* kOnX11First = "xcb;wayland";

bool isSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

// LC_CTYPE in UTF-8: the locale's own language in UTF-8 where that is
// installed, else C.UTF-8 (part of the C library). The application's
// constructor has set the locale from the environment.
void useUtf8Characters()
{
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0)) return;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string name = current ? current : "C";
    name = name.substr(0, name.find_first_of(".@"));
    if (!std::setlocale(LC_CTYPE, (name + ".UTF-8").c_str())) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

std::unique_ptr<QApplication> makeApplication(int& Argc, char** Argv)
{
    // Set for the application's start alone: programs this one starts (the
    // dialer, a line's scripts) make their own choice.
    const bool chosen = !isSet("QT_QPA_PLATFORM") && isSet("DISPLAY");
    if (chosen) ::setenv("QT_QPA_PLATFORM", kOnX11First, 1);
    auto application = std::make_unique<QApplication>(Argc, Argv);
    if (chosen) ::unsetenv("QT_QPA_PLATFORM");
    useUtf8Characters();
    return application;
}

QPoint placeToStore(const QWidget* Window)
{
    // Wayland gives a program no global position: what Qt reports there is
    // its own decoration's offset.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return {-1, -1};
    return Window->pos();
}

}  // namespace desktop
