/*
 * Reads an INI file into memory, lets callers read and change its keys, and writes it back with
 * every line it did not change kept as it was. parse splits the text into sections; sections_[0]
 * holds the lines before the first header. Each line's raw text is a view into the shared text_
 * or, for a written line, into the line's own string. index_ finds a section by its upper-cased
 * name, and each section builds its key index lazily; in both, the first occurrence of a name
 * wins. Changes only set modified_, and UpdateFile joins the raw lines with CRLF and replaces the
 * file atomically.
 */
#include "platform/inifile.h"

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/readfile.h"

#include <algorithm>
#include <climits>

namespace {

std::string trim(std::string_view s) { return Trim(s); }

// Lookup form of a name: trimmed and upper-cased, so " name" and "NAME" find the same entry.
AnsiString keyOf(std::string_view name) { return codepage::upperCase(trim(name)); }

// Strips one pair of matching single or double quotes. A lone quote character stays, and so does
// "x' with mismatched quotes.
std::string_view unquoted(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

AnsiString unquote(std::string_view v) { return AnsiString(unquoted(v)); }

// The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
// stop at it.
bool hasLineBreakOrNul(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Refuses names that would not read back the same: parse trims names and ends a header at its
// first ']'.
void checkSectionName(const AnsiString& name)
{
    if (name.empty() || trim(name) != name || hasLineBreakOrNul(name) ||
        name.find(']') != AnsiString::npos) {
        throw EIniFileException("Invalid section name: " + name);
    }
}

// A key with '=' would split at the wrong place on reading, and one starting with '[' or ';' would
// read as a header or a comment.
void checkKeyName(const AnsiString& key)
{
    if (key.empty() || trim(key) != key || hasLineBreakOrNul(key) ||
        key.find('=') != AnsiString::npos || key.front() == '[' || key.front() == ';') {
        throw EIniFileException("Invalid key name: " + key);
    }
}

void checkValue(const AnsiString& value)
{
    if (hasLineBreakOrNul(value)) throw EIniFileException("Invalid value: line break in " + value);
}

// Accepts an optional sign, then decimal, "$" hex or "0x" hex. Accumulation stops once past
// 0xFFFFFFFF, so the long long never overflows. Unsigned hex wraps to the int32 bit pattern:
// "$FFFFFFFF" gives -1. Decimal or signed values must fit in int32, so "4294967295" fails and
// "-0x80000000" gives INT32_MIN. A bare sign, "$" or "0x" leaves no digits and fails.
std::optional<int32_t> parseInt(const AnsiString& s)
{
    if (s.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (s.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    } else if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
        if (v > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (base == 16 && !negative) return static_cast<int32_t>(static_cast<uint32_t>(v));
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

}  // namespace

// Quotes a value that parse would otherwise change: outer spaces get trimmed, and matching outer
// quotes get stripped. Example: " a" is written as "" a"" with quotes and reads back as " a"; a
// value already in quotes keeps them.
AnsiString IniValueOf(AnsiString V)
{
    if (TrimView(V).size() != V.size() || unquoted(V).size() != V.size()) V = "\"" + V + "\"";
    return V;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) { load(); }

TIniFile::TIniFile(std::string fileName, std::string_view text) : fileName_(std::move(fileName))
{
    parse(std::string(text));
}

// Only a Failed read marks the load failed. Whatever text was read, possibly none, is parsed
// either way.
void TIniFile::load()
{
    std::string text;
    loadFailed_ = readfile::readAll(fileName_, text) == readfile::ReadResult::Failed;
    parse(std::move(text));
}

// text_ owns the bytes that every parsed line views, so it is replaced only together with
// sections_. A trailing CR is dropped, so LF and CRLF files read alike. A header's name runs from
// '[' to the first ']', or to the line's end without one, and is trimmed. A line is a key only if
// it is not a ';' comment, has '=' and a non-empty key. Every other line is kept only to be
// written back.
void TIniFile::parse(std::string file)
{
    text_ = std::make_shared<const std::string>(std::move(file));
    const std::string_view text = *text_;
    sections_.clear();
    sections_.emplace_back();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        pos = end + 1;

        const std::string_view t = TrimView(raw);
        if (!t.empty() && t.front() == '[') {
            Section s;
            s.header = raw;
            const size_t close = t.find(']');
            s.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            sections_.push_back(std::move(s));
            continue;
        }
        Line& line = sections_.back().lines.emplace_back();
        line.raw = raw;
        const size_t eq = t.find('=');
        if (!t.empty() && t.front() != ';' && eq != std::string::npos) {
            line.key = TrimView(t.substr(0, eq));
            line.value = TrimView(t.substr(eq + 1));
            line.isKey = !line.key.empty();
        }
    }
    reindex();
    modified_ = false;
}

// The text lives on the heap behind a shared pointer, so its views stay valid when the Line is
// copied or moved, as vector insertion does.
TIniFile::Line TIniFile::keyLine(std::string_view key, std::string_view value)
{
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).append(1, '=').append(value);
    Line l;
    l.own = std::make_shared<const std::string>(std::move(text));
    l.raw = *l.own;
    l.key = l.raw.substr(0, key.size());
    // Trimmed as a line read from the file is, so a value reads the same
    // before and after the file is written and read again.
    l.value = TrimView(l.raw.substr(key.size() + 1));
    l.isKey = true;
    return l;
}

// Marks every key index for rebuilding. Section 0 has no name and is never indexed; a repeated
// name keeps the first section's position because emplace does not replace an entry.
void TIniFile::reindex()
{
    index_.clear();
    for (size_t i = 1; i < sections_.size(); ++i) {
        sections_[i].keysValid = false;
        index_.emplace(codepage::upperCase(sections_[i].name), i);
    }
}

const TIniFile::Section* TIniFile::findSection(const AnsiString& name) const
{
    const auto it = index_.find(keyOf(name));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

TIniFile::Section* TIniFile::findSection(const AnsiString& name)
{
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

// Lazily builds a case-blind map from key to the position of its first line. Later lines with the
// same key are marked hidden: reads, listings and writes then use only the first. Example: "A=1"
// then "a=2" reads as 1.
void TIniFile::indexKeys(const Section& s)
{
    if (s.keysValid) return;
    s.keys.clear();
    s.keys.reserve(s.lines.size());
    for (size_t i = 0; i < s.lines.size(); ++i) {
        const Line& l = s.lines[i];
        if (l.isKey) l.hidden = !s.keys.emplace(codepage::upperCase(l.key), i).second;
    }
    s.keysValid = true;
}

const TIniFile::Line* TIniFile::findKey(const Section& s, const AnsiString& key) const
{
    indexKeys(s);
    const auto it = s.keys.find(keyOf(key));
    return it == s.keys.end() ? nullptr : &s.lines[it->second];
}

// A key that is present with an empty value returns "", not def.
AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key,
                                const AnsiString& def) const
{
    const Section* s = findSection(section);
    const Line* l = s ? findKey(*s, key) : nullptr;
    return l ? unquote(l->value) : def;
}

// A key that is present but empty or not a number gives def as well.
int32_t TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def) const
{
    const Section* s = findSection(section);
    const Line* l = s ? findKey(*s, key) : nullptr;
    if (!l) return def;
    return parseInt(ReadString(section, key, {})).value_or(def);
}

// Any non-zero integer is true; text such as "true" does not parse, so it gives def.
bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// All three checks run before anything changes, so a refused write leaves the file as it was.
// Example of a new section: a file holding only "a=1" has a non-blank last line, so a blank line
// goes in before "[S]".
void TIniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value)
{
    checkSectionName(section);
    checkKeyName(key);
    checkValue(value);
    Section* s = findSection(section);
    if (!s) {
        // A new section goes to the end, after a blank line when the file has text.
        Section& last = sections_.back();
        const bool hasText = sections_.size() > 1 || !last.lines.empty();
        const bool endsBlank = !last.lines.empty() && TrimView(last.lines.back().raw).empty();
        if (hasText && !endsBlank) last.lines.emplace_back();
        Section ns;
        ns.header = "[" + section + "]";
        ns.name = section;
        sections_.push_back(std::move(ns));
        index_.emplace(codepage::upperCase(section), sections_.size() - 1);
        s = &sections_.back();
    }
    modified_ = true;
    // keyLine copies l.key before the assignment replaces l, so the view it reads is still intact.
    // The rebuilt line loses any other text the old one had.
    if (const Line* found = findKey(*s, key)) {
        Line& l = s->lines[static_cast<size_t>(found - s->lines.data())];
        // The key keeps its spelling as it stands in the file. The line found
        // is its key's first, so it is not hidden, as a new line is not.
        l = keyLine(l.key, value);
        return;
    }
    Line l = keyLine(key, value);
    // After the last non-blank line of the section, so blank separators stay at its end.
    size_t at = s->lines.size();
    while (at > 0 && TrimView(s->lines[at - 1].raw).empty()) --at;
    // Example: lines "a=1" and a blank line get "b=2" at position 1, before the blank.
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
    // Only blank lines moved, and they hold no key: the index stays good with
    // the new key added, so writing a section key by key stays linear.
    if (s->keysValid) s->keys.emplace(keyOf(key), at);
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const AnsiString& section, const AnsiString& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

std::vector<AnsiString> TIniFile::ReadSections() const
{
    std::vector<AnsiString> out;
    for (size_t i = 1; i < sections_.size(); ++i) {
        // Only the first occurrence of a name counts.
        if (index_.at(codepage::upperCase(sections_[i].name)) == i) out.push_back(sections_[i].name);
    }
    return out;
}

std::vector<AnsiString> TIniFile::ReadSection(const AnsiString& section) const
{
    std::vector<AnsiString> out;
    for (const auto& kv : ReadSectionValues(section)) out.push_back(kv.first);
    return out;
}

std::vector<std::pair<AnsiString, AnsiString>> TIniFile::ReadSectionValues(const AnsiString& section) const
{
    std::vector<std::pair<AnsiString, AnsiString>> out;
    for (const auto& [key, value] : SectionValueViews(section)) out.emplace_back(key, value);
    return out;
}

// The views point into text_ or into the lines' own strings. They stay valid only while this
// object lives and the lines they come from are not rewritten or removed. The number of distinct
// keys equals the number of unhidden key lines, so it is an exact reserve.
std::vector<std::pair<std::string_view, std::string_view>> TIniFile::SectionValueViews(const AnsiString& section) const
{
    std::vector<std::pair<std::string_view, std::string_view>> out;
    const Section* s = findSection(section);
    if (!s) return out;
    indexKeys(*s);
    out.reserve(s->keys.size());
    for (const Line& l : s->lines) {
        if (l.isKey && !l.hidden) out.emplace_back(l.key, unquoted(l.value));
    }
    return out;
}

bool TIniFile::SectionExists(const AnsiString& section) const { return findSection(section) != nullptr; }

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& key) const
{
    const Section* s = findSection(section);
    return s && findKey(*s, key);
}

// Removes only the indexed, first section of that name; reindex then exposes a later section with
// the same name.
void TIniFile::EraseSection(const AnsiString& section)
{
    const auto it = index_.find(keyOf(section));
    if (it == index_.end()) return;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
    modified_ = true;
}

// newName is checked before the lookup, so an invalid name throws even when the section is
// missing. If newName already names an earlier section, that one stays indexed and hides the
// renamed one. Text after ']' in the old header is dropped.
void TIniFile::RenameSection(const AnsiString& section, const AnsiString& newName)
{
    checkSectionName(newName);
    const auto it = index_.find(keyOf(section));
    if (it == index_.end()) return;
    Section& s = sections_[it->second];
    s.header = "[" + newName + "]";
    s.name = newName;
    reindex();
    modified_ = true;
}

// Only the key's first line goes. The index is then rebuilt, so a hidden duplicate becomes
// readable: with "A=1" and "a=2", deleting A makes it read 2.
void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& key)
{
    Section* s = findSection(section);
    const Line* l = s ? findKey(*s, key) : nullptr;
    if (!l) return;
    s->lines.erase(s->lines.begin() + (l - s->lines.data()));
    s->keysValid = false;
    modified_ = true;
}

// Removes hidden duplicates too, but keeps comments and blank lines. The empty key index is
// already correct, so it is marked valid.
void TIniFile::DeleteKeys(const AnsiString& section)
{
    Section* s = findSection(section);
    if (!s) return;
    if (std::erase_if(s->lines, [](const Line& l) { return l.isKey; }) == 0) return;
    s->keys.clear();
    s->keysValid = true;
    modified_ = true;
}

// Leaves only the unnamed leading section, so UpdateFile then writes an empty file.
void TIniFile::Clear()
{
    sections_.clear();
    sections_.emplace_back();
    reindex();
    modified_ = true;
}

// Only section 0 has an empty header, since a parsed header always starts with '['. Every line
// ends in CRLF, so an LF file is rewritten with CRLF. modified_ is cleared only after a successful
// replace, so a failed save can be retried.
void TIniFile::UpdateFile()
{
    if (!modified_) return;
    // What could not be read is kept as it stands, as a read-only file is.
    if (loadFailed_) throw WriteError(fileName_);
    std::string text;
    for (const Section& s : sections_) {
        if (!s.header.empty()) text += s.header + "\r\n";
        for (const Line& l : s.lines) text.append(l.raw).append("\r\n");
    }

    if (!atomicfile::replace(fileName_, text, {newFileMode_, true})) throw WriteError(fileName_);
    modified_ = false;
}

// The file is loaded first, so one that cannot be read throws instead of being deleted.
// atomicfile::remove treats a missing file as success.
void TIniFile::DeleteFile(const std::string& fileName)
{
    // What could not be read is kept as it stands, as it would be in place of
    // a new file.
    if (TIniFile(fileName).LoadFailed() || !atomicfile::remove(fileName)) throw WriteError(fileName);
}

// The name is converted from UTF-8 to cp1251 for the message; characters cp1251 lacks show as '?'.
EIniFileException TIniFile::WriteError(const std::string& fileName)
{
    return EIniFileException("Unable to write to " + codepage::fromUtf8(fileName));
}
