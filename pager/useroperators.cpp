/*
 * Loads, saves and compares the user's own operators. They are kept in an INI file whose section
 * name carries the name and city as "Name (City)", with an "SMS:" prefix for type 1.
 * LoadUserOperators splits the section name back into those parts, and UserOperatorSection
 * rebuilds it. SaveUserOperators and FindSameUserOperator both use that rebuilt name, so two
 * operators that give the same section, letter case aside, are the same operator.
 */
#include "pager/useroperators.h"

#include "common/strs.h"
#include "platform/codepage.h"
#include "platform/inifile.h"

namespace {

constexpr std::string_view kSmsPrefix = "SMS:";

bool splits(std::string_view text, size_t& open)
{
    open = text.find('(');
    // A "(" and a final ")" are both needed, and the first "(" splits: "A (B) (C)" gives the name
    // "A" and the city "B) (C".
    return open != std::string_view::npos && text.ends_with(')');
}

}  // namespace

AnsiString GetOpName(std::string_view Text)
{
    size_t open = 0;
    // Without both brackets the whole text is the name, and GetOpCity returns that same whole text
    // as the city.
    if (!splits(Text, open)) return AnsiString(Text);
    return Trim(Text.substr(0, open));
}

AnsiString GetOpCity(std::string_view Text)
{
    size_t open = 0;
    if (!splits(Text, open)) return AnsiString(Text);
    return Trim(Text.substr(open + 1, Text.size() - 1 - (open + 1)));
}

std::vector<TUserOperator> LoadUserOperators(const std::string& FileName)
{
    std::vector<TUserOperator> ops;
    const TIniFile ini(FileName);
    for (const AnsiString& section : ini.ReadSections()) {
        TUserOperator op;
        op.Item = ReadOperator(ini, section);
        // A section without a MailGate is dropped.
        if (op.Item.MailGate.empty()) continue;
        std::string_view name = section;
        // Only the prefix in capitals makes an SMS operator here.
        if (name.starts_with(kSmsPrefix)) {
            op.Type = 1;
            name.remove_prefix(kSmsPrefix.size());
        }
        op.City = GetOpCity(name);
        op.Name = GetOpName(name);
        ops.push_back(std::move(op));
    }
    return ops;
}

AnsiString UserOperatorSection(const TUserOperator& Op)
{
    // Trim drops the leading blank of a nameless operator: " (Town)" becomes "(Town)", which still
    // splits back into an empty name and "Town".
    return Trim((Op.Type == 1 ? AnsiString(kSmsPrefix) : AnsiString()) + Op.Name + " (" + Op.City + ")");
}

void SaveUserOperators(const std::string& FileName, const std::vector<TUserOperator>& Ops)
{
    if (Ops.empty()) {
        TIniFile::DeleteFile(FileName);
        return;
    }
    TIniFile ini(FileName);
    ini.Clear();
    for (const TUserOperator& op : Ops) {
        const AnsiString section = UserOperatorSection(op);
        ini.WriteString(section, "MailGate", IniValueOf(op.Item.MailGate));
        // Only MailGate and a non-empty Description are written; no other field of Item is stored.
        if (!op.Item.Description.empty()) ini.WriteString(section, "Description", IniValueOf(op.Item.Description));
    }
    ini.UpdateFile();
}

int FindSameUserOperator(const std::vector<TUserOperator>& Ops, const TUserOperator& Op, int Self)
{
    const AnsiString section = UserOperatorSection(Op);
    for (size_t i = 0; i < Ops.size(); ++i) {
        // Self is skipped so that an operator being edited does not match itself; a Self of -1
        // checks every entry.
        if (static_cast<int>(i) != Self && codepage::sameText(UserOperatorSection(Ops[i]), section)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
