#include "device_services/icmd_halvor5.h"

#include <string.h>

#include "device_services/icmd_run.h"
#include "layouts/halvor5/halvor5_layouts.h"

namespace
{

constexpr int OP_ACCESS_HOST_MEM = 0x8002;
constexpr int OP_ACCESS_HOST_MEM_ALT = 0x801e;
constexpr int OP_PHY_UC_GET_ARRAY_PROP_PX = 0x601f;

icmd_cmd_status access_host_mem(mfile *mf, int opcode, halvor5_icmd_access_host_mem *record, void *data,
                                int read, uint8_t addr_type)
{
    if (record->num_dwords > ICMD_HOST_MEM_MAX_DWORDS) {
        return ICMD_STATUS_IFC_BAD_PARAM;
    }
    record->rw_ = read ? 1 : 0;
    record->addr_type = addr_type;
    return icmd_run(
        mf, opcode, halvor5_icmd_access_host_mem_SIZE, 0,
        [&](uint8_t *b) { halvor5_icmd_access_host_mem_pack(record, b); },
        [&](const uint8_t *b) {
            if (record->num_dwords != 0) {
                memcpy(data, b, size_t(record->num_dwords) * 4);
            }
        });
}

halvor5_icmd_access_host_mem *new_record(uint16_t gvmi, uint64_t address, uint64_t key_or_ptr,
                                         uint32_t num_dwords, uint16_t capi_pasid)
{
    auto *record =
        static_cast<halvor5_icmd_access_host_mem *>(icmd_zalloc(sizeof(halvor5_icmd_access_host_mem)));
    if (record != nullptr) {
        record->gvmi = gvmi;
        record->addr = address;
        record->key_or_ptr = key_or_ptr;
        record->num_dwords = num_dwords;
        record->capi_pasid = capi_pasid;
    }
    return record;
}

}  // namespace

icmd_cmd_status icmd_halvor5_access_host_mem(mfile *mf, halvor5_icmd_access_host_mem *record, void *data,
                                             int read, uint8_t addr_type)
{
    return access_host_mem(mf, OP_ACCESS_HOST_MEM, record, data, read, addr_type);
}

icmd_cmd_status icmd_halvor5_access_host_mem_alt(mfile *mf, halvor5_icmd_access_host_mem *record, void *data,
                                                 int read, uint8_t addr_type)
{
    return access_host_mem(mf, OP_ACCESS_HOST_MEM_ALT, record, data, read, addr_type);
}

icmd_cmd_status icmd_read_host_mem(mfile *mf, uint16_t gvmi, uint64_t address, uint64_t key_or_ptr,
                                   uint32_t num_dwords, uint8_t addr_type, uint16_t capi_pasid, void *out)
{
    halvor5_icmd_access_host_mem *record = new_record(gvmi, address, key_or_ptr, num_dwords, capi_pasid);
    if (record == nullptr) {
        return ICMD_STATUS_NO_MEMORY;
    }
    icmd_cmd_status rc = icmd_halvor5_access_host_mem(mf, record, out, 1, addr_type);
    free(record);
    return rc;
}

icmd_cmd_status icmd_read_host_mem_simple(mfile *mf, uint16_t gvmi, uint64_t address, uint32_t num_dwords,
                                          uint16_t capi_pasid, void *out)
{
    return icmd_read_host_mem(mf, gvmi, address, 0, num_dwords, 0, capi_pasid, out);
}

icmd_cmd_status icmd_write_host_mem(mfile *mf, uint16_t gvmi, uint64_t address, uint64_t key_or_ptr,
                                    uint32_t num_dwords, uint8_t addr_type, uint16_t capi_pasid,
                                    uint32_t *data)
{
    if (num_dwords > ICMD_HOST_MEM_MAX_DWORDS) {
        return ICMD_STATUS_IFC_BAD_PARAM;
    }
    halvor5_icmd_access_host_mem *record = new_record(gvmi, address, key_or_ptr, num_dwords, capi_pasid);
    if (record == nullptr) {
        return ICMD_STATUS_NO_MEMORY;
    }
    if (num_dwords != 0) {
        memcpy(record->data, data, size_t(num_dwords) * 4);
    }
    icmd_cmd_status rc = icmd_halvor5_access_host_mem(mf, record, data, 0, addr_type);
    free(record);
    return rc;
}

icmd_cmd_status icmd_halvor5_phy_uc_get_array_prop_px(mfile *mf,
                                                      halvor5_icmd_phy_uc_get_array_prop_px *record)
{
    return icmd_run_record(
        mf, OP_PHY_UC_GET_ARRAY_PROP_PX, record, halvor5_icmd_phy_uc_get_array_prop_px_SIZE,
        halvor5_icmd_phy_uc_get_array_prop_px_pack, halvor5_icmd_phy_uc_get_array_prop_px_unpack);
}
