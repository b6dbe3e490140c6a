// Devices behind the cr-space gateway of another device, and the I2C bus scan.
// The gateway itself is not built yet: its entry points fail with ENOSYS.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "device_access/mdev_i2c.h"
#include "device_access/mdev_remote.h"
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_gw_ops = MDEV_UNAVAILABLE_BACKEND("gw", 0, 4, 0);

namespace
{

enum { SCAN_ADDRS = 128, SCAN_TEXT = 1536 };

// "O a b c": the addresses that answered. Each is a bus address, so one outside 0..127 is a
// malformed answer rather than an index into the caller's array.
int scan_remote(mfile *mf, uint8_t *found)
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
        if (*at < '0' || *at > '9' || end == at || n < 0 || n >= SCAN_ADDRS || (*end != ' ' && *end != '\0')) {
            errno = EBADMSG;
            return -1;
        }
        seen[n] = 1;
        at = *end ? end + 1 : end;
    }
    memcpy(found, seen, sizeof seen);
    return 0;
}

int scan_pci(mfile *mf, uint8_t *found)
{
    uint8_t secondary = mf->i2c_secondary;
    for (int n = 0; n < SCAN_ADDRS; n++) {
        // The device's own address answers its hardware id word.
        mf->i2c_addr_width = n == 0x48 ? I2C_ADDR_4_BYTES : I2C_ADDR_NONE;
        mf->i2c_secondary = uint8_t(n);
        uint8_t byte;
        errno = 0;
        if (i2c_read_block_table(mf, n == 0x48 ? 0xf0014 : 0, &byte, 1) >= 0)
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
int scan_dev_i2c(mfile *mf, uint8_t *found)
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

}  // namespace

int mi2c_scan(mfile *mf, uint8_t *found)
{
    if (!mf || !found) {
        errno = EINVAL;
        return -1;
    }
    memset(found, 0, SCAN_ADDRS);
    if (mf->remote_socket != -1)
        return scan_remote(mf, found);
    switch (mf->dev_type) {
    case MDEV_PCI_MEM:
    case MDEV_PCICONF:
    case MDEV_LIVEFISH:
    case MDEV_PCI_BAR_GW:
        return scan_pci(mf, found);
    case MDEV_DEV_I2C:
        return scan_dev_i2c(mf, found);
    default:
        // The dongles' scan request belongs to their transport, not built yet.
        errno = ENOSYS;
        return -1;
    }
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
