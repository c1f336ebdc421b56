// The real programs in a Wayland session (a private headless weston). Where
// the session also offers X11 (XWayland: DISPLAY set, as Debian's GNOME has
// it), their windows are on X11, stand where they stood and keep where they
// were moved to. Where the user chose Wayland (QT_QPA_PLATFORM), or the
// session offers nothing else, they run on Wayland, which tells a program no
// place of its window: the place stored before stays.

#include "tests/e2e/desktop.h"

#include "common/dialerkey.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

namespace {

constexpr int kWait = 15000;

struct Program {
    const char* name;  // the executable's file name
    const char* title;
    const char* key;  // where it keeps its handle while it runs
    // A value its usual close stores: the key (below Key) and the name.
    const char* closeKey;
    const char* closeValue;
    // A place in its window (window-relative, of the form's layout) whose
    // right-click opens a menu: the message text, the statistics group.
    int menuX, menuY;
};

const Program kPrograms[] = {
    {"Pager", "Orvanta Pager 3.6", "Software\\Kestrane\\Pager", "\\Position\\Main", "Width", 140, 320},
    {"OrvDialer", "Orvanta Dialer 1.3", DialerKey, "", "Path", 250, 185},
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

std::string placeKey(const Program& program) { return std::string(program.key) + "\\Position\\Main"; }

// One program in a session of a private X display and a private compositor,
// its main window's place stored at 200,150 before it starts.
class ProgramInSession : public ::testing::Test {
protected:
    virtual const Program& program() const = 0;

    void SetUp() override
    {
        if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        if (wayland.name().isEmpty()) GTEST_SKIP() << wayland.fault().toStdString();
        registry::deleteKey("Software\\Kestrane");
        ASSERT_TRUE(registry::writeDwords(placeKey(program()), {{"Left", 200u}, {"Top", 150u}}));
    }

    void TearDown() override
    {
        if (running && running->state() != QProcess::NotRunning) {
            running->kill();
            running->waitForFinished(kWait);
        }
    }

    void start(const QProcessEnvironment& env)
    {
        const std::string path = std::string(program().name) == "Pager" ? install.file("Pager")
                                                                         : testenv::binDir() + "/OrvDialer";
        running = e2e::startProgram(QString::fromStdString(path), {}, "/", env);
        ASSERT_EQ(running->state(), QProcess::Running);
    }

    // Asked to end as at a logout: it ends through its usual close.
    void end()
    {
        running->terminate();
        EXPECT_EQ(e2e::waitForExit(*running, kWait), 0);
        EXPECT_EQ(registry::readDword(program().key, "Handle").value_or(0), 0u);
        EXPECT_TRUE(registry::valueExists(std::string(program().key) + program().closeKey, program().closeValue));
    }

    QString title() const { return QString::fromUtf8(program().title); }

    // Opens a menu of the program with a right-click on its window and
    // closes it again. Once the menu is there, the program has handled every
    // event the X server sent it before the click (a move of the window).
    void openAndCloseAMenu(const QString& window)
    {
        auto shown = [&] {
            QString out;
            display.xdotool({"search", "--onlyvisible", "--pid", QString::number(running->processId())}, &out);
            return out.split('\n', Qt::SkipEmptyParts).size();
        };
        ASSERT_TRUE(display.xdotool({"mousemove", "--window", window, QString::number(program().menuX),
                                     QString::number(program().menuY)}));
        ASSERT_TRUE(display.xdotool({"click", "3"}));
        ASSERT_TRUE(e2e::waitUntil([&] { return shown() == 2; }, kWait)) << "no menu";
        ASSERT_TRUE(display.xdotool({"key", "Escape"}));
        ASSERT_TRUE(e2e::waitUntil([&] { return shown() == 1; }, kWait)) << "the menu stayed";
    }

    // Each test's own, so that one Pager's files do not reach another.
    static std::string folderName()
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    e2e::Display display;
    e2e::Wayland wayland;
    e2e::PagerInstall install{folderName()};
    std::unique_ptr<QProcess> running;
};

class OnX11 : public ProgramInSession, public ::testing::WithParamInterface<Program> {
protected:
    const Program& program() const override { return GetParam(); }
};

// The session's own choice: QT_QPA_PLATFORM unset, as GNOME leaves it.
TEST_P(OnX11, WhereTheSessionOffersX11TheWindowIsThereAtItsPlaceAndItsNewPlaceIsKept)
{
    start(wayland.session(&display));
    ASSERT_TRUE(display.waitForWindow(title(), kWait)) << "no window on X11";
    const QString window = display.visibleWindows(title()).value(0);
    QString geometry;
    ASSERT_TRUE(display.xdotool({"getwindowgeometry", "--shell", window}, &geometry));
    EXPECT_TRUE(geometry.contains("X=200\nY=150\n")) << geometry.toStdString();

    ASSERT_TRUE(display.xdotool({"windowmove", "--sync", window, "321", "234"}));
    openAndCloseAMenu(window);
    if (HasFatalFailure()) return;
    end();
    EXPECT_EQ(registry::readDword(placeKey(program()), "Left"), 321u);
    EXPECT_EQ(registry::readDword(placeKey(program()), "Top"), 234u);
}

INSTANTIATE_TEST_SUITE_P(WaylandSession, OnX11, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// How Wayland comes to serve the program.
enum class Offer { ChosenByTheUser, Alone };

const char* offerName(Offer offer) { return offer == Offer::Alone ? "Alone" : "ChosenByTheUser"; }
void PrintTo(Offer offer, std::ostream* os) { *os << offerName(offer); }

class OnWayland : public ProgramInSession, public ::testing::WithParamInterface<std::tuple<Program, Offer>> {
protected:
    const Program& program() const override { return std::get<0>(GetParam()); }
};

TEST_P(OnWayland, TheWindowIsThereAndThePlaceStoredBeforeStays)
{
    QProcessEnvironment env;
    if (std::get<1>(GetParam()) == Offer::ChosenByTheUser) {
        env = wayland.session(&display);
        env.insert("QT_QPA_PLATFORM", "wayland");
    } else {
        env = wayland.session();
    }
    start(env);
    ASSERT_TRUE(wayland.waitForWindow(title(), kWait)) << "no window on Wayland";
    EXPECT_TRUE(display.visibleWindows(title()).isEmpty()) << "a window on X11 too";
    end();
    EXPECT_EQ(registry::readDword(placeKey(program()), "Left"), 200u);
    EXPECT_EQ(registry::readDword(placeKey(program()), "Top"), 150u);
}

INSTANTIATE_TEST_SUITE_P(WaylandSession, OnWayland,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            ::testing::Values(Offer::ChosenByTheUser, Offer::Alone)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + offerName(std::get<1>(info.param));
                         });

}  // namespace
