/*
 * Exercises TIniFile from reading through writing. Lookups ignore letter case, trim blanks and
 * drop one pair of enclosing quotes. Writes change only the lines they touch, and UpdateFile then
 * saves the whole file with CRLF line ends. Names and values that would not read back as written
 * are refused with EIniFileException, and IniValueOf wraps a value so that it survives that
 * reading. Failed saves raise and leave the old file whole, and copies and moved objects carry
 * lines of their own.
 */
#include "platform/inifile.h"

#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testenv::cp;

namespace {

std::string iniPath(const std::string& name)
{
    return testenv::makeDir("ini") + "/" + name;
}

}  // namespace

TEST(IniFile, ReadsByTheProfileRules)
{
    // The lines before any section, the line without an equals sign, the commented key and the
    // second [main] are all in the file so that the cases below can show each is passed over.
    const std::string path = iniPath("rules.ini");
    testenv::writeFile(path,
                       "; a comment line\r\n"
                       "orphan=before any section\r\n"
                       "[Main]\r\n"
                       "  Name  =  value with blanks  \r\n"
                       "Quoted=\"in quotes\"\r\n"
                       "Single='x'\r\n"
                       "Half=\"open\r\n"
                       "Number=42\r\n"
                       "Hex=$1F\r\n"
                       "Bad=12abc\r\n"
                       "Name=second wins nothing\r\n"
                       ";Name=commented\r\n"
                       "no equals sign\n"  // LF alone is a line end too
                       "[" + cp("ГРУППА") + "]\n" +
                       cp("Ключ=значение\n") +
                       "[main]\r\n"
                       "Extra=hidden by the first [Main]\r\n");
    const TIniFile f(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "name", "value with blanks"},
        {"MAIN", "Quoted", "in quotes"},
        {"Main", "Single", "x"},
        {"Main", "Half", "\"open"},
        {"Main", "Number", "42"},
        {"группа", "ключ", "значение"},
        {"Main", "Extra", "default"},
        {"Main", "orphan", "default"},
        {"Main", "no equals sign", "default"},
        {"Missing", "Name", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.ReadString(cp(c.section), cp(c.key), "default"), cp(c.expected))
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(f.ReadInteger("Main", "Number", -1), 42);
    // A leading dollar sign reads as hex: $1F is 1*16+15 = 31. "12abc" is not a whole number, so
    // it yields the default -1 rather than 12.
    EXPECT_EQ(f.ReadInteger("Main", "Hex", -1), 31);
    EXPECT_EQ(f.ReadInteger("Main", "Bad", -1), -1);
    EXPECT_EQ(f.ReadInteger("Main", "Missing", 7), 7);
    // Any nonzero number, here 42, reads as true.
    EXPECT_TRUE(f.ReadBool("Main", "Number", false));
    // Each section is listed once, in its first spelling; the later [main] adds nothing.
    EXPECT_EQ(f.ReadSections(), (std::vector<AnsiString>{"Main", cp("ГРУППА")}));
    // Only keys with an equals sign inside [Main] count, once each: the commented Name, the orphan
    // and the line without an equals sign are absent.
    EXPECT_EQ(f.ReadSection("main"),
              (std::vector<AnsiString>{"Name", "Quoted", "Single", "Half", "Number", "Hex", "Bad"}));
}

// The files are the programs' own: what was written reads back, whatever its
// length (the host's reader stopped at 2047 characters).
TEST(IniFile, LongValuesAreReadWhole)
{
    const std::string path = iniPath("long.ini");
    // The value is 2105 characters, past the 2047 limit. The backslash and comma are kept
    // literally, not taken as escapes or separators.
    const std::string value = std::string(2100, 'x') + "\\,end";
    {
        TIniFile f(path);
        f.WriteString("S", "K", value);
        f.UpdateFile();
    }
    const TIniFile f(path);
    EXPECT_EQ(f.ReadString("S", "K", ""), value);
    ASSERT_EQ(f.ReadSectionValues("S").size(), 1u);
    EXPECT_EQ(f.ReadSectionValues("S")[0].second, value);
}

TEST(IniFile, WritingKeepsOrderCommentsAndUnknownKeys)
{
    const std::string path = iniPath("write.ini");
    testenv::writeFile(path,
                       "; keep me\n"
                       "[First]\n"
                       "a=1\n"
                       "Unknown=stays\n"
                       "\n"
                       "[Second]\n"
                       "b=2\n");
    {
        TIniFile f(path);
        // Key and section matching ignore case, so this rewrites "a=1" while keeping its spelling
        // "a".
        f.WriteString("FIRST", "A", "one");    // rewritten in place, its own spelling kept
        f.WriteString("First", "New", "x");    // after the last key of the section
        // The new section gets a blank line before it, and WriteBool below stores true as 1.
        f.WriteInteger("Third", "c", -3);      // a new section at the end
        f.WriteBool("Second", "flag", true);
        f.UpdateFile();
    }
    // The file was read with LF endings but is saved whole with CRLF. New keys go after the
    // section's last key and before its blank line.
    EXPECT_EQ(testenv::readFile(path),
              "; keep me\r\n"
              "[First]\r\n"
              "a=one\r\n"
              "Unknown=stays\r\n"
              "New=x\r\n"
              "\r\n"
              "[Second]\r\n"
              "b=2\r\n"
              "flag=1\r\n"
              "\r\n"
              "[Third]\r\n"
              "c=-3\r\n");
}

TEST(IniFile, UntouchedFileIsNotRewrittenAndEraseDeleteClearWork)
{
    const std::string path = iniPath("erase.ini");
    const std::string original = "[A]\nx=1\ny=2\n[B]\nz=3\n";
    testenv::writeFile(path, original);
    {
        TIniFile f(path);
        // Nothing was written, so the file keeps its LF endings; the rewrite further on shows that
        // a change brings in CRLF.
        f.UpdateFile();  // nothing changed: the bytes stay as they are, LF and all
    }
    EXPECT_EQ(testenv::readFile(path), original);

    TIniFile f(path);
    // Both the section and the key match regardless of case: "a"/"X" removes x=1 from [A], and "b"
    // erases all of [B].
    f.DeleteKey("a", "X");
    f.EraseSection("b");
    EXPECT_FALSE(f.SectionExists("B"));
    EXPECT_FALSE(f.ValueExists("A", "x"));
    EXPECT_TRUE(f.ValueExists("A", "y"));
    f.UpdateFile();
    EXPECT_EQ(testenv::readFile(path), "[A]\r\ny=2\r\n");

    // After Clear, the saved file holds only what is written afterwards.
    f.Clear();
    f.WriteString("Message1", "Text", "t");
    f.UpdateFile();
    EXPECT_EQ(testenv::readFile(path), "[Message1]\r\nText=t\r\n");
}

TEST(IniFile, RefusesNamesAndValuesItCannotStoreFaithfully)
{
    TIniFile f(iniPath("refuse.ini"));
    // Each of these keys would read back differently or not at all: the blanks would be trimmed,
    // and "=", a line break, "[" or ";" would change how the line parses.
    const char* badKeys[] = {"", "a=b", "line\nbreak", "cr\rkey", "[bracket", ";comment", " blank", "blank "};
    for (const char* k : badKeys) {
        EXPECT_THROW(f.WriteString("S", k, "v"), EIniFileException) << "key '" << k << "'";
    }
    // An empty section name can be read, as the DeleteKeys test shows, but it cannot be written.
    const char* badSections[] = {"", "a]b", "two\nlines", " lead"};
    for (const char* s : badSections) {
        EXPECT_THROW(f.WriteString(s, "k", "v"), EIniFileException) << "section '" << s << "'";
    }
    EXPECT_THROW(f.WriteString("S", "k", "two\r\nlines"), EIniFileException);
    EXPECT_THROW(f.WriteString("S", "k", std::string("nul\0byte", 8)), EIniFileException);
    // Refused writes change nothing, so the object is still unmodified.
    EXPECT_FALSE(f.Modified());
    // Cyrillic text, parentheses and commas in names, and "=" and ";" in a value are all stored as
    // given.
    EXPECT_NO_THROW(f.WriteString(cp("Группа (1)"), cp("Имя, с запятой"), "a=b;c"));
}

TEST(IniFile, ValuesInQuotesComeBackWithIniValueOf)
{
    const std::string path = iniPath("quotes.ini");
    // The list includes values that carry their own enclosing quotes, a lone quote and the empty
    // string. Without IniValueOf, reading would strip or keep these quotes differently from what
    // was written.
    const char* values[] = {"\"quoted\"", "'single'", "\"", "\"a'", "plain", ""};
    {
        TIniFile f(path);
        int i = 0;
        for (const char* v : values) f.WriteString("S", "k" + std::to_string(i++), IniValueOf(v));
        f.UpdateFile();
    }
    const TIniFile f(path);
    int i = 0;
    for (const char* v : values) EXPECT_EQ(f.ReadString("S", "k" + std::to_string(i++), "?"), v) << v;
}

// A value reads the same while the object holds it as after the file is
// read again: trimmed, one pair of enclosing quotes dropped. What IniValueOf
// makes of a value reads back as that value both ways, and a value that needs
// no care is written as it is.
TEST(IniFile, AWrittenValueReadsTheSameBeforeAndAfterAReload)
{
    const std::string path = iniPath("reload.ini");
    const AnsiString values[] = {"plain", "a \"b\" c", " lead", "trail ", "  both  ", "\ttab\t", "   ", "",
                                 "\"quoted\"", "'single'", "\"", "\"\"", "\"open", "close\"", " \"q\" "};
    const auto key = [](size_t i) { return "k" + std::to_string(i); };
    TIniFile f(path);
    for (size_t i = 0; i < std::size(values); ++i) {
        f.WriteString("Raw", key(i), values[i]);
        f.WriteString("Exact", key(i), IniValueOf(values[i]));
    }
    f.UpdateFile();
    const TIniFile reloaded(path);
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE("'" + values[i] + "'");
        // Raw values are trimmed and unquoted in memory just as on reload, so both readings agree.
        EXPECT_EQ(f.ReadString("Raw", key(i), "?"), reloaded.ReadString("Raw", key(i), "?"));
        EXPECT_EQ(f.ReadString("Exact", key(i), "?"), values[i]);
        EXPECT_EQ(reloaded.ReadString("Exact", key(i), "?"), values[i]);
    }
    EXPECT_EQ(f.ReadSectionValues("Raw"), reloaded.ReadSectionValues("Raw"));
    // " lead" reads back as "lead": trimming applies already before the file is saved.
    EXPECT_EQ(f.ReadString("Raw", key(2), "?"), "lead");
    const std::string bytes = testenv::readFile(path);
    // Each expected line starts with CRLF so that it matches a whole line, and the search starts
    // at [Exact] so that Raw lines cannot match. IniValueOf leaves plain, empty and lone-quote
    // values as they are. It wraps " lead" and "\"quoted\"" in one more pair of quotes.
    for (const char* line : {"\r\nk0=plain\r\n", "\r\nk1=a \"b\" c\r\n", "\r\nk7=\r\n", "\r\nk12=\"open\r\n",
                             "\r\nk2=\" lead\"\r\n", "\r\nk8=\"\"quoted\"\"\r\n"}) {
        EXPECT_NE(bytes.find(line, bytes.find("[Exact]")), std::string::npos) << line;
    }
}

TEST(IniFile, FailedWriteRaisesAndLeavesTheOldFileWhole)
{
    // A read-only file (protected by the user; refused for root too), a
    // read-only folder, a folder that is missing.
    const std::string dir = testenv::makeDir("readonly");
    const std::string roFile = dir + "/file.ini";
    const std::string roDir = testenv::makeDir("readonly-folder");
    const std::string inRoDir = roDir + "/x.ini";
    const std::string missing = testenv::root() + "/no/such/folder/x.ini";
    for (const std::string& path : {roFile, inRoDir}) testenv::writeFile(path, "[S]\r\nk=old\r\n");
    chmod(roFile.c_str(), 0444);
    chmod(roDir.c_str(), 0555);
    for (const std::string& path : {roFile, inRoDir, missing}) {
        SCOPED_TRACE(path);
        TIniFile f(path);
        f.WriteString("S", "k", "new");
        try {
            f.UpdateFile();
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            // The exception names the path exactly as given, for a read-only file and folder and
            // for a missing folder alike.
            EXPECT_EQ(e.message(), "Unable to write to " + path);
        }
        // Deleting a missing file is no fault, as shown below, so that case tries the read-only
        // file instead.
        EXPECT_THROW(TIniFile::DeleteFile(path == missing ? roFile : path), EIniFileException);
    }
    chmod(roDir.c_str(), 0700);
    // Neither failed save touched the old content.
    for (const std::string& path : {roFile, inRoDir}) EXPECT_EQ(testenv::readFile(path), "[S]\r\nk=old\r\n");
    EXPECT_NO_THROW(TIniFile::DeleteFile(missing));  // nothing to delete
    // What could not be read is not deleted either.
    const std::string fifo = dir + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO is not an ini file the object could read, so DeleteFile refuses it and leaves it in
    // place.
    EXPECT_THROW(TIniFile::DeleteFile(fifo), EIniFileException);
    EXPECT_TRUE(testenv::fileExists(fifo));
}

TEST(IniFile, DeleteKeysAndRenameSectionKeepThePlaceOfTheSection)
{
    const std::string path = iniPath("keys.ini");
    // The section named "" holds a comment, two keys that differ only in case, and a line with an
    // empty key.
    testenv::writeFile(path, "[A]\r\nx=1\r\n[]\r\n; note\r\nk=1\r\nK=2\r\n=no key\r\n\r\n[B]\r\ny=2\r\n");
    TIniFile f(path);
    EXPECT_EQ(f.ReadSections(), (std::vector<AnsiString>{"A", "", "B"}));
    // Only the named keys go: k and K are removed, while the comment and the line with the empty
    // key stay.
    f.DeleteKeys("");
    f.RenameSection("", "New");
    // A name holding "]" could not be read back, so the rename is refused.
    EXPECT_THROW(f.RenameSection("A", "bad]name"), EIniFileException);
    f.WriteString("New", "z", "3");
    f.UpdateFile();
    // The renamed section keeps its place between [A] and [B], and z goes after its last remaining
    // line, before the blank one.
    EXPECT_EQ(testenv::readFile(path), "[A]\r\nx=1\r\n[New]\r\n; note\r\n=no key\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

// Lines as read and lines as written belong to the object that holds them:
// a copy or a moved object reads and writes on its own after the original
// is gone.
TEST(IniFile, CopiesAndMovedFilesKeepTheirLines)
{
    const std::string path = iniPath("copies.ini");
    testenv::writeFile(path, "[S]\r\nA=1\r\nB=\"q\"\r\n");
    auto original = std::make_unique<TIniFile>(path);
    original->WriteString("S", "A", "2");
    // The copy takes A=2, and the later write of 3 and the reset of the original leave it
    // unchanged.
    TIniFile copy = *original;
    original->WriteString("S", "A", "3");
    original.reset();

    EXPECT_EQ(copy.ReadString("S", "A", ""), "2");
    using Views = std::vector<std::pair<std::string_view, std::string_view>>;
    // The section lookup "s" ignores case, and the view of B drops its quotes as ReadString does.
    EXPECT_EQ(copy.SectionValueViews("s"), (Views{{"A", "2"}, {"B", "q"}}));
    TIniFile moved = std::move(copy);
    // "a" matches A, so both writes update the same line and the section keeps two keys.
    moved.WriteString("S", "a", "4");
    moved.WriteString("S", "A", "5");
    EXPECT_EQ(moved.ReadSectionValues("S"), (std::vector<std::pair<AnsiString, AnsiString>>{{"A", "5"}, {"B", "q"}}));
    moved.UpdateFile();
    // B was never rewritten, so it keeps its quotes on disk as the file first had them.
    EXPECT_EQ(testenv::readFile(path), "[S]\r\nA=5\r\nB=\"q\"\r\n");
}
