// The messages of the platform's faults, as a message box or the status line
// shows them: Russian, with the file and folder names and the numbers as they
// are.

#include "platform/app.h"
#include "platform/exception.h"
#include "platform/oserror.h"
#include "platform/streams.h"
#include "platform/userdirs.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

using testenv::cp;
using testenv::EnvVar;

// The message of the exception Action raises; "" when it raises none.
AnsiString messageOf(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (...) {
        // This runs inside the handler, where the caught exception is still the current one. The
        // throw-42 case shows that a non-class exception gets a message too.
        return app::exceptionMessage();
    }
    // An action that returns normally yields the empty string, which no case below expects.
    return {};
}

}  // namespace

TEST(FaultMessages, AreRussianWithTheNamesAndNumbersAsTheyAre)
{
    // Cyrillic names, so that a name shown otherwise than it is would show.
    const std::string dir = testenv::makeDir("сбои");
    const std::string file = dir + "/файл.dat";
    testenv::writeFile(file, "данные");
    // It is made with mode 0755, which lets others enter it, so the ownFolder case refuses it.
    const std::string open = dir + "/открытая";
    ::mkdir(open.c_str(), 0755);
    // A folder whose own path still fits, and a new folder's in it no more.
    std::string deep = std::filesystem::canonical(dir).string() + "/временные";
    while (deep.size() < PATH_MAX - 20) deep += "/" + std::string(std::min<size_t>(200, PATH_MAX - 20 - deep.size()), 'x');
    // Each component stays at 200 characters or fewer, within a single name's limit, while the
    // canonical path reaches at least PATH_MAX - 20 characters. With PATH_MAX 4096 it ends at 4076
    // or 4077. The 20 characters of "/kestrane-run-XXXXXX" then leave no byte for the terminating
    // zero, so creation fails with the too-long-name error.
    std::filesystem::create_directories(deep);

    struct Case {
        const char* what;
        std::function<void()> action;
        std::string utf8;  // the message expected
    };
    const Case cases[] = {
        {"open a missing file", [&] { TFileStream(dir + "/нет.dat", fmOpenRead); },
         "Не удаётся открыть файл \"" + dir + "/нет.dat\". Нет такого файла или папки"},
        {"create in a missing folder", [&] { TFileStream(dir + "/нет/новый.dat", fmCreate); },
         "Не удаётся создать файл \"" + dir + "/нет/новый.dat\". Нет такого файла или папки"},
        {"create below a file", [&] { TFileStream::CreateNew(file + "/новый.dat"); },
         "Не удаётся создать файл \"" + file + "/новый.dat\". Это не папка"},
        {"read past the end",
         [] {
             TMemoryStream m;
             char c;
             // Reading one byte from an empty memory stream runs past its end. No system error
             // text follows the message.
             m.ReadBuffer(&c, 1);
         },
         "Ошибка чтения данных"},
        {"read a folder",
         [&] {
             TFileStream f(dir, fmOpenRead);
             char c;
             // Opening the folder for reading succeeds; the read fails, and the system error is
             // appended after the colon.
             f.Read(&c, 1);
         },
         "Ошибка чтения данных: Это папка"},
        {"write beyond 2 GiB",
         [] {
             TMemoryStream m;
             m.SetPosition(INT_MAX);
             // Position INT_MAX plus one byte would pass the largest int, so the write is refused
             // with no system error text.
             m.WriteBuffer("x", 1);
         },
         "Ошибка записи данных"},
        {"write a file open for reading",
         [&] {
             TFileStream f(file, fmOpenRead);
             // The stream was opened for reading only, so the system's write gives the
             // bad-descriptor error.
             f.Write("x", 1);
         },
         "Ошибка записи данных: Неверный дескриптор файла"},
        {"seek before the start",
         [&] {
             TFileStream f(file, fmOpenRead);
             f.Seek(-1, soFromBeginning);
         },
         "Ошибка позиционирования"},
        {"seek from no origin", [] { TMemoryStream().Seek(0, 7); }, "Ошибка позиционирования"},
        {"settings folder below a file",
         [&] {
             const EnvVar home("XDG_CONFIG_HOME", file + "/настройки");
             // The variable points below a regular file, so creating the settings folder fails
             // because a path component is not a folder.
             userdirs::configDir();
         },
         "Не удаётся создать папку " + file + "/настройки: Это не папка"},
        {"own folder in a missing folder", [&] { userdirs::ownFolder(dir + "/нет/своя"); },
         "Не удаётся создать папку " + dir + "/нет/своя: Нет такого файла или папки"},
        {"own folder others may enter", [&] { userdirs::ownFolder(open); }, "Небезопасная папка сеанса " + open},
        {"temporary folder with too long a path",
         [&] {
             const EnvVar tmp("TMPDIR", deep);
             // With TMPDIR pointing at the deep folder, privateTempDir builds its template inside
             // it.
             app::privateTempDir();
         },
         "Не удаётся создать временную папку " + deep + "/kestrane-run-XXXXXX: Слишком длинное имя файла"},
        {"an exception of no known kind", [] { throw 42; }, "Неизвестная ошибка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf(c.action), cp(c.utf8.c_str()));
    }
}

TEST(FaultMessages, ANumberWithoutATextOfItsOwnIsShownAsItIs)
{
    EXPECT_EQ(oserror::text(ENOSPC), cp("На устройстве не осталось места"));
    EXPECT_EQ(oserror::text(ENOENT), cp("Нет такого файла или папки"));
    // Without a text of its own, 4321 appears as a number after a generic prefix.
    EXPECT_EQ(oserror::text(4321), cp("Системная ошибка 4321"));
}
