// Inside the device access library: I2C block transfers of at most 64 bytes, on every kind of
// handle that reaches an I2C bus.
#ifndef DEVICE_ACCESS_MDEV_I2C_H
#define DEVICE_ACCESS_MDEV_I2C_H

#include "device_access/mdev_backend.h"

#define I2C_BLOCK_MAX 64

// Bytes moved, or a negative value with errno. The register offset goes big-endian in
// addr_len bytes (0, 1, 2 or 4).
int i2c_read_block(mfile *mf, uint8_t secondary, int addr_len, uint32_t offset, void *data, int len);
int i2c_write_block(mfile *mf, uint8_t secondary, int addr_len, uint32_t offset, void *data, int len);
// The same with the handle's own secondary address and address width, as the block access calls it.
int i2c_read_block_table(mfile *mf, unsigned int offset, void *data, int len);
int i2c_write_block_table(mfile *mf, unsigned int offset, void *data, int len);
// The rows' I2C entries (mdev_backend.i2c_transfer): one transfer on the kind's bus, the
// handle's address width already set. The device's own masters (the PCI kinds), its cr-space
// gateway, the "mif" bus, the driver's combined transfer, the USB dongle, a remote server;
// and the kinds whose bus takes no transfer here (EOPNOTSUPP, or ECANCELED for "ppc").
int mdev_i2c_master_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_gw_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_mif_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_dev_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_dongle_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_remote_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_unsupported(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
int mdev_i2c_cancelled(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len);
// The rows' scans (mdev_backend.i2c_scan), with `found` already cleared.
int mdev_i2c_scan_pci(mfile *mf, uint8_t *found);
int mdev_i2c_scan_dev(mfile *mf, uint8_t *found);
int mdev_i2c_scan_dongle(mfile *mf, uint8_t *found);
int mdev_i2c_scan_remote(mfile *mf, uint8_t *found);

// 1 when the device's hardware id restricts I2C (setting smbus_mode, and force_smbus under
// FORCE_SMBUS), else 0.
int i2c_check_smbus_dev(mfile *mf);
// 1 when the device is in its flash-recovery state.
int i2c_is_livefish(mfile *mf);
// A cr-space word of the device itself, never through the gateway: 0, or -1.
int i2c_reg_read(mfile *mf, uint32_t addr, uint32_t *value);
int i2c_reg_write(mfile *mf, uint32_t addr, uint32_t value);

// The device's own masters. The classic master moves 1, 2 or 4 bytes (the value in host
// order); the SMBus master 1 to 4 (the buffer in bus order). Size, or -1 with errno.
uint32_t i2c_master_base(mfile *mf);
int i2c_master_write(mfile *mf, uint32_t value, uint32_t offset, int size);
int i2c_master_read(mfile *mf, void *buf, uint32_t offset, int size);
// Offered beside them and not called: the read that also moves 3 bytes, and the set-up of the
// classic master for a session (its word at base + 12 taken over, pending transactions ended,
// the device's id word read) and its undoing. 0, or -1 (messages on standard error).
int i2c_master_read_any(mfile *mf, void *buf, uint32_t offset, int size);
int i2c_master_prepare(mfile *mf);
int i2c_master_restore(mfile *mf);
uint32_t smbus_base(mfile *mf);
int smbus_write(mfile *mf, uint32_t value, uint32_t offset, int size);
int smbus_read(mfile *mf, void *buf, uint32_t offset, int size);

// One use of the cr-space gateway of a PCI device, zero-filled when made.
typedef struct crgw_ctx {
    mfile *mf;
    int addr_len;  // register-address bytes
    uint8_t secondary;
    int count;
    uint32_t offset;
    int dir;      // 1 read, 2 write
    int opened;   // the gateway may need releasing
    int restore;  // bit 22 of 0xf01ac goes back on at release
    void *buf;    // freed by the close
} crgw_ctx;
// Opens the named device into the context and takes its gateway: 0, or -1 (a device that opened
// stays in ctx->mf for the caller to close, after crgw_close releases the gateway).
int crgw_open(crgw_ctx *ctx, const char *name);
// Releases the gateway and frees the buffer: 0, or -1 when the release fails or nothing was opened.
int crgw_close(crgw_ctx *ctx);

// A transfer through the cr-space gateway to the handle's secondary: count, or -1 with errno
// ENOMEM or EIO.
int crgw_read(mfile *mf, uint32_t offset, void *data, int count);
int crgw_write(mfile *mf, uint32_t offset, void *data, int count);

// The I2C bus semaphore: an advisory lock on a descriptor the caller opened (no caller in the
// programs). `use_sem` is 0 when VDRA_I2C_SEM is exactly "0", and then locking does nothing.
typedef struct i2c_sem_ctx {
    int fd;
    int use_sem;
} i2c_sem_ctx;
int i2c_sem_init(i2c_sem_ctx *ctx);  // 0
// 0, -2 when the lock stays held elsewhere through every try (1 ms apart), -1 on another error.
int i2c_sem_lock(i2c_sem_ctx *ctx);
int i2c_sem_unlock(i2c_sem_ctx *ctx);  // 0, or -1

// Which of the 128 secondary addresses answer on the handle's bus: found[n] = 1 or 0.
int mi2c_scan(mfile *mf, uint8_t *found);
int store_u32(uint32_t *where, uint32_t value);
int parse_int(const char *text);  // the decimal number the text starts with, or 0
void wait();                      // does nothing

#endif
