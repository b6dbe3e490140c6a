// Handle accessors, I2C address modes, and releasing a handle record.
#include <errno.h>
#include <stdlib.h>

#include "device_access/mdev_backend.h"

namespace
{

// Address length in bytes <-> address-width mode.
const struct {
    int len;
    uint32_t mode;
} i2c_addr_table[] = {{0, I2C_ADDR_NONE}, {1, I2C_ADDR_1_BYTE}, {2, I2C_ADDR_2_BYTES}, {4, I2C_ADDR_4_BYTES}};

void free_names(char **names)
{
    if (!names)
        return;
    for (char **n = names; *n; n++)
        free(*n);
    free(names);
}

}  // namespace

int mget_dev_type(mfile *mf, uint32_t *type)
{
    if (!mf || !type) {
        errno = EINVAL;
        return 1;
    }
    *type = mf->dev_type;
    return 0;
}

int mget_dev_flags(mfile *mf, uint32_t *flags)
{
    if (!mf || !flags) {
        errno = EINVAL;
        return 1;
    }
    *flags = mf->dev_flags;
    return 0;
}

int mget_access_info(mfile *mf, mdev_access_info *info)
{
    if (!mf || !info) {
        errno = EINVAL;
        return 1;
    }
    const mdev_backend *be = mdev_backend_of(mf);
    *info = {be->reaches,
             be->traits,
             be->reg_size_limit,
             mdev_reg_route_of_flags(mf->dev_flags),
             (mf->dev_flags & DEVF_SWITCH_DRV) != 0,
             (mf->dev_flags & DEVF_INBAND) != 0};
    return 0;
}

int mget_pci_address(mfile *mf, uint16_t *domain, uint8_t *bus, uint8_t *device, uint8_t *function)
{
    // The device record's PCI fields are filled once its device id is.
    if (!mf || !mf->dinfo || mf->dinfo->device_id == 0) {
        errno = ENODEV;
        return 1;
    }
    *domain = mf->dinfo->domain;
    *bus = mf->dinfo->bus;
    *device = mf->dinfo->device;
    *function = mf->dinfo->function;
    return 0;
}

int mset_i2c_secondary(mfile *mf, uint32_t address)
{
    if (!mf)
        return -1;
    int old = mf->i2c_secondary;
    mf->i2c_secondary = uint8_t(address);
    return old;
}

int mget_i2c_secondary(mfile *mf, uint8_t *address)
{
    if (!mf)
        return -1;
    *address = mf->i2c_secondary;
    return 0;
}

int i2c_encode_addr(uint32_t mode, uint32_t addr, uint8_t *out)
{
    switch (mode) {
        case I2C_ADDR_4_BYTES:
            out[0] = uint8_t(addr >> 24);
            out[1] = uint8_t(addr >> 16);
            out[2] = uint8_t(addr >> 8);
            out[3] = uint8_t(addr);
            return 4;
        case I2C_ADDR_2_BYTES:
            out[0] = uint8_t(addr >> 8);
            out[1] = uint8_t(addr);
            return 2;
        case I2C_ADDR_1_BYTE:
            out[0] = uint8_t(addr);
            return 1;
        default:
            return 0;
    }
}

int i2c_mode_by_addr_len(mfile *mf, int len)
{
    for (const auto &e : i2c_addr_table)
        if (e.len == len) {
            mf->i2c_addr_width = e.mode;
            return 0;
        }
    return 1;
}

int i2c_addr_len_by_mode(mfile *mf, int *len)
{
    for (const auto &e : i2c_addr_table)
        if (e.mode == mf->i2c_addr_width) {
            *len = e.len;
            return 0;
        }
    return 1;
}

void mdev_free_info(mfile *mf)
{
    if (!mf || !mf->dinfo)
        return;
    free_names(mf->dinfo->net_names);
    free_names(mf->dinfo->rdma_names);
    free(mf->dinfo);
    mf->dinfo = nullptr;
}

void mdev_free_handle(mfile **mf)
{
    if (!mf || !*mf)
        return;
    free(*mf);
    *mf = nullptr;
}
