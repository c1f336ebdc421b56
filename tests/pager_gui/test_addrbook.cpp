/*
 * Tests for the address book widget and its auto-text boxes, each run on a Book that copies a book
 * file into a fresh directory, loads the fixture operators and swaps the book's Ask, Warn,
 * ShowPanel and OnSelectItem callbacks for recorders. Book's constructor resets the global Ini and
 * then runs start() the way the main window's creation does, so every test begins with a group
 * shown and its rows loaded. Tests then drive buttons, menus, signals and key clicks, and check
 * the rows, the group selector, Ini.Main.BookIndex, the recorded questions and panels, and the
 * bytes written to book.dat. block() cuts one section out of those bytes, so a test can check that
 * the groups it did not touch come back byte for byte.
 */
#include "pager/main/addrbook.h"

#include "pager/ini.h"
#include "pager/opdb.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/ui/shell.h"
#include "platform/ui/widgets.h"
#include "tests/pager/bookdialog.h"
#include "tests/pager_gui/questionbox.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testenv::cp;

const std::string kFixtures = ORV_FIXTURES "/book/";

// The text of one section of a book file: its header and lines, without the
// line end of its last line and the blank lines after it.
std::string block(const std::string& bytes, const AnsiString& section)
{
    // The section header is searched with its line end, so "[A]" does not match inside "[AB]".
    const std::string head = "[" + section + "]\r\n";
    const size_t from = bytes.find(head);
    // A section that is absent yields an empty string, which tests use to check that a group is
    // gone.
    if (from == std::string::npos) return {};
    // The search starts at the header's own line end, so a section with no lines still ends at the
    // next header; for "[A]\r\n[B]" it finds "\r\n[" at 3, and the block is "[A]".
    size_t to = bytes.find("\r\n[", from + head.size() - 2);
    // The +2 keeps the line end before the next header inside the cut; that line end and any blank
    // lines are then stripped by the loop below.
    to = to == std::string::npos ? bytes.size() : to + 2;
    std::string out = bytes.substr(from, to - from);
    while (out.ends_with("\r\n")) out.resize(out.size() - 2);
    return out;
}

// An address book on a copy of a book file, with the operators of the
// fixtures and recorders in place of the message boxes and the status bar.
class Book {
public:
    explicit Book(const std::string& bookBytes, int bookIndex = 0, int column2 = 0)
    {
        // The counter gives each Book its own directory, so one test's file never reaches
        // another's.
        static int n = 0;
        file = testenv::makeDir("addrbook-" + std::to_string(++n)) + "/book.dat";
        // With no bytes no file is written, so the book starts on a missing book.dat with no
        // groups.
        if (!bookBytes.empty()) testenv::writeFile(file, bookBytes);
        // Ini is a global, so it is reset here before the settings this book needs are set.
        Ini = TIni{};
        Ini.Main.BookIndex = bookIndex;
        Ini.View.Column2 = column2;
        Ini.View.IconsInBook = true;
        // Operators are loaded before the book is built, since the book is constructed with this
        // list.
        LoadOperators(ops, kFixtures + "operators.dat");
        book = new TAddrBook(&parent, ops, file);
        // The real question box is kept before it is replaced, so a test can put it back and meet
        // Qt's own dialog.
        realAsk = book->Ask;
        // The recorder notes each question and returns answer, which a test sets beforehand to say
        // yes or no.
        book->Ask = [this](const QString& text) {
            asked.push_back(text);
            return answer;
        };
        book->Warn = [this](const QString& text) { warned.push_back(text); };
        // Panel texts are kept by panel index, so the last text sent to each panel is the one
        // checked.
        book->ShowPanel = [this](int index, const AnsiString& text) { panels[index] = text; };
        // Each selection change is noted as "+" or "-" followed by the row's name, in the order
        // the book reports them.
        book->OnSelectItem = [this](TBookRow* row, bool selected) {
            selections.push_back((selected ? "+" : "-") + row->Name);
        };
        start();
    }

    // What the main window's creation does.
    void start()
    {
        // Groups must be loaded before the rows, because SetViewAddr fills the list from the group
        // the selector shows.
        book->LoadGroups();
        book->ShowImages(Ini.View.IconsInBook);
        book->SetViewAddr();
    }

    // The names of the shown rows, top to bottom.
    std::vector<AnsiString> names() const
    {
        std::vector<AnsiString> out;
        for (int i = 0; i < book->Count(); ++i) out.push_back(book->Row(i)->Name);
        return out;
    }
    // The first row whose name equals the converted text, or nullptr when there is none.
    TBookRow* row(const char* name) const
    {
        for (int i = 0; i < book->Count(); ++i) {
            if (book->Row(i)->Name == cp(name)) return book->Row(i);
        }
        return nullptr;
    }
    // Making a row current fires the book's selection handling, which fills the panels and calls
    // OnSelectItem.
    void select(const char* name) const { book->lvAddr->setCurrentItem(row(name)); }
    // A user's choice in the group selector.
    void choose(int index) const
    {
        // setCurrentIndex alone does not emit activated, the signal of a user's choice, so it is
        // emitted by hand next.
        book->cbAddrBook->setCurrentIndex(index);
        emit book->cbAddrBook->activated(index);
    }
    // The book file as it now is on disk.
    std::string bytes() const { return testenv::readFile(file); }

    std::string file;
    // Declared before parent, so it is destroyed only after parent has deleted the book that was
    // given it.
    TOpList ops;
    QWidget parent;
    TAddrBook* book = nullptr;  // owned by parent
    std::function<bool(const QString&)> realAsk;  // the book's own question box
    // What the replaced Ask returns; true unless a test sets it to false.
    bool answer = true;
    std::vector<QString> asked;
    std::vector<QString> warned;
    std::map<int, AnsiString> panels;
    std::vector<AnsiString> selections;
};

// The shared fixture holds four groups; its first group holds Иван, Пётр, Анна and Ёлка.
std::string fixture() { return testenv::readFile(kFixtures + "book.dat"); }

using booktest::dialog;

// Converts each UTF-8 literal with cp, so expected names match the form the book's rows are
// compared in.
std::vector<AnsiString> cps(std::initializer_list<const char*> utf8)
{
    std::vector<AnsiString> out;
    for (const char* s : utf8) out.push_back(cp(s));
    return out;
}

// The remembered group index is brought into range and written back to Ini.Main.BookIndex.
TEST(AddrBook, StartShowsTheRememberedGroup)
{
    struct Case {
        int bookIndex;
        int shown;
        std::vector<AnsiString> rows;
    };
    // An index past the four groups shows the last one, index 2 is a group with no contacts, and
    // -1 shows none.
    const std::vector<Case> cases = {
        {1, 1, cps({"Шеф", "Знак"})},
        {0, 0, cps({"Иван", "Пётр", "Анна", "Ёлка"})},
        {9, 3, cps({"Путь", "Лис", "Ёж", "Сова", "Флаги"})},  // beyond the groups: the last one
        {2, 2, {}},
        {-1, -1, {}},
    };
    // A new Book per case, since each one resets Ini and starts from its own copy of the fixture.
    for (const Case& c : cases) {
        Book b(fixture(), c.bookIndex);
        EXPECT_EQ(b.book->cbAddrBook->count(), 4);
        EXPECT_EQ(b.book->cbAddrBook->currentIndex(), c.shown) << c.bookIndex;
        EXPECT_EQ(Ini.Main.BookIndex, c.shown) << c.bookIndex;
        EXPECT_EQ(b.names(), c.rows) << c.bookIndex;
    }
    // With no file there are no groups, and the remembered index becomes -1.
    Book none("");
    EXPECT_EQ(none.book->cbAddrBook->count(), 0);
    EXPECT_EQ(Ini.Main.BookIndex, -1);
    EXPECT_EQ(none.book->Count(), 0);
}

// What each row shows depends on its operator type and on Ini.View.Column2 and the icon setting.
TEST(AddrBook, RowsShowTypeImageAndSecondColumn)
{
    Book b(fixture(), 0);
    EXPECT_EQ(b.book->lvAddr->headerItem()->text(0), QString::fromUtf8("Имя"));
    EXPECT_EQ(b.book->lvAddr->headerItem()->text(1), QString::fromUtf8("Оператор связи"));
    EXPECT_FALSE(b.book->lvAddr->isHeaderHidden());
    EXPECT_EQ(b.row("Иван")->ImageIndex, 0);
    EXPECT_EQ(b.row("Пётр")->ImageIndex, 1);
    EXPECT_EQ(b.row("Анна")->ImageIndex, -1);  // no operator for "A"
    EXPECT_FALSE(b.row("Иван")->icon(0).isNull());
    EXPECT_TRUE(b.row("Анна")->icon(0).isNull());
    EXPECT_EQ(b.row("Иван")->text(1), QString::fromUtf8("Пейдж-Сервис, тел. 000-00-01"));
    EXPECT_EQ(b.row("Анна")->text(1), QString());
    EXPECT_EQ(b.row("Иван")->checkState(0), Qt::Unchecked);

    // Hiding images clears the icons of rows that already have them.
    b.book->ShowImages(false);
    EXPECT_TRUE(b.row("Иван")->icon(0).isNull());

    struct Case {
        int column2;
        const char* caption;
        const char* text;
        bool header;
    };
    // The cases run in order on one book: 1 shows full names, 2 shows e-mails, and -1 and 7 keep
    // the caption the previous case left while the text is empty; only -1 hides the header row.
    const std::vector<Case> cases = {
        {1, "Полное имя", "Иванов, Иван", true},
        {2, "E-Mail", "ivan@example.com", true},
        {-1, "E-Mail", "", false},  // the caption stays, the header row goes
        {7, "E-Mail", "", true},
    };
    for (const Case& c : cases) {
        // The setting is read when the view is rebuilt, so the global is changed before
        // SetViewAddr.
        Ini.View.Column2 = c.column2;
        b.book->SetViewAddr();
        EXPECT_EQ(b.book->lvAddr->headerItem()->text(1), QString::fromUtf8(c.caption)) << c.column2;
        EXPECT_EQ(b.row("Иван")->text(1), QString::fromUtf8(c.text)) << c.column2;
        EXPECT_EQ(b.book->lvAddr->isHeaderHidden(), !c.header) << c.column2;
    }
}

// Changes to the shown group are kept in memory until another group is chosen; then they are saved
// and the chosen group is read.
TEST(AddrBook, GroupSwitchWritesTheShownGroupAndLoadsTheChosenOne)
{
    const std::string original = fixture();
    Book b(original, 0);
    b.row("Иван")->setCheckState(0, Qt::Checked);
    b.select("Пётр");
    ASSERT_TRUE(b.book->sbDelClick());
    // An operator absent from the fixtures is refused, so nothing is added.
    EXPECT_FALSE(b.book->sbAddClick(dialog("Новый", 0, "Тверь", "Свой оператор", "55")));  // not loaded here
    ASSERT_TRUE(b.book->sbAddClick(dialog("Новый", 0, "City1", "Op1", "55")));

    // Switching to group 1 saves group 0: Пётр's removal and Новый's address built from Op1's
    // gateway.
    b.choose(1);
    EXPECT_EQ(Ini.Main.BookIndex, 1);
    EXPECT_EQ(b.names(), cps({"Шеф", "Знак"}));
    const std::string written = b.bytes();
    EXPECT_EQ(block(written, cp("Друзья")),
              cp("[Друзья]\r\nИван=12345@pager.example.net,ivan@example.com,Иванов\\, Иван,X 2000\r\n"
                 "Анна=A,,,,,,,01\r\nЁлка=pg777@vector.example.net,a\\,b@example.com,,,LAT2KOI8,,,001\r\n"
                 "Новый=55-gw"));
    // Only the shown group's section is rewritten; the other three keep their bytes.
    for (const char* g : {"Работа", "Пустая", "Разное"}) EXPECT_EQ(block(written, cp(g)), block(original, cp(g))) << g;
    // The file's leading comment and the order of its sections survive the save.
    EXPECT_TRUE(written.starts_with("; Address book of the tests\r\n[")) << "order and comment kept";
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(b.panels[static_cast<int>(i)], "") << i;

    // Group 0 is read back from the file, so Иван's check mark set before the switch is not
    // restored.
    b.choose(0);
    EXPECT_EQ(b.names(), cps({"Иван", "Анна", "Ёлка", "Новый"}));
    EXPECT_EQ(b.row("Иван")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(b.row("Новый")->Item.Addr, "55-gw");

    // Choosing the group already shown changes nothing.
    b.book->Row(0)->setCheckState(0, Qt::Checked);
    // Choosing the shown group reloads nothing, so a check mark set just before stays.
    b.choose(0);
    EXPECT_EQ(b.book->Row(0)->checkState(0), Qt::Checked);
}

// A save that fails on switching leaves the selector, the remembered index and the unsaved rows as
// they were.
TEST(AddrBook, AFailedSaveKeepsTheRowsAndTheirGroup)
{
    Book b(fixture(), 0);
    b.select("Пётр");
    ASSERT_TRUE(b.book->sbDelClick());
    // book.dat cannot be replaced any more.
    std::filesystem::remove(b.file);
    // A directory at the file's path makes the rewrite of book.dat fail.
    std::filesystem::create_directory(b.file);
    // The handler is called directly after setting the index, so its exception reaches
    // EXPECT_THROW here.
    b.book->cbAddrBook->setCurrentIndex(1);
    EXPECT_THROW(b.book->cbAddrBookChange(), EIniFileException);
    EXPECT_EQ(b.book->cbAddrBook->currentIndex(), 0);
    EXPECT_EQ(Ini.Main.BookIndex, 0);
    // Пётр's removal, not yet written, is still shown.
    EXPECT_EQ(b.names(), cps({"Иван", "Анна", "Ёлка"}));
}

// SetViewAddr reads the group from the file again, so the unsaved deletion is dropped and nothing
// is written.
TEST(AddrBook, SetViewAddrReloadsTheGroupWithoutSavingIt)
{
    Book b(fixture(), 0);
    b.select("Иван");
    ASSERT_TRUE(b.book->sbDelClick());
    b.book->SetViewAddr();
    EXPECT_EQ(b.names(), cps({"Иван", "Пётр", "Анна", "Ёлка"}));
    EXPECT_EQ(b.bytes(), fixture());
}

// Deletion asks first, writes the file without the group, and shows the group after it, or the one
// before when it was last.
TEST(AddrBook, DeletingGroups)
{
    const std::string original = "[A]\r\na=1@pager.example.net\r\n\r\n[B]\r\nb=2@pager.example.net\r\n\r\n"
                                 "[C]\r\nc=3@pager.example.net\r\n";
    // Group B, index 1, is shown; the contact added next is never saved.
    Book b(original, 1);
    ASSERT_TRUE(b.book->sbAddClick(dialog("unsaved", 0, "Москва", "Пейдж-Сервис", "77")));

    b.answer = false;
    // With the answer no, neither the file nor the two rows of B change.
    EXPECT_FALSE(b.book->mAddrDelClick());
    ASSERT_EQ(b.asked.size(), 1u);
    EXPECT_EQ(b.asked[0], QString::fromUtf8("Вы действительно хотите удалить эту группу?"));
    EXPECT_EQ(b.bytes(), original);
    EXPECT_EQ(b.book->Count(), 2);

    // The middle group: the one after it is shown; nothing of B is written anywhere.
    b.answer = true;
    // B goes from the file with its unsaved contact, and C, now at index 1, is shown.
    EXPECT_TRUE(b.book->mAddrDelClick());
    EXPECT_EQ(b.bytes(), "[A]\r\na=1@pager.example.net\r\n\r\n[C]\r\nc=3@pager.example.net\r\n");
    EXPECT_EQ(b.book->Groups(), (std::vector<AnsiString>{"A", "C"}));
    EXPECT_EQ(b.book->cbAddrBook->currentIndex(), 1);
    EXPECT_EQ(Ini.Main.BookIndex, 1);
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"c"}));

    // The last group: the one before it is shown.
    EXPECT_TRUE(b.book->mAddrDelClick());
    // C was last, so A before it is shown, at index 0.
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"a"}));
    EXPECT_EQ(Ini.Main.BookIndex, 0);

    // The only group: nothing is left.
    EXPECT_TRUE(b.book->mAddrDelClick());
    // With no groups left the selector and the list are empty and the remembered index is -1.
    EXPECT_EQ(b.book->cbAddrBook->count(), 0);
    EXPECT_EQ(b.book->Count(), 0);
    EXPECT_EQ(Ini.Main.BookIndex, -1);
    EXPECT_TRUE(TIniFile(b.file).ReadSections().empty());
    // With no group there is nothing to delete, and no question is asked.
    EXPECT_FALSE(b.book->mAddrDelClick());
    // Four questions: the refused one and the three deletions; the last call asked none.
    EXPECT_EQ(b.asked.size(), 4u);
}

// A new group is appended at the end of the file and shown empty, after the shown group has been
// saved.
TEST(AddrBook, AddingGroups)
{
    const std::string original = fixture();
    Book b(original, 0);
    b.select("Пётр");
    ASSERT_TRUE(b.book->sbDelClick());

    // Adding a group writes Пётр's removal in the shown group before the new section is appended.
    ASSERT_TRUE(b.book->mAddrAddClick(cp("Новая")));
    EXPECT_EQ(b.book->cbAddrBook->count(), 5);
    EXPECT_EQ(b.book->cbAddrBook->currentIndex(), 4);
    EXPECT_EQ(b.book->cbAddrBook->currentText(), QString::fromUtf8("Новая"));
    EXPECT_EQ(Ini.Main.BookIndex, 4);
    EXPECT_EQ(b.book->Count(), 0);
    const std::string written = b.bytes();
    // The new section gets a NewItem line with an empty value.
    EXPECT_TRUE(written.ends_with(cp("\r\n[Новая]\r\nNewItem=\r\n")));
    EXPECT_EQ(block(written, cp("Друзья")).find(cp("Пётр")), std::string::npos);  // the shown group was saved
    for (const char* g : {"Работа", "Пустая", "Разное"}) EXPECT_EQ(block(written, cp(g)), block(original, cp(g))) << g;

    // Names the book cannot hold apart, or at all.
    for (const char* name : {"новая", "ДРУЗЬЯ", " Отступ", "Хвост ", "a]b", ""}) {
        b.warned.clear();
        EXPECT_FALSE(b.book->mAddrAddClick(cp(name))) << name;
        EXPECT_EQ(b.warned.size(), 1u) << name;
    }
    // Refused names add no group and write nothing.
    EXPECT_EQ(b.book->cbAddrBook->count(), 5);
    EXPECT_EQ(b.bytes(), written);
}

// Renaming writes the shown group's rows under the new name at once and removes the old section.
TEST(AddrBook, RenamingAGroupWritesItAtOnce)
{
    const std::string original = fixture();
    Book b(original, 0);
    b.select("Пётр");
    ASSERT_TRUE(b.book->sbDelClick());

    ASSERT_TRUE(b.book->mAddrEditClick(cp("Близкие")));
    EXPECT_EQ(b.book->cbAddrBook->currentText(), QString::fromUtf8("Близкие"));
    EXPECT_EQ(b.book->cbAddrBook->currentIndex(), 0);
    std::string written = b.bytes();
    // The old name's section is gone from the file.
    EXPECT_EQ(block(written, cp("Друзья")), "");
    EXPECT_EQ(block(written, cp("Близкие")),
              cp("[Близкие]\r\nИван=12345@pager.example.net,ivan@example.com,Иванов\\, Иван,X 2000\r\n"
                 "Анна=A,,,,,,,01\r\nЁлка=pg777@vector.example.net,a\\,b@example.com,,,LAT2KOI8,,,001"));
    for (const char* g : {"Работа", "Пустая", "Разное"}) EXPECT_EQ(block(written, cp(g)), block(original, cp(g))) << g;

    // The name of another group is refused; that group keeps its contacts.
    EXPECT_FALSE(b.book->mAddrEditClick(cp("работа")));
    EXPECT_EQ(b.warned.size(), 1u);
    EXPECT_EQ(b.bytes(), written);

    // Later saves go under the new name.
    b.choose(1);
    written = b.bytes();
    EXPECT_NE(block(written, cp("Близкие")), "");
    EXPECT_EQ(block(written, cp("Друзья")), "");

    // A group without contacts survives its renaming.
    b.choose(2);
    // The group shown now, the one with no contacts, is renamed.
    ASSERT_TRUE(b.book->mAddrEditClick(cp("Пустая тоже")));
    // Reset to the first group and restarted, the book reads its groups from the file as at
    // startup.
    Ini.Main.BookIndex = 0;
    b.start();
    // Both renamed sections come back after the others, in the order they were renamed.
    EXPECT_EQ(b.book->Groups(), cps({"Работа", "Разное", "Близкие", "Пустая тоже"}));
}

// Sections that share a name the book cannot take back (two "[]") are one
// group, as the first of them shows it: its save writes it under its new
// name, and none of the others comes back as a group of its own.
TEST(AddrBook, SectionsSharingAnUnstorableNameGoWithTheirGroupsSave)
{
    // Two sections with an empty name: only the first one's rows are shown, under UnnamedGroup().
    Book b("[]\r\na=1@pager.example.net\r\n\r\n[X]\r\nx=2@pager.example.net\r\n\r\n[]\r\nb=3@pager.example.net\r\n", 0);
    const std::vector<AnsiString> groups = {UnnamedGroup(), "X"};
    EXPECT_EQ(b.book->Groups(), groups);
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"a"}));
    // Switching saves group 0 under UnnamedGroup(), and the second empty-named section does not
    // come back.
    b.choose(1);
    EXPECT_EQ(TIniFile(b.file).ReadSections(), groups);
    // After a restart the groups and rows are the same as before the save.
    Ini.Main.BookIndex = 0;
    b.start();
    EXPECT_EQ(b.book->Groups(), groups);
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"a"}));
}

// A new contact goes at the end of the list with an address made of its number and its operator's
// gateway; it is selected and its panels are filled.
TEST(AddrBook, AddingContacts)
{
    Book b(fixture(), 0);
    ASSERT_TRUE(b.book->sbAddClick(dialog("Маша", 1, "Москва", "Мобил", "79990001122")));
    TBookRow* row = b.row("Маша");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(b.book->lvAddr->indexOfTopLevelItem(row), 4);
    EXPECT_EQ(row->Item.Addr, "79990001122@sms.example.org");
    EXPECT_EQ(row->ImageIndex, 1);
    EXPECT_EQ(row->checkState(0), Qt::Unchecked);
    EXPECT_EQ(b.book->Selected(), row);
    // Panel 0 joins the operator's name, "аб" and the number.
    EXPECT_EQ(b.panels[0], cp("Мобил аб 79990001122"));

    struct Refusal {
        const char* what;
        TBookItDialogResult result;
    };
    // Each refusal below warns once and leaves the five rows as they are.
    const std::vector<Refusal> refusals = {
        {"no operator", dialog("Даша", 1, "Тверь", "Мобил", "1")},
        {"a name taken apart from case", dialog("МАША", 1, "Москва", "Мобил", "1")},
        {"a name that is no key", dialog("a=b", 1, "Москва", "Мобил", "1")},
        {"a name starting with [", dialog("[x", 1, "Москва", "Мобил", "1")},
    };
    for (const Refusal& r : refusals) {
        b.warned.clear();
        EXPECT_FALSE(b.book->sbAddClick(r.result)) << r.what;
        EXPECT_EQ(b.warned.size(), 1u) << r.what;
        EXPECT_EQ(b.book->Count(), 5) << r.what;
    }

    // With no group there is nowhere to add, so the contact is refused with a warning.
    Book empty("");
    EXPECT_FALSE(empty.book->sbAddClick(dialog("Маша", 1, "Москва", "Мобил", "1")));
    EXPECT_EQ(empty.warned.size(), 1u);
    EXPECT_EQ(empty.book->Count(), 0);
}

// Editing keeps the row's place; its fields are taken from the dialog's result.
TEST(AddrBook, EditingContacts)
{
    Book b(fixture(), 0);
    // Nothing is selected, so there is nothing to edit.
    EXPECT_FALSE(b.book->EditInit().has_value());
    b.select("Иван");
    const auto init = b.book->EditInit();
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->Name, cp("Иван"));
    EXPECT_EQ(init->OpIndex, 0);
    EXPECT_EQ(init->Num, "12345");
    EXPECT_EQ(init->Item.FullName, cp("Иванов, Иван"));

    TBookItDialogResult r = dialog("Ваня", 1, "Москва", "Мобил", "700");
    r.FullName = cp("Иван Иванов");
    r.Code = 1;
    ASSERT_TRUE(b.book->sbEditClick(r));
    TBookRow* row = b.row("Ваня");
    ASSERT_NE(row, nullptr);
    // The edited row keeps its place at the top of the list.
    EXPECT_EQ(b.book->lvAddr->indexOfTopLevelItem(row), 0);
    EXPECT_EQ(row->Item.Addr, "700@sms.example.org");
    EXPECT_EQ(row->Item.Code, 1);
    EXPECT_EQ(row->ImageIndex, 1);
    EXPECT_EQ(b.panels[0], cp("Мобил аб 700"));
    EXPECT_EQ(b.panels[1], cp("Иван Иванов"));

    // No operator: the address stays, the rest is taken, and the user is told.
    r = dialog("Ваня", 0, "Нигде", "Никто", "1");
    r.FullName = cp("Другое имя");
    ASSERT_TRUE(b.book->sbEditClick(r));
    EXPECT_EQ(row->Item.Addr, "700@sms.example.org");
    EXPECT_EQ(row->Item.FullName, cp("Другое имя"));
    EXPECT_EQ(row->ImageIndex, 1);
    EXPECT_EQ(b.warned.size(), 1u);

    // Another row's name is refused and nothing changes.
    EXPECT_FALSE(b.book->sbEditClick(dialog("пётр", 0, "City1", "Op1", "1")));
    EXPECT_EQ(b.warned.size(), 2u);
    EXPECT_EQ(row->Name, cp("Ваня"));
    EXPECT_EQ(row->Item.Addr, "700@sms.example.org");
}

// Deletion needs a selected row and a yes; it clears the selection and the panels.
TEST(AddrBook, DeletingContacts)
{
    Book b(fixture(), 0);
    // No row is selected, so nothing is asked or deleted.
    EXPECT_FALSE(b.book->sbDelClick());
    EXPECT_TRUE(b.asked.empty());

    b.select("Пётр");
    b.answer = false;
    EXPECT_FALSE(b.book->sbDelClick());
    ASSERT_EQ(b.asked.size(), 1u);
    EXPECT_EQ(b.asked[0], QString::fromUtf8("Вы действительно хотите удалить этого человека из списка?"));
    EXPECT_EQ(b.book->Count(), 4);

    b.answer = true;
    b.selections.clear();
    // The removed row's deselection is reported once, and the up button goes off with no
    // selection.
    EXPECT_TRUE(b.book->sbDelClick());
    EXPECT_EQ(b.names(), cps({"Иван", "Анна", "Ёлка"}));
    EXPECT_EQ(b.book->Selected(), nullptr);
    EXPECT_EQ(b.selections, cps({"-Пётр"}));
    EXPECT_EQ(b.panels[1], "");
    EXPECT_FALSE(b.book->sbUp->isEnabled());
}

// The questions as the user meets them: Qt's own buttons, in Russian once the
// program has loaded Qt's translation.
TEST(AddrBook, TheDeleteQuestionsAskInRussianAndNoKeepsEverything)
{
    // Qt's translation must be loaded before the box is built, so the standard buttons carry
    // Russian texts.
    ASSERT_TRUE(widgets::loadQtTranslation());
    Book b(fixture(), 0);
    // The real question box replaces the recorder, so Qt's dialog is met.
    b.book->Ask = b.realAsk;
    const std::string before = b.bytes();
    const int groups = b.book->cbAddrBook->count();
    struct Case {
        const char* what;
        std::function<bool()> remove;
        const char* text;
    } cases[] = {
        {"contact",
         [&] {
             b.select("Пётр");
             return b.book->sbDelClick();
         },
         "Вы действительно хотите удалить этого человека из списка?"},
        {"group", [&] { return b.book->mAddrDelClick(); }, "Вы действительно хотите удалить эту группу?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The next question box will be answered No and its caption, text and buttons recorded.
        const auto seen = questionbox::answerNextWithNo();
        EXPECT_FALSE(c.remove());
        ASSERT_TRUE(seen->Shown);
        EXPECT_EQ(seen->Caption, QString::fromUtf8("Внимание"));
        EXPECT_EQ(seen->Text, QString::fromUtf8(c.text));
        EXPECT_EQ(seen->Yes, QString::fromUtf8("&Да"));
        EXPECT_EQ(seen->No, QString::fromUtf8("&Нет"));
    }
    // Both No answers leave the rows, the groups and the file unchanged.
    EXPECT_EQ(b.book->Count(), 4);
    EXPECT_EQ(b.book->cbAddrBook->count(), groups);
    EXPECT_EQ(b.bytes(), before);
}

// Moving a row takes its whole item, check mark, icon and column text with it, and keeps the
// group's order in step.
TEST(AddrBook, MovingContactsMovesEverythingOfThem)
{
    // x has a pager address and LAT2KOI8, y no gateway and z an SMS one; Code read back for x is 3
    // and for y is 0.
    Book b("[G]\r\nx=1@pager.example.net,,,,LAT2KOI8\r\ny=2\r\nz=3@sms.example.org\r\n", 0);
    // Nothing is selected, so nothing moves.
    EXPECT_FALSE(b.book->sbDnClick());
    b.select("x");
    b.row("x")->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(b.book->sbUp->isEnabled());
    EXPECT_TRUE(b.book->sbDn->isEnabled());
    // The first row cannot move up.
    EXPECT_FALSE(b.book->sbUpClick());

    ASSERT_TRUE(b.book->sbDnClick());
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"y", "x", "z"}));
    EXPECT_EQ(b.row("x")->Item.Code, 3);
    EXPECT_EQ(b.row("y")->Item.Code, 0);
    EXPECT_EQ(b.row("x")->checkState(0), Qt::Checked);
    EXPECT_EQ(b.row("y")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(b.row("x")->ImageIndex, 0);
    EXPECT_EQ(b.row("y")->ImageIndex, -1);
    EXPECT_EQ(b.row("x")->text(1), QString::fromUtf8("Пейдж-Сервис, тел. 000-00-01"));
    // The shown group in memory follows the list's new order.
    EXPECT_EQ(b.book->Group().At(1).Name, "x");
    EXPECT_TRUE(b.book->Group().At(1).Checked);
    EXPECT_EQ(b.book->Selected(), b.row("x"));
    EXPECT_TRUE(b.book->sbUp->isEnabled());
    EXPECT_TRUE(b.book->sbDn->isEnabled());

    ASSERT_TRUE(b.book->sbDnClick());
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"y", "z", "x"}));
    EXPECT_TRUE(b.book->sbUp->isEnabled());
    // At the bottom only the up button stays enabled.
    EXPECT_FALSE(b.book->sbDn->isEnabled());

    ASSERT_TRUE(b.book->sbUpClick());
    EXPECT_EQ(b.names(), (std::vector<AnsiString>{"y", "x", "z"}));
}

// What the list's delegate is asked to paint, cell by cell.
class PaintLog : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // One painted cell: its row, column, display text and check state.
    struct Cell {
        int row;
        int column;
        QString text;
        Qt::CheckState check = Qt::Unchecked;
        bool operator==(const Cell&) const = default;
    };
    // Records what the cell holds before passing it to the normal painting.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painted.push_back({index.row(), index.column(), index.data().toString(),
                           index.data(Qt::CheckStateRole).value<Qt::CheckState>()});
        QStyledItemDelegate::paint(painter, option, index);
    }
    // Lets the list paint what it has to after a change; false when it
    // painted nothing.
    bool settle()
    {
        // Waits until a paint has arrived, then processes pending events so the rest of that
        // repaint is logged too.
        if (!QTest::qWaitFor([this] { return !painted.empty(); })) return false;
        QApplication::processEvents();
        return true;
    }
    // Mutable because paint is const.
    mutable std::vector<Cell> painted;
};

// A change to a row that is not the first paints its columns again with
// what they now show; the list repaints only what it is told changed.
TEST(AddrBook, AChangedRowIsPaintedAgainWhereItChanged)
{
    // Builds a change that edits the selected Пётр to the given operator and full name, with
    // number 700.
    const auto edit = [](const char* fullName, int type, const char* city, const char* op) {
        return [=](Book& b) {
            TBookItDialogResult r = dialog("Пётр", type, city, op, "700");
            r.FullName = cp(fullName);
            ASSERT_TRUE(b.book->sbEditClick(r));
        };
    };
    struct Case {
        const char* what;
        int column2;
        std::function<void(Book&)> change;
        std::vector<PaintLog::Cell> cells;  // among the cells painted after the change
    };
    const QString pagerOp = QString::fromUtf8("Пейдж-Сервис, тел. 000-00-01");
    // Each case uses its own column setting, so the second column shows what that change affects:
    // operator, full name or e-mail.
    const std::vector<Case> cases = {
        {"full name edited", 1, edit("Пётр Петров", 1, "Москва", "Мобил"),
         {{1, 0, QString::fromUtf8("Пётр")}, {1, 1, QString::fromUtf8("Пётр Петров")}}},
        {"operator changed", 0, edit("", 0, "Москва", "Пейдж-Сервис"),
         {{1, 0, QString::fromUtf8("Пётр")}, {1, 1, pagerOp}}},
        {"moved down", 0, [](Book& b) { ASSERT_TRUE(b.book->sbDnClick()); },
         {{1, 0, QString::fromUtf8("Анна")},
          {1, 1, QString()},
          {2, 0, QString::fromUtf8("Пётр")},
          {2, 1, QString::fromUtf8("Мобил")}}},
        {"moved up", 1, [](Book& b) { ASSERT_TRUE(b.book->sbUpClick()); },
         {{0, 0, QString::fromUtf8("Пётр")}, {0, 1, QString()}, {1, 0, QString::fromUtf8("Иван")},
          {1, 1, QString::fromUtf8("Иванов, Иван")}}},
        // The check mark is drawn in the first column, the only one it changes.
        {"checked", 2, [](Book& b) { b.book->SetChecked(2, true); },
         {{2, 0, QString::fromUtf8("Анна"), Qt::Checked}}},
        {"group changed", 1, [](Book& b) { b.choose(1); },
         {{1, 0, QString::fromUtf8("Знак")}, {1, 1, QString::fromUtf8("Цена 5¤ за шт")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Book b(fixture(), 0, c.column2);
        // Sizes the list so the rows involved are on screen and get painted.
        b.book->lvAddr->resize(400, 150);
        // Parented to the list, so the list deletes the delegate with itself.
        auto* log = new PaintLog(b.book->lvAddr);
        b.book->lvAddr->setItemDelegate(log);
        b.parent.resize(500, 300);
        b.parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.parent));
        b.select("Пётр");
        // Paints caused by showing and selecting are let through and dropped, so only the change's
        // paints are checked.
        ASSERT_TRUE(log->settle());
        log->painted.clear();
        c.change(b);
        ASSERT_TRUE(log->settle());
        for (const PaintLog::Cell& cell : c.cells) {
            EXPECT_TRUE(std::find(log->painted.begin(), log->painted.end(), cell) != log->painted.end())
                << "not painted: row " << cell.row << ", column " << cell.column << ", " << cell.text.toStdString()
                << (cell.check == Qt::Checked ? ", checked" : "");
        }
    }
}

// Selecting a row fills the panels from its operator, full name and e-mail; a row with no operator
// clears them.
TEST(AddrBook, SelectionFillsTheContactPanels)
{
    Book b(fixture(), 0);
    b.select("Иван");
    EXPECT_EQ(b.panels[0], cp("Пейдж-Сервис, тел. 000-00-01 аб 12345"));
    EXPECT_EQ(b.panels[1], cp("Иванов, Иван"));
    EXPECT_EQ(b.panels[2], "ivan@example.com");
    b.select("Анна");
    EXPECT_EQ(b.panels[0], "");
    EXPECT_EQ(b.panels[1], "");
    // Moving the selection reports the old row's loss before the new row's gain.
    EXPECT_EQ(b.selections, cps({"+Иван", "-Иван", "+Анна"}));
    b.book->lvAddr->clearSelection();
    EXPECT_EQ(b.selections.back(), cp("-Анна"));
    // With no row selected the down button is off.
    EXPECT_FALSE(b.book->sbDn->isEnabled());
}

// The mail button opens a mailto link for the selected contact's e-mail and does nothing without
// one.
TEST(AddrBook, MailLinkGoesToTheMailProgram)
{
    std::vector<QUrl> opened;
    shell::setOpenHandler([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    Book b("[G]\r\nx=1,mail@example.com\r\ny=2\r\nz=3,who@example.com?body=x\r\n", 0);
    // With no selection, and then for y with no e-mail, nothing is opened.
    b.book->sbMailClick();
    b.select("y");
    b.book->sbMailClick();
    EXPECT_TRUE(opened.empty());
    b.select("x");
    // Clicking the button goes through its signal, while z goes through the handler itself.
    b.book->sbMail->click();
    b.select("z");
    b.book->sbMailClick();
    // The handler is cleared before the checks, so an ASSERT that returns early cannot leave it
    // pointing at the destroyed vector.
    shell::setOpenHandler({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), "mailto:mail@example.com");
    EXPECT_EQ(opened[1].scheme(), "mailto");
    // The address is kept whole in the path, its "?body=x" part included.
    EXPECT_EQ(opened[1].path(), "who@example.com?body=x");
}

// Check marks set by double-click, Space and Ctrl+A, and cleared by the select-none menu, go to
// the shown group as well as the rows.
TEST(AddrBook, CheckMarks)
{
    Book b(fixture(), 0);
    b.parent.show();
    b.parent.activateWindow();
    b.book->lvAddr->setFocus();
    // Key clicks reach the list only once the window is active and the list has focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b.parent));

    // The rows show the group's check marks, and the user's marks go to it.
    const TShownGroup& group = b.book->Group();
    const int anna = b.book->lvAddr->indexOfTopLevelItem(b.row("Анна"));
    // A double-click flips the mark, and the group's item at the same index follows.
    emit b.book->lvAddr->itemDoubleClicked(b.row("Анна"), 0);
    EXPECT_EQ(b.row("Анна")->checkState(0), Qt::Checked);
    EXPECT_TRUE(group.At(anna).Checked);
    emit b.book->lvAddr->itemDoubleClicked(b.row("Анна"), 0);
    EXPECT_EQ(b.row("Анна")->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(group.At(anna).Checked);

    b.book->lvAddr->setCurrentItem(b.row("Анна"));
    QTest::keyClick(b.book->lvAddr, Qt::Key_Space);
    EXPECT_EQ(b.row("Анна")->checkState(0), Qt::Checked);
    EXPECT_EQ(group.FirstChecked(), anna);
    QTest::keyClick(b.book->lvAddr, Qt::Key_Space);
    EXPECT_EQ(group.FirstChecked(), -1);

    // Ctrl+A checks every row and every item of the group.
    QTest::keyClick(b.book->lvAddr, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < b.book->Count(); ++i) EXPECT_EQ(b.book->Row(i)->checkState(0), Qt::Checked) << i;
    EXPECT_EQ(group.CheckedItems().size(), static_cast<size_t>(b.book->Count()));
    b.book->mSelectNone->trigger();
    for (int i = 0; i < b.book->Count(); ++i) EXPECT_EQ(b.book->Row(i)->checkState(0), Qt::Unchecked) << i;
    EXPECT_TRUE(group.CheckedItems().empty());
}

// The refusal checks return a non-empty text for a refused name and do not warn on their own.
TEST(AddrBook, NameRefusalsAreToldBeforeTheDialogsClose)
{
    Book b(fixture(), 0);
    b.select("Пётр");
    struct Case {
        const char* name;
        bool editing;
        bool refused;
    } contacts[] = {
        {"Пётр", true, false},   // its own name
        {"пётр", false, true},   // another contact's, apart from case
        {"ИВАН", true, true},
        {"a=b", false, true},
        {"Новый", false, false},
    };
    for (const Case& c : contacts) {
        // With editing set, the selected row's own name is allowed; the name of any other row is
        // refused apart from case.
        EXPECT_EQ(!b.book->ContactNameRefusal(cp(c.name), c.editing).isEmpty(), c.refused) << c.name;
    }
    // Renaming the shown group to its own name in another case is allowed, while adding that name
    // is refused.
    Case groups[] = {{"друзья", true, false}, {"друзья", false, true}, {"a]b", false, true}, {"Ещё", false, false}};
    for (const Case& c : groups) {
        EXPECT_EQ(!b.book->GroupNameRefusal(cp(c.name), c.editing).isEmpty(), c.refused) << c.name;
    }
    EXPECT_TRUE(b.warned.empty());
}

// The buttons and menus open the contact and group dialogs; a cancelled group dialog changes
// nothing.
TEST(AddrBook, ButtonsAndMenusOpenTheDialogs)
{
    Book b(fixture(), 0);
    std::vector<std::string> calls;
    b.book->ShowBookItDialog = [&](const TBookItDialogInit* edit) -> std::optional<TBookItDialogResult> {
        calls.push_back(edit ? "edit " + edit->Name : "add");
        if (edit) return dialog("Ваня", 0, "Москва", "Пейдж-Сервис", "999");
        return dialog("Новый", 0, "City1", "Op1", "5");
    };
    b.book->ShowGroupItDialog = [&](const AnsiString* current) -> std::optional<AnsiString> {
        calls.push_back(current ? "rename " + *current : "group");
        return std::nullopt;  // cancelled
    };
    // Edit with nothing selected opens no dialog, so the first call recorded is the add.
    b.book->sbEdit->click();  // nothing selected: no dialog
    b.book->sbAdd->click();
    b.select("Иван");
    b.book->mBookEdit->trigger();
    b.book->mAddrAdd->trigger();
    b.book->mAddrEdit->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "edit " + cp("Иван"), "group", "rename " + cp("Друзья")}));
    EXPECT_EQ(b.names(), cps({"Ваня", "Пётр", "Анна", "Ёлка", "Новый"}));
    EXPECT_EQ(b.row("Ваня")->Item.Addr, "999@pager.example.net");
    // Both group dialogs were cancelled, so there are still four groups.
    EXPECT_EQ(b.book->Groups().size(), 4u);
}

// The header and signature boxes copy the saved texts into their edits and the settings, unless a
// contact's texts are being loaded.
TEST(AutoTexts, BoxesSetTheEditsAndTheSettings)
{
    Book b(fixture(), 0);
    TAutoTexts boxes(&b.parent, *b.book);
    bool loading = false;
    std::vector<AnsiString> viewed;
    // ParamsLoading tells the boxes whether a contact's texts are being loaded; ViewUserParam is
    // how they ask for the selected contact to be shown.
    boxes.ParamsLoading = [&] { return loading; };
    boxes.ViewUserParam = [&](TBookRow* row) { viewed.push_back(row->Name); };
    Ini.Main.Header = cp("Привет, %NAME%!");
    Ini.Main.Signature = cp("Пока");

    boxes.cbAutoHeader->setCheckState(Qt::Checked);
    EXPECT_EQ(boxes.eHeader->text(), QString::fromUtf8("Привет, %NAME%!"));
    EXPECT_TRUE(Ini.Main.IsHeader);
    EXPECT_TRUE(boxes.eHeader->isEnabled());
    // No row is selected, so no contact is shown again.
    EXPECT_TRUE(viewed.empty());

    b.select("Иван");
    boxes.cbAutoSignat->click();
    EXPECT_TRUE(Ini.Main.IsSignature);
    EXPECT_EQ(boxes.eSignature->text(), QString::fromUtf8("Пока"));
    EXPECT_EQ(viewed, cps({"Иван"}));
    boxes.cbAutoSignat->click();
    EXPECT_FALSE(Ini.Main.IsSignature);
    EXPECT_FALSE(boxes.eSignature->isEnabled());

    // Filled from a contact: grey, the contact's text, the settings untouched.
    loading = true;
    boxes.eHeader->setText(QString::fromUtf8("Своё"));
    // While loading, the grey state disables the edit, keeps its text and leaves Ini.Main.IsHeader
    // as it was.
    boxes.cbAutoHeader->setCheckState(Qt::PartiallyChecked);
    EXPECT_TRUE(Ini.Main.IsHeader);
    EXPECT_EQ(boxes.eHeader->text(), QString::fromUtf8("Своё"));
    EXPECT_FALSE(boxes.eHeader->isEnabled());
    EXPECT_EQ(viewed.size(), 2u);
    loading = false;

    // A click never makes the box grey.
    boxes.cbAutoHeader->click();
    // Clicks cycle only between checked and unchecked, never to the grey state.
    EXPECT_EQ(boxes.cbAutoHeader->checkState(), Qt::Checked);
    boxes.cbAutoHeader->click();
    EXPECT_EQ(boxes.cbAutoHeader->checkState(), Qt::Unchecked);
    boxes.cbAutoHeader->click();
    EXPECT_EQ(boxes.cbAutoHeader->checkState(), Qt::Checked);
    EXPECT_FALSE(boxes.eHeader->toolTip().isEmpty());
}

}  // namespace
