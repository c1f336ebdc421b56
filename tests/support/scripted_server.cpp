#include "tests/support/scripted_server.h"

#include "platform/exception.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scripted {
namespace {

constexpr int kReadBoundMs = 20000;  // a client silent this long has failed its test

// Adds CRLF unless the text already ends in LF, so 'x\n' is sent as it stands.
std::string withLineEnd(std::string s)
{
    if (s.empty() || s.back() != '\n') s += "\r\n";
    return s;
}

int listenOrThrow(uint16_t& port)
{
    port = 0;
    const int fd = listenOn("127.0.0.1", port);
    if (fd < 0) throw std::runtime_error("listen");
    return fd;
}

}  // namespace

// Binds and listens with a backlog of 16; with port 0 the kernel picks one, and getsockname reads
// it back. An address that is not dotted IPv4 gives EINVAL; other failures keep the errno of the
// failing call across close.
int listenOn(const std::string& address, uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Loops until every byte is sent; MSG_NOSIGNAL turns a write to a closed peer into an error
// instead of SIGPIPE.
bool Peer::send(std::string_view bytes)
{
    if (fd_ < 0) return false;
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Waits at most kReadBoundMs; a timeout, the stop eventfd, an error or the end of the stream all
// give false. Each chunk goes into the transcript under the mutex the owner reads it with.
bool Peer::fill()
{
    if (fd_ < 0) return false;
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, kReadBoundMs) <= 0 || p[1].revents) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
    std::lock_guard lock(mutex_);
    transcript_.append(buf, static_cast<size_t>(n));
    return true;
}

// A last line without LF is never returned: when the stream ends first, the result is empty.
std::string Peer::readLine()
{
    for (;;) {
        const size_t lf = buffer_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf + 1);
            buffer_.erase(0, lf + 1);
            return line;
        }
        if (!fill()) return {};
    }
}

// Ends only at the exact line '.\r\n'; a bare '.\n' does not end the data.
std::string Peer::readData()
{
    std::string data;
    for (;;) {
        const std::string line = readLine();
        if (line.empty()) return {};
        data += line;
        if (line == ".\r\n") return data;
    }
}

// Short when the stream ends or the bound runs out; only what is returned leaves the buffer, so
// bytes past n stay for later reads.
std::string Peer::readBytes(size_t n)
{
    while (buffer_.size() < n && fill()) {
    }
    std::string bytes = buffer_.substr(0, n);
    buffer_.erase(0, bytes.size());
    return bytes;
}

// Also ends at the read bound, returning what arrived by then.
std::string Peer::readToEnd()
{
    while (fill()) {
    }
    std::string rest;
    rest.swap(buffer_);
    return rest;
}

// Unlike fill, this wait has no bound; data that arrives meanwhile is still read into the
// transcript.
void Peer::stall()
{
    while (fd_ >= 0) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (p[0].revents && !fill()) return;
    }
}

void Peer::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// SO_LINGER with a zero timeout makes close send RST and drop any unsent data.
void Peer::reset()
{
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

Server::Server(Script script)
{
    listenFd_ = listenOrThrow(port_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Handles only one connection; when none comes within kReadBoundMs, or the server is destroyed
    // first, the thread ends with an empty transcript.
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, kReadBoundMs) <= 0 || p[1].revents) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Peer peer(fd, stopFd_, transcript_, mutex_);
        script(peer);
        peer.close();
    });
}

Server::~Server()
{
    // A script still waiting learns that the test is over.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    // Joined before the descriptors the thread polls are closed.
    join();
    ::close(stopFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

void Server::join()
{
    if (thread_.joinable()) thread_.join();
}

// Joining first means the script has ended, so the transcript is complete.
std::string Server::received()
{
    join();
    std::lock_guard lock(mutex_);
    return transcript_;
}

Server::Script smtp(std::string greeting, std::vector<std::string> replies)
{
    return [greeting = std::move(greeting), replies = std::move(replies)](Peer& peer) {
        peer.send(withLineEnd(greeting));
        bool inData = false;
        for (const std::string& reply : replies) {
            if (inData) {
                if (peer.readData().empty()) return;
                inData = false;
            } else {
                const std::string line = peer.readLine();
                if (line.empty()) return;
                // Only a DATA command answered by a reply starting with '3' switches to the
                // message text, e.g. DATA answered with '354 go' makes the next reply answer the
                // text through '.'.
                inData = line.rfind("DATA", 0) == 0 && !reply.empty() && reply[0] == '3';
            }
            if (reply == "<close>") return peer.close();
            if (reply == "<reset>") return peer.reset();
            peer.send(withLineEnd(reply));
        }
        peer.readToEnd();
    };
}

Server::Script pop3(std::vector<std::string> replies)
{
    return [replies = std::move(replies)](Peer& peer) {
        // Reply 0, the greeting, is sent without reading; each later reply first waits for a
        // command line.
        for (size_t i = 0; i < replies.size(); ++i) {
            if (i > 0 && peer.readLine().empty()) return;
            const std::string& r = replies[i];
            if (r == "<close>") return peer.close();
            if (r == "<silent>") break;
            peer.send(r);
        }
        peer.readToEnd();
    };
}

// The port was free a moment ago and is now closed, so connects there are refused unless another
// process takes it meanwhile.
uint16_t closedPort()
{
    uint16_t port = 0;
    const int fd = listenOrThrow(port);
    ::close(fd);
    return port;
}

// Only Exception is caught; any other exception propagates to the caller.
std::string messageOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.message();
    }
    return "(no exception)";
}

}  // namespace scripted
