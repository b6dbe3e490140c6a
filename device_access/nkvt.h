// The platform management interface and the `nkvt` driver calls. The process-wide management
// handles are opened before main by a start-up hook and released at exit.
#ifndef DEVICE_ACCESS_NKVT_H
#define DEVICE_ACCESS_NKVT_H

#include <stdint.h>

#include "platform/plat_mgmt.h"

// Driver callback ids of the `nkvt` signature.
enum nkvt_callback {
    NKVT_CB_LIST_DEVICES = 16,
    NKVT_CB_OPEN = 17,
    NKVT_CB_CLOSE = 18,
    NKVT_CB_PCI_INFO = 19,
    NKVT_CB_READ4 = 20,
    NKVT_CB_WRITE4 = 21,
    NKVT_CB_WA_NUMBER = 22,
    NKVT_CB_VPD_READ4 = 23,
    NKVT_CB_VPD_WRITE4 = 24,
    NKVT_CB_SPACE_READ = 25,
    NKVT_CB_SPACE_WRITE = 26,
    NKVT_CB_VSEC_SUPPORTED = 27,
    // Issued by the library although the signature does not declare them.
    NKVT_CB_BUS_READ4 = 2,
    NKVT_CB_BUS_WRITE4 = 3,
    NKVT_CB_BUS_READ_BLOCK = 4,
    NKVT_CB_I2C_BLOCK = 5,
    NKVT_CB_I2C_TRANSFER = 1799,
};

// The NIC driver's uplink query.
#define NIC_CB_GET_UPLINK_BY_PCI_ADDR 25
#define NKVT_NODE_NAME_LEN 32
#define NKVT_NIC_INSTANCE 401

// Blocks of the driver calls.
typedef struct nkvt_rw_block {
    uint32_t offset;
    uint32_t value;
} nkvt_rw_block;

typedef struct nkvt_vpd_block {
    uint32_t offset;
    uint32_t reserved;
    uint32_t value;
} nkvt_vpd_block;

#define NKVT_SPACE_DATA_MAX 256
typedef struct nkvt_space_block {
    uint32_t space;
    uint32_t offset;
    uint32_t size;
    uint8_t data[NKVT_SPACE_DATA_MAX];
} nkvt_space_block;

typedef struct nkvt_pci_block {
    uint32_t domain, bus, device, function, unused, device_id, vendor_id, subsystem_id, subsystem_vendor_id;
} nkvt_pci_block;

// Bus access of management-interface nodes (calls 2, 3 and 4).
typedef struct nkvt_bus_block {
    uint32_t opcode;
    uint32_t addr_width;
    uint32_t secondary;  // an 8-bit address in a 32-bit slot
    uint32_t length;
    uint32_t reserved;
    uint32_t offset;
    void *data;
} nkvt_bus_block;

extern plat_mgmt_handle nkvt_mgmt_handle;
extern plat_mgmt_handle nic_mgmt_handle;
extern int nic_handle_valid;

void nkvt_con(void);
void nkvt_destructor(void);

// The driver open: -1 with ENAMETOOLONG when the name does not fit the 32-byte parameter.
int nkvt_open(const char *name, int flags);
int nkvt_ioctl(int fd, uint64_t callback_id, void *block);
int nkvt_close(int fd);
void nkvt_status_to_errno(uint32_t status);
// Advisory whole-file lock (LOCK_EX or LOCK_UN), retried non-blocking up to 4096 times.
int driver_fd_flock(int fd, int operation);

#endif
