#pragma once
// The names of temporaries that mkstemp, mkostemp and mkdtemp make: a prefix
// of the caller's and, in place of "XXXXXX", six ASCII letters or digits. A
// clean-up removes only names of exactly that form, so that a user's file
// whose name merely begins alike ("book.dat.saving-v1.old") stays.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tempname {

inline constexpr std::size_t UniqueLength = 6;

inline bool isUniquePart(std::string_view part)
{
    const auto letterOrDigit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return part.size() == UniqueLength && std::all_of(part.begin(), part.end(), letterOrDigit);
}

// Whether Name is Prefix and then the six characters the functions make.
inline bool isMadeOf(std::string_view name, std::string_view prefix)
{
    return name.starts_with(prefix) && isUniquePart(name.substr(prefix.size()));
}

}  // namespace tempname
