// The tracer's way to the device: the tracer device type of an open device and the cr-space
// word, field and block accessors, each reporting TRC_RET_KVT_ERR with the last-error text.
#pragma once

#include <cstdint>

#include "device_access/vdra.h"

/* One register field: byte address of its 32-bit word, bit offset (bit 0 the least
 * significant) and width in bits. Address TRC_HW_FIELD_UNDEFINED: the device has no such field. */
typedef struct trc_hw_field {
    uint32_t address;
    uint32_t offset;
    uint32_t width;
} trc_hw_field;

#define TRC_HW_FIELD_UNDEFINED 0xffffffffu

/* 0, TRC_RET_DEV_ERR (unsupported device, *type set to unknown) or TRC_RET_KVT_ERR. */
int trc_kvt_get_qvr_dev_type(mfile *dev, uint32_t *type);

int trc_crspace_read4(mfile *dev, uint32_t address, uint32_t *word);
int trc_crspace_write4(mfile *dev, uint32_t address, uint32_t word);
int trc_crspace_read_field(mfile *dev, uint32_t address, uint32_t offset, uint32_t width, uint32_t *value);
int trc_crspace_write_field(mfile *dev, uint32_t address, uint32_t offset, uint32_t width, uint32_t value);
/* A field the device's description leaves out is a program error: the process stops. */
int trc_hw_read_field(mfile *dev, trc_hw_field field, uint32_t *value);
int trc_hw_write_field(mfile *dev, trc_hw_field field, uint32_t value);
int trc_crspace_read_block(mfile *dev, uint32_t address, uint32_t count, uint32_t *words);
