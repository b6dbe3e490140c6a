#include "tracer/trc_crspace.h"

#include <cstdio>
#include <cstdlib>

#include "device_services/devtype.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"

namespace
{

// The field's bits of a word; widths of 32 and more take the whole word.
uint32_t field_mask(uint32_t offset, uint32_t width)
{
    if (width >= 32) {
        return 0xffffffffu;
    }
    return static_cast<uint32_t>((((uint64_t)1 << width) - 1) << offset);
}

}  // namespace

int trc_kvt_get_qvr_dev_type(mfile *dev, uint32_t *type)
{
    TRC_FUNC_SCOPE();
    device_type_id id = DeviceEndOfTable;
    uint32_t hw_id = 0;
    uint32_t revision = 0;
    if (devtype_detect(dev, &id, &hw_id, &revision) != DEVTYPE_OK) {
        trc_set_last_error("Failed to get quorvane device id, cr-space read error");
        return TRC_RET_KVT_ERR;
    }
    uint32_t tracer_type = trc_dev_type_of_device(id);
    if (tracer_type != TRC_DEV_UNKNOWN) {
        *type = tracer_type;
        return TRC_RET_OK;
    }
    trc_set_last_error("Unknown/Unsupported device id: 0x%x", static_cast<unsigned>(id));
    *type = TRC_DEV_UNKNOWN;
    return TRC_RET_DEV_ERR;
}

int trc_crspace_read4(mfile *dev, uint32_t address, uint32_t *word)
{
    if (mread4(dev, address, word) != 4) {
        trc_set_last_error("Failed to read from crspace addr=0x%x", address);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_crspace_write4(mfile *dev, uint32_t address, uint32_t word)
{
    if (mwrite4(dev, address, word) != 4) {
        trc_set_last_error("Failed to write data=0x%x to crspace addr=0x%x", word, address);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_crspace_read_field(mfile *dev, uint32_t address, uint32_t offset, uint32_t width, uint32_t *value)
{
    uint32_t word = 0;
    int rc = trc_crspace_read4(dev, address, &word);
    if (rc != TRC_RET_OK) {
        return rc;
    }
    if (width == 0 || offset >= 32) {
        *value = 0;
    } else {
        *value = (word & field_mask(offset, width)) >> offset;
    }
    return TRC_RET_OK;
}

int trc_crspace_write_field(mfile *dev, uint32_t address, uint32_t offset, uint32_t width, uint32_t value)
{
    uint32_t word = 0;
    if (mread4(dev, address, &word) != 4) {
        trc_set_last_error("Failed to read from crspace addr=0x%x for read modify write", address);
        return TRC_RET_KVT_ERR;
    }
    if (width >= 32) {
        word = value;
    } else if (width > 0 && offset < 32) {
        uint32_t mask = field_mask(offset, width);
        word = (word & ~mask) | ((value << offset) & mask);
    }
    return trc_crspace_write4(dev, address, word);
}

int trc_hw_read_field(mfile *dev, trc_hw_field field, uint32_t *value)
{
    if (field.address == TRC_HW_FIELD_UNDEFINED) {
        fputs("Accessing(Read) uninitialized hw address", stderr);
        abort();
    }
    return trc_crspace_read_field(dev, field.address, field.offset, field.width, value);
}

int trc_hw_write_field(mfile *dev, trc_hw_field field, uint32_t value)
{
    if (field.address == TRC_HW_FIELD_UNDEFINED) {
        fputs("Accessing(Write) uninitialized hw address\n", stderr);
        abort();
    }
    return trc_crspace_write_field(dev, field.address, field.offset, field.width, value);
}

int trc_crspace_read_block(mfile *dev, uint32_t address, uint32_t count, uint32_t *words)
{
    int bytes = static_cast<int>(count * 4);
    if (mread4_block(dev, address, words, bytes) != bytes) {
        trc_set_last_error("Failed to read buffer from crspace addr=0x%x, len=%u bytes", address, count * 4);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}
