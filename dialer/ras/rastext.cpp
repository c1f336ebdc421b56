/*
 * Turns error numbers into text. ErrorText first asks the remote access library for its own text,
 * then falls back on SysErrorMessage, a fixed table of Russian system messages that are converted
 * from UTF-8 into the program's code page.
 */
#include "dialer/ras/rastext.h"

#include "dialer/ras/velrasapi.h"
#include "platform/codepage.h"

#include <string>

namespace rastext {

AnsiString SysErrorMessage(int Code)
{
    const char* text = nullptr;  // UTF-8
    switch (Code) {
    case 0: text = "Операция успешно завершена."; break;
    case 2: text = "Не удаётся найти указанный файл."; break;
    case 5: text = "Отказано в доступе."; break;
    case 6: text = "Неверный дескриптор."; break;
    case 8: text = "Недостаточно памяти."; break;
    case 87: text = "Параметр задан неверно."; break;
    case 120: text = "Эта функция не поддерживается в этой системе."; break;
    case 1157: text = "Не удаётся найти одну из библиотек, нужных программе."; break;
    // A number missing from the table gets the generic prefix followed by its decimal value, so 31
    // gives the prefix plus "31".
    default: return codepage::fromUtf8("Системная ошибка ") + std::to_string(Code);
    }
    return codepage::fromUtf8(text);
}

AnsiString ErrorText(int Code, int32_t& LastError)
{
    if (!LoadRasApi()) {
        LastError = ras::ERROR_DLL_NOT_FOUND;
        return kNotAvailable;
    }
    if (velras::RasGetErrorStringA) {
        // The buffer starts zeroed and one byte is held back, so the reply always stays
        // NUL-terminated.
        char buf[256] = {};
        velras::RasGetErrorStringA(static_cast<ras::UINT>(Code), buf, sizeof buf - 1);
        AnsiString text = Field(buf);
        // An empty reply falls through to the system's message.
        if (!text.empty()) return text;
    }
    return SysErrorMessage(Code);
}

}  // namespace rastext
