// Inside the device access library: direct PCI handles, opened without the platform driver.
// A direct handle reaches the function through its configuration-space file (the vendor-specific
// capability or the legacy gateway), the maker's kernel nodes, a memory-mapped window on BAR0,
// or in-band datagrams; its operations live in the handle's pci_direct_ctx.
#ifndef DEVICE_ACCESS_MDEV_PCI_DIRECT_H
#define DEVICE_ACCESS_MDEV_PCI_DIRECT_H

#include <stddef.h>
#include <stdint.h>

#include "device_access/vdra.h"

typedef int (*direct_read4_fn)(mfile *mf, unsigned int offset, uint32_t *value);
typedef int (*direct_write4_fn)(mfile *mf, unsigned int offset, uint32_t value);
typedef int (*direct_block_fn)(mfile *mf, unsigned int offset, void *data, int bytes);

// One per direct handle, zero-filled at open, freed by mclose_pci_direct.
typedef struct pci_direct_ctx {
    int lockfile_fd;  // 0: none, and then no lock is taken
    uint32_t flush_required;
    uint32_t flush_pending;
    direct_read4_fn op_read4;
    direct_write4_fn op_write4;
    direct_block_fn op_read4_block;
    direct_block_fn op_write4_block;
    int (*op_reg_access)(mfile *mf, void *request);
    int (*op_close)(mfile *mf);
    uint32_t legacy_data_first;
    int alt_lockfile_fd;
    direct_read4_fn alt_op_read4;
    direct_write4_fn alt_op_write4;
    direct_block_fn alt_op_read4_block;
    direct_block_fn alt_op_write4_block;
    uint32_t ioctl_flush;
} pci_direct_ctx;

// Roads of the open (`pci_direct_name_kind`).
enum pci_direct_road {
    PCI_ROAD_MEM = MDEV_PCI_MEM,
    PCI_ROAD_CONF = MDEV_PCICONF,
    PCI_ROAD_INBAND = MDEV_INBAND,
    PCI_ROAD_CONF_NODE = 0x40000,
    PCI_ROAD_CR_NODE = 0x80000,
};

// What the direct handle's files share: the longest path they build, the window's size and the
// bounded wait of a flush.
enum { DIRECT_PATH_MAX = 4048 };
enum : size_t { DIRECT_WINDOW = 0x100000 };
enum : unsigned long { DIRECT_FLUSH_POLLS = 0x1000000 };

// Where lock files and kernel nodes live (variables so that tests can use their own).
extern const char *mdev_lockfile_dir;  // default "/tmp/dorvel_lockfiles"
extern const char *mdev_node_dir;      // default "/dev"

// Lock files (mdev_lockfile.cpp).
// Makes the lock-file folder when missing and checks it without following links: a real folder,
// owned by root, whatever its mode. 0, or -1 with errno set.
int mdev_lockfile_dir_ready(void);
// Opens (creating it when missing) a lock file of that folder without following a link, with
// the access flags given: the descriptor, or -1 with errno (EINVAL for anything but a regular
// file, EPERM for a file root does not own).
int mdev_lockfile_open(const char *path, int access);

// Configuration cycles (mdev_pci_vsec.cpp).
int pci_conf_open(mfile *mf, const char *path, int force_flags);
int pci_conf_close(mfile *mf);
uint32_t vsec_find_capability(mfile *mf, int id);
int vsec_semaphore(mfile *mf, int claim);
int vsec_wait_flag(mfile *mf, int expected);
int vsec_set_space(mfile *mf, int space);
int vsec_rw_word(mfile *mf, unsigned int offset, uint32_t *word, int write);
int vsec_rw_block(mfile *mf, unsigned int offset, void *data, int bytes, int write);
int vsec_rw_single(mfile *mf, int space, unsigned int offset, uint32_t *word, int write);
int vsec_probe_space(mfile *mf, int space);
int legacy_read4(mfile *mf, unsigned int offset, uint32_t *value);
int legacy_write4(mfile *mf, unsigned int offset, uint32_t value);
int direct_read4_words(mfile *mf, unsigned int offset, void *data, int bytes);
int direct_write4_words(mfile *mf, unsigned int offset, void *data, int bytes);
int direct_lock(mfile *mf);
int direct_unlock(mfile *mf);
pci_direct_ctx *direct_ctx_of(mfile *mf);

int direct_lockfile_open(unsigned domain, unsigned bus, unsigned dev, unsigned func, const char *kind);

// The window on BAR0 (mdev_pci_window.cpp): maps 1 MiB of the file at offset (through procfs's
// request when procfs), with the configuration file's handle as the alternate road.
int pci_bar_map(mfile *mf, const char *path, const char *conf_path, uint64_t offset, int procfs,
                int force_flags);
int direct_flush_mapped(mfile *mf);
// Unmaps the window when one is mapped and closes both descriptors; serves node and window handles.
int direct_unmap_and_close(mfile *mf);
void direct_close_fd(int32_t &fd);

// Where BAR0 lies (mdev_pci_bar0.cpp).
uint64_t proc_bar0_address(unsigned bus, unsigned dev, unsigned func);
uint64_t proc_bar0_parse(const char *path, unsigned bus, unsigned dev, unsigned func);
int pci_resource0_start(const char *path, uint64_t *start);

// The kernel nodes (mdev_pci_node.cpp): the node roads of an open, their flush, their VPD word.
int direct_node_roads(mfile *mf, int road, unsigned domain, unsigned bus, unsigned dev, unsigned func,
                      const char *name);
int direct_flush_node(mfile *mf);
// The cr node's word write: 4, or 0 when the node refuses the request; a write leaves the flush
// pending when the handle needs one.
int node_write4_flush(mfile *mf, unsigned int offset, uint32_t value);

// The open and its roads (mdev_pci_direct.cpp).
int pci_direct_name_kind(const char *name, int *is_path, unsigned *domain, unsigned *bus, unsigned *dev,
                         unsigned *func);
// The adapter write workaround of direct handles: 1 when the device cannot be reached this way.
int direct_flush_init(mfile *mf);
int mswitch_pci_access(mfile *mf);
int mget_dma_page(mfile *mf, uint64_t page[2]);
int direct_read4(mfile *mf, unsigned int offset, uint32_t *value);
int direct_write4(mfile *mf, unsigned int offset, uint32_t value);
int direct_read4_block(mfile *mf, unsigned int offset, void *data, int bytes);
int direct_write4_block(mfile *mf, unsigned int offset, void *data, int bytes);
// Offered beside the open and not called by either program.
int direct_read4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes);
int direct_write4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes);
int direct_icmd_capable(mfile *mf);
int direct_hcr_capable(mfile *mf);
// Register access of a direct handle, framed as mreg_access frames it: at most 756 bytes through
// ICMD, 276 through the tools HCR (0 from the size query: neither).
enum { DIRECT_MAX_REG_ICMD = 756, DIRECT_MAX_REG_TOOLS_HCR = 276 };
int direct_max_reg_size(mfile *mf);
int direct_reg_access(mfile *mf, int reg_id, int method, void *data, uint32_t size, uint32_t r_size,
                      uint32_t w_size, int *reg_status);
// The register request in-band: on the in-band road as it is; on another road the handle is
// reopened on the in-band road of its function's RDMA device (none: ENODEV and 268).
int direct_inband_reg_access(mfile *mf, void *request);
int direct_vpd_read4(mfile *mf, unsigned int offset, uint32_t *value);
int direct_open_test(const char *name);  // 0 memory or configuration road, 17 another, 1 no open
int direct_swreset(mfile *mf);

// Discovery through sysfs (mdev_pci_sysfs.cpp).
int sysfs_config_header(unsigned domain, unsigned bus, unsigned dev, unsigned func, uint8_t header[64]);
int pci_config_preferred(unsigned domain, unsigned bus, unsigned dev, unsigned func);
int pci_dev_id_known(unsigned id);
int pci_dev_supported(const char *function);
int sysfs_pci_names(char *buf, int size, uint32_t kind_mask, int with_functions);
char **sysfs_iface_names(unsigned domain, unsigned bus, unsigned dev, unsigned func, int rdma);
mdev_vf_info *sysfs_vf_list(unsigned domain, unsigned bus, unsigned dev, unsigned func, uint16_t *count);
mdev_info *sysfs_mdevices_info(uint32_t kind_mask, int *count, int with_functions);
int pci_direct_attach_info(mfile *mf, const char *name, unsigned domain, unsigned bus, unsigned dev,
                           unsigned func);
void str_list_free(char **list);
// VPD words of a direct handle's function: 0, -1 with EPERM without its record, or the error.
int sysfs_vpd_read4(mfile *mf, unsigned int offset, uint32_t *value);
int sysfs_vpd_read4_unaligned(mfile *mf, unsigned int offset, uint32_t *value);
// One line of a small sysfs file (no newline), read unbuffered; -1 when it cannot be read.
int sysfs_read_line(const char *path, char *out, int size);

#endif
