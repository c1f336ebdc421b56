/*
 * Reads operator and pager-model tables from INI files and answers look-ups on them. TOpList keeps
 * each operator section's name with a TOpItem whose MailGate is a lower-cased address template,
 * with "###" standing for the number. Add and Clear drop the Matcher, and Match builds it again on
 * its next call. GetPagerNum cuts the number out of an address by a template, and GetOperatorIndex
 * finds an operator from a type, a city and a name.
 */
#include "pager/opdb.h"

#include "common/strs.h"
#include "pager/service.h"
#include "platform/codepage.h"
#include "platform/inifile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace {

constexpr std::string_view kNumberSlot = "###";
constexpr std::string_view kSmsPrefix = "SMS:";

// Stored values, looked-up addresses and models are held to ShortStringMax bytes.
std::string_view shortView(std::string_view s)
{
    return s.size() > ShortStringMax ? s.substr(0, ShortStringMax) : s;
}

AnsiString shortText(AnsiString s)
{
    if (s.size() > ShortStringMax) s.resize(ShortStringMax);
    return s;
}

// Every byte at or below a space counts as blank, tabs and control bytes included.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && byteOf(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && byteOf(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Only ASCII A-Z change; code-page letters stay as they are.
AnsiString lowerLatin(AnsiString s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool startsWithSms(std::string_view s)
{
    // Case-insensitive, so "sms:" marks an SMS section too.
    return s.size() >= kSmsPrefix.size() && codepage::sameText(s.substr(0, kSmsPrefix.size()), kSmsPrefix);
}

// The operator's name part of a section name: no "SMS:", nothing from the
// first "(" on, trimmed.
AnsiString nameOfSection(std::string_view section)
{
    if (startsWithSms(section)) section.remove_prefix(kSmsPrefix.size());
    if (const auto open = section.find('('); open != std::string_view::npos) section = section.substr(0, open);
    return AnsiString(trimmed(section));
}

AnsiString withoutHashes(std::string_view s)
{
    AnsiString out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '#') out += c;
    }
    return out;
}

// memcpy reads the four bytes at any offset, aligned or not; callers keep at + kGram within s.
uint32_t gramAt(std::string_view s, size_t at)
{
    uint32_t g;
    std::memcpy(&g, s.data() + at, sizeof g);
    return g;
}

constexpr size_t kGram = sizeof(uint32_t);

}  // namespace

// The templates prepared for matching, with an index of four-byte pieces.
// Every template that can match an address has a piece that the address must
// contain: a piece of what is left of it without "#" (number first or last),
// or of its part before or after "###" (number in the middle). Each template
// is filed under the rarest such piece, so one look-up checks only the
// templates filed under the pieces of its address, plus the few too short to
// have a piece. The result is the one a scan of every entry gives.
class TOpList::Matcher {
public:
    // Works in two passes: the first builds each pattern and counts, per piece, how many templates
    // hold it; the second files each template. With "###.pager" and "###.pg", the first is filed
    // under one of ".pag", "page" and "ager". The second's key ".pg" is under four bytes, so it
    // goes to unindexed_.
    explicit Matcher(const std::vector<Entry>& entries)
    {
        patterns_.reserve(entries.size());
        std::unordered_map<uint32_t, int> frequency;
        std::vector<std::vector<uint32_t>> grams(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            patterns_.push_back(makePattern(entries[i].Item->MailGate));
            const Pattern& p = patterns_.back();
            auto& own = grams[i];
            if (p.kind == Kind::Loose) {
                addGrams(p.key, own);
            } else if (p.kind == Kind::Middle) {
                addGrams(p.prefix, own);
                addGrams(p.suffix, own);
            }
            std::sort(own.begin(), own.end());
            // Pieces are de-duplicated per template, so frequency counts templates, not
            // occurrences.
            own.erase(std::unique(own.begin(), own.end()), own.end());
            for (uint32_t g : own) ++frequency[g];
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            // A template without a usable "###" can never match, so it is neither filed nor
            // scanned.
            if (patterns_[i].kind == Kind::Never) continue;
            const auto& own = grams[i];
            if (own.empty()) {
                unindexed_.push_back(static_cast<int>(i));
                continue;
            }
            // On equal counts min_element keeps the first, which is the smallest piece since own
            // is sorted.
            const uint32_t rarest = *std::min_element(own.begin(), own.end(), [&](uint32_t a, uint32_t b) {
                return frequency[a] < frequency[b];
            });
            byGram_[rarest].push_back(static_cast<int>(i));
            filed_[bitOf(rarest) / 64] |= uint64_t{1} << (bitOf(rarest) % 64);
        }
    }

    int match(std::string_view addr) const
    {
        // The address lower-cased in place: it is at most ShortStringMax bytes.
        std::array<char, ShortStringMax> buffer;
        const std::string_view shown = shortView(addr);
        for (size_t i = 0; i < shown.size(); ++i) buffer[i] = static_cast<char>(codepage::lowerChar(byteOf(shown[i])));
        const std::string_view a(buffer.data(), shown.size());

        // The longest template that matches; of equal lengths the first. A
        // template met under several pieces gives the same answer each time.
        int best = -1;
        size_t bestLength = 0;
        auto consider = [&](int i) {
            const Pattern& p = patterns_[static_cast<size_t>(i)];
            // A template is tested only if it could win. Of "###.pager" (9 bytes) and "###ager"
            // (7), which both fit "123.pager", the longer wins.
            if ((p.length > bestLength || (p.length == bestLength && best >= 0 && i < best)) && matches(p, a)) {
                best = i;
                bestLength = p.length;
            }
        };
        // No piece leads to these, so they are tried for every address; an address under four
        // bytes reaches only them.
        for (int i : unindexed_) consider(i);
        for (size_t at = 0; at + kGram <= a.size(); ++at) {
            const uint32_t gram = gramAt(a, at);
            // A set bit may come from a clash of hashes; the find settles it.
            if ((filed_[bitOf(gram) / 64] >> (bitOf(gram) % 64) & 1) == 0) continue;
            if (const auto it = byGram_.find(gram); it != byGram_.end()) {
                for (int i : it->second) consider(i);
            }
        }
        return best;
    }

private:
    enum class Kind { Never, Loose, Middle };
    struct Pattern {
        Kind kind = Kind::Never;
        size_t length = 0;   // of the whole template
        AnsiString key;      // Loose: the template without "#"
        AnsiString prefix;   // Middle: before the first "###"
        AnsiString suffix;   // Middle: after it
    };

    // The slot counts as first or last only when the first "###" starts the template or ends it.
    // Then every "#" is dropped and the rest may stand anywhere in the address, so "###.pager"
    // keys on ".pager". Anywhere else, the template splits at its first "###", so "sms###.pg"
    // becomes "sms" and ".pg".
    static Pattern makePattern(std::string_view mailGate)
    {
        Pattern p;
        const AnsiString t = codepage::lowerCase(mailGate);
        p.length = t.size();
        const auto slot = t.find(kNumberSlot);
        if (t.empty() || slot == AnsiString::npos) return p;
        if (slot == 0 || slot == t.size() - kNumberSlot.size()) {
            p.key = withoutHashes(t);
            if (!p.key.empty()) p.kind = Kind::Loose;
        } else {
            p.kind = Kind::Middle;
            p.prefix = t.substr(0, slot);
            p.suffix = t.substr(slot + kNumberSlot.size());
        }
        return p;
    }

    static void addGrams(std::string_view s, std::vector<uint32_t>& out)
    {
        for (size_t at = 0; at + kGram <= s.size(); ++at) out.push_back(gramAt(s, at));
    }

    static bool matches(const Pattern& p, std::string_view a)
    {
        if (p.kind == Kind::Loose) return a.find(p.key) != std::string_view::npos;
        // The number between prefix and suffix is not checked.
        return a.starts_with(p.prefix) && a.ends_with(p.suffix);
    }

    // A bit per hash of the pieces templates are filed under: most pieces
    // of an address are none of them, and the bit says so without a look-up.
    static constexpr unsigned kFilterBits = 1u << 16;
    // The product wraps in 32 bits and the shift keeps its top 16, so every result is below
    // kFilterBits.
    static unsigned bitOf(uint32_t gram) { return (gram * 2654435761u) >> 16; }

    std::vector<Pattern> patterns_;
    std::unordered_map<uint32_t, std::vector<int>> byGram_;
    std::array<uint64_t, kFilterBits / 64> filed_{};
    std::vector<int> unindexed_;
};

TOpList::TOpList() = default;
TOpList::~TOpList() = default;

void TOpList::Add(AnsiString Name, TOpItem Item)
{
    gates_.insert(Item.MailGate);
    entries_.push_back({std::move(Name), std::make_unique<TOpItem>(std::move(Item))});
    // The next Match rebuilds the Matcher over all entries, so loading many operators costs one
    // build, not one per Add.
    matcher_.reset();
}

void TOpList::Clear()
{
    entries_.clear();
    gates_.clear();
    matcher_.reset();
}

bool TOpList::HasMailGate(std::string_view MailGate) const { return gates_.contains(AnsiString(MailGate)); }

const TOpList::Matcher& TOpList::matcher() const
{
    if (!matcher_) matcher_ = std::make_unique<Matcher>(entries_);
    return *matcher_;
}

int TOpList::Match(std::string_view Addr) const { return matcher().match(Addr); }

TOpItem ReadOperator(const TIniFile& Ini, const AnsiString& Section)
{
    // MailGate is lower-cased for ASCII letters only; missing keys read as empty.
    return {shortText(lowerLatin(Ini.ReadString(Section, "MailGate", {}))),
            shortText(Ini.ReadString(Section, "Description", {}))};
}

void LoadOperators(TOpList& OpList, const std::string& FileName)
{
    const TIniFile ini(FileName);
    for (const AnsiString& section : ini.ReadSections()) {
        TOpItem item = ReadOperator(ini, section);
        // Sections without a MailGate are skipped. An empty Description falls back to the
        // section's operator name, and a MailGate already loaded, byte for byte, keeps its first
        // section.
        if (item.MailGate.empty()) continue;
        if (item.Description.empty()) item.Description = shortText(nameOfSection(section));
        if (NotUse(OpList, item)) OpList.Add(section, std::move(item));
    }
}

bool NotUse(const TOpList& OpList, const TOpItem& Item) { return !OpList.HasMailGate(Item.MailGate); }

int GetOpIndex(const TOpList& OpList, std::string_view Addr) { return OpList.Match(Addr); }

int GetTypeIndex(const TOpList& OpList, std::string_view Addr) { return TypeIndexOf(OpList, GetOpIndex(OpList, Addr)); }

int TypeIndexOf(const TOpList& OpList, int OpIndex)
{
    if (OpIndex < 0) return -1;
    // Gives 1 when the section name starts with "SMS:" in any case, 0 otherwise, and -1 when no
    // operator matched.
    return startsWithSms(OpList.Strings(OpIndex)) ? 1 : 0;
}

int GetPagerIndex(const TPagerList& PagerList, std::string_view Model)
{
    const std::string_view model = shortView(Model);
    // Returns the first model whose name equals Model's first ShortStringMax bytes, ignoring case.
    for (int i = 0; i < PagerList.Count(); ++i) {
        if (codepage::sameText(PagerList.Strings(i), model)) return i;
    }
    return -1;
}

// Cuts the number from the lower-cased address: CutLeft takes the length before "###", then the
// text ends at the first occurrence of the part after it. Template "###.pager" with "123.pager"
// gives "123". An empty MailGate gives the whole address, and an out-of-range Index gives an empty
// text.
AnsiString GetPagerNum(const TOpList& OpList, std::string_view Addr, int Index)
{
    if (Index < 0 || Index >= OpList.Count()) return {};
    AnsiString n = codepage::lowerCase(shortView(Addr));
    const AnsiString t = codepage::lowerCase(OpList.Objects(Index).MailGate);
    if (t.empty()) return n;
    const auto slot = t.find(kNumberSlot);
    // A template without a number slot has no number to give.
    if (slot == AnsiString::npos) return {};
    if (slot > 0) n = CutLeft(n, static_cast<int>(slot));
    const std::string_view after = std::string_view(t).substr(slot + kNumberSlot.size());
    if (!after.empty()) {
        if (const auto at = n.find(after); at != AnsiString::npos) n.resize(at);
    }
    return n;
}

int GetOperatorIndex(const TOpList& OpList, int Type, std::string_view City, std::string_view Operator,
                     bool WithPhone)
{
    // Type 0 means a plain operator and 1 an SMS one; any other type finds nothing.
    if (Type != 0 && Type != 1) return -1;
    if (!WithPhone) {
        // Without a phone, the section name must equal the built one once spaces are removed and
        // case is ignored: Type 1, Operator "Beta" and City "Town" look for "SMS:BETA(TOWN)".
        const AnsiString prefix = Type == 1 ? AnsiString(kSmsPrefix) : AnsiString();
        const AnsiString wanted = codepage::upperCase(
            DelSpaces(prefix + AnsiString(Operator) + "(" + AnsiString(City) + ")"));
        for (int i = 0; i < OpList.Count(); ++i) {
            if (codepage::upperCase(DelSpaces(OpList.Strings(i))) == wanted) return i;
        }
        return -1;
    }
    // With a phone, the SMS prefix must agree with Type, and the text between the first "(" and
    // the closing ")" must equal City, ignoring case. Operator is then compared with Description
    // instead of the section name.
    const AnsiString city = codepage::upperCase(City);
    const AnsiString op = codepage::upperCase(Operator);
    for (int i = 0; i < OpList.Count(); ++i) {
        const AnsiString s = codepage::upperCase(trimmed(OpList.Strings(i)));
        if (s.empty()) continue;
        std::string_view rest = s;
        const bool sms = rest.starts_with(kSmsPrefix);
        if (sms) rest.remove_prefix(kSmsPrefix.size());
        if (sms != (Type == 1)) continue;
        const auto open = rest.find('(');
        if (open == std::string_view::npos || !rest.ends_with(')')) continue;
        if (rest.substr(open + 1, rest.size() - 1 - (open + 1)) != city) continue;
        if (codepage::upperCase(OpList.Objects(i).Description) == op) return i;
    }
    return -1;
}

void LoadPagers(TPagerList& PagerList, const std::string& FileName)
{
    const TIniFile ini(FileName);
    for (const AnsiString& section : ini.ReadSections()) {
        PagerList.Add(section, TPagerItem{ini.ReadInteger(section, "MaxSymbols", DefaultModelMaxSymbols)});
    }
}

// Case-sensitive: "sms" in lower case does not count.
bool IsSmsModel(std::string_view Model) { return Model.find("SMS") != std::string_view::npos; }
