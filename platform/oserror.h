#pragma once
// The texts of the system's error numbers (errno), in Russian whatever the
// locale, as the programs show them after their own words ("Не удаётся
// открыть файл "<name>". <text>").

#include "platform/ansistring.h"

#include <string_view>

namespace oserror {

// The text of an error number, in Windows-1251; "Системная ошибка N" for a
// number without a text of its own.
AnsiString text(int err);

// A fault's message: Words (UTF-8, a path of this system among them) in
// Windows-1251, ": " and the text of the error number.
AnsiString message(std::string_view words, int err);

}  // namespace oserror
