/*
 * Turns a message held as raw lines into header fields, text and attachments, and builds raw lines
 * back from those fields. SetRawMail stores the lines, and ParseRawMail copies the header block
 * into Headers. ParseHeaders then fills the fields, and ParseBody sorts the body by content type:
 * multipart bodies are split recursively by SplitMultipart down to MaxDepth, text goes to Text,
 * and other parts go to AddAttachment. FillRawMail runs the other way: it rejects fields holding
 * line breaks, writes the header lines, and encodes the text, adding base64 attachments in a
 * multipart/mixed body. TQorMsgList holds messages through QPointer and deletes them.
 */
#include "netcomp/qormsg.h"

#include "common/strs.h"
#include "netcomp/qor_util.h"
#include "netcomp/qormime.h"
#include "platform/app.h"
#include "platform/codepage.h"

#include <algorithm>

namespace {

using LineList = std::vector<AnsiString>;

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// The lines joined, each followed by CR LF.
AnsiString joined(const LineList& lines)
{
    AnsiString text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// The lines joined by CR LF, none after the last.
AnsiString joinedWithoutLastBreak(const LineList& lines)
{
    AnsiString text = joined(lines);
    // This cuts the final CR LF. An empty list gives empty text and is not cut, since shrinking it
    // by two would underflow.
    if (!lines.empty()) text.resize(text.size() - 2);
    return text;
}

bool hasLineBreakOrNul(std::string_view s)
{
    // The explicit length 3 is needed because the literal alone would stop at its embedded NUL.
    // With it, CR, LF and NUL are all searched for.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// ---- parsing ----

void TQorMsg::SetRawMail(const TExStringList& Lines)
{
    RawMail = Lines;
    ParseRawMail();
}

void TQorMsg::SetRawMail(TExStringList&& Lines)
{
    RawMail = std::move(Lines);
    ParseRawMail();
}

void TQorMsg::ParseRawMail()
{
    // An empty message leaves Headers, Text and every field as they were.
    if (RawMail.Count() == 0) return;
    // The header block is the lines before the first empty line. When no line is empty, every line
    // is taken as a header.
    for (const auto& line : RawMail) {
        if (line.empty()) break;
        Headers.Add(line);
    }
    // Headers must be parsed first, because AddAttachment names unnamed parts after Subject.
    // ParseBody gets the whole message, header block included, and reads the top-level
    // Content-Type and encoding from those lines itself.
    ParseHeaders();
    // The lines that are to go are parsed where they lie.
    if (ClearRawMailAfterParse) ParseBody(RawMail.TakeLines(), 0);
    else ParseBody(RawMail.Lines(), 0);
}

void TQorMsg::ParseHeaders()
{
    // Without header lines, every field keeps its earlier value, ContentType and
    // ContentTransferEncoding included.
    if (Headers.Count() == 0) return;
    const LineList& h = Headers.Lines();
    AnsiString line;
    // The address of an mbox "From " separator line; any first line gives its
    // characters 6 to 77 here, until a From header says better.
    From = MidStr(h[0], 6, 72);
    // Unstructured values and address lists are taken whole; only the
    // Content-* headers carry parameters after a ";".
    auto value = [&](const char* name, AnsiString& out) {
        if (!FindHeader(name, h, line)) return false;
        out = GetHeaderValue(name, line, false);
        return true;
    };
    AnsiString v;
    // From is decoded but kept whole, display name included. The address-list fields below are
    // instead rebuilt by CleanAddressList.
    if (value("FROM:", v)) From = DecodeEncodedWord(v);
    if (value("SENDER:", v)) Sender = CleanAddressList(v);
    // Message-Id, In-Reply-To, Return-Path and Date are stored as written, without decoding.
    value("MESSAGE-ID:", MessageId);
    value("IN-REPLY-TO:", InReplyTo);
    value("RETURN-PATH:", ReturnPath);
    if (value("REPLY-TO:", v)) ReplyTo = CleanAddressList(v);
    if (value("TO:", v)) SendTo = CleanAddressList(v);
    if (value("CC:", v)) CC = CleanAddressList(v);
    value("DATE:", Date);
    if (value("SUBJECT:", v)) Subject = DecodeEncodedWord(v);
    // The value is cut at its first ";" and upper-cased, so "text/plain; charset=koi8-r" becomes
    // "TEXT/PLAIN".
    ContentType = FindHeader("CONTENT-TYPE:", h, line)
                      ? codepage::upperCase(GetHeaderValue("CONTENT-TYPE:", line))
                      : AnsiString("TEXT/PLAIN");
    ContentTransferEncoding = FindHeader("CONTENT-TRANSFER-ENCODING:", h, line)
                                  ? codepage::upperCase(GetHeaderValue("CONTENT-TRANSFER-ENCODING:", line))
                                  : AnsiString("7BIT");
}

void TQorMsg::GetContentInfo(const LineList& Lines, AnsiString& Type, AnsiString& Name, AnsiString& Encoding) const
{
    AnsiString line;
    // FindHeader looks only in the first header block of Lines, so a part's own headers are read.
    Type = "TEXT/PLAIN";
    Name.clear();
    if (FindHeader("CONTENT-TYPE:", Lines, line)) {
        Type = codepage::upperCase(GetHeaderValue("CONTENT-TYPE:", line));
        Name = GetParameter("NAME", line);
    }
    Encoding = FindHeader("CONTENT-TRANSFER-ENCODING:", Lines, line)
                   ? codepage::upperCase(GetHeaderValue("CONTENT-TRANSFER-ENCODING:", line))
                   : AnsiString("7BIT");
    // The FILENAME of Content-Disposition is used only when Content-Type gave no NAME.
    if (Name.empty() && FindHeader("CONTENT-DISPOSITION:", Lines, line)) Name = GetParameter("FILENAME", line);
    // Quotes still around the name go before decoding, so a name given as an encoded word comes
    // out as cp1251 text.
    if (!Name.empty()) Name = Trim(DecodeEncodedWord(StripQuotes(Name)));
}

void TQorMsg::appendText(LineList&& Lines)
{
    // The lines are moved into Text, leaving the caller's list holding moved-from strings.
    for (auto& line : Lines) Text.Add(std::move(line));
}

void TQorMsg::ParseBody(LineList Lines, int Depth, bool AsText)
{
    // AsText marks a multipart part that SplitMultipart could not split. Its lines are kept as
    // undecoded text once its header block is dropped.
    if (AsText) {
        StripHeaders(Lines);
        appendText(std::move(Lines));
        return;
    }
    AnsiString type, name, encoding;
    GetContentInfo(Lines, type, name, encoding);

    // Types are matched by substring: any type holding TEXT takes the text path below, and of the
    // rest, any holding MULTIPART is split.
    if (!contains(type, "TEXT")) {
        if (contains(type, "MULTIPART")) {
            std::vector<Part> parts;
            // Nested multiparts are already split, so the parts arrive flattened, in order, each
            // with its own depth.
            SplitMultipart(std::move(Lines), parts, Depth);
            for (auto& part : parts) ParseBody(std::move(part.Lines), part.Depth, part.AsText);
            return;
        }
        StripHeaders(Lines);
        // Named and uuencoded parts become attachments whatever their type.
        if (encoding == "X-UUENCODE" || !name.empty()) {
            AddAttachment(Lines, type, name, encoding);
        } else if (type == "MESSAGE/RFC822") {
            // The enclosed message's header block heads what is left.
            if (Depth < MaxDepth) ParseBody(std::move(Lines), Depth + 1);
            else appendText(std::move(Lines));
        } else if (encoding != "BASE64" && encoding != "QUOTED-PRINTABLE") {
            // Unnamed non-text parts that are not base64 or quoted-printable are shown as text.
            // Encoded ones become attachments named after Subject.
            appendText(std::move(Lines));
        } else {
            AddAttachment(Lines, type, name, encoding);
        }
        return;
    }

    StripHeaders(Lines);
    // Named text parts and every HTML part become attachments.
    if (!name.empty() || type == "TEXT/HTML") {
        AddAttachment(Lines, type, name, encoding);
        return;
    }

    // Uuencoded blocks inside the text become attachments; the "end" line
    // stays in the text. A block that does not decode (prose that merely
    // looks like a begin line) goes back where it was.
    std::size_t from = 0, at = 0;
    AnsiString fileName;
    // After a block is removed, the following lines have moved up to at, so the search resumes
    // there. After a failed block it resumes at its end line, so the same begin line is not found
    // again.
    while (FindUUBegin(Lines, from, at, fileName)) {
        // The block runs from the begin line up to, not including, the first line reading "end"
        // (trimmed, any case), or to the last line when there is none.
        std::size_t end = at + 1;
        while (end < Lines.size() && codepage::lowerCase(Trim(Lines[end])) != "end") ++end;
        const auto first = Lines.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = Lines.begin() + static_cast<std::ptrdiff_t>(end);
        LineList block;
        // Empty lines inside the block are dropped before decoding.
        std::copy_if(first, last, std::back_inserter(block), [](const AnsiString& l) { return !l.empty(); });
        if (AddAttachment(block, "APPLICATION/OCTET-STREAM", fileName, "X-UUENCODE", true)) {
            Lines.erase(first, last);
            // The changed encoding makes the quoted-printable and base64 decoding below skip the
            // remaining text.
            encoding = "X-UUENCODE";
            from = at;
        } else {
            from = end;
        }
    }

    if (encoding == "QUOTED-PRINTABLE") {
        // Joining with CR LF first lets soft line breaks join lines before the text is split
        // again.
        Lines = SplitLines(QPDecode(joined(Lines)));
    } else if (encoding == "BASE64") {
        AnsiString encoded;
        // Base64 lines are concatenated without breaks before decoding.
        for (const auto& line : Lines) encoded += line;
        Lines = SplitLines(Base64Decode(encoded));
    }
    appendText(std::move(Lines));
}

void TQorMsg::SplitMultipart(LineList Lines, std::vector<Part>& Parts, int Depth)
{
    AnsiString contentType;
    // A part without a multipart Content-Type in its first header block is a leaf. It is pushed
    // whole, header lines included, for ParseBody to read.
    if (!FindHeader("CONTENT-TYPE:", Lines, contentType) || !contains(codepage::upperCase(contentType), "MULTIPART")) {
        Parts.push_back({std::move(Lines), Depth, false});
        return;
    }
    // Too deep, no boundary, or no delimiter line: nothing to split at, and
    // the text is not thrown away.
    const AnsiString delimiter = GetBoundary(contentType);
    // The search starts after the header block, so preamble lines are skipped. A delimiter line
    // must equal "--boundary" exactly.
    const auto start =
        std::find(Lines.begin() + static_cast<std::ptrdiff_t>(BodyStart(Lines)), Lines.end(), delimiter);
    if (Depth >= MaxDepth || delimiter.empty() || start == Lines.end()) {
        Parts.push_back({std::move(Lines), Depth, true});
        return;
    }
    // The parts are moved out of the body's lines.
    const AnsiString closing = delimiter + "--";
    LineList current;
    // The loop stops at the closing delimiter, so epilogue lines are dropped. Without a closing
    // line, the last part runs to the end.
    for (auto it = start + 1; it != Lines.end() && *it != closing; ++it) {
        if (*it == delimiter) {
            // Each part is split again at Depth + 1. Two adjacent delimiters give an empty leaf,
            // which adds no text.
            SplitMultipart(std::move(current), Parts, Depth + 1);
            current.clear();
        } else {
            current.push_back(std::move(*it));
        }
    }
    SplitMultipart(std::move(current), Parts, Depth + 1);
}

bool TQorMsg::AddAttachment(const LineList& Lines, const AnsiString& Type, AnsiString Name, const AnsiString& Encoding,
                            bool LiftedFromText)
{
    // An unnamed part takes Subject as its name. Only HTML, JPEG and GIF parts get an extension.
    if (Name.empty()) {
        Name = Subject;
        if (Type == "TEXT/HTML") Name = ChangeFileExt(Name, ".html");
        else if (Type == "IMAGE/JPEG") Name = ChangeFileExt(Name, ".jpeg");
        else if (Type == "IMAGE/GIF") Name = ChangeFileExt(Name, ".gif");
    }
    Name = DelChars(Name, CharsOf("\\/:*?\"<>|"));
    // The entry is added before decoding, so after a failure it is the last entry and is removed
    // by that index.
    TAttachedFile& file = Attachments.Add(Name);

    // This stores the lines as written, CR LF between them, and clears whatever a failed decoding
    // had written.
    auto keepUndecoded = [&] {
        const AnsiString text = joinedWithoutLastBreak(Lines);
        file.Data.Clear();
        file.Data.WriteBuffer(text.data(), static_cast<int>(text.size()));
    };
    try {
        if (Encoding == "BASE64" || Encoding == "X-UUENCODE") {
            for (const auto& line : Lines) file.EncodedLines.Add(line);
            if (Encoding == "BASE64") file.DecodeBase64();
            else file.DecodeUU();
            file.EncodedLines.Clear();
        } else if (Encoding == "QUOTED-PRINTABLE") {
            // Quoted-printable data is decoded, split and rejoined, so its line ends are CR LF
            // with none after the last.
            const AnsiString text = joinedWithoutLastBreak(SplitLines(QPDecode(joined(Lines))));
            file.Data.WriteBuffer(text.data(), static_cast<int>(text.size()));
        } else {
            keepUndecoded();
        }
    } catch (const Exception&) {
        // A part that does not decode (or a temporary file that cannot be
        // written) keeps its text as it came; a block taken from text goes
        // back into the text.
        if (LiftedFromText) {
            Attachments.Delete(Attachments.Count() - 1);
            return false;
        }
        file.EncodedLines.Clear();
        keepUndecoded();
    }
    // The data is rewound so readers start at its first byte.
    file.Data.SetPosition(0);
    return true;
}

bool TQorMsg::FindUUBegin(const LineList& Lines, std::size_t From, std::size_t& Index, AnsiString& FileName)
{
    for (std::size_t i = From; i < Lines.size(); ++i) {
        const AnsiString& line = Lines[i];
        // A begin line needs more than 10 characters: "begin", one unchecked character, three
        // digits at characters 7 to 9, and the name from character 11. For example, "begin 644
        // photo.jpg" gives mode 644 and the name "photo.jpg".
        if (line.size() <= 10 || codepage::lowerCase(line.substr(0, 5)) != "begin") continue;
        const std::string_view mode = std::string_view(line).substr(6, 3);
        if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int value = std::stoi(AnsiString(mode));
        // Modes outside 1 to 776 are not taken as begin lines.
        if (value < 1 || value > 776) continue;
        Index = i;
        FileName = MidStr(line, 11, 64);
        return true;
    }
    return false;
}

// ---- building ----

void TQorMsg::FillRawMail()
{
    // Clearing first means a throw below leaves RawMail empty.
    RawMail.Clear();
    if (!contains(From, "@")) throw Exception("\"From\" address not complete.");

    // A line break in a field would end its header line early and let the
    // rest pass as header lines (or body) of their own.
    auto check = [](const AnsiString& value, const AnsiString& field) {
        if (hasLineBreakOrNul(value))
            throw Exception(codepage::fromUtf8("Поле \"") + field +
                            codepage::fromUtf8("\" письма содержит перевод строки."));
    };
    const std::pair<const AnsiString*, const char*> fields[] = {
        {&UserName, "UserName"}, {&From, "From"},       {&InReplyTo, "InReplyTo"},
        {&ReplyTo, "ReplyTo"},   {&XMailer, "XMailer"}, {&SendTo, "SendTo"},
        {&CC, "CC"},             {&Subject, "Subject"}, {&Date, "Date"},
        {&CharSet, "CharSet"},
    };
    for (const auto& [value, field] : fields) check(*value, field);
    for (const auto& line : ExtraHeaders) check(line, "ExtraHeaders");
    // File names and content types are written into part headers, so they are checked too.
    for (int i = 0; i < Attachments.Count(); ++i) {
        check(Attachments.Items(i).FileName, "FileName");
        check(Attachments.Items(i).ContentType, "ContentType");
    }

    // The body is a copy, so dot-stuffing and encoding leave Text unchanged.
    LineList body = Text.Lines();
    LineList header;
    // Each call makes a new Message-Id.
    header.push_back("Message-Id: " + MakeMessageId("q.o.r"));
    header.push_back("Date: " + Date);
    header.push_back("X-Priority: " + std::to_string(static_cast<int>(Priority) + 1));
    header.push_back(UserName.empty() ? "From: " + From : "From: " + QuotedString(UserName) + " <" + From + ">");
    if (!InReplyTo.empty()) header.push_back("In-Reply-To: " + InReplyTo);
    if (!ReplyTo.empty()) header.push_back("Reply-To: " + ReplyTo);
    header.push_back("X-Mailer: " + XMailer);
    header.push_back("To: " + SendTo);
    if (!CC.empty()) header.push_back("CC: " + CC);
    header.push_back("MIME-Version: 1.0");

    AnsiString encodingWord;
    // Subject words after the first go on continuation lines that start with a blank, so they fold
    // into one header.
    if (TextEncoding == teBase64) {
        encodingWord = "base64";
        const LineList words = MakeEncodedWords(Subject, CharSet, 'B');
        header.push_back("Subject: " + words.front());
        for (std::size_t i = 1; i < words.size(); ++i) header.push_back(" " + words[i]);
        body = SplitLines(Base64Encode(joined(body)));
    } else {
        encodingWord = "8Bit";
        // A line starting with "." gets a second dot so it cannot end an SMTP DATA transfer.
        // Base64 lines never start with ".".
        for (auto& line : body) {
            if (!line.empty() && line[0] == '.') line.insert(0, 1, '.');
        }
        header.push_back("Subject: " + Subject);
    }

    if (Attachments.Count() == 0) {
        header.push_back("Content-Type: text/plain; charset=" + CharSet);
        header.push_back("Content-Transfer-Encoding: " + encodingWord);
    } else {
        // Each call makes a new boundary, used for every delimiter and the closing line.
        const AnsiString boundary = MakeBoundary();
        header.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
        LineList mixed = {"--" + boundary, "Content-Type: text/plain; charset=" + CharSet,
                       "Content-Transfer-Encoding: " + encodingWord, ""};
        mixed.insert(mixed.end(), body.begin(), body.end());
        for (int i = 0; i < Attachments.Count(); ++i) {
            TAttachedFile& file = Attachments.Items(i);
            // EncodeBase64 fills EncodedLines, and Cancel is read only after it returns.
            file.EncodeBase64();
            if (file.Cancel)
                throw Exception(codepage::fromUtf8("Кодирование вложения \"") + file.FileName +
                                codepage::fromUtf8("\" отменено."));
            mixed.push_back("--" + boundary);
            mixed.push_back("Content-Type: " + file.ContentType + "; name=" + QuotedString(file.FileName));
            mixed.push_back("Content-Transfer-Encoding: base64");
            mixed.push_back("Content-Disposition: attachment; filename=" + QuotedString(file.FileName));
            mixed.push_back("");
            // Lets pending application events run between attachments.
            app::ProcessMessages();
            mixed.insert(mixed.end(), file.EncodedLines.begin(), file.EncodedLines.end());
        }
        mixed.push_back("");
        mixed.push_back("--" + boundary + "--");
        mixed.push_back("");
        body = std::move(mixed);
    }
    // Extra headers follow the Content-* lines; they were checked only for line breaks.
    for (const auto& line : ExtraHeaders) header.push_back(line);

    for (auto& line : header) RawMail.Add(std::move(line));
    // The empty line separates the header block from the body.
    RawMail.Add("");
    for (auto& line : body) RawMail.Add(std::move(line));
}

// ---- the list ----

TQorMsgList::~TQorMsgList()
{
    // Messages with a parent are left to it. A QPointer to a message already destroyed is null and
    // is skipped.
    for (auto& msg : items_) {
        if (msg && !msg->parent()) delete msg.data();
    }
}

TQorMsg* TQorMsgList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return items_[static_cast<std::size_t>(Index)].data();
}

void TQorMsgList::Add(TQorMsg* Msg) { items_.emplace_back(Msg); }

void TQorMsgList::Delete(int Index)
{
    // Called for its bounds check, which throws.
    GetItem(Index);
    // The pointer is taken out and erased before the delete, so the list no longer holds it.
    // Unlike the destructor, Delete and Clear delete a message even when it has a parent.
    QPointer<TQorMsg> msg = items_[static_cast<std::size_t>(Index)];
    items_.erase(items_.begin() + Index);
    delete msg.data();
}

void TQorMsgList::Clear()
{
    while (!items_.empty()) {
        QPointer<TQorMsg> msg = items_.back();
        items_.pop_back();
        delete msg.data();
    }
}
