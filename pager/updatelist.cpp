/*
 * Reads the list of update servers and the list of files an update touches, turning each entry
 * into an action and a size. It also gives the checks and paths that apply an entry to the program
 * folder. IsSafeUpdateName filters the listed names, and LocalUpdateFile maps a name to a path.
 * From there, NeedsDownload with LocalFileSize and UpdateFileUrl decide what to fetch and from
 * where, while DeleteUpdateFile removes a file.
 */
#include "pager/updatelist.h"

#include "common/strs.h"
#include "pager/book.h"
#include "pager/opdb.h"
#include "pager/sendlater.h"
#include "pager/sentlog.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/inifile.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace {

// A decimal 32-bit integer with an optional sign; 0 for anything else.
int32_t sizeValue(const AnsiString& text)
{
    size_t i = 0;
    bool negative = false;
    // A sign counts only in front: "+" keeps the value positive, "-" makes it negative; a sign
    // alone gives 0 at the next check.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return 0;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        // Stopping once the magnitude passes 2147483648 keeps v from overflowing on long runs of
        // digits; "-2147483648" still fits, while "2147483648" is refused after the sign is
        // applied.
        if (v > int64_t(INT32_MAX) + 1) return 0;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

}  // namespace

std::vector<AnsiString> ReadUpdateHosts(const std::string& FileName)
{
    std::vector<AnsiString> hosts;
    struct stat st {};
    // Without a file that stat reaches, the list is empty rather than holding one empty entry.
    if (::stat(FileName.c_str(), &st) != 0) return hosts;
    const TIniFile ini(FileName);
    for (const AnsiString& section : ini.ReadSections()) hosts.push_back(ini.ReadString(section, "url", ""));
    return hosts;
}

TUpdateEntry ParseUpdateEntry(const AnsiString& Name, const AnsiString& Value)
{
    TUpdateEntry e;
    e.Name = Name;
    AnsiString action, size;
    // Upper-casing comes before the split, so "update,1234" matches UPDATE with size 1234.
    SplitAt(codepage::upperCase(Value), ',', action, size);
    if (action == "DELETE")
        e.Action = TUpdateAction::Delete;
    else if (action == "CHANGE")
        e.Action = TUpdateAction::Change;
    else if (action == "UPDATE")
        e.Action = TUpdateAction::Update;
    // The size is parsed for every action; a missing or non-numeric part gives 0, and an unknown
    // action stays None.
    e.Size = sizeValue(size);
    return e;
}

std::vector<TUpdateEntry> ReadUpdateList(const std::string& FileName)
{
    std::vector<TUpdateEntry> entries;
    const TIniFile ini(FileName);
    for (const auto& [key, value] : ini.ReadSectionValues("Files")) entries.push_back(ParseUpdateEntry(key, value));
    return entries;
}

bool IsSafeUpdateName(const AnsiString& Name)
{
    // A leading dot refuses hidden names as well as "." and ".."; any ".." further in is refused
    // as well.
    if (Name.empty() || Name.front() == '.') return false;
    if (Name.find("..") != AnsiString::npos) return false;
    for (char c : Name) {
        if (c == '/' || c == '\\' || c == ':' || byteOf(c) < 32 || byteOf(c) == 127) return false;
    }
    // A data file, never a program, a library or the settings.
    constexpr std::string_view ext = ".dat";
    // The name must be longer than the extension, and the ending is compared without letter case,
    // so "X.DAT" passes.
    if (Name.size() <= ext.size() || !codepage::sameText(std::string_view(Name).substr(Name.size() - ext.size()), ext))
        return false;
    // The user's own data: the address book, the own operators, the log, the queue.
    for (const char* own : {BookFile, UserOperatorsFile, LogFile, WaitFile})
        if (codepage::sameText(Name, own)) return false;
    return true;
}

std::string LocalUpdateFile(const std::string& Folder, const AnsiString& Name)
{
    const std::string exact = Folder + codepage::toUtf8(Name);
    struct stat st {};
    // lstat, so a link with the exact name counts as found even when it points nowhere; only then
    // is the folder scanned, and the first case-insensitive match that readdir returns wins.
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    // An empty Folder means the current directory; each entry is converted from UTF-8 before it is
    // compared with the cp1251 name.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Folder.empty() ? "." : Folder.c_str()), ::closedir);
    if (!dir) return exact;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (codepage::sameText(codepage::fromUtf8(name), Name)) return Folder + name;
    }
    // No match: the exact path, which may not exist yet.
    return exact;
}

bool UpdateFileReadOnly(const std::string& Path) { return atomicfile::readOnly(Path); }

TUpdateWrite DeleteUpdateFile(const std::string& Path)
{
    // A link in the program folder goes itself, as it always has: what it
    // points at may lie outside the folder and serve others. One that points
    // at a read-only file stays with it.
    struct stat st {};
    // lstat sees the link itself, while atomicfile::remove would follow it to its target.
    if (::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (atomicfile::readOnly(Path)) return TUpdateWrite::ReadOnly;
        // A link that is already gone counts as deleted.
        return ::unlink(Path.c_str()) == 0 || errno == ENOENT ? TUpdateWrite::Done : TUpdateWrite::Failed;
    }
    if (atomicfile::remove(Path)) return TUpdateWrite::Done;
    // atomicfile::remove sets EACCES for a read-only file or folder, so that case reports
    // ReadOnly; any other error is Failed.
    return errno == EACCES ? TUpdateWrite::ReadOnly : TUpdateWrite::Failed;
}

int64_t LocalFileSize(const std::string& Path)
{
    struct stat st {};
    // stat follows links; a folder or any other non-regular file gives -1, like a missing one.
    if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool NeedsDownload(const TUpdateEntry& Entry, int64_t LocalSize)
{
    switch (Entry.Action) {
    case TUpdateAction::Change: return true;
    // A missing file gives -1, which differs from any listed size of 0 or more, so it is fetched.
    case TUpdateAction::Update: return LocalSize != Entry.Size;
    // Delete and None never download.
    default: return false;
    }
}

AnsiString UpdateFileUrl(const AnsiString& Base, const AnsiString& Name)
{
    static const char hex[] = "0123456789ABCDEF";
    AnsiString url = Base;
    // An empty Base becomes "/" alone.
    if (url.empty() || url.back() != '/') url += '/';
    for (char c : Name) {
        const unsigned char b = byteOf(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            url += c;
        } else {
            url += '%';
            // Each byte becomes two upper-case hex digits, high half first: a space (0x20) gives
            // %20.
            url += hex[b >> 4];
            url += hex[b & 15];
        }
    }
    return url;
}
