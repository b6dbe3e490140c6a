// Inside the device access library: the back-ends that reach a device other than through the
// `nkvt` driver node, and the helpers the dispatch shares with them.
//
// Each back-end lives in one file (mdev_<name>.cpp) and offers the same entry points; open,
// close and word and block access choose among them in one place (mopen.cpp, mclose.cpp,
// maccess.cpp). Entry points follow the library's conventions: word calls return 4, block
// calls the byte count, failures -1 with errno set.
#ifndef DEVICE_ACCESS_MDEV_BACKEND_H
#define DEVICE_ACCESS_MDEV_BACKEND_H

#include <stdint.h>

#include "device_access/vdra.h"

typedef struct mdev_backend {
    const char *name;
    // arg1 and arg2 are the back-end's own (I2C mode, initialise flag, cable port, chip N and M).
    int (*open)(mfile *mf, const char *name, int arg1, int arg2);
    int (*close)(mfile *mf);
    int (*read4)(mfile *mf, unsigned int offset, uint32_t *value);
    int (*write4)(mfile *mf, unsigned int offset, uint32_t value);
    // Blocks move the bytes as the back-end's bus carries them; where a kind's words travel
    // byte-reversed (I2C, USB dongle, switch driver) the dispatch reverses them, not the back-end.
    int (*read_block)(mfile *mf, unsigned int offset, void *data, int bytes);
    int (*write_block)(mfile *mf, unsigned int offset, void *data, int bytes);
    int (*chunk_size)(mfile *mf);
} mdev_backend;

extern const mdev_backend mdev_remote_ops;      // remote access server over TCP or UDP
extern const mdev_backend mdev_inband_ops;      // vendor-specific management datagrams
extern const mdev_backend mdev_cable_ops;       // cable and cable-chip plug-in (both kinds)
extern const mdev_backend mdev_fpga_ops;        // FPGA through the access register or its driver
extern const mdev_backend mdev_gw_ops;          // cr-space gateway of another device
extern const mdev_backend mdev_i2c_ops;         // I2C block transfers through the driver
extern const mdev_backend mdev_usb_ops;         // USB dongle transport
extern const mdev_backend mdev_swdrv_ops;       // switch driver (not available on this platform)
extern const mdev_backend mdev_pci_direct_ops;  // direct PCI handle (configuration files, window)

// Entry points particular to one back-end.
int mdev_remote_set_addr_space(mfile *mf, int space);
int mdev_inband_swreset(mfile *mf);
int mdev_cable_load(mfile *mf, int attempt);
mfile *mopen_pci_direct(const char *name, int force_flags);
int mclose_pci_direct(mfile *mf);
int mdev_switch_access(mfile *mf, int kind);

// The ICMD module's close, when it is linked: a handle can only hold ICMD state when the
// module opened it, so a program without the module has nothing to close.
int icmd_close(mfile *mf) __attribute__((weak));

// The cable directory (a variable so that tests can point it at their own directory).
extern const char *mdev_cables_dir;
#define MDEV_CABLES_DIR_DEFAULT "/opt/quorvane/etc/qtk/cables"

// Shared helpers of the dispatch.
int drv_read4(mfile *mf, unsigned int offset, uint32_t *value);
int drv_write4(mfile *mf, unsigned int offset, uint32_t value);
int read4_words(mfile *mf, unsigned int offset, void *data, int bytes);
int write4_words(mfile *mf, unsigned int offset, void *data, int bytes);
int read4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int write4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
void swap_words_in_place(void *data, int bytes);
uint32_t swap32(uint32_t v);
int halvor_wa_flush(mfile *mf, uint32_t address);

// LPC ports.
int mdev_lpc_read_block(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_lpc_write_block(mfile *mf, unsigned int offset, void *data, int bytes);

// Handle record helpers.
void mdev_free_handle(mfile **mf);
void mdev_free_info(mfile *mf);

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
