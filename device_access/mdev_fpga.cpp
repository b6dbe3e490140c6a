// FPGA devices: through the adapter's FPGA access register, or through the FPGA driver node.
#include "device_access/mdev_fpga.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_drv.h"
#include "device_access/mreg_access.h"
#include "device_access/tlv_bits.h"
#include "platform/plat_node.h"

void fpga_record_pack(const fpga_record *rec, uint8_t *buf)
{
    tlv_push_bits(buf, 48, 16, rec->size);
    tlv_push32(buf, 64, rec->address_high);
    tlv_push32(buf, 96, rec->address_low);
    for (uint32_t i = 0; i < rec->size && i < FPGA_RECORD_DATA_MAX; i++)
        tlv_push_bits(buf, tlv_calc_array_field_address(152, 8, i, 160, 1), 8, rec->data[i]);
}

void fpga_record_unpack(fpga_record *rec, const uint8_t *buf)
{
    rec->size = uint16_t(tlv_pop_bits(buf, 48, 16));
    rec->address_high = tlv_pop32(buf, 64);
    rec->address_low = tlv_pop32(buf, 96);
    for (uint32_t i = 0; i < rec->size && i < FPGA_RECORD_DATA_MAX; i++)
        rec->data[i] = uint8_t(tlv_pop_bits(buf, tlv_calc_array_field_address(152, 8, i, 160, 1), 8));
}

int fpga_reg_access(mfile *mf, fpga_record *rec, int method)
{
    uint32_t len = uint32_t(rec->size) + FPGA_RECORD_HEADER;
    uint8_t *buf = static_cast<uint8_t *>(calloc(1, len));
    if (!buf)
        return ME_MEM_ERROR;
    fpga_record_pack(rec, buf);
    // The register goes to the adapter itself: its kind for the command's duration, whose
    // row the FPGA row names.
    mf->dev_type = mf->restore_type;
    int status = 0;
    int rc = mreg_access(mf, FPGA_ACCESS_REG_ID, method, buf, len, len, len, &status);
    mf->dev_type = MDEV_FPGA;
    if (rc == 0 && status == 0)
        fpga_record_unpack(rec, buf);
    free(buf);
    return rc;
}

namespace
{

// Every word is one record, address + 4 per word; words done before a failure stay done. The
// bytes (at least 1), or -1 with errno and the register access's code in *code.
int reg_block(mfile *mf, uint64_t address, void *data, int bytes, int method, int *code)
{
    if (bytes % 4) {
        errno = EINVAL;
        return -1;
    }
    uint8_t *p = static_cast<uint8_t *>(data);
    for (int i = 0; i < bytes; i += 4, address += 4) {
        fpga_record rec = {};
        rec.size = 4;
        rec.address_high = uint32_t(address >> 32);
        rec.address_low = uint32_t(address);
        if (method == 2) {
            uint32_t be;
            memcpy(&be, p + i, 4);
            be = htonl(be);
            memcpy(p + i, &be, 4);  // the caller's word is left in its wire form
            memcpy(rec.data, &be, 4);
        }
        int rc = fpga_reg_access(mf, &rec, method);
        if (rc != 0) {
            *code = rc;
            errno = rc == ME_MEM_ERROR ? ENOMEM : EIO;
            return -1;
        }
        if (method == 1) {
            uint32_t be;
            memcpy(&be, rec.data, 4);
            be = ntohl(be);
            memcpy(p + i, &be, 4);
        }
    }
    return bytes;
}

// A register failure answers with the access's code, unless that code would read as the count
// asked for (ME_NOT_IMPLEMENTED as a word's 4): then -1.
int reg_words(mfile *mf, uint64_t address, void *data, int bytes, int method)
{
    if (bytes < 1)
        return bytes;  // nothing to move: the count comes back as it was
    int code = 0;
    int rc = reg_block(mf, address, data, bytes, method, &code);
    if (rc >= 0)
        return rc;
    return code == 0 || code == bytes ? -1 : code;
}

int fpga_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    uint32_t v = 0;
    int rc = reg_words(mf, offset, &v, 4, 1);
    if (rc == 4)
        *value = v;
    return rc;
}

int fpga_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return reg_words(mf, offset, &value, 4, 2);
}

// The dispatch's blocks are the register path's whole blocks.
int fpga_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return reg_words(mf, offset, data, bytes, 1);
}

int fpga_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return reg_words(mf, offset, data, bytes, 2);
}

// An FPGA behind an adapter is the adapter's configuration node; its close is the node's.
int fpga_open(mfile *mf, const char *, int, int)
{
    mf->restore_type = MDEV_PCICONF;
    mdev_query_vsec(mf);
    return 0;
}

// The driver node's access type comes from the name ("_fpga_i2c" before "_fpga_rdma").
int fpga_drv_open(mfile *mf, const char *name, int, int)
{
    int type = -1;
    if (mf->dev_type == MDEV_FPGA_DRV && name)
        type = strstr(name, "_fpga_i2c") ? 0 : strstr(name, "_fpga_rdma") ? 1 : -1;
    if (type < 0) {
        fprintf(stderr, "FPGA access type (%d) is not supported.\n", int(mf->dev_type));
        errno = EINVAL;
        return -1;
    }
    if (plat_node_ioctl(mf->fd, FPGA_DRV_SET_ACCESS_TYPE, (unsigned long)type) < 0) {
        if (!errno)
            errno = EIO;
        return -1;
    }
    return 0;
}

// A word of the driver node is a seek and a 4-byte transfer, big-endian on the node; a failed
// one is 1 with EIO.
int fpga_drv_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    uint32_t be;
    if (lseek(mf->fd, off_t(offset), SEEK_SET) < 0 || read(mf->fd, &be, 4) != 4) {
        errno = EIO;
        return 1;
    }
    *value = ntohl(be);
    return 4;
}

int fpga_drv_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    uint32_t be = htonl(value);
    if (lseek(mf->fd, off_t(offset), SEEK_SET) < 0 || write(mf->fd, &be, 4) != 4) {
        errno = EIO;
        return 1;
    }
    return 4;
}

}  // namespace

int fpga_reg_read_block(mfile *mf, uint64_t address, void *data, int bytes)
{
    return reg_words(mf, address, data, bytes, 1);
}

int fpga_reg_write_block(mfile *mf, uint64_t address, void *data, int bytes)
{
    return reg_words(mf, address, data, bytes, 2);
}

// The register path takes whole blocks, one record a word, and sends its register commands to
// the adapter's configuration node (the `alt` row, while the kind is the adapter's); the driver
// node has no block path, so each of its chunks is refused.
const mdev_backend mdev_fpga_ops = {
    .name = "fpga",
    .kind = MDEV_FPGA,
    .open = fpga_open,
    .close = mdev_drv_close,
    .read4 = fpga_read4,
    .write4 = fpga_write4,
    .read_block = fpga_read_block,
    .write_block = fpga_write_block,
    .chunk = 16,
    .flags = MDEV_BE_WHOLE_BLOCKS,
    .alt = &mdev_pciconf_ops,
    .reaches = MDEV_REACHES_FPGA,
};
const mdev_backend mdev_fpga_drv_ops = {
    .name = "fpga_drv",
    .kind = MDEV_FPGA_DRV,
    .open = fpga_drv_open,
    .close = mdev_drv_close,
    .read4 = fpga_drv_read4,
    .write4 = fpga_drv_write4,
    .chunk = 16,
    .reaches = MDEV_REACHES_FPGA,
};
