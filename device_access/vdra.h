// vdra: the device access library. Opens a device by name, reads and writes its cr-space,
// lists devices, and turns status codes into texts.
//
// Word operations return 4 and block operations the byte count; failures return -1 with errno
// set. Opens return a handle, or null with errno set.
#ifndef DEVICE_ACCESS_VDRA_H
#define DEVICE_ACCESS_VDRA_H

#include <stdint.h>

// Access kind of a handle (`dev_type`): exactly one value, spaced so kinds can be masked.
enum mdev_type {
    MDEV_SWITCH_DRV = 0x2,
    MDEV_LPC = 0x4,
    MDEV_PCI_MEM = 0x8,
    MDEV_PCICONF = 0x10,
    MDEV_USB_I2C = 0x20,
    MDEV_INBAND = 0x40,
    MDEV_MIF = 0x80,
    MDEV_PPC = 0x100,
    MDEV_USB_I2C2 = 0x200,
    MDEV_CALLBACK = 0x400,
    MDEV_REMOTE = 0x800,
    MDEV_DEV_I2C = 0x1000,
    MDEV_FPGA = 0x4000,
    MDEV_CABLE = 0x8000,
    MDEV_FPGA_DRV = 0x10000,
    MDEV_LIVEFISH = 0x20000,
    MDEV_CABLE_CHIP = 0x100000,
    MDEV_PCI_BAR_GW = 0x200000,
    MDEV_GEARBOX = 0x400000,
};

// Flags derived from the device name (`dev_flags`); also the kind of a device-list record.
enum mdev_flags {
    DEVF_OLD_ADAPTER = 0x1,
    DEVF_I2C = 0x2,
    DEVF_VTOP = 0x4,
    DEVF_PCI_DDR = 0x8,
    DEVF_PCI_UAR = 0x10,
    DEVF_PCI_CR = 0x20,
    DEVF_MIF = 0x40,
    DEVF_REMOTE = 0x80,
    DEVF_PPC = 0x100,
    DEVF_DEV_I2C = 0x200,
    DEVF_INBAND = 0x400,
    DEVF_SWITCH_DRV = 0x800,
    DEVF_LPC = 0x1000,
    DEVF_FPGA = 0x2000,
    DEVF_CABLE = 0x8000,
    DEVF_LIVEFISH = 0x10000,
    DEVF_CABLE_CHIP = 0x200000,
};

// What a handle's access kind means to its callers, from the kind's row (mget_access_info):
// callers adapt to these facts instead of testing the kind.
enum mdev_reaches {
    MDEV_REACHES_DEVICE = 0,      // the device itself
    MDEV_REACHES_FPGA = 1,        // an FPGA beside an adapter
    MDEV_REACHES_CABLE = 2,       // a cable's module, through the cable plug-in
    MDEV_REACHES_CABLE_CHIP = 3,  // a chip behind a cable, through the plug-in
};
enum mdev_access_traits {
    MDEV_TRAIT_PCI_NODE = 0x1,    // a PCI function's own memory or configuration-space node
    MDEV_TRAIT_MAD = 0x2,         // management datagrams: the vendor SMP attributes answer too
    MDEV_TRAIT_USB_DONGLE = 0x4,  // a USB I2C dongle
};
// How mreg_access sends a register, as the handle's device name asks (its `dev_flags`): a kind's
// handles take different routes by name (an in-band name with or without "lid-" and a number, a
// node name holding "ppc", the device a remote name gives the server).
enum mdev_reg_route {
    MDEV_REG_ROUTE_MAILBOX = 0,     // the device's ICMD mailbox, or its tools HCR
    MDEV_REG_ROUTE_MAD = 1,         // the vendor SMP attribute, 44 bytes (GMP where offered)
    MDEV_REG_ROUTE_SWITCH_DRV = 2,  // the switch driver's register call, 44 bytes
    MDEV_REG_ROUTE_NONE_SMP = 3,    // none: a switch driver's device behind a remote server
    MDEV_REG_ROUTE_NONE_PPC = 4,    // none: a PPC node, 16 bytes
};
typedef struct mdev_access_info {
    uint32_t reaches;  // MDEV_REACHES_*
    uint32_t traits;   // MDEV_TRAIT_*
    // Register bytes one register access carries on the kind's route, where the route rather
    // than the register sizes it (a MAD's data); 0: the register's own size.
    uint32_t reg_size_limit;
    uint32_t reg_route;  // MDEV_REG_ROUTE_*
    // The device is a switch driver's: it has no ICMD or tools HCR mailbox in cr-space, and MGIR
    // tells its ids.
    uint32_t switch_driver_device;
    // The name is an in-band one: the vendor MAD semaphore may serve where the device has it.
    uint32_t vs_mad_semaphore;
} mdev_access_info;

// I2C address-width modes (`i2c_addr_width`).
enum mdev_i2c_addr_width {
    I2C_ADDR_2_BYTES = 0,  // big-endian
    I2C_ADDR_4_BYTES = 1,  // big-endian
    I2C_ADDR_1_BYTE = 2,
    I2C_ADDR_NONE = 3,
};

// Library status codes of register access, ICMD, tools HCR, semaphore and MAD operations.
enum me_status {
    ME_OK = 0,
    ME_GENERAL_ERROR = 1,
    ME_BAD_PARAMS = 2,
    ME_CR_ERROR = 3,
    ME_NOT_IMPLEMENTED = 4,
    ME_SEMAPHORE_LOCKED = 5,
    ME_MEM_ERROR = 6,
    ME_MAD_SEND_FAILED = 8,
    ME_UNKOWN_ACCESS_TYPE = 9,
    ME_UNSUPPORTED_DEVICE = 10,
    ME_UNSUPPORTED_OPERATION = 16,
    ME_UNSUPPORTED_ACCESS_TYPE = 17,
    ME_GMP_SET_NOT_SUPPORTED = 18,

    ME_REG_ACCESS_BAD_STATUS_ERR = 256,
    ME_REG_ACCESS_BAD_METHOD = 257,
    ME_REG_ACCESS_NOT_SUPPORTED = 258,
    ME_REG_ACCESS_DEVICE_BUSY = 259,
    ME_REG_ACCESS_VERSION_NOT_SUPPORTED = 260,
    ME_REG_ACCESS_UNKNOWN_TLV = 261,
    ME_REG_ACCESS_REGISTER_NOT_SUPPORTED = 262,
    ME_REG_ACCESS_CLASS_NOT_SUPPORTED = 263,
    ME_REG_ACCESS_METHOD_NOT_SUPPORTED = 264,
    ME_REG_ACCESS_BAD_PARAMETER = 265,
    ME_REG_ACCESS_RESOURCE_UNAVAILABLE = 266,
    ME_REG_ACCESS_MESSAGE_RECEIPT_ACK = 267,
    ME_REG_ACCESS_UNKNOWN_ERROR = 268,
    ME_REG_ACCESS_REGISTER_TOO_LARGE = 269,
    ME_REG_ACCESS_CONFIG_CORRUPTED = 270,
    ME_REG_ACCESS_LENGTH_TOO_SMALL = 271,
    ME_REG_ACCESS_CONFIG_REJECTED = 272,
    ME_REG_ACCESS_ERASE_COUNT_EXCEEDED = 273,
    ME_REG_ACCESS_FW_INTERNAL_ERROR = 274,

    ME_ICMD_STATUS_CR_FAIL = 512,
    ME_ICMD_INVALID_OPCODE = 513,
    ME_ICMD_INVALID_CMD = 514,
    ME_ICMD_OPERATIONAL_ERROR = 515,
    ME_ICMD_BAD_PARAM = 516,
    ME_ICMD_BUSY = 517,
    ME_REG_ACCESS_ICMD_NOT_SUPPORTED = 519,
    ME_ICMD_STATUS_SEMAPHORE_TO = 520,
    ME_ICMD_STATUS_EXECUTE_TO = 521,
    ME_ICMD_STATUS_IFC_BUSY = 522,
    ME_ICMD_STATUS_ICMD_NOT_READY = 523,
    ME_ICMD_UNSUPPORTED_ICMD_VERSION = 524,
    ME_ICMD_UNKNOWN_STATUS = 525,
    ME_ICMD_ICM_NOT_AVAIL = 526,
    ME_ICMD_WRITE_PROTECT = 527,
    ME_ICMD_SIZE_EXCEEDS_LIMIT = 528,

    ME_TOOLS_HCR_BUSY = 768,
    ME_TOOLS_HCR_TIMEOUT = 769,
    ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED = 771,
    ME_TOOLS_HCR_NOT_SUPPORTED = 772,
    ME_TOOLS_HCR_BAD_SYSTEM_STATUS = 773,
    ME_TOOLS_HCR_UNKNOWN_TLV = 774,
    ME_TOOLS_HCR_BAD_RESET_STATE = 775,
    ME_TOOLS_HCR_UNKNOWN_STATUS = 776,

    ME_MAD_TEMPORARILY_BUSY = 1024,
    ME_MAD_REDIRECTION = 1025,
    ME_MAD_BAD_VERSION = 1026,
    ME_MAD_METHOD_NOT_SUPPORTED = 1027,
    ME_MAD_METHOD_ATTRIBUTE_NOT_SUPPORTED = 1028,
    ME_MAD_BAD_ATTRIBUTE_MODIFIER = 1029,
    ME_MAD_UNKNOWN_ERROR = 1030,
};

// One listed device; arrays of them are zero-filled and released with mdevices_info_free.
typedef struct mdev_vf_info {
    char name[512];
    uint16_t domain;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    char **net_names;   // owned, null-terminated, or null
    char **rdma_names;  // owned, null-terminated, or null
} mdev_vf_info;

typedef struct mdev_info {
    uint32_t kind;  // DEVF_PCI_CR for a PCI function, else the name's flags
    char name[512];
    uint16_t domain;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint16_t device_id;  // non-zero once the PCI fields are filled
    uint16_t vendor_id;
    uint32_t class_code;
    uint16_t subsystem_id;
    uint16_t subsystem_vendor_id;
    char cr_name[512];
    char conf_name[512];
    char **net_names;
    char **rdma_names;
    char numa_node[4096];
    mdev_vf_info *vfs;
    uint16_t vf_count;
} mdev_info;

// ICMD state of a handle (zero at open).
typedef struct mdev_icmd_state {
    uint32_t opened;
    uint32_t sem_held;
    uint32_t ctrl_addr;
    uint32_t cmd_addr;
    uint32_t max_cmd_size;
    uint32_t sem_addr;
    uint32_t stat_cfg_not_done_addr;
    uint32_t stat_cfg_not_done_bit;
    uint32_t lock_key;
    uint32_t vs_mad_sem;
    uint64_t dma_addr;
    uint32_t dma_size;
    uint32_t dma_mode;
    uint32_t ready_state;
} mdev_icmd_state;

typedef struct mdev_io_region {
    uint32_t start;
    uint32_t end;
} mdev_io_region;

struct mfile;
typedef struct mfile mfile;

typedef int (*mdev_cb_access_fn)(void *context, int rw, unsigned int offset, void *data, int bytes);
typedef int (*mdev_switch_access_fn)(mfile *mf, int kind);

// The device handle: one zero-filled record per open device. Callers outside the library read
// it only through mget_dev_type and mget_dev_flags (and the cable chip id).
struct mfile {
    uint32_t dev_type;
    uint32_t restore_type;
    uint32_t interface_kind;
    uint32_t i2c_addr_width;
    uint32_t local_device;
    uint32_t use_gateway;
    uint32_t driver_access;
    uint8_t i2c_secondary;
    uint32_t force_smbus;
    mdev_io_region *io_regions;
    int32_t io_region_count;
    char *dev_name;
    int32_t fd;
    int32_t conf_fd;
    int32_t remote_socket;
    void *map;
    uint32_t map_size;
    int32_t bar_gw_offset;
    int32_t lock_fd;
    void *ibvsmad;
    mfile *secondary;
    uint32_t i2c_gw_addr;
    uint32_t smbus_mode;
    uint32_t dev_flags;
    uint32_t wa_addr;
    uint32_t wa_pending;
    uint64_t max_retries;
    uint64_t write_flushes;
    uint64_t retry_flushes;
    int32_t server_major;
    int32_t server_minor;
    uint32_t remote_mode;
    mdev_info *dinfo;
    mdev_icmd_state icmd;
    void *cb_context;
    mdev_cb_access_fn cb_access;
    void *cb_user_data;
    uint32_t vsec_supported;
    uint32_t reg_access_cache;
    uint32_t vsec_cap_offset;
    uint32_t supported_spaces;
    uint32_t address_space;
    int32_t hcr_direct_mailbox;
    uint32_t max_reg_size[4];
    void *direct_ctx;
    void *cable_plugin;
    uint32_t is_cable;
    uint32_t cable_chip_id;
    mdev_switch_access_fn switch_access;
    uint8_t is_gearbox;
    uint8_t is_manager;
    int32_t gearbox_index;
    char manager_name[512];
    char gearbox_name[512];
    uint8_t gearbox_i2c_secondary;
    char base_name[512];
    void *plugin_data;
    // The access kind's row, chosen once by the open (library-internal).
    const struct mdev_backend *backend;
    // The I2C master's word at base + 12 as i2c_master_prepare found it, for i2c_master_restore.
    uint32_t i2c_master_saved;
};

// Status texts (constant storage).
const char *merror_text(int code);
int mad_status_to_me_status(uint16_t status);

// Handle accessors.
int mget_dev_type(mfile *mf, uint32_t *type);
int mget_dev_flags(mfile *mf, uint32_t *flags);
// 0 and what the handle's access kind means to its callers; 1 with errno EINVAL without a
// handle or output.
int mget_access_info(mfile *mf, mdev_access_info *info);
// The PCI function a local handle reaches; 1 with errno ENODEV when the handle knows none (remote,
// in-band and other bus handles).
int mget_pci_address(mfile *mf, uint16_t *domain, uint8_t *bus, uint8_t *device, uint8_t *function);
int mset_i2c_secondary(mfile *mf, uint32_t address);
int mget_i2c_secondary(mfile *mf, uint8_t *address);

// I2C address encoding by the handle's address-width mode.
int i2c_encode_addr(uint32_t mode, uint32_t addr, uint8_t *out);
int i2c_mode_by_addr_len(mfile *mf, int len);
int i2c_addr_len_by_mode(mfile *mf, int *len);

// Opening and closing.
mfile *mopen(const char *name);
mfile *mopen_type_mask(const char *name, uint32_t kind_mask);
mfile *mopen_ext(const char *name, int i2c_addr_width);
mfile *mcreate_callback_dev(void *context, mdev_cb_access_fn access, void *user_data, void *extra);
int mclose(mfile *mf);
uint32_t mdev_flags_from_name(const char *name);

// Word and block access.
int mread4(mfile *mf, unsigned int offset, uint32_t *value);
int mwrite4(mfile *mf, unsigned int offset, uint32_t value);
int mread4_block(mfile *mf, unsigned int offset, void *data, int bytes);
int mwrite4_block(mfile *mf, unsigned int offset, void *data, int bytes);
int mread4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes);
int mwrite4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes);
int mget_block_chunk_size(mfile *mf);
int mset_addr_space(mfile *mf, int space);
int mget_addr_space(mfile *mf);
int mis_vsec_supported(mfile *mf);
int mswreset(mfile *mf);
// A switch driver's auxiliary request: -1 with EINVAL without a handle or pointer, else the
// driver's answer (no switch driver on this platform: ENOSYS).
int mswitch_drv_aux(mfile *mf, uint32_t value, void *ptr);
int mvpd_read4(mfile *mf, unsigned int offset, uint32_t *value);
int mvpd_read4_unaligned(mfile *mf, unsigned int offset, uint32_t *value);
int mvpd_write4(mfile *mf, unsigned int offset, const uint32_t *value);

// The device list.
int mdevices(char *buf, int len, uint32_t kind_mask);
int mdevices_v(char *buf, int len, uint32_t kind_mask, int verbosity);
mdev_info *mdevices_info(uint32_t kind_mask, int *count);
mdev_info *get_ib_net_devs(uint32_t kind_mask, int *count, int with_interfaces);
void mdevices_info_free(mdev_info *devs, int count);
void mdev_info_set_pci(mdev_info *info, uint16_t domain, uint8_t bus, uint8_t device, uint8_t function);

#endif
