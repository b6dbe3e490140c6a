// Inside the device access library: the FPGA access record and the register path's block
// calls, which take the FPGA's 64-bit addresses.
#ifndef DEVICE_ACCESS_MDEV_FPGA_H
#define DEVICE_ACCESS_MDEV_FPGA_H

#include <stdint.h>

#include "device_access/vdra.h"

#define FPGA_ACCESS_REG_ID 0x4024
#define FPGA_RECORD_HEADER 16
#define FPGA_RECORD_DATA_MAX 4
// The FPGA driver's request that selects the access type (0 I2C, 1 RDMA).
#define FPGA_DRV_SET_ACCESS_TYPE 0x40046D80UL

typedef struct fpga_record {
    uint16_t size;  // data bytes; the library always moves one word
    uint32_t address_high;
    uint32_t address_low;
    uint8_t data[FPGA_RECORD_DATA_MAX];
} fpga_record;

void fpga_record_pack(const fpga_record *rec, uint8_t *buf);
void fpga_record_unpack(fpga_record *rec, const uint8_t *buf);
// One register access with the record (method 1 read, 2 write): 0, or the library status.
int fpga_reg_access(mfile *mf, fpga_record *rec, int method);
// Whole words from a 64-bit FPGA address: the byte count, or the failing register access's code
// (ME_MEM_ERROR when memory runs out); a count below 1 as it was, -1 with EINVAL for a count that
// is not whole words, and -1 with EIO for a code that would read as the count.
int fpga_reg_read_block(mfile *mf, uint64_t address, void *data, int bytes);
int fpga_reg_write_block(mfile *mf, uint64_t address, void *data, int bytes);

#endif
