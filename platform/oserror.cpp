/*
 * Maps errno numbers to fixed UTF-8 texts and converts the chosen one to Windows-1251 through
 * codepage::fromUtf8; message puts the caller's words and ": " in front of that text.
 */
#include "platform/oserror.h"

#include "platform/codepage.h"

#include <cerrno>
#include <string>

namespace oserror {

AnsiString text(int err)
{
    // Each case only picks a literal; the single conversion after the switch turns it into
    // Windows-1251.
    const char* t = nullptr;  // UTF-8
    switch (err) {
    case EPERM: t = "Операция не позволена"; break;
    case ENOENT: t = "Нет такого файла или папки"; break;
    case EIO: t = "Ошибка ввода-вывода"; break;
    case EBADF: t = "Неверный дескриптор файла"; break;
    case ENOMEM: t = "Недостаточно памяти"; break;
    case EACCES: t = "Отказано в доступе"; break;
    case EBUSY: t = "Устройство или ресурс занято"; break;
    case EEXIST: t = "Файл уже существует"; break;
    case ENOTDIR: t = "Это не папка"; break;
    case EISDIR: t = "Это папка"; break;
    case EINVAL: t = "Недопустимый аргумент"; break;
    case ENFILE: t = "Слишком много открытых файлов в системе"; break;
    case EMFILE: t = "Слишком много открытых файлов"; break;
    case ETXTBSY: t = "Файл занят"; break;
    case EFBIG: t = "Файл слишком велик"; break;
    case ENOSPC: t = "На устройстве не осталось места"; break;
    case EROFS: t = "Файловая система доступна только для чтения"; break;
    case ENAMETOOLONG: t = "Слишком длинное имя файла"; break;
    case ELOOP: t = "Слишком много уровней символьных ссылок"; break;
    case EDQUOT: t = "Превышена дисковая квота"; break;
    // An unlisted number, e.g. 140, gives the generic words plus "140"; ASCII digits are the same
    // in Windows-1251, so they are appended unconverted.
    default: return codepage::fromUtf8("Системная ошибка ") + std::to_string(err);
    }
    return codepage::fromUtf8(t);
}

AnsiString message(std::string_view words, int err)
{
    // Only words is converted: text(err) already returns Windows-1251 and must not be converted
    // twice.
    AnsiString m = codepage::fromUtf8(words);
    m += ": ";
    m += text(err);
    return m;
}

}  // namespace oserror
