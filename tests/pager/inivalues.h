#pragma once
// Values that an ini file would change when it reads them back as they
// stand: enclosing quotes, a quote at one end only, blanks or a tab at either
// end, nothing at all.

#include "platform/ansistring.h"

#include <vector>

namespace inivalues {

inline const std::vector<AnsiString>& awkward()
{
    static const std::vector<AnsiString> values = {
        "\"quoted\"", "'single'", "\"open", "close\"", "\"",     "\"\"",      " \"both\" ",
        " lead",      "trail ",   "  ",     "",        "\tx\t", "a \"b\" c",
    };
    return values;
}

}  // namespace inivalues
