// Plays the remote access server: the input, cut at NUL bytes, is the server's answers in turn
// (the version, the open, then one per command, I2C transfers included), sent over loopback TCP
// to the client, which opens the device and sends every command it has. An answer of any form
// must fail cleanly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "device_access/mdev_i2c.h"
#include "device_access/mdev_remote.h"
#include "tests/support/handle_of_kind.h"

namespace
{

int g_listener = -1;
std::string g_name;

void serve_one(const uint8_t *data, size_t size)
{
    pollfd p = {g_listener, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0)
        return;
    int conn = accept(g_listener, nullptr, nullptr);
    if (conn < 0)
        return;
    // Every answer goes out at once; the end of the stream ends whatever the client still asks.
    (void)!send(conn, data, size, MSG_NOSIGNAL);
    shutdown(conn, SHUT_WR);
    char buf[4096];
    for (;;) {
        pollfd q = {conn, POLLIN, 0};
        if (poll(&q, 1, 2000) <= 0 || read(conn, buf, sizeof buf) <= 0)
            break;
    }
    // A reset rather than a close handshake: thousands of runs leave no connections waiting.
    linger l = {1, 0};
    setsockopt(conn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(conn);
}

void run_client()
{
    mfile *mf = test_support::handle_of({.kind = MDEV_REMOTE, .row = &mdev_remote_ops}).release();
    if (!mf)
        return;
    if (mopen_remote(g_name.c_str(), mf, 0) != 0) {
        free(mf);
        return;
    }
    uint32_t v;
    uint8_t buf[600];
    memset(buf, 0x5a, sizeof buf);
    mread4(mf, 0x10, &v);
    mwrite4(mf, 0x10, 0x1234);
    mread4_block(mf, 0x100, buf, 16);
    mread4_block(mf, 0x100, buf, 7);
    mread4_block(mf, 0x100, buf, 600);
    mwrite4_block(mf, 0x100, buf, 6);
    mwrite4_block(mf, 0x100, buf, 520);
    mset_addr_space(mf, 3);
    // An I2C read copies at most what it asked for, whatever the answer says.
    uint8_t i2c[I2C_BLOCK_MAX + 8];
    memset(i2c, 0x5a, sizeof i2c);
    i2c_read_block(mf, 0x50, 1, 0, i2c, 16);
    for (size_t i = 16; i < sizeof i2c; i++)
        if (i2c[i] != 0x5a)
            abort();
    i2c_write_block(mf, 0x50, 2, 0x10, i2c, I2C_BLOCK_MAX);
    uint8_t found[128];
    mi2c_scan(mf, found);
    mclose(mf);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(g_listener, 4) != 0 || getsockname(g_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        perror("fuzz_remote: loopback listener");
        abort();
    }
    g_name = "127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ",qd0_pci_cr0";
    mdev_remote_timeout_ms = 1000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::thread server(serve_one, data, size);
    run_client();
    server.join();
    return 0;
}
