#pragma once
// TExStringList: a list of text lines with two operations for header lines
// made of a name, a colon and a value ("Subject: Hello"). The name of a line
// is its text before its first ":"; names are compared without case by the
// Windows-1251 rules.
//
// A sorted list keeps its lines in the order of their names (a line without
// ":" has an empty name and comes first; lines of equal names keep the order
// they were added in), which is the order its header look-up searches.

#include "platform/ansistring.h"
#include "platform/exception.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// Calls Line (std::string_view) with each line of Text by the rule of
// TExStringList::SetText, without its line end.
template <class F>
void ForEachLine(std::string_view Text, F&& Line)
{
    const char* const data = Text.data();
    const std::size_t size = Text.size();
    std::size_t start = 0;
    while (start < size) {
        // The line ends at its first LF or at a CR before that.
        const void* lf = std::memchr(data + start, '\n', size - start);
        std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
        if (const void* cr = std::memchr(data + start, '\r', end - start))
            end = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        Line(Text.substr(start, end - start));
        if (end == size) break;
        start = end + 1;
        if (data[end] == '\r' && start < size && data[start] == '\n') ++start;
    }
}

// The lines of Text by the rule of TExStringList::SetText.
std::vector<AnsiString> SplitLines(std::string_view Text);

class TExStringList {
public:
    TExStringList() = default;
    // An unsorted list of these lines.
    explicit TExStringList(std::vector<AnsiString> Lines) noexcept : lines_(std::move(Lines)) {}

    int Count() const noexcept { return static_cast<int>(lines_.size()); }
    // EStringListError "List index out of bounds (<index>)" outside 0..Count-1.
    const AnsiString& operator[](int Index) const;
    const AnsiString& Strings(int Index) const { return (*this)[Index]; }
    // Put and Insert raise EStringListError "Operation not allowed on sorted
    // string list" on a sorted list.
    void Put(int Index, AnsiString S);
    void Insert(int Index, AnsiString S);
    // Appends, or on a sorted list inserts at the place of its name; returns
    // the line's index.
    int Add(AnsiString S);
    void Delete(int Index);
    void Clear() noexcept { lines_.clear(); }

    bool Sorted() const noexcept { return sorted_; }
    void SetSorted(bool Value);

    // Every line followed by CR LF.
    AnsiString Text() const;
    // Replaces the lines by those of Value: a line ends at CR LF, at a lone CR
    // or at a lone LF; a last line without a line end counts as well. Every
    // other byte, NUL included, is kept.
    void SetText(std::string_view Value);
    const std::vector<AnsiString>& Lines() const noexcept { return lines_; }
    // The lines, moved out; the list is left empty.
    std::vector<AnsiString> TakeLines() noexcept { return std::exchange(lines_, {}); }
    auto begin() const noexcept { return lines_.begin(); }
    auto end() const noexcept { return lines_.end(); }

    // Index of the (first, when unsorted) line whose name is Name, or -1.
    // A line without ":" is never found.
    int IndexOfHeader(const AnsiString& Name) const;
    // With a Value: sets the line of Name to Name + ": " + Value, in place
    // when there is one, else as a new line. With an empty Value: deletes the
    // line of Name, if any.
    void SetHeader(const AnsiString& Name, const AnsiString& Value);

private:
    int insertionPoint(const AnsiString& S) const;

    std::vector<AnsiString> lines_;
    bool sorted_ = false;
};
