// Inside the device access library: the back-ends that reach a device other than through the
// `nkvt` driver node, and the helpers the dispatch shares with them.
//
// Each back-end lives in one file (mdev_<name>.cpp) and offers the same entry points in one row;
// the open chooses the row and maccess.cpp and mclose.cpp dispatch through it. Entry points
// follow the library's conventions: word calls return 4, block calls the byte count, failures
// -1 with errno set, unless a kind's file names other failure results (the FPGA's words).
#ifndef DEVICE_ACCESS_MDEV_BACKEND_H
#define DEVICE_ACCESS_MDEV_BACKEND_H

#include <stdint.h>

#include "device_access/vdra.h"

// One row per access kind. The open chooses the row once and keeps it in the handle (`backend`);
// word, block, swapped, I2C and close calls go through that row alone, and what differs between
// kinds is a field here, never a test of the kind elsewhere. A null entry is a refusal of the
// kind: word calls fail with EOPNOTSUPP, block calls and I2C transfers with EPERM, swreset with
// EPERM, the I2C scan with ENOSYS, and a null set_addr_space leaves the space to the local VSEC
// rule. Rows are written with designated initialisers; an entry not named is null or 0.
typedef struct mdev_backend {
    const char *name = nullptr;
    uint32_t kind = 0;  // the `dev_type` served
    // The kind's own set-up once the handle has its kind (and, for the driver kinds, its node
    // open): 0, or -1 with errno. `name` and the arguments are the kind's own (I2C mode,
    // initialise flag, cable port, chip N and M). Null: nothing to set up.
    int (*open)(mfile *mf, const char *name, int arg1, int arg2) = nullptr;
    // Releases what the kind holds, its node included: the close's result, or
    // MDEV_CLOSE_STAYS_OPEN when the handle must stay open.
    int (*close)(mfile *mf) = nullptr;
    int (*read4)(mfile *mf, unsigned int offset, uint32_t *value) = nullptr;
    int (*write4)(mfile *mf, unsigned int offset, uint32_t value) = nullptr;
    // One chunk of a block (at most the chunk size), or the whole block with MDEV_BE_WHOLE_BLOCKS.
    // The bytes move as the bus carries them: the dispatch reverses words per the flags below.
    int (*read_block)(mfile *mf, unsigned int offset, void *data, int bytes) = nullptr;
    int (*write_block)(mfile *mf, unsigned int offset, void *data, int bytes) = nullptr;
    int chunk = 0;                           // block chunk size in bytes
    int (*chunk_size)(mfile *mf) = nullptr;  // where it depends on the handle; null: `chunk`
    int write_chunk_max = 0;                 // writes go in chunks of at most this (0: the chunk size)
    uint32_t flags = 0;                      // MDEV_BE_*
    // Where a chunk read fails, the rest of the block is read this way instead (null: it fails);
    // a negative result is the block's.
    int (*read_fallback)(mfile *mf, unsigned int offset, void *data, int bytes) = nullptr;
    int (*set_addr_space)(mfile *mf, int space) = nullptr;
    int (*swreset)(mfile *mf) = nullptr;
    // One I2C transfer of at most I2C_BLOCK_MAX bytes to `secondary` on the kind's bus, the
    // register address already set in the handle's address width: bytes moved, or -1 with errno.
    int (*i2c_transfer)(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data,
                        int len) = nullptr;
    // Which of the 128 secondary addresses answer on the kind's bus: 0, or -1 with errno.
    int (*i2c_scan)(mfile *mf, uint8_t *found) = nullptr;
    // The access switch of the driver open (`mswitch_pci_access_drv`): what the kind does when
    // asked to move to its other node or its server's other access (null: nothing).
    int (*access_switch)(mfile *mf) = nullptr;
    // The row that serves the handle instead while the handle's `dev_type` is that row's kind: a
    // memory node switched to its configuration twin, an FPGA whose register command goes to its
    // adapter.
    const struct mdev_backend *alt = nullptr;
    // What callers see of the kind (mget_access_info): what the handle reaches (MDEV_REACHES_*),
    // its traits (MDEV_TRAIT_*) and the register size its route carries (0: the register's own).
    uint32_t reaches = 0;
    uint32_t traits = 0;
    uint32_t reg_size_limit = 0;
} mdev_backend;

enum {
    MDEV_BE_WHOLE_BLOCKS = 0x1,    // the back-end cuts blocks itself
    MDEV_BE_REVERSED_READ = 0x2,   // the bus carries each word byte-reversed: reads are reversed back
    MDEV_BE_REVERSED_WRITE = 0x4,  // writes are reversed first, in the caller's buffer
    MDEV_BE_ALWAYS_VSEC = 0x8,     // reports the vendor-specific capability whatever the probe found
    MDEV_BE_VPD = 0x10,            // the node answers the driver's VPD word calls
    MDEV_BE_RECOVERY = 0x20,       // the node is a device's flash-recovery (livefish) function
    MDEV_BE_DONGLE_PROBE = 0x40,   // the chunk size depends on the process's dongle probe, run here
};

// A row's close that leaves the handle open and released nothing (a cable plug-in without its
// close entry): mclose fails with -1 and the handle stays the caller's.
enum { MDEV_CLOSE_STAYS_OPEN = -2 };

// The row serving a handle: the one its open chose (or for a handle made by hand, its kind's),
// or that row's `alt` while the handle's kind is the alternate's.
const mdev_backend *mdev_backend_of(const mfile *mf);

// The rows, each in its back-end's file (mdev_<name>.cpp).
extern const mdev_backend mdev_remote_ops;      // remote access server over TCP or UDP
extern const mdev_backend mdev_inband_ops;      // vendor-specific management datagrams
extern const mdev_backend mdev_cable_ops;       // cable plug-in
extern const mdev_backend mdev_cable_chip_ops;  // the chip behind a cable, through the plug-in
extern const mdev_backend mdev_fpga_ops;        // FPGA through the adapter's access register
extern const mdev_backend mdev_fpga_drv_ops;    // FPGA through its driver node
extern const mdev_backend mdev_dev_i2c_ops;     // I2C block transfers through the driver
extern const mdev_backend mdev_usb_i2c_ops;     // USB dongle, first generation
extern const mdev_backend mdev_usb_ops;         // USB dongle transport
extern const mdev_backend mdev_swdrv_ops;       // switch driver (not available on this platform)
extern const mdev_backend mdev_callback_ops;    // caller-provided access callback
extern const mdev_backend mdev_lpc_ops;         // I/O ports
// The kinds opened through the `nkvt` driver node (mdev_drv.cpp).
extern const mdev_backend mdev_pci_mem_ops;
extern const mdev_backend mdev_pci_bar_gw_ops;
extern const mdev_backend mdev_ppc_ops;
extern const mdev_backend mdev_pciconf_ops;
extern const mdev_backend mdev_pciconf_gw_ops;  // configuration node reached through a USB gateway
extern const mdev_backend mdev_mif_ops;
extern const mdev_backend mdev_livefish_ops;

// Helper back-ends that serve other rows rather than a kind of their own.
extern const mdev_backend mdev_gw_ops;          // cr-space gateway of another device
extern const mdev_backend mdev_i2c_ops;         // I2C transfers
extern const mdev_backend mdev_pci_direct_ops;  // direct PCI handle (configuration files, window)

// Entry points particular to one back-end.
int mdev_cable_load(mfile *mf, int attempt);
mfile *mopen_pci_direct(const char *name, int force_flags);
int mclose_pci_direct(mfile *mf);
int mswitch_pci_access_drv(mfile *mf, int kind);
// The switch driver's operations (mdev_swdrv.cpp): no such driver here, so each fails with ENOSYS.
int msw_drv_open(const char *name, mfile *mf);
int msw_drv_close(mfile *mf);
int msw_drv_aux(mfile *mf, uint32_t value, void *ptr);
int msw_drv_reg_access(mfile *mf, int reg_id, int method, void *data, uint32_t size, int *reg_status);
int msw_drv_read4_block(mfile *mf, unsigned int offset, void *data, int bytes);
int msw_drv_write4_block(mfile *mf, unsigned int offset, void *data, int bytes);

// The ICMD module's close, when it is linked: a handle can only hold ICMD state when the
// module opened it, so a program without the module has nothing to close.
int icmd_close(mfile *mf) __attribute__((weak));

// The cable directory (a variable so that tests can point it at their own directory).
extern const char *mdev_cables_dir;
#define MDEV_CABLES_DIR_DEFAULT "/opt/quorvane/etc/qtk/cables"

// Shared helpers of the dispatch and the rows.
int mdev_word_as_block_read(mfile *mf, unsigned int offset, uint32_t *value);
int mdev_word_as_block_write(mfile *mf, unsigned int offset, uint32_t value);
int mdev_drv_close(mfile *mf);   // the driver node of a handle
int mdev_usb_probe_found(void);  // the process's dongle probe found a dongle (or did not run)
int drv_read4(mfile *mf, unsigned int offset, uint32_t *value);
int drv_write4(mfile *mf, unsigned int offset, uint32_t value);
int read4_words(mfile *mf, unsigned int offset, void *data, int bytes);
int write4_words(mfile *mf, unsigned int offset, void *data, int bytes);
int read4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int write4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
void swap_words_in_place(void *data, int bytes);
uint32_t swap32(uint32_t v);
int halvor_wa_flush(mfile *mf, uint32_t address);
// The bit of `supported_spaces` an address space maps to (spaces 0 and above 15: bit 0).
uint32_t vsec_space_bit(int space);

// Handle record helpers.
void mdev_free_handle(mfile **mf);
void mdev_free_info(mfile *mf);

// The register route a device name's flags ask for (MDEV_REG_ROUTE_*).
uint32_t mdev_reg_route_of_flags(uint32_t flags);

// Name routines of the open.
int mdev_parse_pci_name(const char *name, unsigned *domain, unsigned *bus, unsigned *dev, unsigned *func);
int mdev_parse_rdma_name(const char *name, char *out, int out_len);
int mdev_parse_net_name(const char *name, char *out, int out_len);
void mdev_parse_gearbox_name(mfile *mf, char *name);
int mdev_attach_info(mfile *mf, const char *name, const mdev_info *list, int count);
int mdev_read_bar_gw_offset(const char *name);
int mdev_load_io_regions(mfile *mf, const char *name);
int mdev_io_region_ok(const mfile *mf, unsigned int port, unsigned int len);
int str_replace_first(const char *text, char *out, int out_len, const char *pattern, const char *replacement);
int str_ends_with(const char *text, const char *suffix);

// Pieces of the device list that the open reuses.
int mdev_info_copy(mdev_info *dst, const mdev_info *src);

#endif
