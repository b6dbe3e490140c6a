#include "tests/remote_server/remote_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <iomanip>
#include <sstream>

#include "device_access/vdra.h"

namespace remote_server
{

namespace
{

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// Waits for input until the deadline, in short steps so that stop() is seen: 1 ready, 0 not.
int wait_readable(int fd, const std::atomic<bool> &stop, long deadline_ms)
{
    while (!stop && now_ms() < deadline_ms) {
        pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, 50);
        if (n > 0)
            return 1;
    }
    return 0;
}

// True when every field was read and only blanks follow: a request with a field missing or
// unreadable is refused rather than served with a zero in its place.
bool read_whole(std::istream &in)
{
    if (!in)
        return false;
    in >> std::ws;
    return in.eof();
}

}  // namespace

Server::Server(Options opt) : opt_(std::move(opt)) {}

Server::~Server()
{
    stop();
    if (sock_ >= 0)
        close(sock_);
    if (udp_dev_)
        mclose(udp_dev_);
}

bool Server::open(std::string *err)
{
    sock_ = socket(AF_INET, (opt_.udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(opt_.port));
    if (sock_ < 0 || inet_pton(AF_INET, opt_.bind.c_str(), &a.sin_addr) != 1 ||
        bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        (!opt_.udp && listen(sock_, 4) != 0)) {
        if (err)
            *err = "cannot serve on " + opt_.bind + ":" + std::to_string(opt_.port) + ": " + strerror(errno);
        return false;
    }
    socklen_t len = sizeof a;
    getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    return true;
}

bool Server::start(std::string *err)
{
    if (!open(err))
        return false;
    thread_ = std::thread([this] { serve(600); });
    return true;
}

void Server::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> Server::commands() const
{
    std::lock_guard<std::mutex> g(mu_);
    return commands_;
}

void Server::serve(int seconds)
{
    long deadline = now_ms() + seconds * 1000L;
    if (opt_.udp)
        serve_datagrams(deadline);
    else
        serve_streams(deadline);
}

bool RequestBuffer::feed(const char *data, size_t size, std::vector<std::string> &done)
{
    for (size_t k = 0; k < size; k++) {
        if (data[k] == '\0') {
            done.push_back(std::move(pending_));
            pending_.clear();
        } else if (pending_.size() < kMaxRequest) {
            pending_ += data[k];
        } else {
            return false;
        }
    }
    return true;
}

// One client of the stream server: its device, the request being read and the answers it has
// not taken yet, which are sent as the client reads them so that it stalls no one else.
struct Server::Client {
    int fd;
    mfile *dev;
    RequestBuffer in;
    std::string out;
    bool closing;  // sends no more, or sent what it may not: dropped once its answers are out
};

// A client is not read from while this much of its answers waits unsent.
constexpr size_t kMaxUnsent = 64 * 1024;
// After a failed accept (out of descriptors, say) the listener stays readable: wait this long.
constexpr long kAcceptPauseMs = 100;

// Clients are served side by side, each with its own device handle, request and answers.
void Server::serve_streams(long deadline_ms)
{
    std::vector<Client> clients;
    long accept_again_ms = 0;
    while (!stop_ && now_ms() < deadline_ms) {
        std::vector<pollfd> fds = {{sock_, short(now_ms() >= accept_again_ms ? POLLIN : 0), 0}};
        for (auto &c : clients) {
            bool reading = !c.closing && c.out.size() < kMaxUnsent;
            fds.push_back({c.fd, short((reading ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if ((fds[0].revents & POLLIN) && !accept_client(clients))
            accept_again_ms = now_ms() + kAcceptPauseMs;
        for (size_t i = fds.size() - 1; i >= 1; i--) {
            Client &c = clients[i - 1];
            if (!fds[i].revents || serve_client(c, fds[i].revents))
                continue;
            close(c.fd);
            if (c.dev)
                mclose(c.dev);
            clients.erase(clients.begin() + long(i - 1));
        }
    }
    for (auto &c : clients) {
        close(c.fd);
        if (c.dev)
            mclose(c.dev);
    }
}

// False when accepting failed for want of a resource, so that the caller waits before again.
bool Server::accept_client(std::vector<Client> &clients)
{
    int conn = accept4(sock_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn >= 0) {
        clients.push_back({conn, nullptr, {}, "", false});
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        return true;
    accept_failures_++;
    return false;
}

// Sends what the client takes and answers what it sent; false when it is to be dropped.
bool Server::serve_client(Client &c, short revents)
{
    if (revents & POLLOUT) {
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        c.out.erase(0, n > 0 ? size_t(n) : 0);
    }
    if (c.closing)
        return !c.out.empty() && !(revents & (POLLERR | POLLHUP));
    if (!(revents & (POLLIN | POLLERR | POLLHUP)))
        return true;
    char buf[512];
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n < 0)
        return false;
    if (n == 0) {  // the client sends no more: it still gets the answers it has not taken
        c.closing = true;
        return !c.out.empty();
    }
    std::vector<std::string> requests;
    bool sound = c.in.feed(buf, size_t(n), requests);
    for (const std::string &req : requests)
        c.out += answer(req, &c.dev) + '\0';
    if (!sound) {
        c.out += std::string("E") + '\0';
        c.closing = true;
    }
    return true;
}

void Server::serve_datagrams(long deadline_ms)
{
    while (wait_readable(sock_, stop_, deadline_ms)) {
        char buf[2048];
        sockaddr_in peer = {};
        socklen_t len = sizeof peer;
        ssize_t n = recvfrom(sock_, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr *>(&peer), &len);
        if (n > 0)
            serve_datagram(buf, size_t(n), peer);
    }
}

// The peers whose open head the server keeps at most; a new one beyond them drops the oldest.
constexpr size_t kMaxUdpPeers = 64;

// A datagram ends its peer's request at its first NUL byte (the rest is dropped), or is the head
// of a request that a later datagram of the same peer ends.
void Server::serve_datagram(const char *data, size_t size, const sockaddr_in &peer)
{
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    std::string key = std::string(addr) + ":" + std::to_string(ntohs(peer.sin_port));
    if (!udp_pending_.count(key) && udp_pending_.size() >= kMaxUdpPeers)
        udp_pending_.erase(udp_pending_.begin());
    const char *nul = static_cast<const char *>(memchr(data, '\0', size));
    std::vector<std::string> requests;
    std::string ans;
    if (!udp_pending_[key].feed(data, nul ? size_t(nul - data) + 1 : size, requests)) {
        ans = "E";
    } else if (requests.empty()) {
        return;
    } else {
        ans = answer(requests[0], &udp_dev_);
        if (requests[0] == "C" && ans == "O")
            ans.clear();  // the client reads no answer to a close over UDP
    }
    udp_pending_.erase(key);
    if (!ans.empty())
        sendto(sock_, ans.c_str(), ans.size() + 1, 0, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
}

std::string Server::answer(const std::string &cmd, mfile **dev)
{
    if (opt_.record) {
        std::lock_guard<std::mutex> g(mu_);
        commands_.push_back(cmd);
    }
    std::string ans;
    if (opt_.hook && opt_.hook(cmd, ans))
        return ans;
    return local_answer(cmd, dev);
}

std::string Server::local_answer(const std::string &cmd, mfile **devp)
{
    std::istringstream in(cmd.size() > 1 ? cmd.substr(2) : "");
    in >> std::setbase(0);
    char op = cmd.empty() ? '\0' : cmd[0];
    if (cmd.size() > 1 && cmd[1] != ' ')
        return "E";
    if (op == 'V')
        return opt_.version == "E" ? "E" : "O " + opt_.version;
    if (op == 'P')
        return "O";
    if (op == 'O') {
        unsigned width = 0;
        std::string name;
        in >> width >> name;
        if (!read_whole(in))
            return "E";
        if (*devp)
            mclose(*devp);
        *devp = mopen_ext(name.c_str(), int(width));
        if (!*devp)
            return "E";
        return "O " + std::to_string(opt_.vsec >= 0 ? opt_.vsec : mis_vsec_supported(*devp));
    }
    if (op == 'r' || op == 'w')
        return i2c_answer(op, in);
    if (op == 'S') {
        std::string ans = "O";
        for (int a : opt_.i2c_secondaries)
            ans += " " + hex(uint32_t(a));
        return ans;
    }
    mfile *dev_ = *devp;
    if (!dev_)
        return "E";
    uint32_t off = 0, arg = 0;
    switch (op) {
        case 'R': {
            in >> off;
            if (!read_whole(in))
                return "E";
            uint32_t v = 0;
            return mread4(dev_, off, &v) == 4 ? "O " + hex(v) : "E";
        }
        case 'W':
            in >> off >> arg;
            if (!read_whole(in))
                return "E";
            return mwrite4(dev_, off, arg) == 4 ? "O" : "E";
        case 'A':
            in >> arg;
            if (!read_whole(in))
                return "E";
            return mset_addr_space(dev_, int(arg)) == 0 ? "O" : "E";
        case 'C':
            if (!read_whole(in))
                return "E";
            mclose(dev_);
            *devp = nullptr;
            return "O";
        case 'B': {
            in >> off >> arg;
            if (!read_whole(in) || arg > 512)
                return "E";
            uint8_t buf[512];
            int whole = int((arg + 3) / 4 * 4);
            if (mread4_block(dev_, off, buf, whole) != whole)
                return "E";
            std::string ans = "O";
            for (uint32_t i = 0; i < arg; i += 4) {
                uint32_t w = 0;
                for (uint32_t k = 0; k < 4 && i + k < arg; k++)
                    w |= uint32_t(buf[i + k]) << (8 * k);
                ans += " " + hex(w);
            }
            return ans;
        }
        case 'U': {
            in >> off >> arg;
            if (!in || arg > 512)
                return "E";
            // The device takes whole words: a tail keeps the bytes of its word that it does not cover.
            uint32_t whole = (arg + 3) / 4 * 4;
            uint8_t buf[512];
            if (whole != arg &&
                mread4(dev_, off + whole - 4, reinterpret_cast<uint32_t *>(buf + whole - 4)) != 4)
                return "E";
            for (uint32_t i = 0; i < arg; i += 4) {
                uint32_t w = 0;
                if (!(in >> w))
                    return "E";
                for (uint32_t k = 0; k < 4 && i + k < arg; k++)
                    buf[i + k] = uint8_t(w >> (8 * k));
            }
            if (!read_whole(in))
                return "E";
            return mwrite4_block(dev_, off, buf, int(whole)) == int(whole) ? "O" : "E";
        }
        default:
            return "E";
    }
}

// "r LEN_OF_ADDR SECONDARY COUNT OFFSET" and "w ... HEXBYTES" on the memories of the bus.
std::string Server::i2c_answer(char op, std::istream &in)
{
    int alen = 0;
    uint32_t secondary = 0, count = 0, offset = 0;
    in >> alen >> secondary >> count >> offset;
    bool known = false;
    for (int s : opt_.i2c_secondaries)
        known = known || uint32_t(s) == secondary;
    if (!in || !known || count > 64)
        return "E";
    std::map<uint32_t, uint8_t> &mem = i2c_[int(secondary)];
    if (op == 'r') {
        if (!read_whole(in))
            return "E";
        std::string ans = "O " + std::to_string(count) + " ";
        for (uint32_t i = 0; i < count; i++) {
            char b[4];
            snprintf(b, sizeof b, "%02x", mem[offset + i]);
            ans += b;
        }
        return ans;
    }
    std::string digits;
    in >> digits;
    if (!read_whole(in) || digits.size() != 2 * count)
        return "E";
    for (uint32_t i = 0; i < count; i++)
        mem[offset + i] = uint8_t(strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16));
    return "O";
}

}  // namespace remote_server
