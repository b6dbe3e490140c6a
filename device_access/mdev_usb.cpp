// The USB dongle transport: usbfs requests on the dongle's device file, one command and one
// answer per operation, with signals held back so that none cuts a command from its answer.
// The open refuses the dongle kinds, so only a handle made by hand reaches the rows below.
#include "device_access/mdev_usb.h"

#include <errno.h>
#include <signal.h>
#include <string.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_env.h"
#include "device_access/mdev_i2c.h"
#include "device_access/mdev_sleep.h"
#include "platform/plat_usb.h"
#include "wire/wire_be32.h"

namespace
{

const uint32_t kEpOut = 2, kEpIn = 0x84;
const uint32_t kTimeoutMs = 100, kScanTimeoutMs = 1000;
const int kMaxAddressBytes = 4;
const int kRoom = USB_REQUEST_SIZE - USB_REQUEST_DATA;  // address, data and the status byte
const int kMaxCommand = 5 + kMaxAddressBytes + 255;

int failure()
{
    return errno ? errno : -1;
}

int bulk(int fd, uint32_t ep, void *data, int len, uint32_t timeout)
{
    plat_usb_bulk b = {ep, uint32_t(len), timeout, data};
    return plat_usb_ioctl(fd, PLAT_USBFS_BULK, &b);
}

int transfer_locked(int fd, int out_len, int in_len, const uint8_t *out, uint8_t *in, int *short_len)
{
    uint8_t cmd[kMaxCommand];
    if (out_len < 1 || out_len > kMaxCommand) {
        errno = EINVAL;
        return failure();
    }
    memcpy(cmd, out, size_t(out_len));
    errno = 0;
    if (bulk(fd, kEpOut, cmd, out_len, kTimeoutMs) != out_len)
        return failure();
    int got = bulk(fd, kEpIn, in, in_len, out[0] == 3 ? kScanTimeoutMs : kTimeoutMs);
    if (got == in_len && got > 0)
        return in[in_len - 1] ? 200 + in[in_len - 1] : 0;
    if (got == in_len)
        return -1;
    if (got >= 1 && got < in_len && out[0] == 3 && short_len) {
        *short_len = got;
        return 0;
    }
    return failure();
}

int address_bytes(const uint8_t *request)
{
    uint32_t n;
    memcpy(&n, request + 8, 4);
    return n <= uint32_t(kMaxAddressBytes) ? int(n) : -1;
}

// The tries come from the handle; a failure sleeps before the next try.
template <typename Xfer>
int with_retries(mfile *mf, uint64_t sleep_ms, Xfer xfer)
{
    int rc = 0;
    for (uint32_t i = 0; i < mf->i2c_gw_addr; i++) {
        rc = xfer();
        if (rc == 0)
            return 0;
        mdev_sleep_ms(sleep_ms);
    }
    return rc;
}

uint64_t dongle_sleep_ms()
{
    return mdev_env().dongle_sleep_ms;
}

// No device name opens either dongle kind on this platform.
int usb_i2c_open(mfile *, const char *, int, int)
{
    errno = EINVAL;
    return -1;
}

// The bytes as the bus carries them; the dispatch turns block words around.
int dongle_read(mfile *mf, unsigned int offset, uint8_t *data, int bytes)
{
    uint8_t request[USB_REQUEST_SIZE];
    usb_i2c_request(mf, offset, request);
    int rc = usb_i2c_read(mf, mf->fd, request, bytes);
    if (rc == -2)
        return -1;
    if (rc != 0) {
        errno = EIO;
        return -1;
    }
    memcpy(data, request + USB_REQUEST_DATA, size_t(bytes));
    return bytes;
}

int dongle_write(mfile *mf, unsigned int offset, const uint8_t *data, int bytes)
{
    uint8_t request[USB_REQUEST_SIZE];
    int n = usb_i2c_request(mf, offset, request);
    if (bytes < 0 || n + bytes > kRoom) {
        errno = EINVAL;
        return -1;
    }
    memcpy(request + USB_REQUEST_DATA + n, data, size_t(bytes));
    int rc = usb_i2c_write(mf, mf->fd, request, bytes);
    if (rc == -2)
        return -1;
    if (rc != 0) {
        errno = EIO;
        return -1;
    }
    return bytes;
}

// The register holds the word most significant byte first.
int dongle_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    uint8_t b[4];
    if (dongle_read(mf, offset, b, 4) != 4)
        return -1;
    *value = wire_get_be32(b);
    return 4;
}

int dongle_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    uint8_t b[4];
    wire_put_be32(b, value);
    return dongle_write(mf, offset, b, 4) == 4 ? 4 : -1;
}

int dongle_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes < 0 || bytes + 1 > kRoom) {
        errno = EINVAL;
        return -1;
    }
    return dongle_read(mf, offset, static_cast<uint8_t *>(data), bytes);
}

int dongle_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return dongle_write(mf, offset, static_cast<const uint8_t *>(data), bytes);
}

// The first-generation dongle moves no blocks.
int usb_i2c_block(mfile *, unsigned int, void *, int)
{
    errno = EOPNOTSUPP;
    return -1;
}

// The dongle moves 128 bytes at once when the process's probe found it, else word by word.
int usb_chunk_size(mfile *)
{
    return mdev_usb_probe_found() ? 128 : 4;
}

}  // namespace

int usb_i2c_request(const mfile *mf, unsigned int offset, uint8_t *request)
{
    memset(request, 0, USB_REQUEST_SIZE);
    request[1] = uint8_t(mf->i2c_secondary << 1);
    int n = i2c_encode_addr(mf->i2c_addr_width, offset, request + USB_REQUEST_DATA);
    uint32_t count = uint32_t(n);
    memcpy(request + 8, &count, 4);
    return n;
}

int usb_transfer(int fd, int out_len, int in_len, const uint8_t *out, uint8_t *in, int *short_len)
{
    int iface = 0;
    errno = 0;
    if (plat_usb_ioctl(fd, PLAT_USBFS_CLAIM_INTERFACE, &iface) < 0)
        return failure();
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int rc = transfer_locked(fd, out_len, in_len, out, in, short_len);
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    plat_usb_ioctl(fd, PLAT_USBFS_RELEASE_INTERFACE, &iface);
    errno = err;
    return rc;
}

int usb_i2c_read_xfer(int fd, uint8_t *request, int len)
{
    int n = address_bytes(request);
    if (n < 0 || len < 0 || len > 255 || len + 1 > kRoom)
        return EINVAL;
    uint8_t a = request[1] & 0xfe;
    uint8_t cmd[kMaxCommand];
    int at = 0;
    cmd[at++] = 1;
    cmd[at++] = uint8_t(n);
    if (n > 0) {
        cmd[at++] = a;
        memcpy(cmd + at, request + USB_REQUEST_DATA, size_t(n));
        at += n;
    }
    cmd[at++] = a | 1;
    cmd[at++] = uint8_t(len);
    return usb_transfer(fd, at, len + 1, cmd, request + USB_REQUEST_DATA, nullptr);
}

int usb_i2c_write_xfer(int fd, uint8_t *request, int len)
{
    int n = address_bytes(request);
    if (n < 0 || len < 0 || len > 255 || n + len > kRoom)
        return EINVAL;
    uint8_t cmd[kMaxCommand];
    int at = 0;
    cmd[at++] = 2;
    cmd[at++] = uint8_t(n);
    cmd[at++] = request[1] & 0xfe;
    memcpy(cmd + at, request + USB_REQUEST_DATA, size_t(n));
    at += n;
    cmd[at++] = uint8_t(len);
    memcpy(cmd + at, request + USB_REQUEST_DATA + n, size_t(len));
    at += len;
    return usb_transfer(fd, at, 1, cmd, request + USB_REQUEST_DATA, nullptr);
}

int usb_i2c_scan_xfer(int fd, uint8_t *buf, int size, int *got)
{
    const uint8_t cmd = 3;
    return usb_transfer(fd, 1, size, &cmd, buf, got);
}

int usb_query_byte(int fd)
{
    const uint8_t cmd = 11;
    uint8_t answer[5] = {};
    return usb_transfer(fd, 1, 5, &cmd, answer, nullptr) == 0 ? answer[0] : 0;
}

int usb_i2c_read(mfile *mf, int fd, uint8_t *request, int len)
{
    return with_retries(mf, dongle_sleep_ms(), [&] { return usb_i2c_read_xfer(fd, request, len); });
}

int usb_i2c_write(mfile *mf, int fd, uint8_t *request, int len)
{
    return with_retries(mf, dongle_sleep_ms(), [&] { return usb_i2c_write_xfer(fd, request, len); });
}

int usb_i2c_scan(mfile *mf, int fd, uint8_t *buf, int size, int *got)
{
    return with_retries(mf, 5, [&] { return usb_i2c_scan_xfer(fd, buf, size, got); });
}

const mdev_backend mdev_usb_ops = {
    .name = "usb",
    .kind = MDEV_USB_I2C2,
    .open = usb_i2c_open,
    .close = mdev_drv_close,
    .read4 = dongle_read4,
    .write4 = dongle_write4,
    .read_block = dongle_read_block,
    .write_block = dongle_write_block,
    .chunk = 4,
    .chunk_size = usb_chunk_size,
    .write_chunk_max = 64,
    .flags = MDEV_BE_REVERSED_READ | MDEV_BE_REVERSED_WRITE | MDEV_BE_DONGLE_PROBE,
    .i2c_transfer = mdev_i2c_dongle_transfer,
    .i2c_scan = mdev_i2c_scan_dongle,
    .traits = MDEV_TRAIT_USB_DONGLE,
};
const mdev_backend mdev_usb_i2c_ops = {
    .name = "usb_i2c",
    .kind = MDEV_USB_I2C,
    .open = usb_i2c_open,
    .close = mdev_drv_close,
    .read_block = usb_i2c_block,
    .write_block = usb_i2c_block,
    .chunk = 64,
    .flags = MDEV_BE_REVERSED_WRITE,
    .i2c_transfer = mdev_i2c_unsupported,
    .i2c_scan = mdev_i2c_scan_dongle,
    .traits = MDEV_TRAIT_USB_DONGLE,
};
