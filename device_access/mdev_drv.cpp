// The kinds opened through the `nkvt` driver node: their rows, with the driver word calls,
// address-space blocks, bus blocks, positioned access, the BAR gateway, the adapter write
// workaround and each kind's set-up after the node open and close.
#include "device_access/mdev_drv.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_i2c.h"
#include "device_access/nkvt.h"
#include "wire/cr_space_words.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

namespace
{

constexpr unsigned long kWaMaxPolls = 0x1000000;
constexpr uint32_t kVsecSpaces = 0x10d;

volatile uint32_t *window_word(mfile *mf, unsigned int offset)
{
    return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(mf->map) + offset);
}

// Window reads of PCI memory kinds: EFAULT without a window, EINVAL beyond it.
int window_check(mfile *mf, unsigned int offset)
{
    if (!mf->map) {
        errno = EFAULT;
        return -1;
    }
    if (offset >= mf->map_size) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

int flush_if_pending(mfile *mf)
{
    if (mf->local_device != 1 || !mf->wa_addr || !mf->wa_pending)
        return 0;
    if (halvor_wa_flush(mf, mf->wa_addr) != 4)
        return -1;
    mf->wa_pending = 0;
    return 0;
}

int space_call(mfile *mf, uint64_t id, unsigned int offset, void *data, int bytes)
{
    if (bytes > NKVT_SPACE_DATA_MAX) {
        errno = ENOMEM;
        return -1;
    }
    nkvt_space_block b = {};
    b.space = mf->address_space;
    b.offset = offset;
    b.size = uint32_t(bytes);
    if (id == NKVT_CB_SPACE_WRITE)
        memcpy(b.data, data, size_t(bytes));
    if (nkvt_ioctl(mf->fd, id, &b) != 0)
        return -1;
    if (id == NKVT_CB_SPACE_READ)
        memcpy(data, b.data, size_t(bytes));
    return bytes;
}

int bus_call(mfile *mf, uint32_t opcode, unsigned int offset, void *data, uint32_t bytes)
{
    nkvt_bus_block b = {opcode, mf->i2c_addr_width, mf->i2c_secondary, bytes, 0, offset, data};
    return nkvt_ioctl(mf->fd, opcode, &b);
}

int bar_gw_access(mfile *mf, unsigned int offset, uint32_t *value, bool write)
{
    if (!mf->map) {
        errno = EFAULT;
        return -1;
    }
    if (mf->lock_fd >= 0 && driver_fd_flock(mf->lock_fd, LOCK_EX) != 0)
        return 0;
    volatile uint32_t *data = window_word(mf, uint32_t(mf->bar_gw_offset));
    volatile uint32_t *addr = window_word(mf, uint32_t(mf->bar_gw_offset) + 4);
    if (write) {
        *addr = swap32(offset);
        *data = swap32(*value);
    } else {
        *addr = swap32(offset + 0x80000000u);
        *value = swap32(*data);
    }
    if (mf->lock_fd >= 0 && driver_fd_flock(mf->lock_fd, LOCK_UN) != 0)
        return 0;
    return 4;
}

}  // namespace

uint32_t swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

void swap_words_in_place(void *data, int bytes)
{
    auto *p = static_cast<uint8_t *>(data);
    for (int i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w;
        memcpy(&w, p + i, 4);
        w = swap32(w);
        memcpy(p + i, &w, 4);
    }
}

int drv_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    nkvt_rw_block b = {offset, 0};
    if (nkvt_ioctl(mf->fd, NKVT_CB_READ4, &b) != 0)
        return -1;
    *value = b.value;
    return 4;
}

int drv_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    nkvt_rw_block b = {offset, value};
    return nkvt_ioctl(mf->fd, NKVT_CB_WRITE4, &b) == 0 ? 4 : -1;
}

int halvor_wa_flush(mfile *mf, uint32_t address)
{
    mf->write_flushes++;
    if (mf->driver_access)
        drv_write4(mf, address, 0);
    else
        *window_word(mf, address) = 0;
    for (unsigned long polls = 0; polls < kWaMaxPolls; polls++) {
        uint32_t v = 0;
        if (mf->driver_access) {
            if (drv_read4(mf, address, &v) != 4)
                v = 0;
        } else {
            v = swap32(*window_word(mf, address));
        }
        if (v != 0)
            continue;
        if (polls > 0) {
            mf->retry_flushes++;
            if (polls > mf->max_retries)
                mf->max_retries = polls;
        }
        return 4;
    }
    printf("-D- halvor WA addr %06x failed after %lu retries\n", mf->wa_addr, kWaMaxPolls);
    // The caller fails its read on this; give it an error number that says why.
    errno = ETIMEDOUT;
    return 0;
}

int mdev_mem_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (mf->driver_access)
        return flush_if_pending(mf) != 0 ? -1 : drv_read4(mf, offset, value);
    if (window_check(mf, offset) != 0)
        return -1;
    if (mf->use_gateway)
        return mdev_gw_ops.read4(mf, offset, value);
    if (mf->local_device != 1) {
        *value = *window_word(mf, offset);
        return 4;
    }
    if (flush_if_pending(mf) != 0)
        return -1;
    *value = swap32(*window_word(mf, offset));
    return 4;
}

int mdev_mem_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    if (mf->driver_access) {
        int rc = drv_write4(mf, offset, value);
        if (mf->local_device == 1)
            mf->wa_pending = 1;
        return rc;
    }
    if (window_check(mf, offset) != 0)
        return -1;
    if (mf->use_gateway)
        return mdev_gw_ops.write4(mf, offset, swap32(value));
    if (mf->local_device != 1) {
        *window_word(mf, offset) = value;
    } else {
        *window_word(mf, offset) = swap32(value);
        mf->wa_pending = 1;
    }
    return 4;
}

int mdev_conf_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (mf->use_gateway) {
        int rc = mdev_gw_ops.read4(mf, offset, value);
        *value = swap32(*value);
        return rc;
    }
    if (!mf->vsec_supported)
        return drv_read4(mf, offset, value);
    uint8_t data[4];
    if (space_call(mf, NKVT_CB_SPACE_READ, offset, data, 4) != 4)
        return -1;
    memcpy(value, data, 4);
    return 4;
}

int mdev_conf_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    if (mf->use_gateway)
        return mdev_gw_ops.write4(mf, offset, swap32(value));
    if (!mf->vsec_supported)
        return drv_write4(mf, offset, value);
    return space_call(mf, NKVT_CB_SPACE_WRITE, offset, &value, 4) == 4 ? 4 : -1;
}

// Block chunks of the driver-node kinds: the address-space calls with the capability (a read
// is issued once more when it fails), word by word without it.
int mdev_space_read_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!mf->vsec_supported)
        return read4_words(mf, offset, data, bytes);
    if (bytes > NKVT_SPACE_DATA_MAX) {
        errno = ENOMEM;
        return -1;
    }
    if (space_call(mf, NKVT_CB_SPACE_READ, offset, data, bytes) == bytes)
        return bytes;
    return space_call(mf, NKVT_CB_SPACE_READ, offset, data, bytes) == bytes ? bytes : -1;
}

int mdev_space_write_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!mf->vsec_supported)
        return write4_words(mf, offset, data, bytes);
    return space_call(mf, NKVT_CB_SPACE_WRITE, offset, data, bytes) == bytes ? bytes : -1;
}

int mdev_mif_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    return bus_call(mf, NKVT_CB_BUS_READ4, offset, value, 4) == 0 ? 4 : -1;
}

int mdev_mif_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return bus_call(mf, NKVT_CB_BUS_WRITE4, offset, &value, 4) == 0 ? 4 : -1;
}

// A successful bus block read reports its byte count, so that the block read counts it as done.
int mdev_mif_read_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return bus_call(mf, NKVT_CB_BUS_READ_BLOCK, offset, data, uint32_t(bytes)) == 0 ? bytes : -1;
}

int mdev_livefish_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    return int(pread(mf->fd, value, 4, off_t(offset)));
}

int mdev_livefish_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return int(pwrite(mf->fd, &value, 4, off_t(offset)));
}

int mdev_livefish_read_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return int(pread(mf->fd, data, size_t(bytes), off_t(offset)));
}

int mdev_livefish_write_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return int(pwrite(mf->fd, data, size_t(bytes), off_t(offset)));
}

int mdev_bar_gw_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    return bar_gw_access(mf, offset, value, false);
}

int mdev_bar_gw_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return bar_gw_access(mf, offset, &value, true);
}

namespace
{

// The write workaround of the old adapters, set up by the PCI memory kinds' open.
int setup_write_wa(mfile *mf, const char *, int, int)
{
    mf->wa_addr = 0;
    const char *env = getenv("VDRA_HALVOR_WA");
    if (!(mf->dev_flags & DEVF_PCI_CR) || (env && strcmp(env, "0") == 0))
        return 0;
    uint32_t word;
    if (mread4(mf, HW_ID_ADDR, &word) != 4)
        return -1;
    if (!dev_model_needs_write_wa(word))
        return 0;
    uint32_t n = 0;
    if (nkvt_ioctl(mf->fd, NKVT_CB_WA_NUMBER, &n) != 0)
        return -1;
    mf->max_retries = mf->write_flushes = mf->retry_flushes = 0;
    mf->wa_addr = CR_WA_BASE_ADDR + 4 * n;
    halvor_wa_flush(mf, mf->wa_addr);
    return 0;
}

int pciconf_open(mfile *mf, const char *, int, int)
{
    mdev_query_vsec(mf);
    return 0;
}

int pciconf_chunk_size(mfile *mf)
{
    return mf->vsec_supported ? 256 : 4;
}

// A configuration node whose address-space reads fail reads the block through a direct PCI
// handle of the same function instead, opened on first need; without one the read gives -22.
int pciconf_fallback(mfile *mf, unsigned int offset, void *data, int bytes)
{
    constexpr int kNoDirectHandle = -22;
    if (!mf->secondary) {
        if (!mf->dinfo) {
            errno = ENODEV;
            return kNoDirectHandle;
        }
        char name[32];
        snprintf(name, sizeof name, "%x:%x.%x", mf->dinfo->bus, mf->dinfo->device, mf->dinfo->function);
        mf->secondary = mopen_pci_direct(name, 0);
        if (!mf->secondary)
            return kNoDirectHandle;
    }
    if (mf->icmd.opened)
        mf->secondary->icmd = mf->icmd;
    mf->secondary->address_space = mf->address_space;
    return mdev_pci_direct_ops.read_block(mf->secondary, offset, data, bytes);
}

// A memory node with its configuration twin trades descriptors and kinds with it; the row's
// `alt` then serves the twin's kind.
int switch_to_twin(mfile *mf)
{
    if (mf->conf_fd >= 0) {
        std::swap(mf->fd, mf->conf_fd);
        std::swap(mf->dev_type, mf->interface_kind);
    }
    return 0;
}

void print_wa_stats(const mfile *mf)
{
    if (!mf->wa_addr || !getenv("VDRA_HALVOR_WA"))
        return;
    printf("-D- Halvor WA stats:\n");
    printf("-D- : num of write flushes: %lu\n", (unsigned long)mf->write_flushes);
    printf("-D- : num of retry flushes: %lu\n", (unsigned long)mf->retry_flushes);
    printf("-D- : max_retries:          %lu\n", (unsigned long)mf->max_retries);
}

// The window and the configuration twin of a memory node go with it.
int mem_window_close(mfile *mf)
{
    if (mf->map)
        munmap(mf->map, mf->map_size);
    if (mf->conf_fd >= 0)
        nkvt_close(mf->conf_fd);
    return mdev_drv_close(mf);
}

int pci_mem_close(mfile *mf)
{
    print_wa_stats(mf);
    return mem_window_close(mf);
}

}  // namespace

void mdev_query_vsec(mfile *mf)
{
    mf->vsec_supported = 0;
    uint32_t word = 0;
    if (nkvt_ioctl(mf->fd, NKVT_CB_VSEC_SUPPORTED, &word) == 0) {
        mf->vsec_supported = word != 0;
        if (mf->vsec_supported)
            mf->supported_spaces |= kVsecSpaces;
    }
    if (getenv("QTK_VSEC"))
        printf("-D- [MOPEN] VSEC Supp: %#x\n", mf->vsec_supported);
}

int mdev_drv_close(mfile *mf)
{
    return nkvt_close(mf->fd);
}

const mdev_backend mdev_pci_mem_ops = {
    .name = "pci_mem",
    .kind = MDEV_PCI_MEM,
    .open = setup_write_wa,
    .close = pci_mem_close,
    .read4 = mdev_mem_read4,
    .write4 = mdev_mem_write4,
    .read_block = mdev_space_read_chunk,
    .write_block = write4_words,
    .chunk = 256,
    .i2c_transfer = mdev_i2c_master_transfer,
    .i2c_scan = mdev_i2c_scan_pci,
    .access_switch = switch_to_twin,
    .alt = &mdev_pciconf_ops,
    .traits = MDEV_TRAIT_PCI_NODE,
};
const mdev_backend mdev_pci_bar_gw_ops = {
    .name = "pci_bar_gw",
    .kind = MDEV_PCI_BAR_GW,
    .open = setup_write_wa,
    .close = mem_window_close,
    .read4 = mdev_bar_gw_read4,
    .write4 = mdev_bar_gw_write4,
    .read_block = mdev_space_read_chunk,
    .write_block = write4_words,
    .chunk = 256,
    .flags = MDEV_BE_ALWAYS_VSEC,
    .i2c_transfer = mdev_i2c_master_transfer,
    .i2c_scan = mdev_i2c_scan_pci,
};
const mdev_backend mdev_ppc_ops = {
    .name = "ppc",
    .kind = MDEV_PPC,
    .close = mdev_drv_close,
    .read4 = mdev_mem_read4,
    .write4 = mdev_mem_write4,
    .read_block = mdev_space_read_chunk,
    .write_block = write4_words,
    .chunk = 4,
    .i2c_transfer = mdev_i2c_cancelled,
};
const mdev_backend mdev_pciconf_ops = {
    .name = "pciconf",
    .kind = MDEV_PCICONF,
    .open = pciconf_open,
    .close = mdev_drv_close,
    .read4 = mdev_conf_read4,
    .write4 = mdev_conf_write4,
    .read_block = mdev_space_read_chunk,
    .write_block = mdev_space_write_chunk,
    .chunk = 4,
    .chunk_size = pciconf_chunk_size,
    .flags = MDEV_BE_VPD,
    .read_fallback = pciconf_fallback,
    .i2c_transfer = mdev_i2c_master_transfer,
    .i2c_scan = mdev_i2c_scan_pci,
    .access_switch = switch_to_twin,
    .alt = &mdev_pci_mem_ops,
    .traits = MDEV_TRAIT_PCI_NODE,
};
// A configuration node behind the dongle's gateway: blocks go word by word, and I2C transfers
// through the gateway.
const mdev_backend mdev_pciconf_gw_ops = {
    .name = "pciconf_gw",
    .kind = MDEV_PCICONF,
    .open = pciconf_open,
    .close = mdev_drv_close,
    .read4 = mdev_conf_read4,
    .write4 = mdev_conf_write4,
    .read_block = read4_words,
    .write_block = write4_words,
    .chunk = 4,
    .chunk_size = pciconf_chunk_size,
    .flags = MDEV_BE_VPD,
    .read_fallback = pciconf_fallback,
    .i2c_transfer = mdev_i2c_gw_transfer,
    .i2c_scan = mdev_i2c_scan_pci,
    .access_switch = switch_to_twin,
    .alt = &mdev_pci_mem_ops,
    .traits = MDEV_TRAIT_PCI_NODE,
};
const mdev_backend mdev_mif_ops = {
    .name = "mif",
    .kind = MDEV_MIF,
    .close = mdev_drv_close,
    .read4 = mdev_mif_read4,
    .write4 = mdev_mif_write4,
    .read_block = mdev_mif_read_chunk,
    .write_block = mdev_space_write_chunk,
    .chunk = 64,
    .i2c_transfer = mdev_i2c_mif_transfer,
};
const mdev_backend mdev_livefish_ops = {
    .name = "livefish",
    .kind = MDEV_LIVEFISH,
    .close = mdev_drv_close,
    .read4 = mdev_livefish_read4,
    .write4 = mdev_livefish_write4,
    .read_block = mdev_livefish_read_chunk,
    .write_block = mdev_livefish_write_chunk,
    .chunk = 4,
    .flags = MDEV_BE_RECOVERY,
    .i2c_transfer = mdev_i2c_master_transfer,
    .i2c_scan = mdev_i2c_scan_pci,
};
// A handle made around the caller's access callback has no access path of its own here.
const mdev_backend mdev_callback_ops = {
    .name = "callback",
    .kind = MDEV_CALLBACK,
    .close = [](mfile *) { return 0; },
    .chunk = 4,
};
