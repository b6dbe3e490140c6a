// The tests' remote access server, which every remote test trusts: what it refuses, how much it
// takes, and that no client can hold it, over loopback only.
#include "tests/remote_server/remote_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "tests/device_access/sim_env.h"

namespace
{

struct Closer {
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

// A loopback socket of the test, closed at the end.
struct Socket {
    explicit Socket(int type) : fd(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

sockaddr_in loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One answer (up to its NUL) within the wait; "" when none came.
std::string read_answer(int fd, int wait_ms = 5000)
{
    std::string ans;
    char c;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0 || read(fd, &c, 1) != 1 || c == '\0')
            return ans;
        ans += c;
    }
}

// One datagram's answer within the wait; "" when none came.
std::string read_datagram(int fd, int wait_ms = 5000)
{
    char buf[2048];
    pollfd p = {fd, POLLIN, 0};
    ssize_t n = poll(&p, 1, wait_ms) == 1 ? recv(fd, buf, sizeof buf, 0) : -1;
    return n > 0 ? std::string(buf, strnlen(buf, size_t(n))) : "";
}

class RemoteServerTest : public test_env::SimTest
{
  protected:
    void TearDown() override
    {
        server.reset();
        SimTest::TearDown();
    }
    void serve(remote_server::Options opt = {})
    {
        server.reset(new remote_server::Server(std::move(opt)));
        std::string err;
        ASSERT_TRUE(server->start(&err)) << err;
    }
    void connect_to(const Socket &s)
    {
        sockaddr_in a = loopback(server->port());
        ASSERT_EQ(connect(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << strerror(errno);
    }
    std::unique_ptr<remote_server::Server> server;
};

TEST_F(RemoteServerTest, ARequestItCannotParseIsRefusedAndChangesNothing)
{
    remote_server::Server local({});
    Handle h(mopen("qd0_pci_cr0"));
    ASSERT_TRUE(h);
    ASSERT_EQ(mwrite4(h.get(), 0x100, 0x1234), 4);
    mfile *dev = h.get();
    const struct {
        const char *request;
        const char *answer;
    } cases[] = {
        {.request = "W 0x100", .answer = "E"},
        {.request = "W 0x100 zero", .answer = "E"},
        {.request = "W 0x100 0x5 0x6", .answer = "E"},
        {.request = "W0x100 0x5", .answer = "E"},
        {.request = "R garbage", .answer = "E"},
        {.request = "R", .answer = "E"},
        {.request = "R 0x100 0x104", .answer = "E"},
        {.request = "R 0x1ffffffff", .answer = "E"},
        {.request = "B 0x100", .answer = "E"},
        {.request = "U 0x100 0x8 0x1", .answer = "E"},
        {.request = "U 0x100 0x4 0x1 0x2", .answer = "E"},
        {.request = "A", .answer = "E"},
        {.request = "R 0x100", .answer = "O 0x1234"},
        {.request = "W 0x100 0x5", .answer = "O"},
        {.request = "R  0x100 ", .answer = "O 0x5"},
        {.request = "C now", .answer = "E"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(local.answer(c.request, &dev), c.answer) << c.request;
    if (dev != h.get()) {
        h.release();
        FAIL() << "a refused close closed the device";
    }
    uint32_t v = 0;
    ASSERT_EQ(mread4(h.get(), 0x104, &v), 4);
    EXPECT_EQ(v, 0u) << "a refused block write landed";
}

TEST(RequestBuffer, CutsAtNulAndRefusesARequestPastTheBound)
{
    remote_server::RequestBuffer in;
    std::vector<std::string> done;
    ASSERT_TRUE(in.feed("R 0x0\0W 0x4", 11, done));
    ASSERT_TRUE(in.feed(" 0x1\0", 5, done));
    EXPECT_EQ(done, (std::vector<std::string>{"R 0x0", "W 0x4 0x1"}));
    EXPECT_EQ(in.pending(), "");
    std::string big(remote_server::kMaxRequest, 'x');
    ASSERT_TRUE(in.feed(big.data(), big.size(), done));
    EXPECT_FALSE(in.feed("y", 1, done));
    EXPECT_LE(in.pending().size(), remote_server::kMaxRequest);
    EXPECT_EQ(done.size(), 2u);
}

// A request that never ends is answered "E" and its client dropped; the server keeps serving.
TEST_F(RemoteServerTest, ARequestWithoutEndIsRefusedAndItsClientDropped)
{
    serve();
    Socket s(SOCK_STREAM);
    connect_to(s);
    std::string endless(remote_server::kMaxRequest * 4, 'R');
    size_t sent = 0;
    while (sent < endless.size()) {
        ssize_t n = send(s.fd, endless.data() + sent, endless.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    EXPECT_EQ(read_answer(s.fd), "E");
    char c;
    pollfd p = {s.fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_LE(read(s.fd, &c, 1), 0) << "the connection stayed open";
    Socket other(SOCK_STREAM);
    connect_to(other);
    ASSERT_EQ(send(other.fd, "V", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(read_answer(other.fd), "O 1.4");
}

// Answers wait for their client now: one that sends its last request and shuts its side still
// gets every answer before the server lets it go.
TEST_F(RemoteServerTest, AClientThatStopsSendingStillGetsItsAnswers)
{
    serve();
    Socket s(SOCK_STREAM);
    connect_to(s);
    std::string requests = std::string("V") + '\0' + "R" + '\0';
    ASSERT_EQ(send(s.fd, requests.data(), requests.size(), MSG_NOSIGNAL), ssize_t(requests.size()));
    ASSERT_EQ(shutdown(s.fd, SHUT_WR), 0);
    EXPECT_EQ(read_answer(s.fd), "O 1.4");
    EXPECT_EQ(read_answer(s.fd), "E");
}

// A server whose answer to "big" is large, so that a client that reads none soon has more
// answers waiting than any socket buffer holds.
remote_server::Options with_big_answers()
{
    remote_server::Options opt;
    opt.hook = [](const std::string &cmd, std::string &ans) {
        if (cmd != "big")
            return false;
        ans = std::string(60000, 'x');
        return true;
    };
    return opt;
}

// Sends many "big" requests and takes none of the answers.
void flood_without_reading(int fd)
{
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string requests;
    for (int i = 0; i < 1000; i++)
        requests += std::string("big") + '\0';
    ASSERT_GT(send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), 0);
}

TEST_F(RemoteServerTest, AClientThatDoesNotReadStallsNoOtherClient)
{
    serve(with_big_answers());
    Socket idle(SOCK_STREAM);
    connect_to(idle);
    flood_without_reading(idle.fd);
    usleep(200000);

    Socket other(SOCK_STREAM);
    connect_to(other);
    ASSERT_EQ(send(other.fd, "V", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(read_answer(other.fd), "O 1.4");
}

TEST_F(RemoteServerTest, AClientThatDoesNotReadDoesNotHoldTheServerPastItsTime)
{
    remote_server::Server local(with_big_answers());
    std::string err;
    ASSERT_TRUE(local.open(&err)) << err;
    auto served = std::async(std::launch::async, [&local] { local.serve(1); });
    Socket idle(SOCK_STREAM);
    sockaddr_in a = loopback(local.port());
    ASSERT_EQ(connect(idle.fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    flood_without_reading(idle.fd);
    bool ended = served.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) {
        close(idle.fd);  // lets a server stuck in a send go, so that the test can end
        idle.fd = -1;
    }
    EXPECT_TRUE(ended) << "the server outlived its time by 30 s";
}

// Out of descriptors, accepting fails while the listener stays readable: the server waits
// between tries rather than spinning, and takes the client once it can.
TEST_F(RemoteServerTest, AFailedAcceptDoesNotSpin)
{
    serve();
    Socket client(SOCK_STREAM);
    ASSERT_GE(client.fd, 0);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit none = saved;
    none.rlim_cur = rlim_t(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    connect_to(client);
    usleep(500000);
    int failures = server->accept_failures();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 20) << "accept was tried again at once";
    ASSERT_EQ(send(client.fd, "V", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(read_answer(client.fd), "O 1.4");
}

// Over UDP the open's head waits for the rest from the same peer; another peer's request in
// between is its own.
TEST_F(RemoteServerTest, EachUdpPeerHasItsOwnPendingText)
{
    remote_server::Options opt;
    opt.udp = true;
    serve(opt);
    Socket first(SOCK_DGRAM), second(SOCK_DGRAM);
    sockaddr_in to = loopback(server->port());
    auto say = [&to](const Socket &s, const std::string &text) {
        return sendto(s.fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
               ssize_t(text.size());
    };
    ASSERT_TRUE(say(first, "O 0x00000000 "));
    ASSERT_TRUE(say(second, std::string("V") + '\0'));
    EXPECT_EQ(read_datagram(second.fd), "O 1.4");
    ASSERT_TRUE(say(first, std::string("qd0_pci_cr0") + '\0'));
    EXPECT_EQ(read_datagram(first.fd).substr(0, 2), "O ");
    // A head that grows past the bound is refused.
    std::string head(1500, 'x');
    for (size_t sent = 0; sent <= remote_server::kMaxRequest; sent += head.size())
        ASSERT_TRUE(say(second, head));
    EXPECT_EQ(read_datagram(second.fd), "E");
}

}  // namespace
