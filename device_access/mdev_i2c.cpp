// I2C block transfers: through a remote server, the driver's combined transfer, the "mif" bus,
// the USB dongle, and for the PCI kinds the device's own I2C masters or the cr-space gateway;
// each kind's row names its transfer. The bus carries each word of a dev-i2c block byte-reversed.
#include "device_access/mdev_i2c.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>

#include "device_access/mdev_env.h"
#include "device_access/mdev_remote.h"
#include "device_access/mdev_sleep.h"
#include "device_access/mdev_unavailable.h"
#include "device_access/mdev_usb.h"
#include "device_access/nkvt.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"
#include "wire/wire_be32.h"

namespace
{

enum { I2C_MSG_READ = 1, REMOTE_I2C_TEXT = 256 };

// The driver's combined transfer: the message array and its count.
struct i2c_msg {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    uint16_t pad;
    uint64_t buf;
};
struct i2c_rdwr {
    uint64_t msgs;
    uint32_t nmsgs;
};

// The "mif" bus request.
struct mif_block {
    uint32_t command;
    uint32_t addr_width;
    uint32_t secondary;
    uint32_t len;
    uint32_t reserved;
    uint32_t offset;
    uint64_t buf;
};

// The model when its cr-space is reached under an I2C restriction, else null.
const dev_model *restricted_of(mfile *mf)
{
    uint32_t word = 0;
    if (mread4(mf, HW_ID_ADDR, &word) != 4)
        return nullptr;
    const dev_model *model = dev_model_of(word);
    return model && model->i2c != DEV_I2C_UNRESTRICTED ? model : nullptr;
}

int fail(int err)
{
    errno = err;
    return -1;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int remote_i2c(mfile *mf, const char *cmd, char *ans)
{
    memset(ans, 0, REMOTE_I2C_TEXT);
    if (remote_transact(mf, cmd, ans, REMOTE_I2C_TEXT) < 0)
        return -1;
    return ans[0] == 'O' ? 0 : fail(EIO);
}

// "O <count> <hex digits>": the count may not pass what was asked, and the digits must be
// exactly twice the count, so that an answer from outside never writes past the buffer. An
// answer without a number reads as the count 0.
int remote_read(mfile *mf, uint8_t secondary, int addr_len, uint32_t offset, uint8_t *data, int len)
{
    char cmd[64], ans[REMOTE_I2C_TEXT];
    snprintf(cmd, sizeof cmd, "r %d 0x%02x 0x%x 0x%x", addr_len, secondary, unsigned(len), offset);
    if (remote_i2c(mf, cmd, ans) < 0)
        return -1;
    const char *at = ans[1] ? ans + 2 : "";
    char *end = nullptr;
    long count = strtol(at, &end, 0);
    if (count < 1)
        return int(count);
    if (count > len || *end != ' ' || strlen(end + 1) != size_t(2 * count))
        return fail(EBADMSG);
    uint8_t bytes[I2C_BLOCK_MAX];
    for (long i = 0; i < count; i++) {
        int hi = hex_digit(end[1 + 2 * i]), lo = hex_digit(end[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return fail(EBADMSG);
        bytes[i] = uint8_t(hi << 4 | lo);
    }
    memcpy(data, bytes, size_t(count));
    return int(count);
}

int remote_write(mfile *mf, uint8_t secondary, int addr_len, uint32_t offset, const uint8_t *data, int len)
{
    char cmd[REMOTE_I2C_TEXT], ans[REMOTE_I2C_TEXT];
    size_t n = size_t(
        snprintf(cmd, sizeof cmd, "w %d 0x%02x 0x%x 0x%x ", addr_len, secondary, unsigned(len), offset));
    for (int i = 0; i < len; i++)
        n += size_t(snprintf(cmd + n, sizeof cmd - n, "%02x", data[i]));
    if (remote_i2c(mf, cmd, ans) < 0)
        return -1;
    return len;
}

}  // namespace

int mdev_i2c_dev_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len)
{
    uint8_t addr[4 + I2C_BLOCK_MAX];
    int alen = i2c_encode_addr(mf->i2c_addr_width, offset, addr);
    i2c_msg msgs[2] = {};
    i2c_rdwr req = {uint64_t(uintptr_t(msgs)), 0};
    if (read) {
        if (alen > 0)
            msgs[req.nmsgs++] = {secondary, 0, uint16_t(alen), 0, uint64_t(uintptr_t(addr))};
        msgs[req.nmsgs++] = {secondary, I2C_MSG_READ, uint16_t(len), 0, uint64_t(uintptr_t(data))};
    } else {
        memcpy(addr + alen, data, size_t(len));
        msgs[req.nmsgs++] = {secondary, 0, uint16_t(alen + len), 0, uint64_t(uintptr_t(addr))};
    }
    int rc = nkvt_ioctl(mf->fd, NKVT_CB_I2C_TRANSFER, &req);
    return rc < 0 ? rc : len;
}

int mdev_i2c_mif_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len)
{
    uint32_t cmd = read ? NKVT_CB_BUS_READ_BLOCK : NKVT_CB_I2C_BLOCK;
    mif_block b = {cmd, mf->i2c_addr_width, secondary, uint32_t(len), 0, offset, uint64_t(uintptr_t(data))};
    return nkvt_ioctl(mf->fd, cmd, &b);
}

// The dongle moves the block in one request: the address bytes, then the data; a read's
// answer comes back in the same place.
int mdev_i2c_dongle_transfer(mfile *mf, int read, uint8_t, uint32_t offset, uint8_t *data, int len)
{
    uint8_t request[USB_REQUEST_SIZE];
    int alen = usb_i2c_request(mf, offset, request);
    if (!read)
        memcpy(request + USB_REQUEST_DATA + alen, data, size_t(len));
    int rc = read ? usb_i2c_read(mf, mf->fd, request, len) : usb_i2c_write(mf, mf->fd, request, len);
    if (rc != 0)
        return fail(EIO);
    if (read)
        memcpy(data, request + USB_REQUEST_DATA, size_t(len));
    return len;
}

namespace
{

// A word goes as a 4-byte transfer to the handle's secondary, the register's first byte the
// value's most significant.
int dev_i2c_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    uint8_t b[4];
    if (mdev_i2c_dev_transfer(mf, 1, mf->i2c_secondary, offset, b, 4) != 4)
        return -1;
    *value = wire_get_be32(b);
    return 4;
}

int dev_i2c_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    uint8_t b[4];
    wire_put_be32(b, value);
    return mdev_i2c_dev_transfer(mf, 0, mf->i2c_secondary, offset, b, 4) == 4 ? 4 : -1;
}

int step_read(mfile *mf, uint32_t offset, uint8_t *p, int len)
{
    for (int count = 0; count < len;) {
        int n = mf->smbus_mode ? (len - count < 4 ? len - count : 4) : 1;
        int rc = mf->smbus_mode ? smbus_read(mf, p + count, offset + uint32_t(count), n)
                                : i2c_master_read(mf, p + count, offset + uint32_t(count), 1);
        if (rc < 0)
            return rc;
        count += n;
    }
    return len;
}

int step_write(mfile *mf, uint32_t offset, const uint8_t *p, int len)
{
    bool bytewise = !mf->smbus_mode || mf->i2c_addr_width == I2C_ADDR_1_BYTE;
    for (int count = 0; count < len;) {
        int n = bytewise ? 1 : (len - count < 4 ? len - count : 4);
        uint32_t value = 0;
        for (int i = 0; i < n; i++)
            value |= uint32_t(p[count + i]) << (8 * i);
        int rc = mf->smbus_mode ? smbus_write(mf, value, offset + uint32_t(count), n)
                                : i2c_master_write(mf, value, offset + uint32_t(count), 1);
        if (rc < 0)
            return rc;
        count += n;
    }
    return len;
}

// A restricted device takes I2C only in its recovery state or when forced.
bool refused_by_device(mfile *mf)
{
    return i2c_check_smbus_dev(mf) == 1 && i2c_is_livefish(mf) == 0 && !mdev_env().force_i2c;
}

int transfer(mfile *mf, bool read, uint8_t secondary, int addr_len, uint32_t offset, void *data, int len)
{
    if (len > I2C_BLOCK_MAX || i2c_mode_by_addr_len(mf, addr_len) != 0)
        return fail(EINVAL);
    mf->i2c_secondary = secondary;
    const mdev_backend *be = mdev_backend_of(mf);
    if (!be->i2c_transfer)
        return fail(EPERM);
    return be->i2c_transfer(mf, read ? 1 : 0, secondary, offset, static_cast<uint8_t *>(data), len);
}

int table_addr_len(mfile *mf)
{
    int len = 0;
    return i2c_addr_len_by_mode(mf, &len) == 0 ? len : -1;
}

}  // namespace

int mdev_i2c_master_transfer(mfile *mf, int read, uint8_t, uint32_t offset, uint8_t *data, int len)
{
    if (refused_by_device(mf))
        return fail(EPERM);
    return read ? step_read(mf, offset, data, len) : step_write(mf, offset, data, len);
}

int mdev_i2c_gw_transfer(mfile *mf, int read, uint8_t, uint32_t offset, uint8_t *data, int len)
{
    if (refused_by_device(mf))
        return fail(EPERM);
    return read ? crgw_read(mf, offset, data, len) : crgw_write(mf, offset, data, len);
}

int mdev_i2c_remote_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len)
{
    int addr_len = table_addr_len(mf);
    return read ? remote_read(mf, secondary, addr_len, offset, data, len)
                : remote_write(mf, secondary, addr_len, offset, data, len);
}

int mdev_i2c_unsupported(mfile *, int, uint8_t, uint32_t, uint8_t *, int)
{
    return fail(EOPNOTSUPP);
}

int mdev_i2c_cancelled(mfile *, int, uint8_t, uint32_t, uint8_t *, int)
{
    return fail(ECANCELED);
}

int i2c_read_block(mfile *mf, uint8_t secondary, int addr_len, uint32_t offset, void *data, int len)
{
    return transfer(mf, true, secondary, addr_len, offset, data, len);
}

int i2c_write_block(mfile *mf, uint8_t secondary, int addr_len, uint32_t offset, void *data, int len)
{
    return transfer(mf, false, secondary, addr_len, offset, data, len);
}

int i2c_read_block_table(mfile *mf, unsigned int offset, void *data, int len)
{
    return i2c_read_block(mf, mf->i2c_secondary, table_addr_len(mf), offset, data, len);
}

int i2c_write_block_table(mfile *mf, unsigned int offset, void *data, int len)
{
    return i2c_write_block(mf, mf->i2c_secondary, table_addr_len(mf), offset, data, len);
}

int i2c_check_smbus_dev(mfile *mf)
{
    const dev_model *r = restricted_of(mf);
    if (!r)
        return 0;
    bool byte_wise = r->i2c == DEV_I2C_BYTE_WISE;
    mf->smbus_mode = byte_wise ? 0 : 1;
    if (byte_wise && mdev_env().force_smbus) {
        mf->smbus_mode = 1;
        mf->force_smbus = 1;
    }
    return 1;
}

int i2c_is_livefish(mfile *mf)
{
    if (mdev_backend_of(mf)->flags & MDEV_BE_RECOVERY)
        return 1;
    const dev_model *r = restricted_of(mf);
    return r && mf->dinfo && mf->dinfo->device_id == r->hw_id ? 1 : 0;
}

int i2c_sem_init(i2c_sem_ctx *ctx)
{
    const char *use = getenv("VDRA_I2C_SEM");
    ctx->use_sem = use && strcmp(use, "0") == 0 ? 0 : 1;
    return 0;
}

int i2c_sem_lock(i2c_sem_ctx *ctx)
{
    if (!ctx->use_sem)
        return 0;
    for (int tries = 0; tries < 500000; tries++) {
        if (flock(ctx->fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK)
            return -1;
        mdev_sleep_ms(1);
    }
    return -2;
}

int i2c_sem_unlock(i2c_sem_ctx *ctx)
{
    return flock(ctx->fd, LOCK_UN) == 0 ? 0 : -1;
}

const mdev_backend mdev_i2c_ops = MDEV_UNAVAILABLE_BACKEND("i2c", 0, 32, 0);
const mdev_backend mdev_dev_i2c_ops = {
    .name = "dev_i2c",
    .kind = MDEV_DEV_I2C,
    .close = mdev_drv_close,
    .read4 = dev_i2c_read4,
    .write4 = dev_i2c_write4,
    .read_block = i2c_read_block_table,
    .write_block = i2c_write_block_table,
    .chunk = 32,
    .flags = MDEV_BE_REVERSED_READ | MDEV_BE_REVERSED_WRITE,
    .i2c_transfer = mdev_i2c_dev_transfer,
    .i2c_scan = mdev_i2c_scan_dev,
};
