// Switch port mapping and the link states of ports.
#include <stdio.h>
#include <stdlib.h>

#include "device_services/cr_address_map.h"
#include "device_services/dev_mng.h"
#include "device_services/dev_mng_internal.h"
#include "device_services/icmd_orvik.h"
#include "device_services/icmd_status.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"
#include "layouts/orvik/orvik_layouts.h"
#include "wire/reg_access_defs.h"

dm_status dm_get_port_count(dev_mng *ctx, int *count)
{
    int n = devtype_get_port_count(device_type_id(ctx->type_id));
    *count = n;
    return n == 0 ? DM_GENERAL_ERROR : DM_OK;
}

namespace
{

constexpr uint32_t kPellamFields = 5;
constexpr uint32_t kSwitchFields = 4;
enum PellamField { kPortType, kSwitchId, kPortNumber, kPhyOffset, kLogicOffset };

uint32_t *pellam_port(dev_mng *ctx, uint32_t port)
{
    return &ctx->ports[port * kPellamFields];
}

uint32_t *switch_port(dev_mng *ctx, uint32_t port)
{
    return &ctx->ports[port * kSwitchFields];
}

const char kPortsBase[] = "CR_PELLAM->SMA.ScratchPad.lcl";
const char kModulesBase[] = "CR_PELLAM->SMA.ScratchPad.module";
const char kPortsDbPtr[] = "CR_PELLAM->SMA.ScratchPad.constant_address.local_port_database_ptr";

// One field of a relocated table; a name the map lacks or a failed read leaves *value as it was.
void read_table_field(mfile *mf, const char *format, int index, const cr_address_map_entry *base, uint32_t db,
                      uint32_t *value)
{
    const char *name = cr_address_map_format_name(format, 1, index);
    const cr_address_map_entry *entry = name != nullptr ? cr_address_map_find(mf, name) : nullptr;
    uint32_t v = 0;
    if (entry != nullptr && base != nullptr && cr_address_map_read_at(mf, entry, base, db, &v) == 0) {
        *value = v;
    }
}

bool read_db_pointer(mfile *mf, uint32_t *db)
{
    const cr_address_map_entry *entry = cr_address_map_find(mf, kPortsDbPtr);
    return entry != nullptr && cr_address_map_read(mf, entry, db) == 0;
}

int read_pellam_ports(dev_mng *ctx)
{
    mfile *mf = ctx->device;
    uint32_t db = 0;
    if (!read_db_pointer(mf, &db)) {
        puts("Failed to read ports db start address");
        return 1;
    }
    const cr_address_map_entry *base = cr_address_map_find(mf, kPortsBase);
    for (uint32_t i = 0; i < DM_PORT_RECORDS; i++) {
        uint32_t *rec = pellam_port(ctx, i);
        read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.lcl.port[i].port_type", int(i), base, db,
                         &rec[kPortType]);
        read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.lcl.port[i].swid", int(i), base, db, &rec[kSwitchId]);
        if (rec[kPortType] == 2) {
            read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.lcl.port[i].ib_port_num", int(i), base, db,
                             &rec[kPortNumber]);
        } else if (rec[kPortType] == 1) {
            read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.lcl.port[i].eth.system_port", int(i), base, db,
                             &rec[kPortNumber]);
        }
    }
    // The module table is found through the same pointer word as the port table.
    uint32_t mdb = 0;
    if (!read_db_pointer(mf, &mdb)) {
        puts("Failed to read module DB");
        return 1;
    }
    const cr_address_map_entry *module_base = cr_address_map_find(mf, kModulesBase);
    for (int m = 0; m < 64; m++) {
        uint32_t lp = 0;
        read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.module.num[i].m2l.tx.lane[0].local_port", m,
                         module_base, mdb, &lp);
        if (lp >= DM_PORT_RECORDS) {
            continue;
        }
        uint32_t *rec = pellam_port(ctx, lp);
        read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.module.num[i].led.phy_offset", m, module_base, mdb,
                         &rec[kPhyOffset]);
        read_table_field(mf, "CR_PELLAM->SMA.ScratchPad.module.num[i].led.logic_offset", m, module_base, mdb,
                         &rec[kLogicOffset]);
    }
    return 0;
}

int read_plib_ports(dev_mng *ctx)
{
    for (uint32_t p = 1; p <= 36; p++) {
        register_access_plib plib{};
        plib.local_port = uint8_t(p);
        int rc = reg_access_plib(ctx->device, REG_ACCESS_METHOD_GET, &plib);
        if (rc != 0) {
            fprintf(stderr, "%s\n", reg_access_status_text(rc));
            return 1;
        }
        switch_port(ctx, p)[0] = 0;
        switch_port(ctx, p)[1] = plib.ib_port;
    }
    return 0;
}

int read_pmlp_ports(dev_mng *ctx)
{
    for (uint32_t p = 1; p <= 64; p++) {
        register_access_pmlp_code_style pmlp{};
        pmlp.local_port = uint8_t(p);
        int rc = reg_access_pmlp(ctx->device, REG_ACCESS_METHOD_GET, &pmlp);
        if (rc != 0) {
            fprintf(stderr, "%s\n", reg_access_status_text(rc));
            return 1;
        }
        switch_port(ctx, p)[0] = 0;
        switch_port(ctx, p)[1] = uint32_t(pmlp.local_lane[0].module_num) + 1;
    }
    return 0;
}

bool block_bit(const uint32_t *block, uint32_t offset)
{
    // Offsets come from the device; one past the nine words reads as no link.
    uint32_t word = offset / 32;
    return word < 9 && ((block[word] >> (offset % 32)) & 1) != 0;
}

dm_status pellam_links(dev_mng *ctx, uint32_t, uint64_t *physical, uint64_t *logical)
{
    uint32_t block[9] = {};
    const cr_address_map_entry *leds = cr_address_map_find(ctx->device, "CR_PELLAM->MISC.led.data0");
    if (leds == nullptr ||
        mread4_block(ctx->device, leds->address, block, int(sizeof block)) != int(sizeof block)) {
        puts("Failed to read the port led status");
        dm_set_error("Failed to read leds status");
        return DM_GENERAL_ERROR;
    }
    uint64_t phy = 0, logic = 0;
    for (uint32_t i = 0; i < 64; i++) {
        const uint32_t *rec = pellam_port(ctx, i);
        phy |= uint64_t(block_bit(block, rec[kPhyOffset])) << i;
        logic |= uint64_t(block_bit(block, rec[kLogicOffset])) << i;
    }
    *physical = phy;
    *logical = logic;
    return DM_OK;
}

// Each local port's LEDs, at the bit of its external port number.
dm_status switch_links(dev_mng *ctx, uint32_t last_port, uint64_t *physical, uint64_t *logical)
{
    *physical = 0;
    *logical = 0;
    for (uint32_t p = 1; p <= last_port; p++) {
        orvik_icmd_get_link_leds leds{};
        icmd_cmd_status st = icmd_orvik_get_link_leds(ctx->device, uint8_t(p), &leds);
        if (st != ICMD_STATUS_OK) {
            fprintf(stderr, "%s\n", icmd_cmd_status_text(st));
            dm_set_error("Failed to read leds status");
            return DM_GENERAL_ERROR;
        }
        // A port numbered 0 wraps to bit 63.
        uint32_t bit = (switch_port(ctx, p)[1] - 1) % 64;
        *physical |= uint64_t(leds.physical_link & 1) << bit;
        *logical |= uint64_t(leds.logical_link & 1) << bit;
    }
    return DM_OK;
}

dm_status new_adapter_links(dev_mng *ctx, uint64_t *physical, uint64_t *logical)
{
    orvik_icmd_get_link_leds port1{}, port2{};
    icmd_cmd_status st = icmd_orvik_get_link_leds(ctx->device, 1, &port1);
    if (st != ICMD_STATUS_OK) {
        dm_set_error("Get port 1 link status command failed, status: 0x%x", unsigned(st));
        return DM_GENERAL_ERROR;
    }
    *physical = port1.physical_link & 1;
    *logical = port1.logical_link & 1;
    st = icmd_orvik_get_link_leds(ctx->device, 2, &port2);
    if (st != ICMD_STATUS_OK) {
        dm_set_error("Get port 2 link status command failed, status: 0x%x", unsigned(st));
        return DM_GENERAL_ERROR;
    }
    *physical |= uint64_t(port2.physical_link & 1) << 1;
    *logical |= uint64_t(port2.logical_link & 1) << 1;
    return DM_OK;
}

dm_status old_adapter_links(dev_mng *ctx, uint64_t *physical, uint64_t *logical)
{
    uint32_t word = 0;
    if (mread4(ctx->device, ctx->status_word_addr, &word) != 4) {
        return DM_GENERAL_ERROR;
    }
    *physical = ((word >> 16) & 1) | ((word >> 18) & 1) << 1;
    *logical = ((word >> 17) & 1) | ((word >> 19) & 1) << 1;
    return DM_OK;
}

const dm_port_map kPellamMap = {
    .read = read_pellam_ports, .links = pellam_links, .last_port = 64, .port_type = 0};
const dm_port_map kPlibMap = {
    .read = read_plib_ports, .links = switch_links, .last_port = 36, .port_type = 2};
const dm_port_map kPmlpMap = {
    .read = read_pmlp_ports, .links = switch_links, .last_port = 64, .port_type = 1};

const struct {
    device_type_id type;
    const dm_port_map *map;
} kPortModels[] = {
    {.type = DevicePellam, .map = &kPellamMap}, {.type = DeviceGorland, .map = &kPlibMap},
    {.type = DeviceGorland2, .map = &kPlibMap}, {.type = DeviceDravon, .map = &kPlibMap},
    {.type = DeviceMarlow, .map = &kPmlpMap},   {.type = DeviceMarlow2, .map = &kPmlpMap},
};

}  // namespace

const dm_port_map *dm_port_map_of(uint32_t type)
{
    const auto *model = devtype_row_of(kPortModels, type);
    return model != nullptr ? model->map : nullptr;
}

dm_status dm_read_port_mapping(dev_mng *ctx)
{
    if (ctx->device == nullptr) {
        return DM_OK;
    }
    const dm_port_map *map = dm_port_map_of(ctx->type_id);
    if (map == nullptr) {
        return DM_NOT_SUPPORTED;
    }
    return map->read(ctx) == 0 ? DM_OK : DM_KVT_ACCESS_ERROR;
}

dm_status dm_get_port_mapping(dev_mng *ctx, uint32_t local_port, uint32_t *port_type, uint32_t *port_number)
{
    if (ctx->device == nullptr) {
        *port_type = uint32_t(rand() % 4);
        *port_number = uint32_t(rand() % 64);
        return DM_OK;
    }
    const dm_port_map *map = dm_port_map_of(ctx->type_id);
    if (map == nullptr) {
        return DM_NOT_SUPPORTED;
    }
    if (local_port < 1 || local_port > map->last_port) {
        dm_set_error("local port number out of range %d", int(local_port));
        return DM_GENERAL_ERROR;
    }
    if (map->port_type == 0) {
        *port_type = pellam_port(ctx, local_port)[kPortType];
        *port_number = pellam_port(ctx, local_port)[kPortNumber];
    } else {
        *port_type = map->port_type;
        *port_number = switch_port(ctx, local_port)[1];
    }
    return DM_OK;
}

dm_status dm_get_link_status(dev_mng *ctx, uint64_t *physical, uint64_t *logical)
{
    if (ctx->device == nullptr) {
        *physical = 0;
        *logical = 0;
        return DM_OK;
    }
    device_type_id type = device_type_id(ctx->type_id);
    const dm_port_map *map = dm_port_map_of(type);
    if (map != nullptr) {
        return map->links(ctx, map->last_port, physical, logical);
    }
    if (devtype_is_new_adapter(type)) {
        return new_adapter_links(ctx, physical, logical);
    }
    if (devtype_is_old_adapter(type)) {
        return old_adapter_links(ctx, physical, logical);
    }
    return DM_NOT_SUPPORTED;
}
