/*
 * Keeps the program's options in the global Ini and moves them between that structure and
 * pager.ini in the program folder. LoadOptions reads each key with its default, cutting text
 * values to 255 bytes and passing them through OneLineValue, and decodes the mailbox password with
 * DecodeStr. SaveOptions writes each field back, passing texts through IniValueOf and the password
 * through EncodeStr, and finishes with UpdateFile. The parameterless pair works on Ini and the
 * fixed file name; loading also changes the working directory when AutoRun is set.
 */
#include "pager/ini.h"

#include "common/strs.h"
#include "pager/program.h"
#include "pager/service.h"
#include "platform/codepage.h"
#include "platform/inifile.h"

#include <unistd.h>

// Filled by LoadOptions() and written out by SaveOptions().
TIni Ini;

namespace {

// The longest text option kept, in bytes; longer values are cut to it.
constexpr size_t kShort = 255;

// Taken by value, so the cut works on the caller's copy, and shorter strings pass through
// unchanged.
AnsiString shortStr(AnsiString s)
{
    if (s.size() > kShort) s.resize(kShort);
    return s;
}

const AnsiString& defaultNoticeText()
{
    // Converted once, on first use, from UTF-8 into the ini's code page; %CountNewMsg% and
    // %CountAllMsg% stay in the text as placeholders.
    static const AnsiString t =
        codepage::fromUtf8("Свежая почта: %CountNewMsg% новых сообщений; всего %CountAllMsg%");
    return t;
}

const AnsiString& defaultHeader()
{
    static const AnsiString t = codepage::fromUtf8("Привет, %NAME%!");
    return t;
}

}  // namespace

void LoadOptions(TIni& ini, const std::string& fileName)
{
    const TIniFile f(fileName);
    // A lone CR or a NUL that the file holds would stop every later save.
    auto str = [&](const char* section, const char* key, const AnsiString& def) {
        // Defaults pass through the same cut and flattening, since ReadString returns them when a
        // key is missing.
        return OneLineValue(shortStr(f.ReadString(section, key, def)));
    };

    ini.Run.AutoRun = f.ReadBool("Run", "AutoRun", false);
    ini.Run.HideOnRun = f.ReadBool("Run", "HideOnRun", false);
    ini.Run.RunOneCopy = f.ReadBool("Run", "RunOneCopy", true);

    ini.Message.CutLongMessage = f.ReadBool("Message", "CutLongMessage", true);
    ini.Message.HideOnSuccess = f.ReadBool("Message", "HideOnSuccess", false);
    ini.Message.FullText = f.ReadBool("Message", "FullText", true);
    ini.Message.RusLayout = f.ReadBool("Message", "RusLayout", true);
    // Integers are taken as read, with no range check here.
    ini.Message.MaxSymbols = f.ReadInteger("Message", "MaxSymbols", 240);
    ini.Message.CountLogMsg = f.ReadInteger("Message", "CountLogMsg", 10);

    ini.Connect.FromAddress = str("Connect", "FromAddress", DefaultFromAddress);
    ini.Connect.FromName = str("Connect", "FromName", "Your Name");
    ini.Connect.Host = str("Connect", "Host", DefaultSmtpHost);
    ini.Connect.Port = f.ReadInteger("Connect", "Port", 25);
    ini.Connect.UserID = str("Connect", "UserID", "");
    ini.Connect.UseOrvDialer = f.ReadBool("Connect", "UseOrvDialer", false);
    ini.Connect.PollingInterval = f.ReadInteger("Connect", "PollingInterval", 5);
    ini.Connect.AlwaysOn = f.ReadBool("Connect", "AlwaysOn", false);

    ini.View.IconsInBook = f.ReadBool("View", "IconsInBook", true);
    ini.View.Column2 = f.ReadInteger("View", "Column2", 0);

    ini.CheckEmail.Active = f.ReadBool("CheckEmail", "Active", false);
    ini.CheckEmail.Host = str("CheckEmail", "Host", DefaultPop3Host);
    // Follows the SMTP user name until it is saved once.
    ini.CheckEmail.UserID = str("CheckEmail", "UserID", ini.Connect.UserID);
    // Decoded before the cut, so a long password comes back whole up to 255 characters.
    ini.CheckEmail.Password = shortStr(DecodeStr(f.ReadString("CheckEmail", "Password", ""), ScrambleKey));
    ini.CheckEmail.CheckEvery = f.ReadInteger("CheckEmail", "CheckEvery", 10);
    ini.CheckEmail.Code = f.ReadInteger("CheckEmail", "Code", 0);
    ini.CheckEmail.To = str("CheckEmail", "To", "");
    // This text is neither cut to 255 bytes nor kept as one line: OneLineValue runs first, then
    // StrToLines splits it into lines, which SaveOptions joins back with LinesToStr.
    ini.CheckEmail.Text = StrToLines(OneLineValue(f.ReadString("CheckEmail", "Text", defaultNoticeText())));

    ini.Main.BookIndex = f.ReadInteger("Main", "BookIndex", 0);
    ini.Main.IsSignature = f.ReadBool("Main", "IsSignature", false);
    // %FROMNAME% is kept literally as a placeholder in the default signature.
    ini.Main.Signature = str("Main", "Signature", "%FROMNAME%");
    ini.Main.CopyToEmail = f.ReadBool("Main", "CopyToEmail", false);
    ini.Main.IsHeader = f.ReadBool("Main", "IsHeader", false);
    ini.Main.Header = str("Main", "Header", defaultHeader());
    ini.Main.IconDblClick = f.ReadBool("Main", "IconDblClick", true);
    ini.Main.ListWithPhone = f.ReadBool("Main", "ListWithPhone", false);
}

void SaveOptions(const TIni& ini, const std::string& fileName)
{
    TIniFile f(fileName);
    // It holds the mailbox password: a new file is the user's alone.
    f.SetNewFileMode(0600);

    // The texts go so that they read back as they were typed (a greeting
    // that ends in a blank, a signature in quotes); others as they stand.
    f.WriteBool("Run", "AutoRun", ini.Run.AutoRun);
    f.WriteBool("Run", "HideOnRun", ini.Run.HideOnRun);
    f.WriteBool("Run", "RunOneCopy", ini.Run.RunOneCopy);

    f.WriteBool("Message", "CutLongMessage", ini.Message.CutLongMessage);
    f.WriteBool("Message", "HideOnSuccess", ini.Message.HideOnSuccess);
    f.WriteBool("Message", "FullText", ini.Message.FullText);
    f.WriteBool("Message", "RusLayout", ini.Message.RusLayout);
    f.WriteInteger("Message", "MaxSymbols", ini.Message.MaxSymbols);
    f.WriteInteger("Message", "CountLogMsg", ini.Message.CountLogMsg);

    f.WriteString("Connect", "FromAddress", IniValueOf(ini.Connect.FromAddress));
    f.WriteString("Connect", "FromName", IniValueOf(ini.Connect.FromName));
    f.WriteString("Connect", "Host", IniValueOf(ini.Connect.Host));
    f.WriteInteger("Connect", "Port", ini.Connect.Port);
    f.WriteString("Connect", "UserID", IniValueOf(ini.Connect.UserID));
    f.WriteBool("Connect", "UseOrvDialer", ini.Connect.UseOrvDialer);
    f.WriteInteger("Connect", "PollingInterval", ini.Connect.PollingInterval);
    f.WriteBool("Connect", "AlwaysOn", ini.Connect.AlwaysOn);

    f.WriteBool("View", "IconsInBook", ini.View.IconsInBook);
    f.WriteInteger("View", "Column2", ini.View.Column2);

    f.WriteBool("CheckEmail", "Active", ini.CheckEmail.Active);
    f.WriteString("CheckEmail", "Host", IniValueOf(ini.CheckEmail.Host));
    f.WriteString("CheckEmail", "UserID", IniValueOf(ini.CheckEmail.UserID));
    // The password is the one text not passed through IniValueOf; LoadOptions reverses EncodeStr
    // with DecodeStr and the same key.
    f.WriteString("CheckEmail", "Password", EncodeStr(ini.CheckEmail.Password, ScrambleKey));
    f.WriteInteger("CheckEmail", "CheckEvery", ini.CheckEmail.CheckEvery);
    f.WriteInteger("CheckEmail", "Code", ini.CheckEmail.Code);
    f.WriteString("CheckEmail", "To", IniValueOf(ini.CheckEmail.To));
    f.WriteString("CheckEmail", "Text", IniValueOf(LinesToStr(ini.CheckEmail.Text)));

    // Author and Version are written on every save, but LoadOptions reads neither.
    f.WriteString("Main", "Author", "Kestrane");
    f.WriteString("Main", "Version", "3.6");
    f.WriteInteger("Main", "BookIndex", ini.Main.BookIndex);
    f.WriteBool("Main", "IsSignature", ini.Main.IsSignature);
    f.WriteString("Main", "Signature", IniValueOf(ini.Main.Signature));
    f.WriteBool("Main", "CopyToEmail", ini.Main.CopyToEmail);
    f.WriteBool("Main", "IsHeader", ini.Main.IsHeader);
    f.WriteString("Main", "Header", IniValueOf(ini.Main.Header));
    f.WriteBool("Main", "IconDblClick", ini.Main.IconDblClick);
    f.WriteBool("Main", "ListWithPhone", ini.Main.ListWithPhone);

    // UpdateFile is called once, after every key has been set.
    f.UpdateFile();
}

void LoadOptions()
{
    // The file lives in the program folder, whatever the current directory.
    LoadOptions(Ini, ProgramPath + "pager.ini");
    // With AutoRun set, the working directory becomes ProgramPath, so relative paths name files in
    // the program folder from then on.
    if (Ini.Run.AutoRun) {
        [[maybe_unused]] const int rc = chdir(ProgramPath.c_str());
    }
}

// Writes the global Ini to the same file LoadOptions() reads.
void SaveOptions() { SaveOptions(Ini, ProgramPath + "pager.ini"); }
