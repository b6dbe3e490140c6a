// Devices behind the cr-space gateway of another device: each access is an I2C transfer that
// the device's gateway registers perform. Every poll of the gateway is bounded, so a device
// that never raises its bits fails the access instead of holding it. Also the I2C bus scan.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "device_access/mdev_i2c.h"
#include "device_access/mdev_remote.h"
#include "device_access/mdev_unavailable.h"
#include "device_access/mdev_usb.h"
#include "wire/dev_hw_ids.h"

namespace
{

enum : uint32_t {
    GW_LOCK = 0xf01e0,
    GW_CONFIG = 0xf01e8,
    GW_STATUS = 0xf01ec,
    GW_CMD = 0xf01f0,
    GW_DATA = 0xf01f4,
    GW_XFER = 0xf0260,
    GW_RECV = 0xf0264,
    GW_HOLD = 0xf01ac,
    SEND_START = 0x60500000,
    SEND = 0x60400000,
    SEND_LAST = 0x60480000,
    RECV = 0x50400000,
    RECV_LAST = 0x50480000,
    AFTER_RECV = 0x44400000,
    AFTER_LAST = 0x42400000,
    STOP = 0x80000,
    RELEASE_FIRST = 0x40800000,
};
const int GW_POLLS = 10000, GW_ATTEMPTS = 3;

int rd(crgw_ctx &c, uint32_t addr, uint32_t *v)
{
    return i2c_reg_read(c.mf, addr, v);
}

int wr(crgw_ctx &c, uint32_t addr, uint32_t v)
{
    return i2c_reg_write(c.mf, addr, v);
}

void wait_idle(crgw_ctx &c)
{
    uint32_t cmd, st;
    if (rd(c, GW_CMD, &cmd) != 0 || rd(c, GW_STATUS, &st) != 0)
        return;
    for (int i = 0; i < GW_POLLS && (cmd & 1) && !(st & 0x800); i++)
        if (rd(c, GW_CMD, &cmd) != 0)
            return;
}

void wait_ready(crgw_ctx &c)
{
    uint32_t st, data;
    if (rd(c, GW_STATUS, &st) != 0)
        return;
    for (int i = 0; i < GW_POLLS; i++) {
        if (rd(c, GW_DATA, &data) != 0 || (st & 0xe00000) == 0xe00000 || rd(c, GW_STATUS, &st) != 0)
            return;
    }
}

// Polls a register until the condition holds: 0, or -1 on a failed read or when it never does.
template <class Cond>
int poll_until(crgw_ctx &c, uint32_t addr, Cond cond)
{
    for (int i = 0; i < GW_POLLS; i++) {
        uint32_t v;
        if (rd(c, addr, &v) != 0)
            return -1;
        if (cond(v))
            return 0;
    }
    errno = ETIMEDOUT;
    return -1;
}

int check(crgw_ctx &c)
{
    uint32_t data, xfer;
    if (rd(c, GW_DATA, &data) != 0 || rd(c, GW_XFER, &xfer) != 0)
        return -1;
    return (data & 0x100) || !(xfer & (1u << 22)) ? -1 : 0;
}

int send_byte(crgw_ctx &c, uint8_t byte, int mode)
{
    static const uint32_t cmds[] = {0, SEND_START, SEND, SEND_LAST};
    wait_idle(c);
    if (wr(c, GW_DATA, byte) != 0 || wr(c, GW_CMD, mode >= 1 && mode <= 3 ? cmds[mode] : 0) != 0)
        return -1;
    wait_ready(c);
    if (poll_until(c, GW_XFER, [](uint32_t v) { return (v & (1u << 24)) != 0; }) != 0 || check(c) != 0)
        return -1;
    wait_ready(c);
    return check(c);
}

int recv_byte(crgw_ctx &c, bool last, uint8_t *out)
{
    wait_idle(c);
    wait_ready(c);
    if (wr(c, GW_CMD, last ? RECV_LAST : RECV) != 0)
        return -1;
    wait_idle(c);
    wait_ready(c);
    uint32_t data, cmd;
    if (poll_until(c, GW_RECV, [](uint32_t v) { return (v & 0x1670000) == 0; }) != 0 ||
        rd(c, GW_DATA, &data) != 0 || rd(c, GW_CMD, &cmd) != 0 ||
        wr(c, GW_CMD, last ? AFTER_LAST : AFTER_RECV) != 0)
        return -1;
    *out = uint8_t(data);
    return check(c);
}

int stop(crgw_ctx &c)
{
    uint32_t st;
    if (wr(c, GW_CMD, STOP) != 0 || rd(c, GW_STATUS, &st) != 0)
        return -1;
    return wr(c, GW_STATUS, st | 4);
}

int acquire(crgw_ctx &c)
{
    uint32_t a, b, hold;
    if (rd(c, GW_LOCK, &a) != 0 || wr(c, GW_LOCK, a | 0x80000000u) != 0)
        return -1;
    wait_idle(c);
    if (rd(c, GW_LOCK, &b) != 0 || wr(c, GW_CONFIG, (b & 0xfe00ffffu) | 0xbc200000u) != 0 ||
        wr(c, GW_DATA, a | 0x80000000u) != 0 || rd(c, GW_HOLD, &hold) != 0)
        return -1;
    if (hold & (1u << 22)) {
        c.restore = true;
        if (wr(c, GW_HOLD, hold & ~(1u << 22)) != 0)
            return -1;
    }
    return 0;
}

int release(crgw_ctx &c)
{
    uint32_t v;
    if (wr(c, GW_CMD, RELEASE_FIRST) != 0 || rd(c, GW_LOCK, &v) != 0 || wr(c, GW_LOCK, v & ~0x80000000u) != 0)
        return -1;
    if (c.restore && (rd(c, GW_HOLD, &v) != 0 || wr(c, GW_HOLD, v | 1u << 22) != 0))
        return -1;
    return wr(c, GW_CMD, 0) != 0 || wr(c, GW_STATUS, 4) != 0 ? -1 : 0;
}

int transfer(crgw_ctx &c, uint8_t *buf)
{
    uint8_t a = uint8_t(c.secondary << 1);
    if (send_byte(c, a, 1) != 0)
        return -1;
    if (c.addr_len == 0) {
        if (send_byte(c, 0, 2) != 0 || send_byte(c, a, 1) != 0)
            return -1;
    } else if (c.addr_len <= 4) {
        for (int n = c.addr_len - 1; n >= 0; n--)
            if (send_byte(c, uint8_t(c.offset >> (8 * n)), 2) != 0)
                return -1;
    }
    if (c.dir == 1) {
        if (send_byte(c, uint8_t(a | 1), 1) != 0)
            return -1;
        for (int i = 0; i < c.count; i++) {
            bool last = i + 1 == c.count;
            uint8_t b;
            if (recv_byte(c, last, &b) != 0)
                return -1;
            uint32_t v;
            if (last && (rd(c, GW_CMD, &v) != 0 || wr(c, GW_CMD, v | STOP) != 0))
                return -1;
            if (rd(c, GW_DATA, &v) != 0)
                return -1;
            buf[i] = uint8_t(v);
        }
        return 0;
    }
    for (int i = 0; i < c.count; i++)
        if (send_byte(c, buf[i], i + 1 == c.count ? 3 : 2) != 0)
            return -1;
    return stop(c);
}

// One attempt: the gateway is left acquired when the transfer fails; the next attempt or the
// close releases it.
int transaction(crgw_ctx &c, uint8_t *buf)
{
    c.opened = true;
    if (acquire(c) != 0)
        return -1;
    if ((c.dir == 1 && !buf) || (c.dir != 1 && c.dir != 2) || transfer(c, buf) != 0)
        return 1;
    return release(c) == 0 ? 0 : -1;
}

int crgw_access(mfile *mf, uint32_t offset, void *data, int count, int dir)
{
    int len = 0;
    if (i2c_addr_len_by_mode(mf, &len) != 0)
        len = 0;
    auto *c = static_cast<crgw_ctx *>(calloc(1, sizeof(crgw_ctx)));
    if (!c) {
        errno = ENOMEM;
        return -1;
    }
    *c = {mf, len, mf->i2c_secondary, count, offset, dir, false, false, nullptr};
    for (int attempt = 0; attempt < GW_ATTEMPTS; attempt++) {
        if (transaction(*c, static_cast<uint8_t *>(data)) == 0) {
            crgw_close(c);
            free(c);
            return count;
        }
    }
    crgw_close(c);
    free(c);
    errno = EIO;
    return -1;
}

int gw_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    return crgw_read(mf, offset, value, 4) == 4 ? 4 : -1;
}

int gw_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return crgw_write(mf, offset, &value, 4) == 4 ? 4 : -1;
}

enum { SCAN_ADDRS = 128, SCAN_TEXT = 1536 };

}  // namespace

// "O a b c": the addresses that answered. Each is a bus address, so one outside 0..127 is a
// malformed answer rather than an index into the caller's array.
int mdev_i2c_scan_remote(mfile *mf, uint8_t *found)
{
    char ans[SCAN_TEXT];
    if (remote_transact(mf, "S", ans, sizeof ans) < 0)
        return -1;
    if (ans[0] != 'O') {
        errno = EIO;
        return -1;
    }
    const char *at = ans[1] ? ans + 2 : "";
    uint8_t seen[SCAN_ADDRS] = {};
    while (*at) {
        char *end = nullptr;
        long n = strtol(at, &end, 0);
        if (*at < '0' || *at > '9' || end == at || n < 0 || n >= SCAN_ADDRS ||
            (*end != ' ' && *end != '\0')) {
            errno = EBADMSG;
            return -1;
        }
        seen[n] = 1;
        at = *end ? end + 1 : end;
    }
    memcpy(found, seen, sizeof seen);
    return 0;
}

int mdev_i2c_scan_pci(mfile *mf, uint8_t *found)
{
    uint8_t secondary = mf->i2c_secondary;
    for (int n = 0; n < SCAN_ADDRS; n++) {
        // The device's own address answers its hardware id word.
        mf->i2c_addr_width = n == 0x48 ? I2C_ADDR_4_BYTES : I2C_ADDR_NONE;
        mf->i2c_secondary = uint8_t(n);
        uint8_t byte;
        errno = 0;
        if (i2c_read_block_table(mf, n == 0x48 ? HW_ID_ADDR : 0, &byte, 1) >= 0)
            found[n] = 1;
        else if (errno == EPERM)
            return -1;
    }
    mf->i2c_secondary = secondary;
    mf->i2c_addr_width = I2C_ADDR_NONE;
    return 0;
}

// Memories (0x30-0x37, 0x50-0x5f) are probed by a read; a write of nothing could start a
// write cycle there, while for other devices a read could have side effects.
int mdev_i2c_scan_dev(mfile *mf, uint8_t *found)
{
    uint32_t width = mf->i2c_addr_width;
    uint8_t secondary = mf->i2c_secondary;
    mf->i2c_addr_width = I2C_ADDR_NONE;
    for (int n = 0; n < SCAN_ADDRS; n++) {
        mf->i2c_secondary = uint8_t(n);
        uint8_t byte;
        bool memory = (n >= 0x30 && n <= 0x37) || (n >= 0x50 && n <= 0x5f);
        int rc = memory ? i2c_read_block_table(mf, 0, &byte, 1) : i2c_write_block_table(mf, 0, &byte, 0);
        if (rc >= 0)
            found[n] = 1;
    }
    mf->i2c_addr_width = width;
    mf->i2c_secondary = secondary;
    return 0;
}

// The dongle reports the addresses that answered, in their 8-bit form, before its status byte.
int mdev_i2c_scan_dongle(mfile *mf, uint8_t *found)
{
    uint8_t answer[USB_REQUEST_SIZE] = {};
    int count = USB_SCAN_LIMIT;
    int rc = usb_i2c_scan(mf, mf->fd, answer + USB_REQUEST_DATA, USB_SCAN_LIMIT, &count);
    if (rc != 0)
        return rc;
    for (int i = 0; i < count - 1; i++)
        found[answer[USB_REQUEST_DATA + i] >> 1] = 1;
    return 0;
}

int crgw_close(crgw_ctx *ctx)
{
    int rc = ctx->opened ? release(*ctx) : -1;
    free(ctx->buf);
    ctx->buf = nullptr;
    return rc;
}

int crgw_open(crgw_ctx *ctx, const char *name)
{
    *ctx = {};
    ctx->dir = -1;
    ctx->mf = mopen(name);
    if (!ctx->mf)
        return -1;
    ctx->opened = 1;
    return acquire(*ctx) == 0 ? 0 : -1;
}

int crgw_read(mfile *mf, uint32_t offset, void *data, int count)
{
    uint32_t gw = mf->use_gateway;
    mf->use_gateway = 0;
    int rc = crgw_access(mf, offset, data, count, 1);
    mf->use_gateway = gw;
    return rc;
}

int crgw_write(mfile *mf, uint32_t offset, void *data, int count)
{
    uint32_t gw = mf->use_gateway;
    mf->use_gateway = 0;
    int rc = crgw_access(mf, offset, data, count, 2);
    mf->use_gateway = gw;
    return rc;
}

const mdev_backend mdev_gw_ops = {
    .name = "gw",
    .kind = 0,
    .close = mdev_unavailable_close,
    .read4 = gw_read4,
    .write4 = gw_write4,
    .chunk = 4,
};

int mi2c_scan(mfile *mf, uint8_t *found)
{
    if (!mf || !found) {
        errno = EINVAL;
        return -1;
    }
    memset(found, 0, SCAN_ADDRS);
    const mdev_backend *be = mdev_backend_of(mf);
    if (!be->i2c_scan) {
        errno = ENOSYS;
        return -1;
    }
    return be->i2c_scan(mf, found);
}

int store_u32(uint32_t *where, uint32_t value)
{
    *where = value;
    return 0;
}

int parse_int(const char *text)
{
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    return end == text ? 0 : int(v);
}

// An exported no-op both programs carry. It is a C++ overload, so the system's wait(2) stays
// what every other caller of wait reaches.
void wait() {}
