/*
 * Converts address-book contacts to and from the single comma-separated value an ini key holds,
 * where each section is a group and each key a contact's name, and checks names before they are
 * stored. BookItemToLine and BookItemFromLine mirror each other: on the way out, text fields are
 * flattened to one line and separator-escaped; on the way in, they are split at unescaped commas,
 * trimmed and cut to ShortStringMax. LoadBookGroup parses every non-empty value of a section and
 * gives unique storable names to keys that could not be written back. WriteBookGroup clears a
 * section's keys and rewrites them. The dialog helpers fill a dialog from a contact and copy its
 * result back, rebuilding the address from the operator list.
 */
#include "pager/book.h"

#include "common/strs.h"
#include "pager/opdb.h"
#include "pager/service.h"
#include "platform/codepage.h"
#include "platform/inifile.h"

#include <array>
#include <unordered_set>

namespace {

// The separator between fields within one value.
constexpr char kSep = ',';
// Seven text fields plus the flags string, in the order BookItemToLine writes them and
// BookItemFromLine reads them.
constexpr int kFieldCount = 8;

void cut(AnsiString& s)
{
    if (s.size() > ShortStringMax) s.resize(ShortStringMax);
}

// A text field as written: line breaks would end the ini line, so they (and
// the other bytes an ini line cannot carry) become blanks; then the
// separators are escaped.
AnsiString fieldOf(std::string_view s)
{
    AnsiString clean(s);
    for (char& c : clean) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return EscapeSeparator(clean, ",");
}

char flag(bool on) { return on ? '1' : '0'; }

// A name qualifies only if it is non-empty, TrimView would not shorten it, and it holds no byte
// below a blank.
bool isStorableName(std::string_view name)
{
    if (name.empty() || TrimView(name).size() != name.size()) return false;
    for (char c : name) {
        if (byteOf(c) < ' ') return false;
    }
    return true;
}

// Taken when any name other than the one at index Self matches by codepage::sameText, which
// ignores case. Self lets an entry keep its own name; -1 matches no index, so a new name is
// checked against all.
TNameCheck checkTaken(std::string_view name, const std::vector<AnsiString>& names, int self)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (static_cast<int>(i) != self && codepage::sameText(names[i], name)) return TNameCheck::Taken;
    }
    return TNameCheck::Ok;
}

}  // namespace

// The six text fields are cut to ShortStringMax; Code and the three flags are left as they are.
void CutBookItem(TBookItem& Item)
{
    for (AnsiString* s : {&Item.Addr, &Item.EMail, &Item.FullName, &Item.Model, &Item.Header, &Item.Signature}) {
        cut(*s);
    }
}

AnsiString BookItemToLine(const TBookItem& Item)
{
    // One digit per flag, in the order OwnHeader, CopyEMail, OwnSignature. Trailing zeros are
    // dropped, so on, off, off gives "1", and all off gives an empty field that the next trim
    // drops as well.
    AnsiString flags{flag(Item.OwnHeader), flag(Item.CopyEMail), flag(Item.OwnSignature)};
    while (!flags.empty() && flags.back() == '0') flags.pop_back();

    // Code goes through RecodeStoredName rather than fieldOf, so it is neither flattened nor
    // escaped.
    std::array<AnsiString, kFieldCount> fields = {
        fieldOf(Item.Addr),   fieldOf(Item.EMail),  fieldOf(Item.FullName), fieldOf(Item.Model),
        RecodeStoredName(Item.Code), fieldOf(Item.Header), fieldOf(Item.Signature), flags,
    };
    // Empty trailing fields are left out, so an item with only Addr and EMail becomes "addr,mail"
    // without six extra commas; BookItemFromLine reads the missing fields as empty.
    size_t count = fields.size();
    while (count > 0 && fields[count - 1].empty()) --count;

    AnsiString line;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) line += kSep;
        line += fields[i];
    }
    return line;
}

TBookItem BookItemFromLine(std::string_view Line)
{
    // Field by field as SplitAt splits: up to the first separator that no
    // backslash escapes, an escaped one kept as a plain separator, each field
    // trimmed. The line is walked once; nothing after the last field is copied.
    std::array<AnsiString, kFieldCount> fields;
    size_t at = 0;
    for (AnsiString& field : fields) {
        // Once the line is used up, the remaining fields stay empty.
        if (at >= Line.size()) break;
        bool lastIsEscaped = false;
        while (true) {
            const size_t sep = Line.find(kSep, at);
            const std::string_view run = Line.substr(at, sep == std::string_view::npos ? sep : sep - at);
            field += run;
            if (sep == std::string_view::npos) {
                at = Line.size();
                break;
            }
            at = sep + 1;
            if (!run.empty()) lastIsEscaped = false;
            // Example: for "a\,b,c" the first run "a\" ends in a backslash, which becomes a comma.
            // The run "b" then completes the field "a,b", and "c" becomes the second field.
            if (field.empty() || field.back() != '\\' || lastIsEscaped) break;
            field.back() = kSep;
            lastIsEscaped = true;
        }
        // The field is reassigned only when TrimView actually removed something, which avoids a
        // copy for most fields.
        const std::string_view kept = TrimView(field);
        if (kept.size() != field.size()) field = AnsiString(kept);
    }

    TBookItem item;
    item.Addr = std::move(fields[0]);
    item.EMail = std::move(fields[1]);
    item.FullName = std::move(fields[2]);
    item.Model = std::move(fields[3]);
    // RecodeCodeOfStored is the counterpart of RecodeStoredName in BookItemToLine.
    item.Code = RecodeCodeOfStored(fields[4]);
    item.Header = std::move(fields[5]);
    item.Signature = std::move(fields[6]);
    const AnsiString& flags = fields[7];
    // A flag is on only for a '1' at its position, so a flags field shortened by BookItemToLine
    // reads the dropped flags as off.
    item.OwnHeader = flags.size() > 0 && flags[0] == '1';
    item.CopyEMail = flags.size() > 1 && flags[1] == '1';
    item.OwnSignature = flags.size() > 2 && flags[2] == '1';
    // Cutting after parsing keeps every field read from the file within ShortStringMax.
    CutBookItem(item);
    return item;
}

// Each section of the book file is one group.
std::vector<AnsiString> ReadBookGroups(const TIniFile& Book) { return Book.ReadSections(); }

AnsiString UnnamedGroup() { return codepage::fromUtf8("Без названия"); }

// Returns Names unchanged when every name is storable. Otherwise storable names keep their place
// and text; each other name becomes StorableName of it, or ForEmpty when that is empty, numbered
// until unique regardless of case. The result has the same size and order as Names. Example: with
// "Ann" storable and " ann" not, if StorableName yields "ann", the second becomes "ann (2)",
// because "ANN" is already taken.
std::vector<AnsiString> StorableNames(const std::vector<AnsiString>& Names, const AnsiString& ForEmpty)
{
    std::vector<bool> storable(Names.size());
    bool all = true;
    for (size_t i = 0; i < Names.size(); ++i) {
        storable[i] = isStorableName(Names[i]);
        all = all && storable[i];
    }
    if (all) return Names;
    // Storable names are entered first, so no replacement can take the name of an entry that keeps
    // its own.
    std::unordered_set<AnsiString> taken;  // upper-cased
    for (size_t i = 0; i < Names.size(); ++i) {
        if (storable[i]) taken.insert(codepage::upperCase(Names[i]));
    }
    std::vector<AnsiString> out;
    out.reserve(Names.size());
    for (size_t i = 0; i < Names.size(); ++i) {
        const AnsiString& name = Names[i];
        if (storable[i]) {
            out.push_back(name);
            continue;
        }
        AnsiString base = StorableName(name);
        if (base.empty()) base = ForEmpty;
        AnsiString unique = base;
        // Numbering starts at 2, the base name itself counting as the first.
        for (int n = 2; taken.contains(codepage::upperCase(unique)); ++n) {
            unique = base + " (" + std::to_string(n) + ")";
        }
        taken.insert(codepage::upperCase(unique));
        out.push_back(std::move(unique));
    }
    return out;
}

std::vector<TBookEntry> LoadBookGroup(const TIniFile& Book, const AnsiString& Group, std::vector<AnsiString>* Renamed)
{
    std::vector<TBookEntry> out;
    std::vector<AnsiString> names;
    const auto values = Book.SectionValueViews(Group);
    out.reserve(values.size());
    names.reserve(values.size());
    for (const auto& [key, value] : values) {
        // Keys with empty values are not contacts, among them the key WriteBookGroup adds to an
        // empty new group.
        if (value.empty()) continue;
        names.emplace_back(key);
        out.push_back({AnsiString(key), BookItemFromLine(value)});
    }
    const std::vector<AnsiString> shown = StorableNames(names, codepage::fromUtf8("Без имени"));
    for (size_t i = 0; i < out.size(); ++i) {
        // names and out were filled in step, so shown[i] belongs to out[i]. Renamed receives the
        // new names only; the file itself is not changed here.
        if (shown[i] == out[i].Name) continue;
        out[i].Name = shown[i];
        if (Renamed) Renamed->push_back(shown[i]);
    }
    return out;
}

void WriteBookGroup(TIniFile& Book, const AnsiString& Group, const std::vector<TBookEntry>& Entries)
{
    // Checked before DeleteKeys, which would leave the section looking empty.
    const bool existed = Book.SectionExists(Group);
    // Every key goes, later duplicates too (they would show once the first is gone).
    Book.DeleteKeys(Group);
    for (const TBookEntry& e : Entries) {
        AnsiString line = BookItemToLine(e.Item);
        // A contact whose fields are all empty still needs a value to stay a contact.
        if (line.empty()) line = AnsiString(1, kSep);
        Book.WriteString(Group, e.Name, IniValueOf(std::move(line)));
    }
    // A new group with no contacts gets one key with an empty value, so the section has a key to
    // be written by; LoadBookGroup skips it.
    if (Entries.empty() && !existed) Book.WriteString(Group, EmptyGroupKey, {});
}

TNameCheck CheckContactName(std::string_view Name, const std::vector<AnsiString>& Names, int Self)
{
    // Besides the shared rules, a key cannot hold '=' or start with '[' or ';', which in an ini
    // line would split key from value or read as a section or comment. Name.front() is reached
    // only after isStorableName has ruled out an empty name.
    if (!isStorableName(Name) || Name.find('=') != std::string_view::npos || Name.front() == '[' ||
        Name.front() == ';') {
        return TNameCheck::Unstorable;
    }
    return checkTaken(Name, Names, Self);
}

TNameCheck CheckGroupName(std::string_view Name, const std::vector<AnsiString>& Names, int Self)
{
    // A ']' inside a group name would end the section header early.
    if (!isStorableName(Name) || Name.find(']') != std::string_view::npos) return TNameCheck::Unstorable;
    return checkTaken(Name, Names, Self);
}

TBookItDialogInit BookItDialogInit(const TOpList& OpList, const AnsiString& Name, const TBookItem& Item)
{
    TBookItDialogInit init;
    init.Name = Name;
    init.Item = Item;
    // OpIndex is found from the address; Num is what GetPagerNum takes from that address for that
    // operator.
    init.OpIndex = GetOpIndex(OpList, Item.Addr);
    init.Num = GetPagerNum(OpList, Item.Addr, init.OpIndex);
    return init;
}

TAddrUpdate ApplyBookItDialog(const TOpList& OpList, const TBookItDialogResult& Result, TBookItem& Item)
{
    TAddrUpdate update = TAddrUpdate::Kept;
    // Unless KeepAddr is set, the dialog's OpIndex is used when it is in range; otherwise the
    // operator is looked up by type, city, operator and phone flag. When none is found, the
    // address stays as it was and NoOperator is returned.
    if (!Result.KeepAddr) {
        const int op = Result.OpIndex >= 0 && Result.OpIndex < OpList.Count()
                           ? Result.OpIndex
                           : GetOperatorIndex(OpList, Result.Type, Result.City, Result.Operator, Result.WithPhone);
        update = op >= 0 ? TAddrUpdate::Built : TAddrUpdate::NoOperator;
        if (op >= 0) Item.Addr = InsertNumber(OpList.Objects(op).MailGate, Result.Num);
    }
    Item.EMail = Result.EMail;
    Item.FullName = Result.FullName;
    Item.Model = Result.Model;
    // A code outside 0 to RecodeCount-1 falls back to 0.
    Item.Code = Result.Code >= 0 && Result.Code < RecodeCount ? Result.Code : 0;
    Item.Header = Result.Header;
    Item.Signature = Result.Signature;
    Item.OwnHeader = Result.OwnHeader;
    Item.CopyEMail = Result.CopyEMail;
    Item.OwnSignature = Result.OwnSignature;
    CutBookItem(Item);
    return update;
}
