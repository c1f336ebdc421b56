#include "netcomp/qorpop3.h"

#include "common/strs.h"
#include "netcomp/fire.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/codepage.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kTerminator = "\r\n.\r\n";

// Characters that would end a command line early, or cut it short.
const TCharSet kLineBreaks = CharsOf(std::string_view("\r\n\0", 3));

// How long and how far one retrieval may run. A message whose size LIST told
// may take the time one wait may take (TimeOut) and what that size needs at
// 9600 bit/s, a third of a 33.6 kbit/s modem's pace; its bytes may run to
// twice that size (line ends and dot-stuffing the size need not count) and a
// megabyte more. A message of an untold size (or of size 0) gets an hour and
// a gigabyte. Past either bound the retrieval ends as timed out.
constexpr long long kSlowLineBytesPerSecond = 960;
constexpr long long kSizeSlack = 1 << 20;
constexpr long long kUntoldSizeMs = 3600LL * 1000;
constexpr long long kUntoldSizeBytes = 1LL << 30;

// The header part of a retrieved message is read back from its file in
// pieces of this many bytes.
constexpr int kHeaderPiece = 64 * 1024;

int portOf(const AnsiString& Port)
{
    int value = 0;
    const char* end = Port.data() + Port.size();
    const auto [at, ec] = std::from_chars(Port.data(), end, value);
    if (Port.empty() || ec != std::errc() || at != end || value < 0 || value > 65535) return 110;
    return value;
}

// Size x 100 / Total rounded to the nearest whole number, halves to the even
// neighbour; 100 when the total is unknown (0 or less). Kept within 16 bits.
unsigned short percentOf(long long Size, long long Total)
{
    if (Total <= 0) return 100;
    const long long scaled = Size * 100;
    long long q = scaled / Total;
    const long long r2 = (scaled % Total) * 2;
    if (r2 > Total || (r2 == Total && q % 2 != 0)) ++q;
    return static_cast<unsigned short>(q > USHRT_MAX ? USHRT_MAX : q);
}

// Word N (from 1) of a reply text, words parted by blanks; empty when the
// text has fewer words.
std::string_view wordOf(std::string_view Text, int N)
{
    std::size_t at = 0;
    std::string_view word;
    for (int i = 0; i < N; ++i) {
        at = Text.find_first_not_of(' ', at);
        if (at == std::string_view::npos) return {};
        const std::size_t end = std::min(Text.find(' ', at), Text.size());
        word = Text.substr(at, end - at);
        at = end;
    }
    return word;
}

// Whether a word is a decimal number: digits only, no sign.
bool isDecimal(std::string_view Word)
{
    return !Word.empty() && Word.find_first_not_of("0123456789") == std::string_view::npos;
}

// A word as a count: a decimal number that an int holds.
std::optional<int> countOf(std::string_view Word)
{
    if (!isDecimal(Word)) return std::nullopt;
    int value = 0;
    const char* end = Word.data() + Word.size();
    const auto [stop, ec] = std::from_chars(Word.data(), end, value);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The lines of a retrieval's file as the message parser takes them: the
// reply's status line left out and every line un-dot-stuffed. With
// HeaderPart the lines stop before the first empty one, and Blank tells
// whether there was one.
std::vector<AnsiString> messageLines(std::string_view Text, bool HeaderPart, bool& Blank)
{
    std::vector<AnsiString> lines;
    bool statusLine = true;
    Blank = false;
    ForEachLine(Text, [&](std::string_view line) {
        if (Blank || std::exchange(statusLine, false)) return;
        if (line.size() > 1 && line[0] == '.') line.remove_prefix(1);
        if (HeaderPart && line.empty()) {
            Blank = true;
            return;
        }
        lines.emplace_back(line);
    });
    return lines;
}

// The header part of the message in File (Size bytes, the whole reply): its
// lines up to the first empty one, read back piece by piece, never more than
// MaxBytes of the file. A message without an empty line is all header, less
// its terminator line as for the whole message.
std::vector<AnsiString> headerPartOf(TMailTempFile& File, long long Size, long long MaxBytes)
{
    const long long limit = std::min(Size, MaxBytes);
    std::string head;
    bool blank = false;
    std::vector<AnsiString> lines;
    while (static_cast<long long>(head.size()) < limit) {
        const std::size_t have = head.size();
        head.resize(have + static_cast<std::size_t>(std::min<long long>(kHeaderPiece, limit - static_cast<long long>(have))));
        const int n = File.Stream().ReadAt(static_cast<long long>(have), head.data() + have,
                                           static_cast<int>(head.size() - have));
        head.resize(have + static_cast<std::size_t>(n));
        if (n == 0) break;
        lines = messageLines(head, true, blank);
        if (blank) return lines;
    }
    if (static_cast<long long>(head.size()) >= Size && !lines.empty()) lines.pop_back();
    return lines;
}

}  // namespace

TQorPOP::TQorPOP(QObject* Owner) : QObject(Owner)
{
    socket_ = new TFxSock(this);
    socket_->OnConnect = [this](TFxSock*) { SocketConnect(); };
    socket_->OnDisconnect = [this](TFxSock*) { SocketDisconnect(); };
    socket_->OnHostResolved = [this](TFxSock* s) { fire(OnConnecting, s, s); };
}

TQorPOP::~TQorPOP()
{
    // The messages this client made go with it (they are its children); the
    // socket closes without a word to the server.
    socket_->OnConnect = nullptr;
    socket_->OnDisconnect = nullptr;
    socket_->OnHostResolved = nullptr;
}

void TQorPOP::SocketConnect()
{
    Connected = true;
    fire(OnConnect, socket_);
}

void TQorPOP::SocketDisconnect()
{
    Connected = false;
    fire(OnDisconnect, socket_);
}

void TQorPOP::CloseSocket()
{
    // Only an open connection is closed, and only its closing notifies.
    if (socket_->Connected()) socket_->Disconnect();
    Connected = false;
}

void TQorPOP::Error(QObject* Sender, int Code)
{
    ErrorFlag = true;
    DeletedMessages.Clear();
    CloseSocket();
    fire(OnError, Sender, Code, ReplyText);
}

void TQorPOP::SocketFailure(int Code, const AnsiString& Text)
{
    ReplyText = Text;
    Error(socket_, Code);
    throw ESockError(Text);
}

void TQorPOP::SendCommand(const AnsiString& Line)
{
    app::ProcessMessages();
    socket_->SetTimeOut(TimeOut);
    try {
        socket_->Write(Line);
    } catch (const EAbortError&) {
        WaitFailure(sockets::WSAETIMEDOUT);
    } catch (const ESockError& e) {
        SocketFailure(socket_->LastErrorNo() != 0 ? socket_->LastErrorNo() : sockets::WSAENOTCONN, e.message());
    }
    fire(OnSendTextToSocket, this, Line);
}

void TQorPOP::WaitFailure(int Code)
{
    AnsiString text;
    socket_->ErrorText(Code, text);
    SocketFailure(Code, text);
}

int TQorPOP::Receive(char* Buffer, int Count, int Wait)
{
    int n = 0;
    socket_->SetTimeOut(Wait);
    try {
        n = socket_->ReceiveBuf(Buffer, Count);
    } catch (const EAbortError&) {
        WaitFailure(socket_->TimedOut() ? sockets::WSAETIMEDOUT : sockets::WSAEINTR);
    } catch (const ESockError& e) {
        SocketFailure(socket_->LastErrorNo(), e.message());
    }
    if (n <= 0) SocketFailure(sockets::WSAECONNRESET, codepage::fromUtf8("Сервер закрыл соединение"));
    return n;
}

AnsiString TQorPOP::Receive(int Wait)
{
    char buffer[1024];
    const int n = Receive(buffer, sizeof buffer, Wait);
    return AnsiString(buffer, static_cast<size_t>(n));
}

int TQorPOP::WaitLeft(uint32_t Start, long long Allowed)
{
    if (TimeOut <= 0) return TimeOut;  // nothing is timed
    const long long left = Allowed - static_cast<uint32_t>(sysclock::tickCount() - Start);
    if (left <= 0) WaitFailure(sockets::WSAETIMEDOUT);
    return static_cast<int>(std::min<long long>(TimeOut, left));
}

AnsiString TQorPOP::ReadReply()
{
    app::ProcessMessages();
    // The reply is judged once its first line is complete; what arrives with
    // it beyond that line is kept (a retrieved message begins there). One
    // TimeOut bounds the whole line, however it is dripped.
    const uint32_t start = sysclock::tickCount();
    AnsiString data = Receive(TimeOut);
    std::size_t lineEnd;
    while ((lineEnd = data.find("\r\n")) == AnsiString::npos) {
        if (data.size() >= static_cast<std::size_t>(MaxReplyLine))
            SocketFailure(sockets::WSAEMSGSIZE, codepage::fromUtf8("Слишком длинная строка ответа сервера"));
        data += Receive(WaitLeft(start, TimeOut));
    }
    ReplyStatus = Trim(std::string_view(data).substr(0, 4));
    ReplyText = lineEnd > 4 ? Trim(std::string_view(data).substr(4, lineEnd - 4)) : AnsiString();
    ErrorFlag = ReplyStatus == "-ERR";
    fire(OnReceiveTextFromSocket, this, data);
    return data;
}

void TQorPOP::Connect()
{
    DeletedMessages.Clear();
    MessageCount = 0;
    // A connection still open (a refused greeting leaves one) is dropped.
    CloseSocket();
    socket_->Port = portOf(Port);
    socket_->Host = Host;
    socket_->SetTimeOut(TimeOut);
    ErrorFlag = false;
    try {
        if (IsIPAddress(Host))
            fire(OnConnecting, socket_, socket_);
        else
            fire(OnLookup, socket_, socket_);
        socket_->Connect();
    } catch (const ESockError& e) {
        // The socket's error notification, then the failure shows in ErrorFlag.
        ReplyText = e.message();
        const int code = socket_->TimedOut() ? sockets::WSAETIMEDOUT : socket_->LastErrorNo();
        Error(socket_, code != 0 ? code : sockets::WSAECONNREFUSED);
        return;
    } catch (...) {
        ErrorFlag = true;
        return;
    }
    if (!Connected) return;
    try {
        ReadReply();  // the greeting; "-ERR" leaves ErrorFlag set
    } catch (...) {
        ErrorFlag = true;  // the connection is closed and the error reported
        return;
    }
    LoggedIn = false;
    Aborted = false;
}

bool TQorPOP::Login()
{
    if (!Connected) throw Exception("Invalid Op. Not connected.");
    SendCommand("USER " + DelChars(UserId, kLineBreaks) + "\r\n");
    ReadReply();
    if (ErrorFlag) {
        Error(this, QorPopErrLogin);
        return false;
    }
    SendCommand("PASS " + DelChars(UserPasswd, kLineBreaks) + "\r\n");
    ReadReply();
    if (ErrorFlag) {
        Error(this, QorPopErrLogin);
        return false;
    }
    LoggedIn = true;
    return true;
}

void TQorPOP::GetStat()
{
    SendCommand("STAT\r\n");
    ReadReply();
    if (ErrorFlag) {
        Error(this, QorPopErrCommand);
        return;
    }
    // The counts are believed only as counts: a reply that gives anything
    // else is no answer, and the dialogue ends as for a refusal.
    const auto badReply = [this](const char* Command) {
        ReplyText = codepage::fromUtf8("Неверный ответ сервера на ") + Command +
                    (ReplyText.empty() ? "" : ": " + ReplyText);
        Error(this, QorPopErrCommand);
    };
    // STAT gives the number of messages and their size in octets (which may
    // well pass what an int holds; only its form is checked).
    const std::optional<int> count = countOf(wordOf(ReplyText, 1));
    const std::string_view octets = wordOf(ReplyText, 2);
    if (!count || (!octets.empty() && !isDecimal(octets))) return badReply("STAT");
    MessageCount = *count;
    NewMessageCount = 0;
    LastSupported = true;
    SendCommand("LAST\r\n");
    ReadReply();
    if (ErrorFlag) {
        LastSupported = false;  // no new messages known; nothing is reported
        return;
    }
    const std::optional<int> last = countOf(wordOf(ReplyText, 1));
    if (!last) return badReply("LAST");
    NewMessageCount = std::max(MessageCount - *last, 0);
}

bool TQorPOP::RetrieveMessage(int Index, bool HeadersOnly, TQorMsg& Message)
{
    return RetrieveInto(Index, HeadersOnly, false, Message);
}

bool TQorPOP::RetrieveHeaderPart(int Index, TQorMsg& Message) { return RetrieveInto(Index, false, true, Message); }

bool TQorPOP::RetrieveInto(int Index, bool HeadersOnly, bool HeaderPart, TQorMsg& Message)
{
    if (!Connected) throw Exception("Not connected.");
    fire(OnBeforeRetrieve, this, Index);
    std::optional<TMailTempFile> file(std::in_place, "qor_msg.$$$");

    const AnsiString number = std::to_string(Index);
    SendCommand("LIST " + number + "\r\n");
    ReadReply();
    // A size that is no count is as good as none.
    const std::optional<int> told = countOf(wordOf(ReplyText, 2));
    const int size = told.value_or(100);
    const bool bounded = told && *told > 0;
    const long long allowedMs =
        bounded ? TimeOut + static_cast<long long>(size) * 1000 / kSlowLineBytesPerSecond : kUntoldSizeMs;
    const long long allowedBytes = bounded ? 2LL * size + kSizeSlack : kUntoldSizeBytes;

    SendCommand((HeadersOnly ? "TOP " + number + " 0" : "RETR " + number) + "\r\n");
    const uint32_t start = sysclock::tickCount();
    AnsiString buffer = ReadReply();
    if (ErrorFlag) {
        file.reset();
        Error(this, QorPopErrRetrieve);
        return false;
    }

    unsigned mark = RetrieveProgressStep;
    TFileStream& out = file->Stream();
    out.WriteBuffer(buffer.data(), static_cast<int>(buffer.size()));
    long long written = static_cast<long long>(buffer.size());
    char data[1024];
    while (buffer.find(kTerminator) == AnsiString::npos) {
        app::ProcessMessages();
        if (Aborted) return false;  // the file goes with its holder
        const int n = Receive(data, sizeof data, WaitLeft(start, allowedMs));
        written += n;
        if (written > allowedBytes) WaitFailure(sockets::WSAETIMEDOUT);
        if (OnReceiveTextFromSocket) fire(OnReceiveTextFromSocket, this, AnsiString(data, static_cast<size_t>(n)));
        // The terminator may be split across two receives: the last four
        // characters go into the next search.
        if (buffer.size() > 4) buffer.erase(0, buffer.size() - 4);
        buffer.append(data, static_cast<size_t>(n));
        out.WriteBuffer(data, n);
        RetrievePercent = percentOf(written, size);
        if (RetrievePercent >= mark) {
            fire(OnRetrieveProgress, this, RetrievePercent);
            mark += RetrieveProgressStep;
        }
    }
    if (RetrievePercent < 100) fire(OnRetrieveProgress, this, static_cast<unsigned short>(100));

    // The lines less the first (the status line) and the last (the
    // terminator), each un-dot-stuffed, made once; or, for the header part,
    // only as much of the file as that part takes is read.
    std::vector<AnsiString> lines;
    if (HeaderPart) {
        lines = headerPartOf(*file, written, MaxHeaderPart);
    } else {
        bool blank = false;
        lines = messageLines(file->ReadAll(static_cast<std::size_t>(written)), false, blank);
        if (!lines.empty()) lines.pop_back();
    }
    file.reset();
    Message.SetRawMail(TExStringList(std::move(lines)));
    Message.Size = size;
    if (GetUIDLsOnRetrieve) Message.UIDL = GetUIDL(Index);
    fire(OnAfterRetrieve, this);
    return true;
}

bool TQorPOP::IsDeletedMessage(int Index) const
{
    const AnsiString number = std::to_string(Index);
    for (const AnsiString& d : DeletedMessages) {
        if (d == number) return true;
    }
    return false;
}

int TQorPOP::RetrieveAllMessages(TQorMsgList& List, bool HeadersOnly)
{
    List.Clear();
    int count = 0;
    for (int n = 1; n <= MessageCount; ++n) {
        if (IsDeletedMessage(n)) continue;
        // The message is this client's until the list takes it; an error on
        // the way frees it.
        auto message = std::make_unique<TQorMsg>(this);
        if (HeadersOnly)
            RetrieveHeader(n, *message);
        else
            Retrieve(n, *message);
        if (Aborted) break;
        List.Add(message.release());
        ++count;
    }
    return count;
}

AnsiString TQorPOP::GetUIDL(int Index)
{
    SendCommand("UIDL " + std::to_string(Index) + "\r\n");
    ReadReply();
    if (ErrorFlag) {
        Error(this, QorPopErrCommand);
        return {};
    }
    const std::size_t blank = ReplyText.find(' ');
    return blank == AnsiString::npos ? ReplyText : ReplyText.substr(blank + 1);
}

void TQorPOP::Abort()
{
    Aborted = true;
    socket_->Abort();
}

void TQorPOP::Disconnect()
{
    if (!Connected) return;
    try {
        socket_->SetTimeOut(TimeOut);
        socket_->Write("QUIT\r\n");  // the reply is not read
        fire(OnSendTextToSocket, this, AnsiString("QUIT\r\n"));
    } catch (const ESockError&) {
        // The connection is gone already: it is closed all the same.
    }
    DeletedMessages.Clear();
    CloseSocket();
    app::ProcessMessages();
}
