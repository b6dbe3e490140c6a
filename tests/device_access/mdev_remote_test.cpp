// The remote access client against the tests' own server, which serves the simulated device:
// every command, each version mode, each malformed answer over loopback TCP, and UDP between
// two network namespaces the test makes.
#include "device_access/mdev_remote.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "tests/device_access/sim_env.h"
#include "tests/remote_server/remote_server.h"
#include "tests/support/start_program.h"

namespace
{

struct Closer {
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

class RemoteTest : public test_env::SimTest
{
  protected:
    void TearDown() override
    {
        server.reset();
        mdev_remote_timeout_ms = 30000;
        SimTest::TearDown();
    }
    void serve(remote_server::Options opt = {})
    {
        server.reset(new remote_server::Server(std::move(opt)));
        std::string err;
        ASSERT_TRUE(server->start(&err)) << err;
    }
    // Serves with one command letter answered by the given text instead of the device.
    void serve_answer(char op, const std::string &text, const std::string &version = "1.4")
    {
        remote_server::Options opt;
        opt.version = version;
        opt.hook = [op, text](const std::string &cmd, std::string &ans) {
            if (cmd.empty() || cmd[0] != op)
                return false;
            ans = text;
            return true;
        };
        serve(opt);
    }
    std::string name(const std::string &dev = "qd0_pci_cr0") const
    {
        return "127.0.0.1:" + std::to_string(server->port()) + "," + dev;
    }
    // The commands the server saw that start with the letter.
    std::vector<std::string> seen(char op) const
    {
        std::vector<std::string> out;
        for (auto &c : server->commands())
            if (!c.empty() && c[0] == op)
                out.push_back(c);
        return out;
    }
    std::unique_ptr<remote_server::Server> server;
};

// The access switch of a remote handle asks the version again, and servers above 1.2 are asked
// to switch ("P"); the handle itself stays as it was.
TEST_F(RemoteTest, AccessSwitchAsksTheServer)
{
    const struct {
        std::string version;  // the "V" answer's number, or "E"
        size_t switches;
    } cases[] = {{"1.4", 1}, {"1.3", 1}, {"1.2", 0}, {"1.1", 0}, {"E", 0}};
    for (const auto &c : cases) {
        remote_server::Options opt;
        opt.version = c.version;
        serve(opt);
        Handle h(mopen(name().c_str()));
        ASSERT_TRUE(h) << c.version << ": " << strerror(errno);
        ASSERT_NE(h->switch_access, nullptr);
        size_t versions = seen('V').size();
        EXPECT_EQ(h->switch_access(h.get(), 0), 0);
        EXPECT_EQ(h->switch_access(h.get(), 0), 0);
        EXPECT_EQ(seen('V').size(), versions + 2) << c.version;
        EXPECT_EQ(seen('P').size(), 2 * c.switches) << c.version;
        EXPECT_EQ(h->dev_type, uint32_t(MDEV_REMOTE));
        uint32_t v = 0;
        EXPECT_EQ(mread4(h.get(), 0xf0014, &v), 4) << "the connection is still in step";
    }
}

TEST_F(RemoteTest, WordsAndBlocksReachTheDevice)
{
    serve();
    Handle h(mopen(name().c_str()));
    ASSERT_TRUE(h) << strerror(errno);
    uint32_t v = 0;
    ASSERT_EQ(mwrite4(h.get(), 0x1000, 0x12345678), 4);
    ASSERT_EQ(mread4(h.get(), 0x1000, &v), 4);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(seen('R').back(), "R 0x00001000");
    EXPECT_EQ(seen('W').back(), "W 0x00001000 0x12345678");

    // A block past the chunk size goes in chunks of 512 bytes, and reads back what was written.
    std::vector<uint8_t> data(1100), back(1100);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(mwrite4_block(h.get(), 0x4000, data.data(), 1100), 1100);
    ASSERT_EQ(mread4_block(h.get(), 0x4000, back.data(), 1100), 1100);
    EXPECT_EQ(back, data);
    EXPECT_EQ(seen('B').size(), 3u);
    EXPECT_EQ(seen('U').size(), 3u);

    // A block whose length is not whole words: the tail goes as one number, last byte first.
    uint8_t six[6] = {1, 2, 3, 4, 5, 6}, got[6] = {};
    ASSERT_EQ(mwrite4_block(h.get(), 0x5000, six, 6), 6);
    EXPECT_EQ(seen('U').back(), "U 0x00005000 0x00000006 0x04030201 0x0605");
    ASSERT_EQ(mread4_block(h.get(), 0x5000, got, 6), 6);
    EXPECT_EQ(memcmp(got, six, 6), 0);
    EXPECT_EQ(mread4(h.get(), 2, &v), -1);
    EXPECT_EQ(errno, EINVAL);

    EXPECT_EQ(mget_dev_type(h.get(), &v), 0);
    EXPECT_EQ(v, uint32_t(MDEV_REMOTE));
    EXPECT_EQ(mclose(h.release()), 0);
    EXPECT_EQ(server->commands().back(), "C");
}

TEST_F(RemoteTest, NameFormsAndRefusedNames)
{
    remote_server::Options opt;
    opt.hook = [](const std::string &cmd, std::string &ans) {
        if (cmd[0] != 'O')
            return false;
        ans = "O 0";
        return true;
    };
    serve(opt);
    std::string n = "some/dir/127.0.0.1:" + std::to_string(server->port()) + ",@dev@qd@x";
    Handle h(mopen_ext(n.c_str(), 2));
    ASSERT_TRUE(h) << strerror(errno);
    EXPECT_EQ(seen('O').back(), "O 0x00000002 /dev/qd/x");
    EXPECT_EQ(h->i2c_addr_width, 2u);

    // Without a ',' or a ':' nothing reaches the network.
    size_t before = server->commands().size();
    for (const char *bad : {"127.0.0.1:1", ":1,x"}) {
        errno = 0;
        EXPECT_EQ(mopen(bad), nullptr) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
    EXPECT_EQ(server->commands().size(), before);

    // A device the server cannot open.
    serve();
    Handle none(mopen(name("qd9_no_such").c_str()));
    EXPECT_FALSE(none);
}

TEST_F(RemoteTest, EachVersionModeUsesTheCommandsItAllows)
{
    struct Case {
        const char *version;
        bool blocks, spaces;
        uint32_t vsec;  // from the open answer "O 1"
    } cases[] = {
        {"E", false, false, 0},  {"1.1", false, false, 0}, {"1.2", true, false, 0},
        {"1.3", true, false, 0}, {"1.4", true, true, 1},   {"1.7", true, true, 1},
    };
    for (const Case &c : cases) {
        remote_server::Options opt;
        opt.version = c.version;
        opt.vsec = 1;
        opt.hook = [](const std::string &cmd, std::string &ans) {
            if (cmd[0] != 'A')
                return false;
            ans = "O";
            return true;
        };
        serve(opt);
        Handle h(mopen(name().c_str()));
        ASSERT_TRUE(h) << c.version;
        uint8_t buf[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, back[16] = {};
        ASSERT_EQ(mwrite4_block(h.get(), 0x6000, buf, 16), 16) << c.version;
        ASSERT_EQ(mread4_block(h.get(), 0x6000, back, 16), 16) << c.version;
        EXPECT_EQ(memcmp(buf, back, 16), 0) << c.version;
        EXPECT_EQ(seen('B').size(), c.blocks ? 1u : 0u) << c.version;
        EXPECT_EQ(seen('U').size(), c.blocks ? 1u : 0u) << c.version;
        EXPECT_EQ(seen('R').size(), c.blocks ? 0u : 4u) << c.version;
        // A block that is not whole words: the block commands carry its tail; word by word it is
        // refused before anything is sent.
        size_t words = seen('R').size() + seen('W').size();
        uint8_t six[6] = {1, 2, 3, 4, 5, 6};
        errno = 0;
        EXPECT_EQ(mwrite4_block(h.get(), 0x6000, six, 6), c.blocks ? 6 : 0) << c.version;
        EXPECT_EQ(errno, c.blocks ? 0 : EINVAL) << c.version;
        errno = 0;
        EXPECT_EQ(mread4_block(h.get(), 0x6000, six, 6), c.blocks ? 6 : 0) << c.version;
        EXPECT_EQ(errno, c.blocks ? 0 : EINVAL) << c.version;
        EXPECT_EQ(seen('R').size() + seen('W').size(), words) << c.version;
        EXPECT_EQ(h->vsec_supported, c.vsec) << c.version;
        EXPECT_EQ(mset_addr_space(h.get(), 3), c.spaces ? 0 : -1) << c.version;
        EXPECT_EQ(seen('A').size(), c.spaces ? 1u : 0u) << c.version;
        if (c.spaces) {
            EXPECT_EQ(seen('A').back(), "A 0x3");
        }
    }
}

TEST_F(RemoteTest, VersionMismatchAndWarnings)
{
    serve_answer('V', "O 2.0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(mopen(name().c_str()), nullptr);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "-E- The KVT remote version mismatch: Remote Server: 2.0, Local Client: 1.4. Please install a newer "
        "QTK.\n");
    EXPECT_TRUE(seen('O').empty());

    for (const char *v : {"1.3", "E"}) {
        remote_server::Options opt;
        opt.version = v;
        serve(opt);
        setenv("VDRA_REMOTE_WARN", "", 1);
        testing::internal::CaptureStderr();
        Handle h(mopen(name().c_str()));
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("VDRA_REMOTE_WARN");
        EXPECT_TRUE(h);
        std::string shown = std::string(v) == "E" ? "1.0" : "1.3";
        EXPECT_EQ(err, "-W- The KVT remote version " + shown +
                           " is older than local client version 1.4. Some features may not work.\n");
        testing::internal::CaptureStderr();
        Handle quiet(mopen(name().c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// Every answer comes from outside: one of the wrong form fails the call and copies nothing.
TEST_F(RemoteTest, MalformedAnswersAreRefused)
{
    struct Case {
        char op;
        const char *answer;
        int err;
    } cases[] = {
        {'R', "E", EIO},
        {'W', "E failed", EIO},
        {'U', "X", EIO},
        {'B', "E", EIO},
        {'B', "O", EIO},
        {'B', "O 0x1 0x2 0x3", EIO},          // one word too few
        {'B', "O 0x1,0x2 0x3 0x4", EIO},      // a comma between words
        {'B', "O 0x1 0x2 0x3 0x4 ", EIO},     // a blank after the last word
        {'B', "O 0x1 0x2 0x3 0x4 0x5", EIO},  // one word too many
        {'B', "O 0x1 0x2 0x3 0x100000000", EIO},
        {'B', "O 0x1 zz 0x3 0x4", EIO},
        {'A', "E", 0},
    };
    for (const Case &c : cases) {
        serve_answer(c.op, c.answer);
        Handle h(mopen(name().c_str()));
        ASSERT_TRUE(h) << c.answer;
        uint8_t buf[16];
        memset(buf, 0xaa, sizeof buf);
        uint32_t v = 0xaaaaaaaa;
        errno = 0;
        int rc = c.op == 'R'   ? mread4(h.get(), 0, &v)
                 : c.op == 'W' ? mwrite4(h.get(), 0, 1)
                 : c.op == 'U' ? mwrite4_block(h.get(), 0, buf, 16)
                 : c.op == 'B' ? mread4_block(h.get(), 0, buf, 16)
                               : mset_addr_space(h.get(), 3);
        EXPECT_LE(rc, 0) << c.op << " " << c.answer;
        if (c.err) {
            EXPECT_EQ(errno, c.err) << c.op << " " << c.answer;
        }
        EXPECT_EQ(v, 0xaaaaaaaau);
        for (uint8_t b : buf)
            EXPECT_EQ(b, 0xaa) << c.op << " " << c.answer;
    }
    // The open's own answer: anything but 'O' is a device the server does not have.
    serve_answer('O', "E no device");
    errno = 0;
    EXPECT_EQ(mopen(name().c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(RemoteTest, ReceivesTimeOutAndALostServerFailsTheCall)
{
    remote_server::Options opt;
    opt.hook = [](const std::string &cmd, std::string &) {
        if (cmd[0] == 'R')
            usleep(400 * 1000);
        return false;
    };
    serve(opt);
    mdev_remote_timeout_ms = 100;
    Handle h(mopen(name().c_str())), w(mopen(name().c_str()));
    ASSERT_TRUE(h && w);
    uint32_t v;
    EXPECT_EQ(mread4(h.get(), 0x1000, &v), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    // The server goes away: sends fail instead of ending the process with SIGPIPE.
    server.reset();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(mwrite4(w.get(), 0x1000, 1), -1);
    EXPECT_EQ(mclose(w.release()), 1) << "a close that cannot be told is a failed close";
}

// A close the server answers with anything but 'O' is 1, and the handle goes all the same.
TEST_F(RemoteTest, RefusedCloseIsOne)
{
    const struct {
        const char *answer;
        int rc;
    } cases[] = {{"E refused", 1}, {"X", 1}, {"O", 0}};
    for (const auto &c : cases) {
        serve_answer('C', c.answer);
        mfile *mf = mopen(name().c_str());
        ASSERT_NE(mf, nullptr) << c.answer;
        EXPECT_EQ(mclose(mf), c.rc) << c.answer;
        EXPECT_EQ(seen('C').size(), 1u) << c.answer;
    }
}

// An open installs the SIGPIPE handler: a write into a closed pipe is told and fails with EPIPE,
// and the process goes on.
TEST_F(RemoteTest, OpenInstallsTheSigpipeHandler)
{
    struct sigaction before = {}, now = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
    signal(SIGPIPE, SIG_DFL);
    serve();
    Handle h(mopen(name().c_str()));
    ASSERT_TRUE(h) << strerror(errno);
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, remote_sigpipe_handler);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    testing::internal::CaptureStdout();
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    int err = errno;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Got SIGPIPE...\n");
    EXPECT_EQ(err, EPIPE);
    close(fds[1]);

    // Standard output a broken pipe itself: told once, and the handler stays installed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int out[2];
        if (pipe(out) != 0 || dup2(out[1], STDOUT_FILENO) < 0)
            _exit(2);
        close(out[0]);
        _exit(write(STDOUT_FILENO, "x", 1) == -1 && errno == EPIPE ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, remote_sigpipe_handler);
    sigaction(SIGPIPE, &before, nullptr);
}

TEST_F(RemoteTest, ReceiveBufferBoundsAndEnds)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    char buf[8];
    EXPECT_EQ(remote_recv_answer(sv[0], buf, 1, 0), -1);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(write(sv[1], "O 123456789", 11), 11);
    ASSERT_GE(remote_recv_answer(sv[0], buf, sizeof buf, 0), 0);
    EXPECT_STREQ(buf, "O 12345");  // cut at size - 1, always terminated
    close(sv[1]);
    ASSERT_GE(remote_recv_answer(sv[0], buf, sizeof buf, 0), 0);
    EXPECT_STREQ(buf, "6789");  // the end of the stream ends the answer
    close(sv[0]);

    // An answer that never ends runs out of time.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    mdev_remote_timeout_ms = 100;
    ASSERT_EQ(write(sv[1], "O 1", 3), 3);
    errno = 0;
    EXPECT_EQ(remote_recv_answer(sv[0], buf, sizeof buf, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_STREQ(buf, "O 1");
    close(sv[0]);
    close(sv[1]);
}

// Runs a program of the build with the test's simulated set-up (sormat's test build with its locks
// in a folder of the run's own); its standard output, or "" when it did not exit with 0.
std::string run_program(const std::vector<std::string> &args, const std::string &config)
{
    test_env::TempDir tmp;
    test_support::Spawn s;
    s.argv = args;
    s.cwd = ".";
    s.in_path = "/dev/null";
    s.out_path = tmp.file("out");
    s.err_path = tmp.file("err");
    s.env = {{"NKVT_SIM_CONFIG", config}, {"SORMAT_TEST_LOCK_DIR", tmp.file("locks")}};
    test_support::Ran ran = test_support::run_program(s);
    return ran.exit_code == 0 ? ran.out : "";
}

// The configuration program queries a device through the server as it does on the local node.
TEST_F(RemoteTest, SormatQueriesThroughTheServer)
{
    std::string sormat = std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build";
    if (access(sormat.c_str(), X_OK) != 0)
        GTEST_SKIP() << "sormat is not built in " << QTK_BINARY_DIR;
    load(test_env::standard_config(dir.file("state")) +
         "nv_query_caps adapter0 default=1 current=1\n"
         "nv_tlv adapter0 0x80 default=8000000802000040 current=8000000402000040\n");
    serve();
    std::string remote = name("qd0_pciconf0");
    // The built database, so that the test needs no installed package.
    std::string db = std::string(QTK_BINARY_DIR) + "/config_tool/sormat_host.db";
    std::string local = run_program({sormat, "-b", db, "-d", "qd0_pciconf0", "q"}, dir.file("sim.conf"));
    std::string through = run_program({sormat, "-b", db, "-d", remote, "q"}, dir.file("sim.conf"));
    ASSERT_NE(local.find("NUM_OF_VFS"), std::string::npos) << local;
    EXPECT_NE(through.find("Device:         " + remote + "\n"), std::string::npos) << through;
    // Only the device line differs.
    for (std::string *t : {&local, &through}) {
        size_t at = t->find("Device:  ");
        if (at != std::string::npos)
            t->erase(at, t->find('\n', at) - at);
    }
    EXPECT_EQ(through, local);
    EXPECT_FALSE(seen('B').empty() && seen('R').empty());
}

// UDP: the client binds the server's port number on every local address, so client and server
// live in two network namespaces of the test's own, linked by a veth pair.
class RemoteUdpTest : public RemoteTest
{
  protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        tag_ = std::to_string(getpid() % 100000);
        srv_ns_ = "qtk-rs" + tag_;
        cli_ns_ = "qtk-rc" + tag_;
        std::string q = " >/dev/null 2>&1";
        bool ok = geteuid() == 0 && system(("command -v ip" + q).c_str()) == 0 &&
                  sh("ip netns add " + srv_ns_) && sh("ip netns add " + cli_ns_) &&
                  sh("ip link add qrs" + tag_ + " netns " + srv_ns_ + " type veth peer name qrc" + tag_ +
                     " netns " + cli_ns_) &&
                  sh("ip -n " + srv_ns_ + " addr add 10.231.0.1/30 dev qrs" + tag_) &&
                  sh("ip -n " + cli_ns_ + " addr add 10.231.0.2/30 dev qrc" + tag_) &&
                  sh("ip -n " + srv_ns_ + " link set qrs" + tag_ + " up") &&
                  sh("ip -n " + cli_ns_ + " link set qrc" + tag_ + " up") &&
                  sh("ip -n " + srv_ns_ + " link set lo up") && sh("ip -n " + cli_ns_ + " link set lo up");
        if (!ok)
            GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2's ip netns)";
    }
    void TearDown() override
    {
        server.reset();
        sh("ip netns del " + srv_ns_);
        sh("ip netns del " + cli_ns_);
        RemoteTest::TearDown();
    }
    static bool sh(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
    // Runs fn with the calling thread in the namespace; sockets made there stay there.
    template <class Fn>
    bool in_ns(const std::string &ns, Fn fn)
    {
        int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int there = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = self >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0;
        if (ok) {
            fn();
            ok = setns(self, CLONE_NEWNET) == 0;
        }
        if (self >= 0)
            close(self);
        if (there >= 0)
            close(there);
        return ok;
    }
    std::string tag_, srv_ns_, cli_ns_;
};

TEST_F(RemoteUdpTest, DatagramsCarryEveryCommand)
{
    int port = 20000 + getpid() % 20000;
    remote_server::Options opt;
    opt.udp = true;
    opt.bind = "10.231.0.1";
    opt.port = port;
    server.reset(new remote_server::Server(opt));
    std::string err;
    bool started = false;
    ASSERT_TRUE(in_ns(srv_ns_, [&] { started = server->start(&err); }));
    ASSERT_TRUE(started) << err;
    mdev_remote_timeout_ms = 5000;
    mfile *mf = nullptr;
    std::string n = "uboot/10.231.0.1:" + std::to_string(port) + ",qd0_pci_cr0";
    ASSERT_TRUE(in_ns(cli_ns_, [&] { mf = mopen_ext(n.c_str(), 0); }));
    Handle h(mf);
    ASSERT_TRUE(h) << strerror(errno);
    EXPECT_EQ(h->remote_mode, 1u);
    uint32_t v = 0;
    ASSERT_EQ(mwrite4(h.get(), 0x1000, 0xcafe), 4);
    ASSERT_EQ(mread4(h.get(), 0x1000, &v), 4);
    EXPECT_EQ(v, 0xcafeu);
    uint8_t data[40], back[40];
    for (int i = 0; i < 40; i++)
        data[i] = uint8_t(i + 3);
    ASSERT_EQ(mwrite4_block(h.get(), 0x2000, data, 40), 40);
    ASSERT_EQ(mread4_block(h.get(), 0x2000, back, 40), 40);
    EXPECT_EQ(memcmp(data, back, 40), 0);
    EXPECT_EQ(seen('O').back(), "O 0x00000000 qd0_pci_cr0");
    // The close is sent and not waited for: the server does not answer it over UDP.
    EXPECT_EQ(mclose(h.release()), 0);
    for (int i = 0; i < 100 && server->commands().back() != "C"; i++)
        usleep(10 * 1000);
    EXPECT_EQ(server->commands().back(), "C");
}

}  // namespace
