/*
 * Tests the operator and pager-model tables: loading them from ini-style data files, and the
 * look-ups that map an address to the operator whose mail gate template, with "###" as the number
 * slot, fits it. Lists come from fixture files, temporary files, the shipped data files, or are
 * built in memory with fill or Add, and are then queried through GetOpIndex, GetPagerNum,
 * GetTypeIndex, GetOperatorIndex and GetPagerIndex. GetOpIndex is held both to hand-picked cases
 * and to scanOpIndex, a plain scan of every entry, on random templates and addresses.
 */
#include "pager/opdb.h"
#include "pager/service.h"

#include "platform/codepage.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testenv::cp;

// The trailing slash lets a file name be appended directly.
const std::string kFixtures = ORV_FIXTURES "/book/";

// Builds a list whose entry i holds the i-th template, so an index returned by a look-up is the
// template's position in the vector.
void fill(TOpList& list, const std::vector<const char*>& templatesUtf8)
{
    int n = 0;
    // Names differ ("Op0 (City)", "Op1 (City)", ...), templates are converted from UTF-8 with cp,
    // and every description is "D".
    for (const char* t : templatesUtf8) list.Add("Op" + std::to_string(n++) + " (City)", {cp(t), "D"});
}

TEST(OpDb, LoadsOperatorsThenUserOperators)
{
    TOpList list;
    LoadOperators(list, kFixtures + "operators.dat");
    // The user file is read after the shipped one, so its operators follow the shipped ones in the
    // list.
    LoadOperators(list, kFixtures + "user.dat");

    struct Want {
        const char* name;
        const char* gate;
        const char* description;
    };
    // Sections without a template and templates already known are left out;
    // a section name may come twice when the templates differ.
    const std::vector<Want> want = {
        {"Пейдж-Сервис (Москва)", "###@pager.example.net", "Пейдж-Сервис, тел. 000-00-01"},
        {"SMS:Мобил (Москва)", "###@sms.example.org", "Мобил"},
        {"Op1 (City1)", "###-gw", "Op1"},
        {"Вектор ( Новосибирск )", "pg###@vector.example.net", "Вектор"},
        {"SMS:Северная связь (Санкт-Петербург)", "gate@sms.example.com?subject=###", "Северная связь, 000-00-02"},
        {"Op (City", "###@c.example.net", "Op"},
        {"Op", "###@d.example.net", "Op"},
        {"Свой оператор (Тверь)", "###@my.example.net", "Свой"},
        {"Пейдж-Сервис (Москва)", "###@other.example.net", "Пейдж-Сервис"},
    };
    // ASSERT rather than EXPECT, so the loop below never indexes past want.
    ASSERT_EQ(list.Count(), static_cast<int>(want.size()));
    for (int i = 0; i < list.Count(); ++i) {
        const Want& w = want[static_cast<size_t>(i)];
        EXPECT_EQ(list.Strings(i), cp(w.name)) << i;
        EXPECT_EQ(list.Objects(i).MailGate, cp(w.gate)) << i;
        EXPECT_EQ(list.Objects(i).Description, cp(w.description)) << i;
    }
}

TEST(OpDb, MissingFilesLoadNothing)
{
    TOpList ops;
    // A file that does not exist yields an empty list rather than an error.
    LoadOperators(ops, testenv::root() + "/no-such/operators.dat");
    EXPECT_EQ(ops.Count(), 0);
    TPagerList pagers;
    LoadPagers(pagers, testenv::root() + "/no-such/pagers.dat");
    EXPECT_EQ(pagers.Count(), 0);
    // An empty pager list finds nothing and gives -1.
    EXPECT_EQ(GetPagerIndex(pagers, "X"), -1);
}

TEST(OpDb, LongTextsAreCutWhenStored)
{
    const std::string dir = testenv::makeDir("opdb-long");
    testenv::writeFile(dir + "/operators.dat", "[Long (City)]\r\nMailGate=###@" + std::string(300, 'A') +
                                                   "\r\nDescription=" + std::string(300, 'd') + "\r\n");
    TOpList list;
    LoadOperators(list, dir + "/operators.dat");
    ASSERT_EQ(list.Count(), 1);
    // Both fields are cut to 255 characters: "###@" is 4 of them, leaving 251. The mail gate is
    // also stored in lower case, so the 'A's come back as 'a'.
    EXPECT_EQ(list.Objects(0).MailGate, "###@" + std::string(251, 'a'));
    EXPECT_EQ(list.Objects(0).Description, std::string(255, 'd'));
}

TEST(OpDb, NotUseComparesTemplatesExactly)
{
    TOpList list;
    fill(list, {"###@a.example.net"});
    // NotUse compares letter case too, unlike GetOpIndex: only the exact template counts as in
    // use, and on an empty list every template is unused.
    EXPECT_FALSE(NotUse(list, {"###@a.example.net", ""}));
    EXPECT_TRUE(NotUse(list, {"###@A.example.net", ""}));
    EXPECT_TRUE(NotUse(list, {"###@a.example.ne", ""}));
    list.Clear();
    EXPECT_TRUE(NotUse(list, {"###@a.example.net", ""}));
}

TEST(OpDb, GetOpIndexCases)
{
    struct Case {
        const char* what;
        std::vector<const char*> templates;
        const char* addr;
        int want;
    };
    // Rule traced by these cases: with ### at the start or end of a template, every '#' is dropped
    // and the rest is searched for anywhere in the address; otherwise the prefix must start the
    // address and the suffix end it. Of the matches, the longest template wins and ties go to the
    // earlier entry. Example: "###-gw" (6) and "###-gw-x" (8) both occur in "12345-gw-x", so index
    // 1 wins.
    const std::vector<Case> cases = {
        {"number first: the rest occurs", {"###-gw"}, "12345-gw-x", 0},
        {"the longest matching template wins", {"###-gw", "###-gw-x"}, "12345-gw-x", 1},
        {"also when the longer one comes first", {"###-gw-x", "###-gw"}, "12345-gw-x", 0},
        {"equal length: the first wins", {"###@ab", "###@cd", "ab###"}, "1@ab1@cd", 0},
        {"equal length: the first wins where the address names it later", {"###@cdx", "###@abx"}, "1@abx1@cdx", 0},
        {"a longer template that does not match loses", {"###-gw", "###-gw-long"}, "1-gw-x", 0},
        {"number first is a loose test", {"###@x.example.net"}, "a1@x.example.net.other", 0},
        {"number last", {"gate@sms.example.com?subject=###"}, "gate@sms.example.com?subject=123", 0},
        {"number last, loose", {"pre###"}, "xx-pre-yy", 0},
        {"middle", {"pre###post"}, "pre12post", 0},
        {"middle: the prefix must start the address", {"pre###post"}, "xpre12post", -1},
        {"middle: the suffix must end the address", {"pre###post"}, "pre12postx", -1},
        {"middle, letter case apart", {"pre###post"}, "PRE12Post", 0},
        {"middle, nothing between", {"pre###post"}, "prepost", 0},
        {"Cyrillic letters compared without case", {"###@почта.example.net"}, "12@ПОЧТА.example.net", 0},
        {"a lone ### never matches", {"###"}, "12345", -1},
        {"nor does ###### or #####", {"######", "#####"}, "#####", -1},
        {"a template without ### matches nothing", {"info@example.net"}, "info@example.net", -1},
        {"not even among others", {"x", "###@x"}, "1@x", 1},
        {"other # are dropped in the loose test", {"###@a#b"}, "1@ab", 0},
        {"no operator", {"###@a.example.net", "pre###post"}, "1@b.example.net", -1},
        {"empty address", {"###@a.example.net"}, "", -1},
        {"short template, indexed or not", {"###ab", "###a"}, "1ab", 0},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so indices match positions in c.templates.
        TOpList list;
        fill(list, c.templates);
        EXPECT_EQ(GetOpIndex(list, cp(c.addr)), c.want) << c.what;
    }
}

TEST(OpDb, GetOpIndexSeesAddedOperators)
{
    TOpList list;
    fill(list, {"###@a.example.net"});
    EXPECT_EQ(GetOpIndex(list, "1@b.example.net"), -1);
    // GetOpIndex must see an operator added after an earlier call, and nothing after Clear.
    list.Add("New (City)", {"###@b.example.net", "N"});
    EXPECT_EQ(GetOpIndex(list, "1@b.example.net"), 1);
    list.Clear();
    EXPECT_EQ(GetOpIndex(list, "1@b.example.net"), -1);
}

// The look-up rule as a scan of every entry, to hold the indexed look-up to.
int scanOpIndex(const TOpList& list, const AnsiString& addr)
{
    int best = -1;
    size_t bestLength = 0;
    // Both sides are lowered, so letter case never decides a match; Cyrillic included, by the
    // codepage rules.
    const AnsiString a = codepage::lowerCase(addr);
    for (int i = 0; i < list.Count(); ++i) {
        const AnsiString t = codepage::lowerCase(list.Objects(i).MailGate);
        // Empty templates and those without ### are skipped and never match.
        if (t.empty()) continue;
        const size_t p = t.find("###");
        if (p == AnsiString::npos) continue;
        bool match;
        // Loose test for a slot at either end. A template made only of '#', such as "###" or
        // "######", leaves k empty and matches nothing.
        if (p == 0 || p == t.size() - 3) {
            AnsiString k;
            for (char c : t) {
                if (c != '#') k += c;
            }
            match = !k.empty() && a.find(k) != AnsiString::npos;
        } else {
            // a.compare fails when the address is shorter than the prefix, and then the size check
            // is not reached.
            match = a.compare(0, p, t, 0, p) == 0 && a.size() >= p &&
                    a.ends_with(std::string_view(t).substr(p + 3));
        }
        // Strictly longer only: with "###@ab" and "###@cd" (6 each) both in "1@ab1@cd", index 0
        // stays best.
        if (match && t.size() > bestLength) {
            best = i;
            bestLength = t.size();
        }
    }
    return best;
}

TEST(OpDb, GetOpIndexAgreesWithAScanOfEveryOperator)
{
    // Few letters, so that templates overlap and share pieces.
    std::mt19937 rng(1234);
    // '#' is among the letters, so templates can hold stray '#' and even a second "###".
    const std::string letters = "abAB.@#";
    auto text = [&](int maxLength) {
        std::string s;
        // A length from 0 to maxLength inclusive.
        const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLength + 1));
        for (int i = 0; i < n; ++i) s += letters[rng() % letters.size()];
        return s;
    };
    int matched = 0;
    // 40 lists of 60 templates, each asked for 200 addresses.
    for (int round = 0; round < 40; ++round) {
        TOpList list;
        for (int i = 0; i < 60; ++i) {
            const std::string before = text(7);
            const std::string after = text(7);
            std::string t;
            switch (rng() % 4) {
            case 0: t = before + after; break;  // no number slot
            case 1: t = "###" + after; break;
            case 2: t = before + "###"; break;
            default: t = before + "###" + after; break;
            }
            // Stored in lower case, as LoadOperators stores mail gates.
            list.Add("Op", {codepage::lowerCase(t), ""});
        }
        for (int k = 0; k < 200; ++k) {
            // Every address holds a "1" between two random pieces, at most 16 characters in all.
            const AnsiString addr = text(6) + "1" + text(9);
            const int want = scanOpIndex(list, addr);
            ASSERT_EQ(GetOpIndex(list, addr), want) << "address " << addr;
            matched += want >= 0;
        }
    }
    // Without enough matches, agreement could come from both sides returning -1.
    EXPECT_GT(matched, 1000);  // the data match often enough to tell
}

TEST(OpDb, GetTypeIndex)
{
    TOpList list;
    // GetTypeIndex gives 1 when the matched operator's name starts with "SMS:" in any case, 0 for
    // other operators, and -1 when no operator matches.
    list.Add("Pager (City)", {"###@pager.example.net", "P"});
    list.Add("sms:Lower (City)", {"###@sms.example.org", "S"});
    list.Add("SMS:Upper (City)", {"###@sms.example.com", "S"});
    EXPECT_EQ(GetTypeIndex(list, "1@pager.example.net"), 0);
    EXPECT_EQ(GetTypeIndex(list, "1@sms.example.org"), 1);
    EXPECT_EQ(GetTypeIndex(list, "1@sms.example.com"), 1);
    EXPECT_EQ(GetTypeIndex(list, "1@elsewhere.example.net"), -1);
}

TEST(OpDb, GetPagerNumCases)
{
    TOpList list;
    fill(list, {"pre###post", "###-gw", "gate@sms.example.com?subject=###", "info@example.net", "###@почта.ru"});
    struct Case {
        const char* addr;
        int index;
        const char* want;
    };
    // GetPagerNum takes the template at index and cuts its prefix and suffix from the address; an
    // index out of range, or a template with no ###, gives an empty result. Where the suffix is
    // not found, the address comes back whole, as "no-suffix-here" shows.
    const std::vector<Case> cases = {
        {"PRE12POST", 0, "12"},
        {"12-gw", 1, "12"},
        {"12-gw-x", 1, "12"},
        {"12AB-gw", 1, "12ab"},  // Latin capitals of a number come back lowered
        {"no-suffix-here", 1, "no-suffix-here"},
        {"gate@sms.example.com?subject=987", 2, "987"},
        {"xy", 0, ""},  // shorter than the prefix
        {"12-gw", -1, ""},
        {"12-gw", 99, ""},
        {"info@example.net", 3, ""},  // no number slot, no number
        {"12@ПОЧТА.ru", 4, "12"},
    };
    // cp is applied to the expected value too, so both sides are in the same codepage.
    for (const Case& c : cases) EXPECT_EQ(GetPagerNum(list, cp(c.addr), c.index), cp(c.want)) << c.addr;
}

TEST(OpDb, GetOperatorIndexCases)
{
    TOpList list;
    list.Add(cp("name(city)"), {"###@1.example.net", cp("Desc One")});
    list.Add(cp("Пейджер ( Тверь )"), {"###@2.example.net", cp("Пейджинг, 000-01")});
    list.Add(cp("SMS:Мобил (Москва)"), {"###@3.example.net", cp("Мобил")});
    list.Add(cp("Мобил (Москва)"), {"###@4.example.net", cp("Мобил")});
    list.Add(cp("Broken (City"), {"###@5.example.net", cp("Broken")});
    list.Add(cp("  "), {"###@6.example.net", cp("")});

    struct Case {
        int type;
        const char* city;
        const char* op;
        bool withPhone;
        int want;
    };
    // Type 1 selects names with the "SMS:" prefix and type 0 those without, so "Мобил (Москва)" is
    // found under either type by its own entry. A name without its closing parenthesis, like
    // "Broken (City", is never found. With withPhone set, the description stands in for the name,
    // and the blanks inside the parentheses must match: " ТВЕРЬ " finds "( Тверь )", "Тверь" does
    // not.
    const std::vector<Case> cases = {
        // Without the phone list: section names apart from blanks and case.
        {0, "city", "name", false, 0},
        {0, "CITY", "Name", false, 0},
        {0, " c i t y ", "n ame", false, 0},
        {0, "Тверь", "Пейджер", false, 1},
        {1, "Москва", "Мобил", false, 2},
        {0, "Москва", "Мобил", false, 3},
        {1, "Москва", "Другой", false, -1},
        {0, "City", "Broken", false, -1},
        {2, "Москва", "Мобил", false, -1},
        // With it: the type, the city with its blanks, and the description.
        {0, "city", "desc one", true, 0},
        {0, "city", "name", true, -1},
        {0, " ТВЕРЬ ", "ПЕЙДЖИНГ, 000-01", true, 1},
        {0, "Тверь", "Пейджинг, 000-01", true, -1},
        {1, "москва", "мобил", true, 2},
        {0, "москва", "мобил", true, 3},
        {0, "City", "Broken", true, -1},
        {-1, "city", "desc one", true, -1},
    };
    for (const Case& c : cases) {
        // The streamed fields name the failing case.
        EXPECT_EQ(GetOperatorIndex(list, c.type, cp(c.city), cp(c.op), c.withPhone), c.want)
            << c.type << " " << c.city << " " << c.op << " " << c.withPhone;
    }
}

TEST(OpDb, LoadsPagerModels)
{
    TPagerList list;
    LoadPagers(list, kFixtures + "pagers.dat");
    struct Want {
        const char* name;
        int max;
    };
    const std::vector<Want> want = {{"Альфа 100", 100}, {"X SMS", 70}, {"Y sms", 240}, {"Бета", 240}, {"Гамма 2000", 480}};
    ASSERT_EQ(list.Count(), static_cast<int>(want.size()));
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Strings(i), cp(want[static_cast<size_t>(i)].name));
        EXPECT_EQ(list.Objects(i).MaxSymbols, want[static_cast<size_t>(i)].max) << i;
    }
    // Model names match whole and ignoring case; a prefix such as "Альфа" is not enough.
    EXPECT_EQ(GetPagerIndex(list, cp("АЛЬФА 100")), 0);
    EXPECT_EQ(GetPagerIndex(list, cp("x sms")), 1);
    EXPECT_EQ(GetPagerIndex(list, cp("y SMS")), 2);
    EXPECT_EQ(GetPagerIndex(list, cp("Альфа")), -1);
    EXPECT_EQ(GetPagerIndex(list, ""), -1);

    // Only "SMS" in capitals marks an SMS model; "sms" and "Sms" do not.
    EXPECT_TRUE(IsSmsModel("X SMS"));
    EXPECT_TRUE(IsSmsModel("SMSka"));
    EXPECT_FALSE(IsSmsModel("X sms"));
    EXPECT_FALSE(IsSmsModel("X Sms"));
}

TEST(OpDb, ShippedDataFilesLoad)
{
    TOpList ops;
    // The data files that come with the program, not test fixtures.
    LoadOperators(ops, ORV_SOURCE_DIR "/data/operators.dat");
    ASSERT_GT(ops.Count(), 0);
    for (int i = 0; i < ops.Count(); ++i) {
        const TOpItem& op = ops.Objects(i);
        // Every shipped gate has a number slot and points into an example. domain.
        EXPECT_NE(op.MailGate.find("###"), AnsiString::npos) << ops.Strings(i);
        EXPECT_NE(op.MailGate.find("example."), AnsiString::npos) << ops.Strings(i);
        // Every shipped operator can be chosen in the contact dialog and found again.
        const AnsiString addr = InsertNumber(op.MailGate, "1234567");
        // Getting i back means no other shipped template that is longer, or as long and earlier,
        // also matches this address.
        EXPECT_EQ(GetOpIndex(ops, addr), i) << ops.Strings(i);
    }
    TPagerList pagers;
    LoadPagers(pagers, ORV_SOURCE_DIR "/data/pagers.dat");
    EXPECT_GT(pagers.Count(), 0);
}

}  // namespace
