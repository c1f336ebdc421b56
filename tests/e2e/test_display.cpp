// The private X display the end-to-end tests run the programs on: every
// client that connects is served, however the others come and go (a program
// starting while the one before it ends, xdotool beside a program).

#include "tests/e2e/desktop.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <array>

TEST(TestDisplay, ServesEveryClientWhileOthersComeAndGo)
{
    e2e::Display display;
    if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    // Two clients at a time, each started again as soon as it has ended, so
    // that one connects now and then just as the other leaves.
    constexpr int kRuns = 200;
    struct Slot {
        QProcess probe;
        bool busy = false;
    };
    std::array<Slot, 2> clients;
    int started = 0;
    int ended = 0;
    QStringList failures;
    while (ended < kRuns) {
        for (Slot& s : clients) {
            if (s.busy) {
                if (s.probe.state() != QProcess::NotRunning && !s.probe.waitForFinished(5)) continue;
                s.busy = false;
                ++ended;
                if (s.probe.exitStatus() != QProcess::NormalExit || s.probe.exitCode() != 0)
                    failures << QString::fromLocal8Bit(s.probe.readAllStandardError()).trimmed();
            }
            if (started < kRuns) {
                s.probe.start("xdpyinfo", {"-display", display.name()});
                s.busy = true;
                ++started;
            }
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << kRuns << " clients were not served, the first: "
                                    << failures.value(0).toStdString();
}
