/*
 * Tests how LoadOptions fills a TIni from an ini file and how SaveOptions writes it back. The
 * cases cover defaults for a missing or empty file, the saved file's mode under several umasks,
 * keys kept from a file that already holds them, length cuts and line breaks in text, and awkward
 * typed values surviving a save and a load. Each test works in its own directory from
 * testenv::makeDir. It compares either the whole saved text or single keys read back through
 * TIniFile.
 */
#include "pager/ini.h"

#include "common/strs.h"
#include "platform/inifile.h"
#include "tests/pager/inivalues.h"
#include "tests/support/expected_ini.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using testenv::cp;

using testenv::defaultPagerIni;

TEST(PagerIni, MissingFileGivesDefaultsAndSavingWritesEveryKeyInOrder)
{
    const std::string dir = testenv::makeDir("defaults");
    TIni ini;
    // Nothing has been written to this path yet, so LoadOptions reads no file and every field
    // keeps its default.
    LoadOptions(ini, dir + "/pager.ini");
    EXPECT_TRUE(ini.Run.RunOneCopy);  // the loader's own default
    EXPECT_EQ(ini.Message.MaxSymbols, 240);
    EXPECT_EQ(ini.Connect.Host, DefaultSmtpHost);
    EXPECT_EQ(ini.CheckEmail.UserID, "");
    EXPECT_EQ(ini.Main.Header, cp("Привет, %NAME%!"));
    EXPECT_TRUE(ini.Main.IconDblClick);

    SaveOptions(ini, dir + "/pager.ini");
    // Comparing the whole text checks the order of keys and sections, not just their values.
    EXPECT_EQ(testenv::readFile(dir + "/pager.ini"), defaultPagerIni());

    // An empty file loads as the defaults too.
    testenv::writeFile(dir + "/empty.ini", "");
    TIni fromEmpty;
    LoadOptions(fromEmpty, dir + "/empty.ini");
    SaveOptions(fromEmpty, dir + "/empty.ini");
    EXPECT_EQ(testenv::readFile(dir + "/empty.ini"), defaultPagerIni());
}

// The file holds the mailbox password: a new one is readable by the user
// alone, under any umask; one the user gave other bits keeps them.
TEST(PagerIni, ANewFileIsTheUsersAloneAndAnExistingOneKeepsItsMode)
{
    const std::string dir = testenv::makeDir("mode");
    // umask(0) returns the process's mask so it can be restored after the loop. Between cases the
    // mask is set back to 0 so that only SaveOptions runs under the case's mask.
    const mode_t mask = ::umask(0);
    struct Case {
        const char* what;
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    const Case cases[] = {
        {"new, umask 022", 022, std::nullopt, 0600},
        {"new, umask 0", 0, std::nullopt, 0600},
        {"new, umask 077", 077, std::nullopt, 0600},
        {"existing 0644", 022, 0644, 0644},
        {"existing 0640", 0, 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/pager.ini";
        ::unlink(path.c_str());
        if (c.existing) {
            testenv::writeFile(path, "[Run]\r\n");
            // chmod sets the mode exactly as given, whatever the umask, so the existing file
            // starts with the case's bits.
            ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
        }
        ::umask(c.umask);
        SaveOptions(TIni{}, path);
        ::umask(0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    ::umask(mask);
}

TEST(PagerIni, FileFromTheOriginalPlatformLoadsAndKeepsUnknownKeys)
{
    const std::string dir = testenv::makeDir("original");
    const std::string path = dir + "/pager.ini";
    // The fixture is copied into the test directory so that SaveOptions rewrites the copy and not
    // the fixture.
    testenv::writeFile(path, testenv::readFile(ORV_FIXTURES "/pager-original.ini"));

    TIni ini;
    LoadOptions(ini, path);
    EXPECT_FALSE(ini.Run.RunOneCopy);
    EXPECT_TRUE(ini.Run.HideOnRun);
    EXPECT_EQ(ini.Message.MaxSymbols, 160);
    EXPECT_FALSE(ini.Message.CutLongMessage);
    EXPECT_EQ(ini.Connect.Host, "mail.example.net");
    EXPECT_EQ(ini.Connect.Port, 2525);
    EXPECT_EQ(ini.CheckEmail.UserID, "ivan");  // follows Connect.UserID until saved
    EXPECT_EQ(ini.CheckEmail.Password, "secret");
    EXPECT_EQ(ini.CheckEmail.Text, cp("Новое\r\nписьмо"));
    EXPECT_EQ(ini.Main.Signature, cp("Вася"));
    EXPECT_EQ(ini.Main.BookIndex, -1);

    SaveOptions(ini, path);
    // TIniFile reads the raw saved keys, including the ones TIni has no field for, such as
    // FutureKey and the Unknown section.
    const TIniFile saved(path);
    EXPECT_EQ(saved.ReadString("Message", "FutureKey", ""), "kept");
    EXPECT_EQ(saved.ReadString("Unknown", "Whatever", ""), "1");
    EXPECT_EQ(saved.ReadString("Main", "Version", ""), "3.6");
    EXPECT_EQ(saved.ReadString("Main", "Author", ""), "Kestrane");
    EXPECT_EQ(saved.ReadString("CheckEmail", "UserID", ""), "ivan");
    // On disk each CRLF of the loaded text is held as '|'.
    EXPECT_EQ(saved.ReadString("CheckEmail", "Text", ""), cp("Новое|письмо"));
    EXPECT_EQ(saved.ReadString("Main", "BookIndex", ""), "-1");
    // The key keeps the spelling it had in the file.
    EXPECT_NE(testenv::readFile(path).find("MAXSYMBOLS=160\r\n"), std::string::npos);

    // A second load shows that the password and text are written in a form LoadOptions reads back
    // unchanged.
    TIni again;
    LoadOptions(again, path);
    EXPECT_EQ(again.CheckEmail.Password, "secret");
    EXPECT_EQ(again.CheckEmail.Text, ini.CheckEmail.Text);
}

TEST(PagerIni, ShortStringsAreCutAndTextKeepsItsLines)
{
    const std::string dir = testenv::makeDir("cuts");
    const std::string path = dir + "/pager.ini";
    const AnsiString longPassword(300, 'p');
    // Signature is 400 characters and the decoded password 300, both past the 255 cut. Text
    // "a|b|c" becomes three lines, while To keeps its lone '|'.
    testenv::writeFile(path, "[Main]\r\nSignature=" + std::string(400, 's') +
                                 "\r\n[CheckEmail]\r\nPassword=" + EncodeStr(longPassword, ScrambleKey) +
                                 "\r\nText=a|b|c\r\nTo=|\r\n");
    TIni ini;
    LoadOptions(ini, path);
    EXPECT_EQ(ini.Main.Signature, std::string(255, 's'));
    EXPECT_EQ(ini.CheckEmail.Password, std::string(255, 'p'));  // decoded, then cut
    EXPECT_EQ(ini.CheckEmail.Text, "a\r\nb\r\nc");
    EXPECT_EQ(ini.CheckEmail.To, "|");

    ini.CheckEmail.Text = "typed | bar\r\nsecond line\nbare lf";
    // On save CRLF becomes '|', a typed '|' stays as it is, and a bare LF is dropped. So on reload
    // the typed '|' also turns into a line break: "typed | bar" comes back as "typed \r\n bar".
    SaveOptions(ini, path);
    EXPECT_EQ(TIniFile(path).ReadString("CheckEmail", "Text", ""), "typed | bar|second linebare lf");
    TIni back;
    LoadOptions(back, path);
    EXPECT_EQ(back.CheckEmail.Text, "typed \r\n bar\r\nsecond linebare lf");
}

// The texts the user types come back as typed after a save and a load:
// enclosing quotes, a quote at one end, blanks at either end. A text that
// needs no care is written as it stands (the default file above).
TEST(PagerIni, TypedTextsReadBackAsTheyWereSaved)
{
    const std::string path = testenv::makeDir("typed") + "/pager.ini";
    // One file is reused for every value, so each pass first loads what the previous pass saved;
    // the first pass finds no file.
    for (const AnsiString& value : inivalues::awkward()) {
        SCOPED_TRACE("value [" + value + "]");
        TIni ini;
        LoadOptions(ini, path);
        for (AnsiString* field : {&ini.Connect.FromAddress, &ini.Connect.FromName, &ini.Connect.Host,
                                  &ini.Connect.UserID, &ini.CheckEmail.Host, &ini.CheckEmail.UserID,
                                  &ini.CheckEmail.To, &ini.CheckEmail.Text, &ini.Main.Signature, &ini.Main.Header})
            *field = value;
        SaveOptions(ini, path);
        TIni back;
        LoadOptions(back, path);
        EXPECT_EQ(back.Connect.FromAddress, value);
        EXPECT_EQ(back.Connect.FromName, value);
        EXPECT_EQ(back.Connect.Host, value);
        EXPECT_EQ(back.Connect.UserID, value);
        EXPECT_EQ(back.CheckEmail.Host, value);
        EXPECT_EQ(back.CheckEmail.UserID, value);
        EXPECT_EQ(back.CheckEmail.To, value);
        EXPECT_EQ(back.CheckEmail.Text, value);
        EXPECT_EQ(back.Main.Signature, value);
        EXPECT_EQ(back.Main.Header, value);
    }
}
