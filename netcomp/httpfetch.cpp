#include "netcomp/httpfetch.h"

#include "platform/app.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wininet;

namespace {

constexpr int kBlockSize = 1025;            // bytes asked of each read
constexpr DWORD kLengthBufferSize = 1024;  // room for the Content-Length text
constexpr const char* kProtocol = "HTTP/1.0";
constexpr const char* kPostHeader = "Content-Type: application/x-www-form-urlencoded";
// How long the worker waits on the CPU for its progress event to run before
// it sleeps.
constexpr std::chrono::microseconds kSyncSpin{200};
// The longest the loop goes without a whole turn while the worker's calls
// follow each other closely.
constexpr qint64 kFullTurnMs = 10;

// Waits on the CPU, up to kSyncSpin, until done() holds; whether it did.
template <class Done>
bool spinFor(Done&& done)
{
    const auto until = std::chrono::steady_clock::now() + kSyncSpin;
    for (unsigned spins = 1; !done(); ++spins) {
        if (spins % 32 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return true;
}

// A decimal 32-bit length: digits only, blanks around them allowed.
bool lengthValue(std::string_view text, int32_t& value)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// The body on its way to the target: a new file beside the target, renamed
// over it only by Commit; removed when it is not committed.
class TPartFile {
public:
    explicit TPartFile(std::string Target) : target_(std::move(Target)) {}
    ~TPartFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    bool Create()
    {
        // The file the name stands for: a link's target is replaced in its
        // own folder, as every data file is saved.
        file_ = atomicfile::target(target_);
        const size_t slash = file_.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : file_.substr(0, slash + 1);
        const std::string name = file_.substr(slash == std::string::npos ? 0 : slash + 1);
        if (name.empty()) return false;
        // A file the user protected is not written at all.
        if (atomicfile::readOnly(file_)) {
            refused_ = true;
            return false;
        }
        // What killed downloads of this file left beside it (a running one
        // holds its lock).
        atomicfile::removeStale(folder.empty() ? "." : folder,
                                [&](std::string_view entry) { return IsPartName(entry, name); });
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = folder + "." + name + kPartMark + std::to_string(random() % 1000000);
            // Mode as for any new file, under the user's umask.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ < 0) {
                if (errno != EEXIST) return false;
                continue;
            }
            // Held while the file is written, so that another download's
            // sweep leaves it alone; one that swept it away just before the
            // lock was taken makes us start over under a new name.
            struct stat st {};
            if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
                path_ = path;
                return true;
            }
            ::close(fd_);
            fd_ = -1;
        }
        return false;
    }
    // Collects the blocks, written out a few dozen at a time.
    bool Write(const char* data, size_t size)
    {
        buffer_.append(data, size);
        return buffer_.size() < kWriteBytes || Flush();
    }
    // Puts the file in place by the rule every data file is saved by: a file
    // that has become read-only meanwhile is refused, a replaced one keeps
    // its mode.
    bool Commit()
    {
        if (!Flush()) return false;
        if (!atomicfile::commit(fd_, path_, target_)) {
            refused_ = errno == EACCES;
            return false;
        }
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        return true;
    }
    // The file is read-only: neither written nor replaced.
    bool Refused() const noexcept { return refused_; }

private:
    static constexpr const char* kPartMark = ".part-";
    static constexpr size_t kWriteBytes = 64 * 1024;
    // Written bytes handed on to the disk at a time while the body comes,
    // so that the fsync of Commit finds little left to wait for.
    static constexpr size_t kStartWritebackBytes = 1024 * 1024;

    bool Flush()
    {
        const char* data = buffer_.data();
        size_t size = buffer_.size();
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        written_ += buffer_.size();
        buffer_.clear();
        if (written_ - handedOn_ >= kStartWritebackBytes) {
            // Only starts the writing: errors show in Commit's fsync.
            ::sync_file_range(fd_, static_cast<off_t>(handedOn_), static_cast<off_t>(written_ - handedOn_),
                              SYNC_FILE_RANGE_WRITE);
            handedOn_ = written_;
        }
        return true;
    }

    // Whether Name is one this class gives the part files of File: ".",
    // File, ".part-", 1 to 6 digits.
    static bool IsPartName(std::string_view name, std::string_view file)
    {
        const std::string_view mark = kPartMark;
        if (name.size() < 1 + file.size() + mark.size() || name.front() != '.') return false;
        name.remove_prefix(1);
        if (!name.starts_with(file)) return false;
        name.remove_prefix(file.size());
        if (!name.starts_with(mark)) return false;
        name.remove_prefix(mark.size());
        if (name.empty() || name.size() > 6) return false;
        for (char c : name)
            if (c < '0' || c > '9') return false;
        return true;
    }

    std::string target_;
    std::string file_;  // the file target_ stands for
    std::string path_;
    std::string buffer_;  // written blocks not yet in the file
    size_t written_ = 0;   // bytes in the file
    size_t handedOn_ = 0;  // of those, bytes whose writing to the disk has been started
    int fd_ = -1;
    bool refused_ = false;
};

// A slot of the component, to be queued by the worker.
QMetaMethod fetchSlot(const char* signature)
{
    const QMetaObject& meta = THttpFetch::staticMetaObject;
    return meta.method(meta.indexOfSlot(signature));
}

}  // namespace

bool ParseURL(const AnsiString& URL, AnsiString& Host, AnsiString& Path)
{
    std::string_view rest = URL;
    if (rest.size() >= 7 && codepage::sameText(rest.substr(0, 7), "http://")) rest.remove_prefix(7);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        Host.clear();
        Path = AnsiString(rest);
    } else {
        Host = AnsiString(rest.substr(0, slash));
        Path = AnsiString(rest.substr(slash));
    }
    return !Host.empty();
}

// ---- THttpFetchThread -------------------------------------------------------------

// What the worker and the main thread share. The flags are changed under
// the lock (and read without it where they are atomic); the progress calls
// are handed over through the counters alone while both sides are awake.
struct THttpFetchThread::Link {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> terminated{false};  // asked to stop
    bool committed = false;               // the file is in place: a stop comes too late
    bool result = false;
    std::atomic<bool> ownerGone{false};   // nothing more is posted or run
    HINTERNET session;                    // closed by Terminate to wake the worker

    // Progress calls asked by the worker (each waits for its run)...
    std::atomic<uint64_t> asked{0};
    std::atomic<bool> workerAsleep{false};  // waits on `changed` for its call
    std::atomic<bool> finished{false};      // the end is posted
    // ... and run by the main thread.
    std::atomic<uint64_t> run{0};
    std::atomic<bool> listening{false};     // the main thread looks for calls without an event
    // Main thread only.
    bool running = false;                   // a call is on the stack
};

THttpFetchThread::THttpFetchThread(THttpFetch& Owner, TParams Params)
    : owner_(Owner), params_(std::move(Params)), link_(std::make_shared<Link>())
{
}

THttpFetchThread::~THttpFetchThread()
{
    // Stopped before it is let go: a worker released from its wait for a
    // progress call must not go on to put the file in place.
    Terminate();
    Detach();
    Join();
}

void THttpFetchThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void THttpFetchThread::Terminate()
{
    std::lock_guard lock(link_->mutex);
    if (link_->committed) return;
    link_->terminated = true;
    link_->result = false;
    if (link_->session) InternetCloseHandle(link_->session);
    link_->session.reset();
}

void THttpFetchThread::Detach()
{
    std::lock_guard lock(link_->mutex);
    link_->ownerGone = true;
    link_->changed.notify_all();
}

void THttpFetchThread::Join()
{
    if (thread_.joinable()) thread_.join();
}

bool THttpFetchThread::Result() const
{
    std::lock_guard lock(link_->mutex);
    return link_->result;
}

bool THttpFetchThread::Terminated() const { return link_->terminated.load(std::memory_order_acquire); }

void THttpFetchThread::Execute()
{
    // Whatever goes wrong in here counts as a failed download.
    bool ok = false;
    try {
        ok = Download();
    } catch (...) {
        ok = false;
    }
    CloseHandles();
    std::lock_guard lock(link_->mutex);
    if (!ok) link_->result = false;
    link_->finished.store(true, std::memory_order_release);
    if (link_->ownerGone) return;
    static const QMetaMethod threadDone = fetchSlot("ThreadDone()");
    threadDone.invoke(&owner_, Qt::QueuedConnection);
}

void THttpFetchThread::CloseHandles()
{
    if (request_) InternetCloseHandle(request_);
    if (connect_) InternetCloseHandle(connect_);
    request_.reset();
    connect_.reset();
    std::lock_guard lock(link_->mutex);
    if (link_->session) InternetCloseHandle(link_->session);
    link_->session.reset();
}

bool THttpFetchThread::Download()
{
    AnsiString host, path;
    if (!ParseURL(params_.URL, host, path)) return false;
    if (Terminated()) return false;

    HINTERNET session = InternetOpen(params_.Agent, INTERNET_OPEN_TYPE_PRECONFIG, 0);
    if (!session) return false;
    {
        std::lock_guard lock(link_->mutex);
        if (link_->terminated) {
            InternetCloseHandle(session);
            return false;
        }
        link_->session = session;
    }
    connect_ = InternetConnect(session, host, INTERNET_DEFAULT_HTTP_PORT, params_.UserName, params_.Password,
                               INTERNET_SERVICE_HTTP, 0);
    if (!connect_) return false;
    const bool post = !params_.PostQuery.empty();
    request_ = HttpOpenRequest(connect_, post ? "POST" : "GET", path, kProtocol, params_.Referer,
                               {params_.AcceptTypes}, params_.UseCache ? DWORD(0) : DWORD(INTERNET_FLAG_RELOAD));
    if (!request_) return false;
    // An unreachable host or a broken answer is a failure, never an empty file.
    if (!HttpSendRequest(request_, post ? kPostHeader : "", post ? params_.PostQuery : "")) return false;
    if (Terminated()) return false;

    // Only the resource itself is wanted: an error page is not a file.
    char status[16];
    DWORD statusLength = sizeof status;
    if (!HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE, status, statusLength) ||
        std::string_view(status, statusLength) != "200")
        return false;

    char length[kLengthBufferSize];
    DWORD lengthSize = sizeof length;
    const bool hasLength = HttpQueryInfo(request_, HTTP_QUERY_CONTENT_LENGTH, length, lengthSize);
    if (Terminated()) return false;
    if (!hasLength && params_.BinaryData) return false;
    if (hasLength && !lengthValue(std::string_view(length, lengthSize), fileSize_)) return false;
    // No file of ours is that large: a server does not get to fill the disk.
    if (hasLength && fileSize_ > HttpFetchMaxFileSize) return false;
    readed_ = 0;

    TPartFile file(params_.FileName);
    if (!file.Create()) {
        refused_ = file.Refused();
        return false;
    }
    char block[kBlockSize];
    for (;;) {
        if (Terminated()) return false;
        DWORD got = 0;
        // A read that fails (reset, time-out, stop) ends the download as a failure.
        if (!InternetReadFile(request_, block, sizeof block, got)) return false;
        if (got == 0) break;
        if (readed_ > HttpFetchMaxFileSize - static_cast<int32_t>(got)) return false;
        if (!file.Write(block, got)) return false;
        readed_ += static_cast<int32_t>(got);
        if (params_.OnProgress) Synchronize();
    }
    // Complete: all of the announced length, or the whole body up to the
    // close when no length was announced.
    if (hasLength && readed_ != fileSize_) return false;
    if (!hasLength) fileSize_ = readed_;

    std::lock_guard lock(link_->mutex);
    if (link_->terminated) return false;
    if (!file.Commit()) {
        refused_ = file.Refused();
        return false;
    }
    link_->committed = true;
    link_->result = true;
    return true;
}

void THttpFetchThread::Synchronize()
{
    Link& link = *link_;
    if (link.ownerGone.load(std::memory_order_acquire)) return;
    const uint64_t ticket = link.asked.load(std::memory_order_relaxed) + 1;
    link.asked.store(ticket, std::memory_order_seq_cst);
    // A main thread that listens sees the call by itself (or, having just
    // stopped, runs it before its next wait); else an event brings it
    // there. A call run both ways runs once.
    if (!link.listening.load(std::memory_order_seq_cst)) {
        std::lock_guard lock(link.mutex);
        if (link.ownerGone) return;
        // Posted only while the owner lives: the owner goes only after Detach.
        static const QMetaMethod runWorkerCall = fetchSlot("RunWorkerCall()");
        runWorkerCall.invoke(&owner_, Qt::QueuedConnection);
    }
    // The main thread mostly runs the call at once: a short wait on the CPU
    // spares both threads a sleep and a wake-up per block.
    if (spinFor([&] { return link.run.load(std::memory_order_acquire) >= ticket; })) return;
    std::unique_lock lock(link.mutex);
    link.workerAsleep.store(true, std::memory_order_seq_cst);
    link.changed.wait(lock, [&] { return link.run.load(std::memory_order_seq_cst) >= ticket || link.ownerGone; });
    link.workerAsleep.store(false, std::memory_order_relaxed);
}

bool THttpFetchThread::RunCall()
{
    // The handler may free this object, and the link it holds.
    const std::shared_ptr<Link> keep = link_;
    if (keep->running) return false;  // a nested loop inside the call does not run it again
    // Sequentially consistent, as StopListening's store before it and the
    // worker's store of asked and load of listening: a call asked while the
    // main thread stopped listening is seen here or posted, never neither.
    const uint64_t asked = keep->asked.load(std::memory_order_seq_cst);
    if (asked == keep->run.load(std::memory_order_relaxed)) return false;
    keep->running = true;
    app::guard([this] { DoProgress(); });
    keep->running = false;
    keep->run.store(asked, std::memory_order_seq_cst);
    // A worker that has set workerAsleep checks run afterwards, under the
    // lock: either it sees the run, or it is woken here.
    if (keep->workerAsleep.load(std::memory_order_seq_cst)) {
        std::lock_guard lock(keep->mutex);
        keep->changed.notify_all();
    }
    return true;
}

bool THttpFetchThread::AwaitCall()
{
    Link& link = *link_;
    link.listening.store(true, std::memory_order_seq_cst);
    uint64_t asked = 0;
    const uint64_t run = link.run.load(std::memory_order_relaxed);
    spinFor([&] {
        return (asked = link.asked.load(std::memory_order_acquire)) != run ||
               link.finished.load(std::memory_order_acquire);
    });
    return asked != run;
}

void THttpFetchThread::RunPostedCall()
{
    // The worker posts under the lock: taking it orders the post before the
    // event's end also for a race checker, which does not see Qt's own
    // hand-over of the event.
    { std::lock_guard lock(link_->mutex); }
    RunCall();
}

bool THttpFetchThread::StopListening()
{
    // Pairs with the worker's check of listening after it asks: either it
    // posted its call, or the call is seen here.
    link_->listening.store(false, std::memory_order_seq_cst);
    return RunCall();
}

void THttpFetchThread::DoProgress()
{
    const TProgressEvent event = params_.OnProgress;
    if (event) event(this, fileSize_, readed_);
}

// ---- THttpFetch ------------------------------------------------------------------

THttpFetch::THttpFetch(QObject* Owner) : QObject(Owner) {}

THttpFetch::~THttpFetch()
{
    // A running worker stops and is waited for; its end is not reported.
    if (thread_) thread_.reset();
}

void THttpFetch::GetFile()
{
    if (thread_) return;
    THttpFetchThread::TParams p;
    p.AcceptTypes = AcceptTypes;
    p.Agent = Agent;
    p.URL = URL;
    p.FileName = FileName;
    p.UserName = UserName;
    p.Password = Password;
    p.PostQuery = PostQuery;
    p.Referer = Referer;
    p.BinaryData = BinaryData;
    p.UseCache = UseCache;
    p.OnProgress = OnProgress;
    refused_ = false;
    const uint64_t ended = ended_;
    // Its end is bound to ThreadDone before it runs: it posts there.
    thread_ = std::make_unique<THttpFetchThread>(*this, std::move(p));
    try {
        thread_->Start();
    } catch (...) {
        // No worker could be made: the download failed.
        thread_.reset();
        result_ = false;
        ++ended_;
        if (OnError) OnError(this);
        return;
    }
    if (!WaitThread) return;
    QPointer<THttpFetch> self(this);
    // While the worker's progress calls follow each other closely, the next
    // one is awaited on the CPU rather than in a sleep, and taken from the
    // worker without an event. Only those calls are run between whole turns
    // of the loop, which still come at least every kFullTurnMs for input,
    // painting and timers; a turn waits for events when no call came.
    QElapsedTimer sinceFullTurn;
    sinceFullTurn.start();
    while (self && self->ended_ == ended) {
        const bool turnDue = sinceFullTurn.elapsed() >= kFullTurnMs;
        if (THttpFetchThread* worker = self->thread_.get()) {
            if (!turnDue && worker->AwaitCall()) {
                worker->RunCall();  // may free the worker, and this component
                continue;
            }
            worker->StopListening();
            if (!self || self->ended_ != ended) break;
        }
        QCoreApplication::processEvents(turnDue ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
        sinceFullTurn.restart();
    }
}

void THttpFetch::Abort()
{
    if (thread_) thread_->Terminate();
}

void THttpFetch::RunWorkerCall()
{
    // A call already run while GetFile listened, or one of a worker that
    // has gone, finds nothing to run.
    if (thread_) thread_->RunPostedCall();
}

void THttpFetch::ThreadDone()
{
    if (!thread_) return;
    // GetFile's wait may stand in the turn of the event loop that runs this
    // (a handler's own loop inside may have begun and ended turns since):
    // that turn ends after it instead of sleeping on, as Qt's own Unix event
    // dispatcher otherwise does after the posted events it sent, so the wait
    // sees the end at once.
    const auto endTurn = qScopeGuard([] {
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) loop->interrupt();
    });
    thread_->Join();
    result_ = thread_->Result();
    refused_ = !result_ && thread_->Refused();
    const std::string fileName = thread_->FileName();
    const int32_t fileSize = thread_->FileSize();
    QPointer<THttpFetch> self(this);
    app::guard([&] {
        if (result_) {
            if (OnDoneFile) OnDoneFile(this, fileName, fileSize);
        } else if (OnError) {
            OnError(this);
        }
    });
    if (!self) return;  // a handler freed the component
    thread_.reset();
    ++ended_;
}
