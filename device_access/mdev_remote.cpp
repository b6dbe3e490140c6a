// Remote access server: the text protocol over TCP, or UDP for "uboot" names. Every command is
// ASCII text ended by one NUL; every answer starts with 'O' for success. Answers come from a
// peer outside this system, so each is checked for the form it must have before anything of it
// is used, and every receive is bounded in time.
#include "device_access/mdev_remote.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "device_access/mdev_i2c.h"

int mdev_remote_timeout_ms = 30000;

namespace
{

enum { REMOTE_CHUNK = 512, REMOTE_TEXT = 1536 };

int socket_fail(int sock)
{
    int err = errno;
    close(sock);
    errno = err;
    return -1;
}

void set_timeouts(int sock)
{
    timeval tv = {mdev_remote_timeout_ms / 1000, (mdev_remote_timeout_ms % 1000) * 1000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A server that never completes the handshake must not hold the open for the kernel's minutes.
int connect_bounded(int sock, const sockaddr_in &addr)
{
    int fl = fcntl(sock, F_GETFL);
    if (fl < 0 || fcntl(sock, F_SETFL, fl | O_NONBLOCK) != 0)
        return -1;
    int rc = connect(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p = {sock, POLLOUT, 0};
        int n;
        do
            n = poll(&p, 1, mdev_remote_timeout_ms);
        while (n < 0 && errno == EINTR);
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (n == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (n < 0 || getsockopt(sock, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0)
            return -1;
        if (soerr) {
            errno = soerr;
            return -1;
        }
        rc = 0;
    }
    if (rc != 0)
        return -1;
    return fcntl(sock, F_SETFL, fl);
}

// The fields of an answer start at its third character; a bare letter has none.
const char *fields(const char *ans)
{
    return ans[0] && ans[1] ? ans + 2 : "";
}

int timed_out(void)
{
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        errno = ETIMEDOUT;
    return -1;
}

// Reads a version answer "O <major><sep><minor>"; the separator is any one character.
void parse_version(const char *ans, int *major, int *minor)
{
    char *end = nullptr;
    *major = int(strtol(fields(ans), &end, 0));
    *minor = (end && *end) ? int(strtol(end + 1, nullptr, 0)) : 0;
}

int parse_name(const char *name, char *host, int host_len, int *port, const char **dev, char *copy,
               int copy_len)
{
    const char *base = strrchr(name, '/');
    snprintf(copy, size_t(copy_len), "%s", base ? base + 1 : name);
    for (char *p = copy; *p; p++)
        if (*p == '@')
            *p = '/';
    char *colon = strchr(copy, ':');
    char *comma = strchr(copy, ',');
    if (!colon || !comma) {
        errno = EINVAL;
        return -1;
    }
    *colon = '\0';
    snprintf(host, size_t(host_len), "%s", copy);
    *port = int(strtol(colon + 1, nullptr, 10));
    *dev = comma + 1;
    return 0;
}

int resolve(const char *host, int port, sockaddr_in *out)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        if (res)
            freeaddrinfo(res);
        errno = EINVAL;
        return -1;
    }
    memcpy(out, res->ai_addr, sizeof *out);
    freeaddrinfo(res);
    out->sin_port = htons(uint16_t(port));
    return 0;
}

// The version step of the open: 0 to go on, -1 when the server's major is not ours.
int check_version(int sock, mfile *mf)
{
    char ans[45];
    if (remote_send_cmd(sock, "V", int(mf->remote_mode)) < 0 ||
        remote_recv_answer(sock, ans, sizeof ans, int(mf->remote_mode)) < 0)
        return -1;
    if (ans[0] == 'E') {
        remote_version_warning(1, 0);
    } else if (ans[0] == 'O') {
        parse_version(ans, &mf->server_major, &mf->server_minor);
        if (mf->server_major != REMOTE_CLIENT_MAJOR) {
            fprintf(stderr,
                    "-E- The KVT remote version mismatch: Remote Server: %d.%d, Local Client: %d.%d. Please "
                    "install a "
                    "newer QTK.\n",
                    mf->server_major, mf->server_minor, REMOTE_CLIENT_MAJOR, REMOTE_CLIENT_MINOR);
            errno = EPROTO;
            return -1;
        }
        if (mf->server_minor < REMOTE_CLIENT_MINOR)
            remote_version_warning(1, mf->server_minor);
    }
    return 0;
}

int open_device(int sock, mfile *mf, const char *dev, int i2c_mode)
{
    char head[16];
    snprintf(head, sizeof head, "O 0x%08x ", unsigned(i2c_mode));
    char ans[10];
    int mode = int(mf->remote_mode);
    if (remote_send_all(sock, head, 13, mode) < 0 || remote_send_cmd(sock, dev, mode) < 0 ||
        remote_recv_answer(sock, ans, sizeof ans, mode) < 0)
        return -1;
    if (ans[0] != 'O') {
        errno = ENOENT;
        return -1;
    }
    if (mf->server_minor > 3) {
        mf->vsec_supported = uint32_t(strtoul(fields(ans), nullptr, 0));
        if (mf->vsec_supported)
            mf->address_space = 2;
    }
    return 0;
}

bool has_blocks(const mfile *mf)
{
    return mf->server_major >= 1 && mf->server_minor >= 2;
}

int remote_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    char cmd[32], ans[20];
    snprintf(cmd, sizeof cmd, "R 0x%08x", offset);
    if (remote_transact(mf, cmd, ans, sizeof ans) < 0)
        return -1;
    if (ans[0] != 'O') {
        errno = EIO;
        return -1;
    }
    *value = uint32_t(strtoul(fields(ans), nullptr, 0));
    return 4;
}

int remote_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    char cmd[32], ans[40];
    snprintf(cmd, sizeof cmd, "W 0x%08x 0x%08x", offset, value);
    if (remote_transact(mf, cmd, ans, sizeof ans) < 0)
        return -1;
    if (ans[0] != 'O') {
        errno = EIO;
        return -1;
    }
    return 4;
}

bool chunk_ok(int bytes)
{
    if (bytes >= 0 && bytes <= REMOTE_CHUNK)
        return true;
    errno = EINVAL;
    return false;
}

// The words of a "B" answer: exactly `words` numbers, one blank between them, nothing after.
// The whole answer is checked before any of it reaches the caller's buffer.
int parse_words(const char *text, uint8_t *out, int bytes)
{
    uint8_t p[REMOTE_CHUNK];
    int words = (bytes + 3) / 4;
    const char *at = text;
    for (int i = 0; i < words; i++) {
        char *end = nullptr;
        errno = 0;
        unsigned long v = strtoul(at, &end, 0);
        if (end == at || errno == ERANGE || v > 0xffffffffUL || *end != (i + 1 < words ? ' ' : '\0')) {
            errno = EIO;
            return -1;
        }
        uint32_t w = uint32_t(v);
        int left = bytes - 4 * i;
        if (left >= 4) {
            memcpy(p + 4 * i, &w, 4);
        } else {
            for (int k = 0; k < left; k++)
                p[4 * i + k] = uint8_t(w >> (8 * k));
        }
        at = end + 1;
    }
    memcpy(out, p, size_t(bytes));
    return bytes;
}

int remote_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!chunk_ok(bytes))
        return -1;
    // Servers before 1.2 know no block commands: the chunk goes word by word, whole words only.
    if (!has_blocks(mf))
        return read4_words(mf, offset, data, bytes);
    auto *p = static_cast<uint8_t *>(data);
    char cmd[40];
    snprintf(cmd, sizeof cmd, "B 0x%08x 0x%08x", offset, unsigned(bytes));
    char *ans = static_cast<char *>(malloc(REMOTE_TEXT));
    if (!ans)
        return -1;
    int rc = remote_transact(mf, cmd, ans, REMOTE_TEXT);
    if (rc >= 0 && ans[0] != 'O') {
        errno = EIO;
        rc = -1;
    }
    if (rc >= 0)
        rc = bytes == 0 ? 0 : parse_words(fields(ans), p, bytes);
    free(ans);
    return rc;
}

int remote_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!chunk_ok(bytes))
        return -1;
    if (!has_blocks(mf))
        return write4_words(mf, offset, data, bytes);
    const auto *p = static_cast<const uint8_t *>(data);
    char *cmd = static_cast<char *>(malloc(REMOTE_TEXT));
    if (!cmd)
        return -1;
    size_t n = size_t(snprintf(cmd, REMOTE_TEXT, "U 0x%08x 0x%08x", offset, unsigned(bytes)));
    int whole = bytes / 4 * 4;
    for (int i = 0; i < whole; i += 4) {
        uint32_t w;
        memcpy(&w, p + i, 4);
        n += size_t(snprintf(cmd + n, REMOTE_TEXT - n, " 0x%08x", w));
    }
    if (whole < bytes) {
        n += size_t(snprintf(cmd + n, REMOTE_TEXT - n, " 0x"));
        for (int i = bytes - 1; i >= whole; i--)
            n += size_t(snprintf(cmd + n, REMOTE_TEXT - n, "%02x", p[i]));
    }
    char ans[20];
    int rc = remote_transact(mf, cmd, ans, sizeof ans);
    free(cmd);
    if (rc < 0)
        return -1;
    if (ans[0] != 'O') {
        errno = EIO;
        return -1;
    }
    return bytes;
}

int remote_open(mfile *mf, const char *name, int i2c_mode, int)
{
    return mopen_remote(name, mf, i2c_mode);
}

// A close the server refuses, or that cannot be told or finished, is 1; the handle goes all the same.
int remote_close(mfile *mf)
{
    int sock = mf->remote_socket;
    mf->remote_socket = -1;
    if (sock < 0)
        return 0;
    int mode = int(mf->remote_mode);
    int rc = remote_send_cmd(sock, "C", mode) < 0 ? 1 : 0;
    if (rc == 0 && mode == 0) {
        char ans[10];
        if (remote_recv_answer(sock, ans, sizeof ans, mode) < 0)
            rc = 1;
        else if (ans[0] != 'O') {
            errno = EIO;
            rc = 1;
        }
    }
    int err = errno;
    if (close(sock) != 0)
        return 1;
    errno = err;
    return rc;
}

int remote_addr_space(mfile *mf, int space)
{
    if (mf->server_minor < 4) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return remote_set_addr_space(mf->remote_socket, int(mf->remote_mode), space);
}

}  // namespace

void remote_version_warning(int major, int minor)
{
    if (getenv("VDRA_REMOTE_WARN"))
        fprintf(stderr,
                "-W- The KVT remote version %d.%d is older than local client version %d.%d. Some features "
                "may not "
                "work.\n",
                major, minor, REMOTE_CLIENT_MAJOR, REMOTE_CLIENT_MINOR);
}

// A peer that went away must fail the send, not end the process: no SIGPIPE on any send.
int remote_send_all(int sock, const void *data, int len, int mode)
{
    (void)mode;  // a connected datagram socket takes the same call, one datagram per send
    const auto *p = static_cast<const char *>(data);
    int done = 0;
    while (done < len) {
        ssize_t n = send(sock, p + done, size_t(len - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return timed_out();
        done += int(n);
    }
    return len;
}

int remote_send_cmd(int sock, const char *text, int mode)
{
    return remote_send_all(sock, text, int(strlen(text)) + 1, mode);
}

int remote_recv_answer(int sock, char *buf, int size, int mode)
{
    if (size <= 1) {
        if (size == 1)
            buf[0] = '\0';
        return -1;
    }
    if (mode == 1) {
        ssize_t n;
        do
            n = recv(sock, buf, size_t(size - 1), 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            buf[0] = '\0';
            if (n == 0)
                errno = EBADMSG;
            return timed_out();
        }
        buf[n] = '\0';
        return int(n);
    }
    // The whole answer shares one time-out, so a peer sending a byte now and then cannot hold
    // the call for longer.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int got = 0;
    while (got < size - 1) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = mdev_remote_timeout_ms -
                    ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L);
        pollfd p = {sock, POLLIN, 0};
        int ready = left > 0 ? poll(&p, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            buf[got] = '\0';
            if (ready == 0)
                errno = ETIMEDOUT;
            return -1;
        }
        char c;
        ssize_t n = read(sock, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            buf[got] = '\0';
            return timed_out();
        }
        if (n == 0 || c == '\0')
            break;
        buf[got++] = c;
    }
    buf[got] = '\0';
    return got;
}

int remote_set_addr_space(int sock, int mode, int space)
{
    char cmd[16], ans[REMOTE_TEXT];
    snprintf(cmd, sizeof cmd, "A 0x%x", unsigned(space));
    if (remote_send_cmd(sock, cmd, mode) < 0 || remote_recv_answer(sock, ans, sizeof ans, mode) < 0)
        return -1;
    if (ans[0] != 'O') {
        errno = EIO;
        return -1;
    }
    return 0;
}

int remote_transact(mfile *mf, const char *cmd, char *buf, int size)
{
    int mode = int(mf->remote_mode);
    if (remote_send_cmd(mf->remote_socket, cmd, mode) < 0)
        return -1;
    return remote_recv_answer(mf->remote_socket, buf, size, mode) < 0 ? -1 : 0;
}

// A broken connection is told and the failed send reported, instead of ending the process.
// write(2) rather than stdio: the handler may interrupt a stdio call of the program. A standard
// output that is itself a broken pipe raises a second SIGPIPE, held while this one runs; setting
// the signal to be ignored discards it, so the handler does not call itself for ever.
void remote_sigpipe_handler(int)
{
    static const char kText[] = "Got SIGPIPE...\n";
    ssize_t n = write(STDOUT_FILENO, kText, sizeof kText - 1);
    (void)n;
    struct sigaction ignore = {}, mine = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &mine);
    sigaction(SIGPIPE, &mine, nullptr);
}

int remote_switch_access(mfile *mf)
{
    char ans[20] = {};
    if (remote_transact(mf, "V", ans, sizeof ans) != 0 || ans[0] != 'O' || ans[1] == '\0')
        return 0;
    if (strtod(ans + 2, nullptr) > 1.2)
        remote_transact(mf, "P", ans, sizeof ans);
    return 0;
}

int mopen_remote(const char *name, mfile *mf, int i2c_addr_width)
{
    char copy[1023], host[1023];
    int port;
    const char *dev;
    if (parse_name(name, host, sizeof host, &port, &dev, copy, sizeof copy) != 0)
        return -1;
    sockaddr_in addr;
    if (resolve(host, port, &addr) != 0)
        return -1;
    int udp = mf->remote_mode == 1;
    int sock = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    set_timeouts(sock);
    if (udp) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = addr.sin_port;
        if (bind(sock, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            perror("bind failed\n");
            return socket_fail(sock);
        }
    }
    if (connect_bounded(sock, addr) != 0 || check_version(sock, mf) != 0 ||
        open_device(sock, mf, dev, i2c_addr_width) != 0)
        return socket_fail(sock);
    if (signal(SIGPIPE, remote_sigpipe_handler) == SIG_ERR) {
        printf("Error installing signal handler\n");
        exit(1);
    }
    mf->remote_socket = sock;
    mf->i2c_addr_width = uint32_t(i2c_addr_width);
    mf->dev_flags = mdev_flags_from_name(name);
    return 0;
}

const mdev_backend mdev_remote_ops = {
    .name = "remote",
    .kind = MDEV_REMOTE,
    .open = remote_open,
    .close = remote_close,
    .read4 = remote_read4,
    .write4 = remote_write4,
    .read_block = remote_read_block,
    .write_block = remote_write_block,
    .chunk = REMOTE_CHUNK,
    .set_addr_space = remote_addr_space,
    .i2c_transfer = mdev_i2c_remote_transfer,
    .i2c_scan = mdev_i2c_scan_remote,
    .access_switch = remote_switch_access,
};
