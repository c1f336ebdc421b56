/*
 * Gives the framework's three streams their behaviour. TStream builds Size, ReadBuffer,
 * WriteBuffer and CopyFrom from the Read, Write and Seek of its subclasses. TMemoryStream keeps
 * its bytes in a std::string with its own position, while TFileStream works on a POSIX descriptor.
 * Every position is computed in 64 bits and narrowed by checkedPosition, so a value outside int
 * raises EStreamError. Error texts are UTF-8 literals, turned into Windows-1251 before they are
 * thrown.
 */
#include "platform/streams.h"

#include "platform/codepage.h"
#include "platform/oserror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message of a stream error (UTF-8), in Windows-1251, followed by the
// text of the error number Err when there is one.
AnsiString failure(const char* message, int err = 0)
{
    // An err of 0 means there is no system error, so only the converted message is thrown, with no
    // reason after it.
    return err != 0 ? oserror::message(message, err) : codepage::fromUtf8(message);
}

constexpr const char* kSeekError = "Ошибка позиционирования";
constexpr const char* kReadError = "Ошибка чтения данных";
constexpr const char* kWriteError = "Ошибка записи данных";

// A position worked out in 64 bits, back in 32 bits or the seek error.
int checkedPosition(long long pos)
{
    // For example, position 2147483647 plus offset 1 gives 2147483648, which is above INT_MAX and
    // throws the seek error.
    if (pos < INT_MIN || pos > INT_MAX)
        throw EStreamError(failure(kSeekError));
    return static_cast<int>(pos);
}

}  // namespace

// ---- TStream ----

int TStream::Size()
{
    // Remembers the position, seeks to the end to learn the size, then seeks back, so the caller's
    // position stays the same.
    const int pos = Seek(0, soFromCurrent);
    const int size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int Count)
{
    // A Count of 0 never calls Read, so it never fails, even on a stream that moves nothing.
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError(failure(kReadError));
}

void TStream::WriteBuffer(const void* Buffer, int Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError(failure(kWriteError));
}

int TStream::CopyFrom(TStream& Source, int Count)
{
    // Count 0 rewinds Source and takes its whole size. A negative Count, or an empty Source,
    // copies nothing and returns 0.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (Count <= 0)
        return 0;
    // The buffer is reused for each chunk. With Count 100000, the copy moves 61440 bytes and then
    // 38560. A short read or write throws partway, and whatever was already written stays written.
    constexpr int chunk = 61440;
    std::string buffer(static_cast<std::size_t>(std::min(Count, chunk)), '\0');
    const int total = Count;
    while (Count > 0) {
        const int n = std::min(Count, chunk);
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        Count -= n;
    }
    return total;
}

// ---- TMemoryStream ----

int TMemoryStream::Read(void* Buffer, int Count)
{
    const int size = Size();
    // With size 10, position 8 and Count 5, n is 2 and the position ends at 10.
    if (Count <= 0 || position_ < 0 || position_ >= size)
        return 0;
    const int n = std::min(Count, size - position_);
    std::memcpy(Buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

int TMemoryStream::Write(const void* Buffer, int Count)
{
    if (Count <= 0 || position_ < 0)
        return 0;
    // The end is worked out in long long so that position_ + Count cannot overflow. An end past
    // INT_MAX writes nothing and returns 0, which WriteBuffer turns into EWriteError.
    const long long end = static_cast<long long>(position_) + Count;
    if (end > INT_MAX)
        return 0;
    // After a seek past the end, resize fills the gap with zero bytes before the copy.
    if (end > Size())
        data_.resize(static_cast<std::size_t>(end), '\0');
    std::memcpy(data_.data() + position_, Buffer, static_cast<std::size_t>(Count));
    position_ = static_cast<int>(end);
    return Count;
}

int TMemoryStream::Seek(int Offset, int Origin)
{
    long long pos;
    switch (Origin) {
    case soFromBeginning: pos = Offset; break;
    case soFromCurrent: pos = static_cast<long long>(position_) + Offset; break;
    case soFromEnd: pos = static_cast<long long>(Size()) + Offset; break;
    // An unknown origin throws, and the position is left as it was.
    default: throw EStreamError(failure(kSeekError));
    }
    // Negative positions pass here, because checkedPosition checks only the int range.
    position_ = checkedPosition(pos);
    return position_;
}

void TMemoryStream::SetSize(int NewSize)
{
    // A negative size counts as 0, and the position is pulled back to the new end when it was past
    // it.
    data_.resize(static_cast<std::size_t>(std::max(NewSize, 0)), '\0');
    position_ = std::min(position_, Size());
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

// ---- TFileStream ----

namespace {

bool createsFile(unsigned Mode) { return Mode == fmCreate || Mode == fmCreateNew; }

// The descriptor of the file opened in Mode, or -1 with errno set.
int openFile(const std::string& FileName, unsigned Mode)
{
    int flags = O_CLOEXEC;
    mode_t permissions = 0666;
    if (Mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else if (Mode == fmCreateNew) {
        // O_EXCL makes any existing name fail with EEXIST, which CreateNew reports as null. The
        // mode 0600 is still reduced by the umask.
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        permissions = 0600;
    } else {
        // The low two bits choose the access and the sharing bits are ignored, so the value 3
        // opens read-only.
        switch (Mode & 0x3) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
        }
    }
    int fd;
    // The open is retried when a signal interrupts it, so an interruption is not reported as an
    // open error.
    do {
        fd = ::open(FileName.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void raiseOpenError(const std::string& FileName, unsigned Mode, int err)
{
    const bool creating = createsFile(Mode);
    // Built by appending: GCC 12 warns (-Wrestrict) on a literal put in
    // front of a temporary string.
    AnsiString text = codepage::fromUtf8(creating ? "Не удаётся создать файл \"" : "Не удаётся открыть файл \"");
    text += codepage::fromUtf8(FileName);
    text += "\". ";
    text += oserror::text(err);
    if (creating)
        throw EFCreateError(text);
    throw EFOpenError(text);
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, unsigned Mode) : fileName_(FileName)
{
    fd_ = openFile(FileName, Mode);
    if (fd_ < 0)
        raiseOpenError(FileName, Mode, errno);
}

TFileStream::TFileStream(const std::string& FileName, int Fd) : fileName_(FileName), fd_(Fd) {}

std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::string& FileName)
{
    const int fd = openFile(FileName, fmCreateNew);
    if (fd < 0) {
        // errno is tested right after openFile, before any other call can change it.
        if (errno == EEXIST)
            return nullptr;
        raiseOpenError(FileName, fmCreateNew, errno);
    }
    return std::unique_ptr<TFileStream>(new TFileStream(FileName, fd));
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int TFileStream::Read(void* Buffer, int Count)
{
    int total = 0;
    auto* dest = static_cast<char*>(Buffer);
    // Loops until Count bytes are read or the end of the file is reached. A Count of 0 or less
    // returns 0 without reading.
    while (total < Count) {
        const ssize_t n = ::read(fd_, dest + total, static_cast<std::size_t>(Count - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(failure(kReadError, errno));
        }
        if (n == 0)
            break;
        total += static_cast<int>(n);
    }
    return total;
}

int TFileStream::ReadAt(long long Offset, void* Buffer, int Count)
{
    if (Count <= 0)
        return 0;
    ssize_t n;
    do {
        // pread leaves the descriptor's offset alone and is called only once, with no loop over
        // short reads.
        n = ::pread(fd_, Buffer, static_cast<std::size_t>(Count), static_cast<off_t>(Offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw EReadError(failure(kReadError, errno));
    return static_cast<int>(n);
}

int TFileStream::Write(const void* Buffer, int Count)
{
    int total = 0;
    const auto* src = static_cast<const char*>(Buffer);
    // Partial writes are continued until every byte has been written.
    while (total < Count) {
        const ssize_t n = ::write(fd_, src + total, static_cast<std::size_t>(Count - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(failure(kWriteError, errno));
        }
        total += static_cast<int>(n);
    }
    return total;
}

int TFileStream::Seek(int Offset, int Origin)
{
    int whence;
    switch (Origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: throw EStreamError(failure(kSeekError));
    }
    const off_t pos = ::lseek(fd_, Offset, whence);
    if (pos < 0)
        throw EStreamError(failure(kSeekError));
    return checkedPosition(pos);
}

int TFileStream::Size()
{
    struct stat st {};
    // A failed fstat, or a pipe or device, falls back to the seek-based TStream::Size.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return TStream::Size();  // what cannot seek says so as before
    return checkedPosition(st.st_size);
}
