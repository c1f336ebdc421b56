/*
 * Unit tests for the mail helpers, each run as a table of inputs and expected outputs with the
 * input streamed into the failure message. The helpers covered are IP-address checks, reply-number
 * parsing, MIME boundary reading and making, message-id making, encoded-word decoding and
 * encoding, charset conversion into the program's cp1251 text, address and name cleaning, header
 * lookup and stripping, and private temporary files. The maker test swaps in a fixed clock and a
 * fixed random source and resets both with empty functions, so later tests see the real ones. The
 * charset test compares against Python's codecs run as a child process, and the temp-file test
 * checks modes, ownership and removal on disk.
 */
#include "netcomp/qor_util.h"

#include "netcomp/qormime.h"
#include "platform/clock.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testenv::cp;

TEST(MailUtil, IsIPAddress)
{
    struct Case {
        std::string text;
        bool want;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},   {"0.0.0.0", true},      {"255.255.255.255", true}, {"010.1.1.1", true},
        {"256.1.1.1", false},  {"1.2.3", false},       {"1.2.3.4.5", false},      {"1.2.3.x", false},
        {"1..3.4", false},     {"1.2.3.4.", false},    {"", false},               {"mail.example.com", false},
        {" 1.2.3.4", false},   {"1.2.3.99999999999999", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsIPAddress(c.text), c.want) << c.text;
}

TEST(MailUtil, GetReplyNumber)
{
    // n counts blank-separated words from 1, and 0 acts as 1 ("8 octets" gives 8). def comes back
    // when that word is missing, is not a number or overflows.
    struct Case {
        std::string text;
        unsigned short n;
        int def;
        int want;
    };
    // Traced rows: "3 1200" with n=2 gives 1200, but "3" with n=2 has no second word and gives the
    // default 100. Brackets around a number are dropped ("(5)" gives 5, "{12} x" gives 12). CR and
    // LF separate words like blanks, so "3\r\n1200" gives 1200. A minus sign is kept.
    const std::vector<Case> cases = {
        {"3 1200", 2, 100, 1200}, {"3", 2, 100, 100},       {"(5)", 1, 0, 5},
        {"{12} x", 1, 0, 12},     {"  7 \r\n", 1, 0, 7},    {"3\r\n1200", 2, 0, 1200},
        {"1 2 3", 3, 0, 3},       {"1 2 3", 4, -1, -1},     {"abc", 1, 9, 9},
        {"-4", 1, 0, -4},         {"99999999999", 1, 5, 5}, {"", 1, 7, 7},
        {"8 octets", 0, 0, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(GetReplyNumber(c.text, c.n, c.def), c.want) << c.text << " " << c.n;
}

// The parameter name matches in any case and may have blanks around '='. The result is "--" plus
// the value with its case kept. Quotes are removed, a ';' ends an unquoted value, and an unclosed
// quote runs to the end of the text. A missing or empty value yields an empty string, not a bare
// "--".
TEST(MailUtil, GetBoundaryKeepsTheBoundaryAsWritten)
{
    struct Case {
        std::string value;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"multipart/mixed; boundary=\"abc\"; charset=x", "--abc"},
        {"multipart/mixed; boundary=abc;x", "--abc"},
        {"Content-Type: multipart/mixed; BOUNDARY = \"Lower-Case_b\"", "--Lower-Case_b"},
        {"multipart/mixed; boundary=\"===============7873556302465313504==\"",
         "--===============7873556302465313504=="},
        {"multipart/mixed; boundary=\"unclosed", "--unclosed"},
        {"multipart/mixed", ""},
        {"multipart/mixed; boundary=", ""},
        {"multipart/mixed; boundary=\"\"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetBoundary(c.value), c.want) << c.value;
}

TEST(MailUtil, MessageIdAndBoundaryMakers)
{
    // Fixing the clock makes the date part of the message id known in advance.
    sysclock::setSource([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0)); });
    SetMailRandomSource([](int range) { return range - 1; });  // the last letter allowed
    // Each letter is 'a' plus the source's answer for a range, so range-1 picks the top letter:
    // 't' shows ids draw from 20 letters and 'y' shows boundaries from 25. A source returning 0
    // gives all 'a'.
    EXPECT_EQ(MakeMessageId("a.b.c"), "<QOR.2024.03.05.tttttttttttttttt@a.b.c>");
    EXPECT_EQ(MakeBoundary(), "--_QOR_bound_yyyyyyyyyyyy");
    SetMailRandomSource([](int) { return 0; });
    EXPECT_EQ(MakeBoundary(), "--_QOR_bound_aaaaaaaaaaaa");

    // The real source: two calls in one clock tick differ.
    SetMailRandomSource({});
    // Both calls fall in one clock tick, so only the random letters can make the two ids differ.
    const AnsiString id1 = MakeMessageId("a.b.c"), id2 = MakeMessageId("a.b.c");
    EXPECT_NE(id1, id2);
    const AnsiString b1 = MakeBoundary(), b2 = MakeBoundary();
    EXPECT_NE(b1, b2);
    // A boundary is the 13 characters "--_QOR_bound_" followed by 12 letters.
    EXPECT_EQ(b1.size(), 25u);
    for (char c : b1.substr(13)) EXPECT_TRUE(c >= 'a' && c <= 'y') << b1;
    // The id starts with "<QOR.", the date and a dot (16 characters), and the 16 letters follow.
    for (char c : id1.substr(16, 16)) EXPECT_TRUE(c >= 'a' && c <= 't') << id1;
    // Resets the real clock so later tests do not get the fixed date.
    sysclock::setSource({});
}

// Words of the form =?charset?B or Q?text?= decode into cp1251 text; charset and encoding letters
// match in any case, and Q turns '_' into a space. A character cp1251 lacks becomes '?', an
// unknown charset keeps its raw bytes, an unknown encoding drops the word, and an unfinished word
// is left as written. Text around words is kept even with no blank between ("x=?utf-8?Q?a?=y"
// gives "xay").
TEST(MailUtil, DecodeEncodedWordIntoTheProgramsText)
{
    struct Case {
        std::string text;
        AnsiString want;
    };
    const std::vector<Case> cases = {
        {"Hello =?us-ascii?B?V29ybGQ=?= again", "Hello World again"},
        {"=?utf-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82_=D0=BC=D0=B8=D1=80?=", cp("Привет мир")},
        {"=?UTF-8?b?0J8=?=", cp("П")},
        // White space between encoded words goes; a character split between them is whole.
        {"=?utf-8?B?0J/RgNC4?= \r\n =?utf-8?B?0LLQtdGC?=", cp("Привет")},
        {"=?utf-8?Q?=D0?= =?utf-8?Q?=9F?=", cp("П")},
        {"=?utf-8?B?0J8=?= and =?utf-8?B?0J8=?=", cp("П and П")},
        {"=?koi8-r?B?8NLP18XSy8E=?=", cp("Проверка")},
        {"=?windows-1251?Q?=CF=F0=E8?=", cp("При")},
        {"=?ISO-8859-5?Q?=BF=E0=D8?=", cp("При")},
        {"=?iso-8859-1?Q?caf=E9?=", "caf?"},        // no such letter in cp1251
        {"=?utf-8?B?8J+Ygg==?=", "?"},              // nor such a sign
        {"=?utf-8?Q?a_b?=", "a b"},
        {"=?x-unknown?Q?=C0=E1?=", "\xC0\xE1"},     // an unknown charset keeps its bytes
        {"a =?utf-8?X?abc?= b", "a  b"},            // an unknown encoding vanishes
        {"x=?utf-8?Q?a?=y", "xay"},
        {"Re: =?utf-8?B?abc", "Re: =?utf-8?B?abc"},  // unfinished: unchanged
        {"1 =? 2", "1 =? 2"},
        // What a word decodes to is not decoded again.
        {"=?us-ascii?Q?=3D=3Fus-ascii=3FQ=3Fx=3F=3D?=", "=?us-ascii?Q?x?="},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEncodedWord(c.text), c.want) << c.text;
}

// Encoded words hold to their contract at every first length: none longer
// than 75 characters, the first none longer than its room, no line break
// inside, no UTF-8 character split between two, and together the text;
// only a word of one character (with B, of one group of three bytes) may
// stand over its bound when even that does not fit.
TEST(MailUtil, EncodedWordsKeepTheirBoundsAtEveryLength)
{
    // The charset names the bytes as given; the cyrillic text is cp1251 program text, so it is
    // labelled windows-1251.
    struct Text {
        const char* charset;
        std::string bytes;
    };
    AnsiString cyrillic;
    while (cyrillic.size() < 200) cyrillic += cp("Съешь же ещё этих мягких булок, да выпей чаю. ");
    const Text texts[] = {
        {"windows-1251", cyrillic},
        {"windows-1251", "Plain words, =?x?= and _specials_ ?= \t end"},
        {"utf-8", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 a \xe2\x82\xac\xe2\x82\xac "
                  "\xf0\x9f\x98\x82\xf0\x9f\x98\x82 z \xf0\x9f\x98\x82 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2"
                  "\xd0\xb5\xd1\x82 \xe2\x82\xac\xf0\x9f\x98\x82\xd0\x9f"},
    };
    // Masking the top two bits and comparing with 0x80 matches 10xxxxxx, a UTF-8 continuation
    // byte.
    const auto continuation = [](char c) { return (byteOf(c) & 0xC0) == 0x80; };
    for (const Text& t : texts) {
        const bool utf8 = std::string(t.charset) == "utf-8";
        // One character (one byte, or in UTF-8 a lead byte and its
        // continuations), or with B one group of three bytes.
        const auto oneCharacter = [&](const std::string& b, char encoding) {
            // With B, three bytes fill one Base64 group of four characters, the smallest payload a
            // B word can hold. So up to three bytes count as one unit even when they split a
            // character.
            if (encoding == 'B' && b.size() <= 3) return true;
            if (b.empty() || continuation(b[0])) return false;
            size_t n = 1;
            while (n < b.size() && continuation(b[n])) ++n;
            // A lone lead byte with all its continuations counts in UTF-8. In a single-byte
            // charset only one byte counts.
            return n == b.size() && (utf8 || n == 1);
        };
        for (const char encoding : {'B', 'Q'}) {
            const std::string open = "=?" + std::string(t.charset) + "?" + encoding + "?";
            // first is the room for the first word. Values near 0 leave no room even for the
            // opening, which exercises the rule that one character may overrun its bound.
            for (size_t first = 0; first <= 200; ++first) {
                SCOPED_TRACE(std::string(t.charset) + " " + encoding + " first " + std::to_string(first));
                const std::vector<AnsiString> words = MakeEncodedWords(t.bytes, t.charset, encoding, first);
                std::string all;
                for (size_t i = 0; i < words.size(); ++i) {
                    const std::string& w = words[i];
                    // The payload slice below relies on the opening and closing being present, so
                    // a malformed word stops this length.
                    ASSERT_TRUE(w.starts_with(open) && w.ends_with("?=") && w.size() >= open.size() + 2) << w;
                    EXPECT_EQ(w.find_first_of("\r\n"), std::string::npos) << w;
                    const std::string payload = w.substr(open.size(), w.size() - open.size() - 2);
                    // A '?' inside the payload would let a reader end the word early.
                    EXPECT_EQ(payload.find('?'), std::string::npos) << w;
                    // The payload is decoded back to bytes with the scheme the word names, so the
                    // words can be checked against the input.
                    const std::string bytes = encoding == 'B' ? Base64Decode(payload) : QPDecode(payload, true);
                    ASSERT_FALSE(bytes.empty()) << w;
                    // The first word's bound is min(first, 75) and later bounds are 75. With first
                    // = 20, a 30-character first word passes only if it carries a single
                    // character.
                    if (w.size() > (i == 0 ? std::min<size_t>(first, 75) : 75)) {
                        EXPECT_TRUE(oneCharacter(bytes, encoding)) << w;
                    }
                    if (utf8) {
                        // A word that starts with a continuation byte means the word before it
                        // ended inside a character.
                        EXPECT_FALSE(continuation(bytes.front())) << "a character split before " << w;
                    }
                    all += bytes;
                }
                // Joining all payloads must rebuild the input exactly, so no byte is lost or
                // repeated at a split.
                EXPECT_EQ(all, t.bytes);
            }
        }
    }
}

// Converts all 256 byte values from each charset and compares with Python decoding them and
// encoding to cp1251 with '?' replacement. Characters cp1251 lacks must therefore turn into '?' in
// both.
TEST(MailUtil, CharsetsMatchPythonsCodecsForEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The script opens argv entries as files, so testenv::python passes the byte string and the
    // charset name as files. The script writes raw cp1251 bytes to stdout.
    const char* const script =
        "import sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "cs = open(sys.argv[2], 'rb').read().decode()\n"
        "sys.stdout.buffer.write(data.decode(cs, errors='replace').encode('cp1251', errors='replace'))\n";
    for (const char* charset : {"koi8-r", "iso-8859-5", "iso-8859-1", "windows-1251"}) {
        std::string want = testenv::python(script, {all, charset});
        // Byte 0x98 is unassigned in cp1251; the program keeps it (and U+0098)
        // there so that every byte survives a round trip, where Python gives "?".
        if (std::string(charset) != "koi8-r") want[0x98] = '\x98';
        AnsiString got;
        // Conversion reports success first; the output is only worth comparing when it does.
        ASSERT_TRUE(CharsetToProgramText(charset, all, got)) << charset;
        EXPECT_EQ(got, want) << charset;
    }
    // Mixes letters cp1251 has with signs, CJK characters and an emoji it lacks, so the UTF-8
    // path's replacement is checked too.
    const std::string utf8 = "Latin, Кириллица, Ёё, € № ©, 漢字, 😂";
    const std::string want = testenv::python(
        "import sys\n"
        "sys.stdout.buffer.write(open(sys.argv[1], 'rb').read().decode('utf-8').encode('cp1251', errors='replace'))\n",
        {utf8});
    AnsiString got;
    ASSERT_TRUE(CharsetToProgramText("utf-8", utf8, got));
    EXPECT_EQ(got, want);
    // An unsupported charset name makes the conversion return false.
    EXPECT_FALSE(CharsetToProgramText("x-mac-cyrillic", "abc", got));
}

// CleanAddress takes the part in angle brackets, or without one the text outside parentheses, and
// true adds the brackets. CleanName returns the quoted display name or first comment ("(c1) a@b
// (c2)" gives "c1"), falls back to the address, and removes apostrophes. With unbalanced
// parentheses (") a@b (") the whole entry is the address and the name is empty.
TEST(MailUtil, Addresses)
{
    struct Case {
        std::string entry;
        std::string address, bracketed, name;
    };
    const std::vector<Case> cases = {
        {"John <john@x.com>", "john@x.com", "<john@x.com>", "\"John\""},
        {"john@x.com (John Smith)", "john@x.com", "<john@x.com>", "\"John Smith\""},
        {"(c1) a@b (c2)", "a@b", "<a@b>", "\"c1\""},
        {"a@b", "a@b", "<a@b>", "\"a@b\""},
        {"O'Brien <o@x>", "o@x", "<o@x>", "\"OBrien\""},
        {"\"Smith, J\" <j@x>", "j@x", "<j@x>", "\"Smith, J\""},
        {") a@b (", ") a@b (", "<) a@b (>", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanAddress(c.entry, false), c.address) << c.entry;
        EXPECT_EQ(CleanAddress(c.entry, true), c.bracketed) << c.entry;
        EXPECT_EQ(CleanName(c.entry, true), c.name) << c.entry;
    }
    // With false the name comes back without its surrounding quotes.
    EXPECT_EQ(CleanName("John <j@x>", false), "John");
    EXPECT_EQ(RemoveChar("a-b-c", '-'), "abc");
}

// Each comma-separated entry becomes a quoted name plus a bracketed address, joined with ", ".
// Encoded words in names are decoded into program text, a bare address is its own name, and an
// empty trailing entry is dropped.
TEST(MailUtil, CleanAddressList)
{
    struct Case {
        std::string value;
        AnsiString want;
    };
    const std::vector<Case> cases = {
        {"Anna Smith <anna@example.com>, Bob <bob@example.com>",
         "\"Anna Smith\" <anna@example.com>, \"Bob\" <bob@example.com>"},
        {"\"Smith, John\" <j@x>", "\"\" <j@x>"},  // quoted display names are dropped
        {"a@b", "\"a@b\" <a@b>"},
        {"=?utf-8?B?0JDQvdC90LA=?= <anna@x>", cp("\"Анна\" <anna@x>")},
        {"a@b, ", "\"a@b\" <a@b>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanAddressList(c.value), c.want) << c.value;
}

TEST(MailUtil, StripQuotes)
{
    // At most one quote, double or single, is removed from each end independently, so unpaired and
    // mixed quotes go too. "\"\"\"" keeps its middle quote, and a lone quote becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"x\"", "x"}, {"'x'", "x"}, {"\"x", "x"}, {"x\"", "x"}, {"\"", ""},
        {"", ""},       {"\"\"\"", "\""}, {"'x\"", "x"}, {"x", "x"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(StripQuotes(text), want) << text;
}

TEST(MailUtil, HeaderValuesAndParameters)
{
    // The upper-case name matches the header in any case. By default the value is cut at the first
    // ';' and trimmed, false keeps the whole trimmed value, and a different header gives "".
    EXPECT_EQ(GetHeaderValue("SUBJECT:", "Subject:  a; b "), "a");
    EXPECT_EQ(GetHeaderValue("SUBJECT:", "Subject:  a; b ", false), "a; b");
    EXPECT_EQ(GetHeaderValue("CONTENT-TYPE:", "content-type: Text/Plain; charset=x"), "Text/Plain");
    EXPECT_EQ(GetHeaderValue("DATE:", "Subject: x"), "");

    struct Case {
        std::string name, line, want;
    };
    // The parameter name matches in any case, with blanks allowed around '='. A quoted value may
    // hold ';' and backslash-escaped quotes. NAME does not match inside "filename" or "x-renamer",
    // and the starred "name*" form gives nothing.
    const std::vector<Case> cases = {
        {"NAME", "Content-Type: application/pdf; name=\"a;b.pdf\"", "a;b.pdf"},
        {"NAME", "Content-Type: application/x-renamer; name=x.pdf", "x.pdf"},
        {"NAME", "Content-Type: text/plain; name = \"q \\\"x\\\".txt\" ; y=1", "q \"x\".txt"},
        {"NAME", "Content-Type: text/plain;NAME=plain", "plain"},
        {"NAME", "Content-Disposition: attachment; filename=\"f.txt\"", ""},
        {"FILENAME", "Content-Disposition: attachment; filename=f.txt; size=3", "f.txt"},
        {"NAME", "Content-Type: text/plain; name*=utf-8''x", ""},
        {"NAME", "Content-Type: text/plain", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetParameter(c.name, c.line), c.want) << c.line;
}

TEST(MailUtil, FindHeaderUnfoldsWithinTheFirstBlock)
{
    // A leading blank line does not end the header block, but the next blank line does, so headers
    // after it are not found. Lines starting with a tab or blanks are joined to the header before
    // them, trimmed, with one space between.
    const std::vector<AnsiString> lines = {
        "", "Subject: Hello", "\tWorld", "  again ", "To: a@b", "", "Date: in the body", "Subject: body",
    };
    AnsiString line;
    ASSERT_TRUE(FindHeader("SUBJECT:", lines, line));
    EXPECT_EQ(line, "Subject: Hello World again");
    ASSERT_TRUE(FindHeader("TO:", lines, line));
    EXPECT_EQ(line, "To: a@b");
    EXPECT_FALSE(FindHeader("DATE:", lines, line));
    EXPECT_FALSE(FindHeader("X-NONE:", lines, line));
    EXPECT_FALSE(FindHeader("TO:", {}, line));
}

TEST(MailUtil, StripHeaders)
{
    struct Case {
        std::vector<AnsiString> lines, want;
    };
    // Lines are removed through the first blank or whitespace-only line and any blank lines right
    // after it; blank lines later in the body stay. With no blank line everything goes.
    const std::vector<Case> cases = {
        {{"H: 1", "H: 2", "", " ", "body", "", "more"}, {"body", "", "more"}},
        {{"", "body"}, {"body"}},
        {{" \t", "x"}, {"x"}},
        {{"H: 1"}, {}},
        {{}, {}},
    };
    // The case is taken by value because StripHeaders changes the vector in place.
    for (auto c : cases) {
        StripHeaders(c.lines);
        EXPECT_EQ(c.lines, c.want);
    }
}

TEST(MailUtil, TemporaryFilesArePrivateAndGoOnEveryPath)
{
    // The directory must end in '/' so names append directly, and it must be mode 0700 and owned
    // by this user.
    const AnsiString dir = GetTempDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    std::string first, second;
    // The throw leaves the scope by unwinding, so removal of both files is checked on that path as
    // well as on a normal exit.
    try {
        TMailTempFile a("qor_test.$$$");
        first = a.Path();
        EXPECT_EQ(first, dir + "qor_test.$$$");
        a.Stream().WriteBuffer("abc", 3);
        EXPECT_EQ(a.ReadAll(), "abc");
        // However far the expected size is off, the whole file comes back.
        for (std::size_t size : {0, 2, 3, 4, 100}) EXPECT_EQ(a.ReadAll(size), "abc") << size;
        ASSERT_EQ(::stat(first.c_str(), &st), 0);
        // Each file itself is mode 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        TMailTempFile b("qor_test.$$$");  // the name is taken: one beside it
        second = b.Path();
        EXPECT_NE(second, first);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(testenv::fileExists(first));
    EXPECT_FALSE(testenv::fileExists(second));

    // A link planted under the name is neither followed nor removed: the
    // file is made beside it.
    const std::string link = dir + "qor_test.$$$";
    const std::string target = dir + "target";
    // The link points at a file that does not exist yet, so writing through it would create
    // target.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
        TMailTempFile c("qor_test.$$$");
        EXPECT_NE(c.Path(), link);
        c.Stream().WriteBuffer("d", 1);
        EXPECT_EQ(c.ReadAll(), "d");
    }
    // target still missing shows the write went to a new file, not through the link.
    EXPECT_FALSE(testenv::fileExists(target));
    struct stat lst {};
    // lstat looks at the link itself rather than following it, showing the link was left in place.
    EXPECT_EQ(::lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    ::unlink(link.c_str());
}
