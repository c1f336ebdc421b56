#include "netcomp/fxsmtp.h"

#include "common/strs.h"
#include "netcomp/fire.h"
#include "netcomp/fxs_stream.h"
#include "netcomp/qor_util.h"
#include "platform/codepage.h"

#include <memory>
#include <random>
#include <vector>

namespace {

const char* contentType(TSubType t)
{
    switch (t) {
    case mtEnriched: return "text/enriched";
    case mtSgml: return "text/sgml";
    case mtTabSeperated: return "text/tab-separated-values";
    case mtHtml: return "text/html";
    case mtPlain: break;
    }
    return "text/plain";
}

AnsiString joined(const TExStringList& list)
{
    AnsiString s;
    for (int i = 0; i < list.Count(); ++i) {
        if (i) s += ',';
        s += list[i];
    }
    return s;
}

bool hasLineBreakOrNul(const AnsiString& s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != AnsiString::npos;
}

// A header value or an address as it goes out, each control byte but the tab
// as a blank: a CR, LF or NUL would end the header line or the command early
// and let the rest pass for lines of their own, and a reader shows the others
// as something other than what was typed (or finds the field broken). Values
// that go as encoded words are blanked before they are encoded, so that a
// reader does not get those bytes back from the words either.
AnsiString blankControls(const AnsiString& s)
{
    static const TCharSet controls = (CharRange(0, 31) | CharsOf("\x7f")) & ~CharsOf("\t");
    return ReplaceChars(s, controls, ' ');
}

// Calls Line with each line of Text. A CR LF, a lone CR or a lone LF each end
// a line, so the data never hold a bare CR or LF (which some servers take for
// a line end, and so for the end of the data). A line break at the very end
// of the text adds no empty line; an empty text is one empty line.
template <class F>
void forEachLine(std::string_view text, F&& Line)
{
    size_t start = 0;
    const size_t n = text.size();
    do {
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        Line(text.substr(start, end - start));
        if (end >= n) break;
        start = end + ((text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? 2 : 1);
    } while (start < n);
}

// Appends text as lines ended by CR LF (forEachLine), a dot doubled at the
// start of a line.
void appendLines(AnsiString& out, std::string_view text)
{
    forEachLine(text, [&](std::string_view line) {
        if (!line.empty() && line[0] == '.') out += '.';
        out += line;
        out += "\r\n";
    });
}

// The longest line a message may hold, line end not counted (RFC 5322
// 2.1.1); servers refuse a longer one.
constexpr std::size_t kMaxLineLength = 998;

bool hasOverlongLine(const TExStringList& Body)
{
    bool over = false;
    for (const AnsiString& entry : Body)
        forEachLine(entry, [&](std::string_view line) { over = over || line.size() > kMaxLineLength; });
    return over;
}

// The longest quoted-printable line, a soft line break's "=" counted.
constexpr std::size_t kQuotedLineLength = 76;

// Appends one line as quoted-printable (RFC 2045 6.7), ended by CR LF and cut
// by soft line breaks ("=" CR LF) into lines of at most 76 characters. Printable
// ASCII stands as it is but for "="; blanks and tabs too, unless one ends the
// line; every other byte goes as "=" and two hexadecimal digits, and so does
// the "F" of a "From " at the start of an encoded line (a mailbox file would
// put a ">" before it). A dot at the start of a line is left to the caller's
// dot-stuffing.
void appendQuotedPrintable(AnsiString& out, std::string_view line)
{
    static const char hex[] = "0123456789ABCDEF";
    std::size_t width = 0;  // characters on the encoded line so far
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char b = byteOf(line[i]);
        const bool last = i + 1 == line.size();
        const auto plain = [&] {
            if (width == 0 && line.substr(i).starts_with("From ")) return false;
            if (b == ' ' || b == '\t') return !last;
            return b >= 33 && b <= 126 && b != '=';
        };
        bool asIs = plain();
        // A line cut here keeps room for its "="; the line's last character
        // may take that place.
        if (width + (asIs ? 1 : 3) > kQuotedLineLength - (last ? 0 : 1)) {
            out += "=\r\n";
            width = 0;
            asIs = plain();
        }
        if (asIs) {
            out += static_cast<char>(b);
            width += 1;
        } else {
            out += '=';
            out += hex[b >> 4];
            out += hex[b & 15];
            width += 3;
        }
    }
    out += "\r\n";
}

// The text of Body as message lines: each entry's lines (forEachLine) as they
// are, or, with Quoted, as quoted-printable; then dot-stuffed.
AnsiString bodyText(const TExStringList& Body, bool Quoted)
{
    AnsiString text;
    for (const AnsiString& entry : Body) {
        if (!Quoted) {
            appendLines(text, entry);
            continue;
        }
        AnsiString encoded;
        forEachLine(entry, [&](std::string_view line) { appendQuotedPrintable(encoded, line); });
        appendLines(text, encoded);
    }
    return text;
}

// A display name or a subject that goes as encoded words: one with bytes
// above 127, and one that holds "=?", which a reader would decode as an
// encoded word even where it stands inside a quoted-string.
bool needsEncodedWords(std::string_view Value)
{
    return !codepage::isAscii(Value) || Value.find("=?") != std::string_view::npos;
}

// An ASCII display name (without "=?") that a reader takes for what it is
// only when quoted: one that holds a special character of RFC 5322 (these
// would part it into several words, addresses or a comment), or begins or
// ends with a blank (which would be dropped).
bool needsQuoting(std::string_view Name)
{
    if (Name.empty()) return false;
    if (Name.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos) return true;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return blank(Name.front()) || blank(Name.back());
}

// The header texts of the program are its own: Windows-1251 bytes.
const char* const kHeaderCharset = "windows-1251";
// The longest header line that holds an encoded word.
constexpr std::size_t kEncodedLineLength = 76;

// Value as encoded words after Prefix ("Subject: "), one word a line, every
// line but the first led by a blank (folded), none longer than 76 characters.
// Of B and Q the shorter is taken: Q leaves a value of Latin letters and
// digits readable where a header is shown as it came, B keeps a Cyrillic
// one in as few words as it can.
std::vector<AnsiString> encodedLines(const AnsiString& Prefix, const AnsiString& Value)
{
    std::vector<AnsiString> lines = MakeEncodedWords(Value, kHeaderCharset, ShorterEncoding(Value),
                                                     kEncodedLineLength - Prefix.size());
    lines.front().insert(0, Prefix);
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i].insert(0, 1, ' ');
    return lines;
}

AnsiString baseName(const AnsiString& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

}  // namespace

TFxSMTP::TFxSMTP(QObject* Owner) : TFxSock(Owner) { Port = 25; }

TFxSMTP::~TFxSMTP() = default;

void TFxSMTP::Abort() { TFxSock::Abort(); }

void TFxSMTP::ClearParameters()
{
    PostMsg.ToAddress.Clear();
    PostMsg.ToCarbonCopy.Clear();
    PostMsg.ToBlindCarbonCopy.Clear();
    PostMsg.Attachments.Clear();
}

void TFxSMTP::CheckReplyCode(const AnsiString& Line) const
{
    // A reply code is three digits, the first not 0. Without one the reply
    // is no answer at all, and nothing may count as accepted.
    if (Line.empty()) throw ESockError("Connection closed by server");
    const auto digit = [&](size_t i) { return i < Line.size() && Line[i] >= '0' && Line[i] <= '9'; };
    if (!digit(0) || !digit(1) || !digit(2) || Line[0] == '0') throw ESockError("Invalid server reply");
}

void TFxSMTP::ReadMultiLine(AnsiString& Reply)
{
    // Every line of one reply carries the same code; the reply's code is that
    // of its last line. A line that begins with a blank continues the reply
    // without a code of its own.
    const auto continued = [](const AnsiString& line) {
        return !line.empty() && (line[0] == ' ' || (line.size() >= 4 && line[3] == '-'));
    };
    const AnsiString code = Reply.substr(0, 3);
    while (continued(Reply)) {
        ReadLn(Reply);
        if (Reply.empty()) throw ESockError("Connection closed by server");
        if (Reply[0] != ' ' && Reply.compare(0, 3, code) != 0) throw ESockError("Invalid server reply");
    }
    CheckReplyCode(Reply);
    SetReplyNumber(ReplyNumberOf(Reply));
}

void TFxSMTP::CheckNothingWaits()
{
    // A reply that came before its command answers something else: every
    // later reply would be read one late, and a refusal taken for the
    // acceptance of the command before it.
    if (DataAvailable()) throw ESockError("Reply before command");
}

void TFxSMTP::Exchange(const AnsiString& Command, AnsiString& Reply)
{
    CheckNothingWaits();
    TOneWait wait(*this);  // one TimeOut for the whole reply, however many lines
    Transaction(Command, Reply);
    CheckReplyCode(Reply);
    ReadMultiLine(Reply);
}

AnsiString TFxSMTP::ExtractAddress(const AnsiString& Entry)
{
    if (Entry.find('<') != AnsiString::npos) return NthWord(NthWord(Entry, '<', 2), '>', 1);
    if (Entry.find(':') != AnsiString::npos) return NthWord(Entry, ':', 2);
    return Entry;
}

void TFxSMTP::Connect()
{
    const bool setBusy = !busy_;
    busy_ = true;
    try {
        if (hasLineBreakOrNul(UserID)) throw Exception("Invalid character in UserID");
        TFxSock::Connect();
        try {
            AnsiString reply;
            {
                TOneWait wait(*this);
                ReadLn(reply);
                SetReplyNumber(ReplyNumberOf(reply));
                CheckReplyCode(reply);
                ReadMultiLine(reply);
            }
            if (ReplyNumber() > 399) throw Exception(reply);

            bool secondHelo = false;
            for (;;) {
                Exchange("HELO " + UserID, reply);
                if (ReplyNumber() <= 299) break;
                if (secondHelo || !OnAuthenticationFailed) throw Exception("Authentication failed");
                bool handled = false;
                fire(OnAuthenticationFailed, handled);
                if (!handled) throw Exception("Authentication failed");
                secondHelo = true;
            }
        } catch (const ESockError&) {
            // Aborted, timed out, closed or out of step: nothing more is
            // said or waited for on this connection.
            TFxSock::Disconnect();
            throw;
        } catch (...) {
            // The server refused: it is told goodbye. A refusal of the QUIT
            // is what the caller sees; a connection that ends without a
            // reply to it, or a QUIT that cannot be had, leaves the refusal.
            try {
                Disconnect();
            } catch (const ESockError&) {
            }
            throw;
        }
    } catch (...) {
        if (setBusy) busy_ = false;
        throw;
    }
    if (setBusy) busy_ = false;
    // Last: the handler may free the component.
    fire(OnConnect, static_cast<TFxSock*>(this));
}

void TFxSMTP::Disconnect()
{
    SetCanceled(false);
    // After an abort or a time-out the dialogue is out of step, and the
    // caller wants it over: the connection is closed without a word.
    if (Aborted() || !Connected()) {
        TFxSock::Disconnect();
        return;
    }
    AnsiString reply;
    try {
        Exchange("QUIT", reply);
    } catch (const EAbortError&) {
        TFxSock::Disconnect();
        throw;
    } catch (const ESockError&) {
        // The server closed (or reset) the connection before it answered
        // the QUIT: it has gone, which is all the QUIT asks for.
        TFxSock::Disconnect();
        return;
    } catch (...) {
        TFxSock::Disconnect();
        throw;
    }
    TFxSock::Disconnect();
    if (ReplyNumber() > 339) throw Exception(reply);
}

void TFxSMTP::SendMail()
{
    if (busy_) return;
    busy_ = true;
    bool accepted = false;
    try {
        BuildMessage();
        CertifyConnect();

        bool secondPass = false;
        while (PostMsg.FromAddress.empty() ||
               (PostMsg.ToAddress.Count() == 0 && PostMsg.ToCarbonCopy.Count() == 0 &&
                PostMsg.ToBlindCarbonCopy.Count() == 0)) {
            if (secondPass || !OnHeaderIncomplete) throw Exception("Incomplete Header");
            bool handled = false;
            fire(OnHeaderIncomplete, handled, PostMsg.FromAddress.empty() ? 1 : 2);
            if (!handled) throw Exception("Incomplete Header");
            secondPass = true;
        }

        fire(OnSendStart, static_cast<TFxSock*>(this));

        AnsiString reply;
        Exchange("RSET", reply);
        if (ReplyNumber() > 399) throw Exception(reply);
        Exchange("MAIL FROM:<" + blankControls(PostMsg.FromAddress) + ">", reply);
        if (ReplyNumber() > 399) throw Exception(reply);

        for (const auto* list : {&PostMsg.ToAddress, &PostMsg.ToCarbonCopy, &PostMsg.ToBlindCarbonCopy}) {
            // A handler may change the lists: walk a copy.
            const TExStringList entries = *list;
            for (const AnsiString& entry : entries) {
                const AnsiString address = ExtractAddress(blankControls(entry));
                if (address.empty()) continue;
                Exchange("RCPT TO:<" + address + ">", reply);
                if (ReplyNumber() > 300) fire(OnRecipientNotFound, entry);
            }
        }

        // The text goes only to a server that asked for it (3xx), and the
        // mail counts as accepted only when the server took it (2xx).
        Exchange("DATA", reply);
        if (ReplyNumber() < 300 || ReplyNumber() > 399) throw Exception(reply);

        AnsiString header = finalHeader_.Text();
        header += "\r\n\r\n";
        {
            // Header, text and the closing "." leave together.
            struct MoreToFollow {
                TFxSMTP* self;
                ~MoreToFollow() { self->SetMoreToFollow(false); }
            } more{this};
            SetMoreToFollow(true);
            Write(header);
            SendStream(messageBody_);
        }

        Exchange(".", reply);
        if (ReplyNumber() < 200 || ReplyNumber() > 299) {
            fire(OnFailure, static_cast<TFxSock*>(this));
            throw Exception(reply);
        }
        accepted = true;
        if (ClearParams) ClearParameters();
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
    if (accepted) fire(OnSuccess, static_cast<TFxSock*>(this));
}

void TFxSMTP::BuildMessage()
{
    const TPostMessage& m = PostMsg;
    finalHeader_.Clear();
    // A name of plain ASCII words goes as it is; an ASCII name that a reader
    // would take otherwise as a quoted-string, and a name with other bytes or
    // with "=?" as encoded words that name its charset, either parted from
    // the address by one blank.
    const AnsiString name = blankControls(m.FromName);
    const AnsiString address = "<" + blankControls(m.FromAddress) + ">";
    if (needsEncodedWords(name)) {
        std::vector<AnsiString> lines = encodedLines("From: ", name);
        if (lines.back().size() + 1 + address.size() <= kEncodedLineLength) lines.back() += " " + address;
        else lines.push_back(" " + address);
        for (AnsiString& line : lines) finalHeader_.Add(std::move(line));
    } else if (needsQuoting(name)) {
        finalHeader_.Add("From: " + QuotedString(name) + " " + address);
    } else {
        finalHeader_.Add("From: " + name + address);
    }
    if (m.ToAddress.Count() > 0) finalHeader_.Add("To: " + blankControls(joined(m.ToAddress)));
    if (m.ToCarbonCopy.Count() > 0) finalHeader_.Add("CC: " + blankControls(joined(m.ToCarbonCopy)));
    const AnsiString subject = blankControls(m.Subject);
    if (!needsEncodedWords(subject)) {
        finalHeader_.SetHeader("Subject", subject);
    } else {
        for (AnsiString& line : encodedLines("Subject: ", subject)) finalHeader_.Add(std::move(line));
    }
    finalHeader_.SetHeader("X-Mailer", blankControls(m.LocalProgram));
    if (!m.ReplyTo.empty()) finalHeader_.SetHeader("Reply-To", blankControls(m.ReplyTo));
    if (!m.Date.empty()) finalHeader_.SetHeader("Date", blankControls(m.Date));
    finalHeader_.Add("Mime-Version: 1.0");

    // A text with a line longer than a server takes goes as quoted-printable;
    // any other as it is.
    const bool quoted = hasOverlongLine(m.Body);
    const AnsiString textType = AnsiString("Content-Type: ") + contentType(SubType) + "; charset=" + Charset;
    const AnsiString quotedPrintable = "Content-Transfer-Encoding: quoted-printable";
    const bool multipart = m.Attachments.Count() > 0;
    if (!multipart) {
        finalHeader_.Add(textType);
        if (quoted) finalHeader_.Add(quotedPrintable);
    } else {
        static thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> letter('a', 'y');
        boundary_ = "====================54535";
        for (int i = 0; i < 6; ++i) boundary_ += static_cast<char>(letter(random));
        boundary_ += "====";
        finalHeader_.Add("Content-Type: multipart/mixed; boundary=\"" + boundary_ + "\"");
    }

    messageBody_.Clear();
    AnsiString text;
    if (multipart) {
        text += "--" + boundary_ + "\r\nContent-Type: text/plain; charset=" + Charset + "\r\n";
        if (quoted) text += quotedPrintable + "\r\n";
        text += "\r\n";
    }
    text += bodyText(m.Body, quoted);
    messageBody_.WriteBuffer(text.data(), static_cast<int>(text.size()));
    if (multipart) {
        for (int i = 0; i < m.Attachments.Count(); ++i) EncodeAttachment(i);
        const AnsiString closing = "--" + boundary_ + "--\r\n";
        messageBody_.WriteBuffer(closing.data(), static_cast<int>(closing.size()));
    }
}

void TFxSMTP::EncodeAttachment(int Index)
{
    const AnsiString entry = PostMsg.Attachments[Index];
    const AnsiString name = blankControls(baseName(entry));
    const AnsiString partHeader =
        "--" + boundary_ + "\r\n" +                                          //
        "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n" +  //
        "Content-Transfer-Encoding: " + (EncodeType == uuCode ? "x-uuencode" : "base64") + "\r\n" +
        "Content-Disposition: attachment; filename=\"" + name + "\"\r\n" +  //
        "\r\n";
    messageBody_.WriteBuffer(partHeader.data(), static_cast<int>(partHeader.size()));

    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(codepage::toUtf8(entry), fmOpenRead | fmShareDenyWrite);
    } catch (...) {
        fire(OnAttachmentNotFound, entry);
        throw;
    }
    TMemoryStream encoded;
    {
        TS_BufferStream output(encoded);
        TFxUUProcessor processor;
        processor.Method = EncodeType;
        processor.InputStream = file.get();
        processor.OutputStream = &output;
        fire(OnEncodeStart, entry);
        processor.Encode();
        fire(OnEncodeEnd, entry);
    }  // the buffered stream hands its last bytes on here

    // Encoded lines go out as message text, so a line that starts with a dot
    // (a uuencoded line of 14 bytes does) gets the dot doubled.
    AnsiString text;
    text.reserve(encoded.Bytes().size() + 64);
    appendLines(text, encoded.Bytes());
    if (encoded.Bytes().empty()) text.clear();
    messageBody_.WriteBuffer(text.data(), static_cast<int>(text.size()));
}
