#include "device_services/dev_mng.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "device_services/cr_address_map.h"
#include "device_services/fans.h"
#include "device_services/icmd_orvik.h"
#include "device_services/icmd_status.h"
#include "device_services/pmbus.h"
#include "device_services/reg_access.h"
#include "device_services/thermal.h"
#include "layouts/common/common_layouts.h"
#include "layouts/orvik/orvik_layouts.h"
#include "wire/reg_access_defs.h"

char dm_last_error[DM_LAST_ERROR_SIZE];

struct dm_led {
    const char *name;
    uint32_t address;  // kViaIcmd: the firmware's heartbeat command
    uint32_t bit;
    uint32_t heartbeat;
    uint32_t unchanged;
    uint32_t last;
};

namespace
{

constexpr uint32_t kViaIcmd = 0xffffffffu;
constexpr uint32_t kStuckReads = 16;

// Process-wide on purpose: the history of a LED outlives the context that read it.
dm_led g_halvor2_leds[] = {
    {"SX0 iRISC heart-led", 0xf0018, 0, 1, 0, 0}, {"SX1 iRISC heart-led", 0xf0018, 1, 1, 0, 0},
    {"RX0 iRISC heart-led", 0xf0018, 2, 1, 0, 0}, {"RX1 iRISC heart-led", 0xf0018, 3, 1, 0, 0},
    {"TPT iRISC heart-led", 0xf0018, 4, 1, 0, 0}, {"LDB iRISC heart-led", 0xf0018, 5, 1, 0, 0},
};
dm_led g_halvor3_leds[] = {
    {"SX0 iRISC heart-led", 0xf0018, 6, 1, 0, 0}, {"SX1 iRISC heart-led", 0xf0018, 7, 1, 0, 0},
    {"RX0 iRISC heart-led", 0xf0018, 2, 1, 0, 0}, {"RX1 iRISC heart-led", 0xf0018, 3, 1, 0, 0},
    {"TPT iRISC heart-led", 0xf0018, 4, 1, 0, 0}, {"LDB iRISC heart-led", 0xf0018, 5, 1, 0, 0},
};
dm_led g_pellam_leds[] = {
    {"Core iRISC heart-led", 0x60070, 0, 1, 0, 0},
    {"Phy iRISC heart-led", 0x60070, 1, 1, 0, 0},
    {"Iron iRISC heart-led", 0x60070, 2, 1, 0, 0},
    {"RESERVED iRISC heart-led", 0x60070, 3, 1, 0, 0},
};

#define ICMD_LEDS                                                                                   \
    {                                                                                               \
        {"IRISC0 heart-led", kViaIcmd, 0, 1, 0, 0}, {"IRON heart-led", kViaIcmd, 1, 1, 0, 0},       \
            {"IRISC2 heart-led", kViaIcmd, 2, 1, 0, 0}, {"IRISC3 heart-led", kViaIcmd, 3, 1, 0, 0}, \
            {"IRISC4 heart-led", kViaIcmd, 4, 1, 0, 0}, {"IRISC5 heart-led", kViaIcmd, 5, 1, 0, 0}, \
            {"IRISC6 heart-led", kViaIcmd, 6, 1, 0, 0}, {"IRISC7 heart-led", kViaIcmd, 7, 1, 0, 0}, \
    }

// One table per type of the firmware-read group, so each keeps its own history.
const uint32_t kIcmdLedTypes[] = {12, 14, 15, 16, 17, 18, 19, 20, 21, 24, 35, 38, 39};
constexpr size_t kIcmdLedTypeCount = sizeof(kIcmdLedTypes) / sizeof(kIcmdLedTypes[0]);
dm_led g_icmd_leds[kIcmdLedTypeCount][8] = {ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS,
                                            ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS,
                                            ICMD_LEDS, ICMD_LEDS, ICMD_LEDS};

void set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(dm_last_error, sizeof(dm_last_error), fmt, ap);
    va_end(ap);
}

uint64_t now_us()
{
    struct timeval tv {
    };
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

void select_leds(dev_mng *ctx)
{
    switch (ctx->type_id) {
        case DeviceHalvor2:
            ctx->leds = g_halvor2_leds;
            ctx->led_count = 6;
            return;
        case DeviceHalvor3:
        case DeviceHalvor3Plus:
            ctx->leds = g_halvor3_leds;
            ctx->led_count = 6;
            return;
        case DevicePellam:
            ctx->leds = g_pellam_leds;
            ctx->led_count = 4;
            return;
    }
    for (size_t i = 0; i < kIcmdLedTypeCount; i++) {
        if (kIcmdLedTypes[i] == ctx->type_id) {
            ctx->leds = g_icmd_leds[i];
            ctx->led_count = 8;
            return;
        }
    }
}

uint32_t features_of(uint32_t type)
{
    if (type == DeviceFpgaKeldar || type == 42 || type == DeviceEndOfTable) {
        return 0;
    }
    return type == DevicePellam ? 185 : 155;
}

bool uses_firmware(uint32_t type)
{
    device_type_id t = device_type_id(type);
    return devtype_is_new_adapter(t) || devtype_is_new_switch(t);
}

bool read_word(dev_mng *ctx, uint32_t addr, uint32_t *value)
{
    if (mread4(ctx->device, addr, value) != 4) {
        set_error("Failed to read from kvt device");
        return false;
    }
    return true;
}

struct CounterWords {
    uint32_t high, low;
};

bool counter_words(uint32_t type, CounterWords *w)
{
    device_type_id t = device_type_id(type);
    if (t == DeviceOrvik) {
        *w = {0xe2600, 0xe2604};
    } else if (t == DeviceDravon || t == DeviceMarlow2 || t == DeviceMarlow3) {
        *w = {0xa3a20, 0xa3a24};
    } else if (devtype_is_new_adapter(t)) {
        *w = {0xe3a20, 0xe3a24};
    } else if (devtype_is_new_switch(t)) {
        *w = {0xa2028, 0xa202c};
    } else if (devtype_is_pellam(t)) {
        *w = {0xf0128, 0xf012c};
    } else if (devtype_is_old_adapter(t)) {
        *w = {0xf00b8, 0xf00bc};
    } else {
        return false;
    }
    return true;
}

// The PLL word and the reference clock of the configured frequency, per type.
struct PllSource {
    uint32_t type;
    double reference;
    uint32_t strap;  // 0: none
    uint32_t pll;
};
const PllSource kPllSources[] = {
    {7, 156.25, 0, 0x1fb78},       {10, 312.5, 0xf0294, 0xf0200}, {11, 312.5, 0xf0594, 0xf0200},
    {13, 312.5, 0xf0594, 0xf0200}, {12, 312.5, 0, 0xf0200},       {17, 156.25, 0, 0xf0200},
    {18, 156.25, 0, 0xf0200},      {19, 156.25, 0, 0xf0200},      {20, 156.25, 0, 0xf0200},
    {21, 156.25, 0, 0xf0200},      {38, 156.25, 0, 0xf0200},      {39, 156.25, 0, 0xf0200},
};
const uint32_t kSwitchesWithoutPll[] = {14, 15, 16, 24, 35};

}  // namespace

dev_mng *dm_create_for_type(uint32_t type_id)
{
    srand(unsigned(time(nullptr)));
    auto *ctx = static_cast<dev_mng *>(calloc(1, sizeof(dev_mng)));
    if (ctx == nullptr) {
        set_error("Failed to allocate memory for dev_mng");
        return nullptr;
    }
    ctx->type_id = type_id;
    ctx->features = features_of(type_id);
    ctx->status_word_addr = devtype_is_old_adapter(device_type_id(type_id)) ? 0xf0018 : 0;
    select_leds(ctx);
    if (ctx->features & (1u << 4)) {
        ctx->thermal = td_opend_manual(type_id);
        if (ctx->thermal == nullptr) {
            set_error("Failed to initialize the thermal device");
            dm_destroy(ctx);
            return nullptr;
        }
    }
    ctx->sample_time_us = now_us();
    return ctx;
}

dev_mng *dm_create(mfile *device)
{
    device_type_id type = DeviceEndOfTable;
    uint32_t hw_id = 0, revision = 0;
    if (devtype_detect(device, &type, &hw_id, &revision) != DEVTYPE_OK) {
        set_error("Failed to get device type");
        return nullptr;
    }
    dev_mng *ctx = dm_create_for_type(type);
    if (ctx == nullptr) {
        return nullptr;
    }
    ctx->device = device;
    ctx->hw_dev_id = hw_id;
    ctx->revision = revision;
    if ((ctx->features & 1) && dm_read_port_mapping(ctx) != DM_OK) {
        // Creation goes on without the mapping; adapters always end here, having none.
        set_error("Failed to read the port mapping");
    }
    if (ctx->features & (1u << 4)) {
        td_close(&ctx->thermal);
        ctx->thermal = td_opend(device, TD_MODE_AUTO);
        if (ctx->thermal == nullptr) {
            set_error("Failed to initialize the thermal device: %s", td_last_error);
            dm_destroy(ctx);
            return nullptr;
        }
        int count = 0;
        td_diode_record *records = td_diode_read(ctx->thermal, TD_ALL_DIODES, &count, 0);
        if (records == nullptr) {
            set_error("Failed to get diodes data: %s", td_last_error);
            dm_destroy(ctx);
            return nullptr;
        }
        ctx->diode_data =
            static_cast<td_diode_record *>(calloc(count > 0 ? size_t(count) : 1, sizeof(td_diode_record)));
        if (ctx->diode_data == nullptr) {
            set_error("Failed to allocate memory for diodes static data");
            dm_destroy(ctx);
            return nullptr;
        }
        memcpy(ctx->diode_data, records, size_t(count) * sizeof(td_diode_record));
        ctx->diode_count = count;
    }
    if (ctx->features & (1u << 5)) {
        ctx->fan_ctl = fans_create(device);
        if (ctx->fan_ctl == nullptr) {
            set_error("Failed to initialize the fans device");
            dm_destroy(ctx);
            return nullptr;
        }
    }
    return ctx;
}

int dm_destroy(dev_mng *ctx)
{
    if (ctx != nullptr) {
        td_close(&ctx->thermal);
        free(ctx->diode_data);
        fans_destroy(ctx->fan_ctl);
    }
    free(ctx);
    return 0;
}

namespace
{

dm_status fans_result(int rc, const char *message)
{
    if (rc != FANS_OK) {
        set_error("%s", message);
        return DM_FANS_ERROR;
    }
    return DM_OK;
}

}  // namespace

dm_status dm_get_diode_count(dev_mng *ctx, int *count)
{
    int n = td_get_diode_cnt(ctx->thermal, TD_ALL_DIODES);
    if (n <= 0) {
        set_error("Failed to get number of diodes: %s", td_last_error);
        return DM_THERMAL_ERROR;
    }
    *count = n;
    return DM_OK;
}

dm_status dm_get_diode_temp(dev_mng *ctx, int index, float *temperature, float *threshold,
                            int *temperature_valid, int *threshold_valid)
{
    if (temperature == nullptr || threshold == nullptr || temperature_valid == nullptr ||
        threshold_valid == nullptr) {
        return DM_THERMAL_ERROR;
    }
    if (ctx->device == nullptr) {
        *temperature = float(rand() % 140);
        *threshold = float(rand() % 140);
        *temperature_valid = rand() % 2;
        *threshold_valid = rand() % 2;
        return DM_OK;
    }
    int count = 0;
    td_diode_record *records = td_diode_read(ctx->thermal, TD_ALL_DIODES, &count, 0);
    if (records == nullptr || index < 0 || index >= count) {
        set_error("Failed to get temp: %s", td_last_error);
        return DM_THERMAL_ERROR;
    }
    *temperature = float(records[index].temperature);
    *threshold = float(records[index].threshold);
    *temperature_valid = records[index].temperature != TD_NO_VALUE;
    *threshold_valid = records[index].threshold != TD_NO_VALUE;
    return DM_OK;
}

const char *dm_get_diode_name(dev_mng *ctx, int index)
{
    if (ctx->device == nullptr) {
        return "Diode Simulator";
    }
    // An index past the records read at creation names nothing.
    if (ctx->diode_data == nullptr || index < 0 || index >= ctx->diode_count) {
        return nullptr;
    }
    return ctx->diode_data[index].name;
}

dm_status dm_get_fans_count(dev_mng *ctx, uint32_t *count)
{
    if (ctx->device == nullptr) {
        return fans_result(fans_get_fan_count_for_type(ctx->type_id, count),
                           "Failed to get number of simulator fans");
    }
    return fans_result(fans_get_fan_count(ctx->fan_ctl, count), "Failed to get number of fans");
}

dm_status dm_get_pwms_count(dev_mng *ctx, uint32_t *count)
{
    if (ctx->device == nullptr) {
        return fans_result(fans_get_pwm_count_for_type(ctx->type_id, count),
                           "Failed to get number of simulator pwms");
    }
    return fans_result(fans_get_pwm_count(ctx->fan_ctl, count), "Failed to get number of pwms");
}

dm_status dm_get_fans_state(dev_mng *ctx, uint64_t *state)
{
    if (ctx->device == nullptr) {
        *state = 0xffffffffu;
        return DM_OK;
    }
    uint32_t value = 0;
    dm_status rc = fans_result(fans_get_state(ctx->fan_ctl, &value), "Failed to read fans state");
    if (rc == DM_OK) {
        *state = value;
    }
    return rc;
}

dm_status dm_get_fan_speed(dev_mng *ctx, uint32_t fan, uint32_t *rpm)
{
    if (ctx->device == nullptr) {
        *rpm = uint32_t(rand() % 30000);
        return DM_OK;
    }
    return fans_result(fans_get_speed(ctx->fan_ctl, fan, rpm), "Failed to read fans speed");
}

dm_status dm_get_pwm_level(dev_mng *ctx, uint32_t pwm, uint32_t *level)
{
    if (ctx->device == nullptr) {
        *level = uint32_t(rand() % 101);
        return DM_OK;
    }
    return fans_result(fans_get_pwm(ctx->fan_ctl, pwm, level), "Failed to read pwm level");
}

dm_status dm_set_pwm_level(dev_mng *ctx, uint32_t pwm, uint32_t level)
{
    if (ctx->device == nullptr) {
        return DM_OK;
    }
    return fans_result(fans_set_pwm(ctx->fan_ctl, pwm, level), "Failed to set pwd level");
}

dm_status dm_configure_fans(dev_mng *ctx)
{
    if (ctx->device == nullptr) {
        return DM_OK;
    }
    return fans_result(fans_configure(ctx->fan_ctl), "Failed to configure fans");
}

const char *dm_status_name(int status)
{
    static const char *const kNames[] = {
        "Ok",           "GeneralError", "MemError", "OperationNotSupportError", "KvtAccessError",
        "ThermalError", "FansError"};
    if (status < 0 || status > DM_FANS_ERROR) {
        return "GeneralError";
    }
    return kNames[status];
}

dm_status dm_get_features(dev_mng *ctx, uint32_t *flags)
{
    *flags = ctx->features;
    return DM_OK;
}

dm_status dm_get_led_count(dev_mng *ctx, uint32_t *count)
{
    if (ctx->leds == nullptr) {
        set_error("Failed to initialize status leds");
        return DM_NOT_SUPPORTED;
    }
    *count = ctx->led_count;
    return DM_OK;
}

const char *dm_get_led_name(dev_mng *ctx, int index)
{
    if (ctx == nullptr || ctx->leds == nullptr || index < 0 || uint32_t(index) >= ctx->led_count) {
        return nullptr;
    }
    return ctx->leds[index].name;
}

const char *dm_led_name(dev_mng *ctx, unsigned index)
{
    return index > 0x7fffffffu ? nullptr : dm_get_led_name(ctx, int(index));
}

uint32_t *dm_led_status(dev_mng *ctx)
{
    if (ctx == nullptr) {
        set_error("NULL pointer was passed to dm_led_status_t.");
        return nullptr;
    }
    if (ctx->leds == nullptr) {
        set_error("Unsupported leds status");
        return nullptr;
    }
    uint32_t previous = 0, value = 0;
    for (uint32_t i = 0; i < ctx->led_count; i++) {
        dm_led &led = ctx->leds[i];
        if (i == 0 || led.address != previous) {
            if (ctx->device == nullptr) {
                value = uint32_t(rand());
            } else if (uses_firmware(ctx->type_id)) {
                orvik_icmd_get_irisc_heart_beat beat{};
                icmd_cmd_status st = icmd_orvik_get_irisc_heart_beat(ctx->device, &beat);
                if (st != ICMD_STATUS_OK) {
                    set_error("Command failed, status: 0x%x", unsigned(st));
                    return nullptr;
                }
                value = beat.irisc_heart_beat;
            } else if (mread4(ctx->device, led.address, &value) != 4) {
                set_error("Failed to read from 0x%X", led.address);
                return nullptr;
            }
        }
        previous = led.address;
        uint32_t bit = (value >> led.bit) & 1;
        uint32_t state = 1 - bit;
        if (bit != led.last) {
            led.unchanged = 0;
        } else if (++led.unchanged >= kStuckReads && led.heartbeat) {
            state = DM_LED_STUCK;
        }
        led.last = bit;
        ctx->led_state[i] = state;
    }
    return ctx->led_state;
}

dm_status dm_get_boot_stage(dev_mng *ctx, uint32_t *stage)
{
    if (ctx->device == nullptr) {
        *stage = uint32_t(rand() >> 24) & 0xff;
        return DM_OK;
    }
    if (uses_firmware(ctx->type_id)) {
        orvik_icmd_get_boot_stage boot{};
        icmd_cmd_status st = icmd_orvik_get_boot_stage(ctx->device, &boot);
        if (st != ICMD_STATUS_OK) {
            set_error("Get boot stage command failed, status: 0x%x", unsigned(st));
            return DM_GENERAL_ERROR;
        }
        *stage = boot.boot_stage;
        return DM_OK;
    }
    uint32_t word = 0;
    if (mread4(ctx->device, ctx->status_word_addr, &word) != 4) {
        if (ctx->status_word_addr == 0) {
            set_error("Device Not Supported");
            return DM_NOT_SUPPORTED;
        }
        set_error("Failed to read from kvt device");
        return DM_KVT_ACCESS_ERROR;
    }
    *stage = word >> 24;
    return DM_OK;
}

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

bool is_plib_switch(uint32_t type)
{
    return type == DeviceGorland || type == DeviceGorland2 || type == DeviceDravon;
}

bool is_pmlp_switch(uint32_t type)
{
    return type == DeviceMarlow || type == DeviceMarlow2;
}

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

}  // namespace

dm_status dm_read_port_mapping(dev_mng *ctx)
{
    if (ctx->device == nullptr) {
        return DM_OK;
    }
    int rc = 0;
    if (ctx->type_id == DevicePellam) {
        rc = read_pellam_ports(ctx);
    } else if (is_plib_switch(ctx->type_id)) {
        rc = read_plib_ports(ctx);
    } else if (is_pmlp_switch(ctx->type_id)) {
        rc = read_pmlp_ports(ctx);
    } else {
        return DM_NOT_SUPPORTED;
    }
    return rc == 0 ? DM_OK : DM_KVT_ACCESS_ERROR;
}

dm_status dm_get_port_mapping(dev_mng *ctx, uint32_t local_port, uint32_t *port_type, uint32_t *port_number)
{
    if (ctx->device == nullptr) {
        *port_type = uint32_t(rand() % 4);
        *port_number = uint32_t(rand() % 64);
        return DM_OK;
    }
    uint32_t last = 0;
    if (ctx->type_id == DevicePellam || is_pmlp_switch(ctx->type_id)) {
        last = 64;
    } else if (is_plib_switch(ctx->type_id)) {
        last = 36;
    } else {
        return DM_NOT_SUPPORTED;
    }
    if (local_port < 1 || local_port > last) {
        set_error("local port number out of range %d", int(local_port));
        return DM_GENERAL_ERROR;
    }
    if (ctx->type_id == DevicePellam) {
        *port_type = pellam_port(ctx, local_port)[kPortType];
        *port_number = pellam_port(ctx, local_port)[kPortNumber];
    } else {
        *port_type = is_pmlp_switch(ctx->type_id) ? 1 : 2;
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
    if (type == DevicePellam) {
        uint32_t block[9] = {};
        const cr_address_map_entry *leds = cr_address_map_find(ctx->device, "CR_PELLAM->MISC.led.data0");
        if (leds == nullptr ||
            mread4_block(ctx->device, leds->address, block, int(sizeof block)) != int(sizeof block)) {
            puts("Failed to read the port led status");
            set_error("Failed to read leds status");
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
    if (is_plib_switch(type) || is_pmlp_switch(type)) {
        *physical = 0;
        *logical = 0;
        uint32_t last = is_plib_switch(type) ? 36 : 64;
        for (uint32_t p = 1; p <= last; p++) {
            orvik_icmd_get_link_leds leds{};
            icmd_cmd_status st = icmd_orvik_get_link_leds(ctx->device, uint8_t(p), &leds);
            if (st != ICMD_STATUS_OK) {
                fprintf(stderr, "%s\n", icmd_cmd_status_text(st));
                set_error("Failed to read leds status");
                return DM_GENERAL_ERROR;
            }
            // A port numbered 0 wraps to bit 63.
            uint32_t bit = (switch_port(ctx, p)[1] - 1) % 64;
            *physical |= uint64_t(leds.physical_link & 1) << bit;
            *logical |= uint64_t(leds.logical_link & 1) << bit;
        }
        return DM_OK;
    }
    if (devtype_is_new_adapter(type)) {
        orvik_icmd_get_link_leds port1{}, port2{};
        icmd_cmd_status st = icmd_orvik_get_link_leds(ctx->device, 1, &port1);
        if (st != ICMD_STATUS_OK) {
            set_error("Get port 1 link status command failed, status: 0x%x", unsigned(st));
            return DM_GENERAL_ERROR;
        }
        *physical = port1.physical_link & 1;
        *logical = port1.logical_link & 1;
        st = icmd_orvik_get_link_leds(ctx->device, 2, &port2);
        if (st != ICMD_STATUS_OK) {
            set_error("Get port 2 link status command failed, status: 0x%x", unsigned(st));
            return DM_GENERAL_ERROR;
        }
        *physical |= uint64_t(port2.physical_link & 1) << 1;
        *logical |= uint64_t(port2.logical_link & 1) << 1;
        return DM_OK;
    }
    if (devtype_is_old_adapter(type)) {
        uint32_t word = 0;
        if (mread4(ctx->device, ctx->status_word_addr, &word) != 4) {
            return DM_GENERAL_ERROR;
        }
        *physical = ((word >> 16) & 1) | ((word >> 18) & 1) << 1;
        *logical = ((word >> 17) & 1) | ((word >> 19) & 1) << 1;
        return DM_OK;
    }
    return DM_NOT_SUPPORTED;
}

namespace
{

bool power_supported(dev_mng *ctx)
{
    if (ctx->type_id != DevicePellam) {
        set_error("Power measurement isn't supported in this device");
        return false;
    }
    return true;
}

}  // namespace

dm_status dm_get_power_sources_count(dev_mng *ctx, uint32_t *count)
{
    if (!power_supported(ctx)) {
        return DM_NOT_SUPPORTED;
    }
    *count = 2;
    return DM_OK;
}

dm_status dm_get_power_rails_count(dev_mng *ctx, uint32_t controller, uint32_t *count)
{
    if (!power_supported(ctx)) {
        return DM_NOT_SUPPORTED;
    }
    if (controller > 1) {
        set_error("ucd index must be 0 or 1, given: %u", controller);
        return DM_GENERAL_ERROR;
    }
    *count = controller == 0 ? 2 : 1;
    return DM_OK;
}

dm_status dm_get_power(dev_mng *ctx, uint32_t controller, uint32_t rail, double *power, double *voltage,
                       double *current)
{
    if (!power_supported(ctx)) {
        return DM_NOT_SUPPORTED;
    }
    if (ctx->device == nullptr) {
        *power = rand() % 100;
        *voltage = rand() % 100;
        *current = rand() % 100;
        return DM_OK;
    }
    float out[3] = {};
    if (pmbus_read_power(ctx->device, controller == 0 ? 0x41 : 0x27, rail + 1, out) != 0) {
        set_error("Failed to read power data");
        return DM_GENERAL_ERROR;
    }
    *current = out[0];
    *voltage = out[1];
    *power = out[2];
    return DM_OK;
}

dm_status dm_read_free_counter(dev_mng *ctx, uint64_t *counter)
{
    if (ctx->device == nullptr) {
        *counter = uint64_t(rand());
        return DM_OK;
    }
    CounterWords w{};
    if (!counter_words(ctx->type_id, &w)) {
        set_error("Core frequency calculator isn't supported in this device");
        return DM_NOT_SUPPORTED;
    }
    uint32_t h1 = 0, low = 0, h2 = 0;
    if (!read_word(ctx, w.high, &h1) || !read_word(ctx, w.low, &low) || !read_word(ctx, w.high, &h2)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (uint32_t(h1 + 1) < h2) {
        *counter = 0;
        set_error("Can't read free counter, 2 wraparunds while reading can't be handeled");
        return DM_KVT_ACCESS_ERROR;
    }
    if (uint32_t(h1 + 1) == h2) {
        // The low word wrapped between the reads: it belongs with the second high word.
        if (!read_word(ctx, w.low, &low)) {
            return DM_KVT_ACCESS_ERROR;
        }
        *counter = uint64_t(h2) << 32 | low;
        return DM_OK;
    }
    *counter = uint64_t(h1) << 32 | low;
    return DM_OK;
}

dm_status dm_get_core_freq(dev_mng *ctx, double *mhz)
{
    if (ctx->device == nullptr) {
        *mhz = rand() % 100;
        return DM_OK;
    }
    uint64_t t1 = now_us();
    uint64_t c = 0;
    dm_status rc = dm_read_free_counter(ctx, &c);
    if (rc != DM_OK) {
        return rc;
    }
    uint64_t t2 = now_us();
    uint64_t t = t1 + (t2 - t1) / 2;
    double value = 0.0;
    if (ctx->sample_counter != 0) {
        // Two samples in the same microsecond measure nothing.
        if (t == ctx->sample_time_us) {
            set_error("Failed to measure the core frequency: no time passed since the previous sample");
            return DM_GENERAL_ERROR;
        }
        value = double(c - ctx->sample_counter) / double(t - ctx->sample_time_us);
    }
    ctx->measured_freq_mhz = value;
    ctx->sample_time_us = t;
    ctx->sample_counter = c;
    *mhz = value;
    return DM_OK;
}

dm_status dm_get_configured_core_freq(dev_mng *ctx, double *mhz)
{
    if (ctx->device == nullptr) {
        *mhz = rand() % 100;
        return DM_OK;
    }
    uint32_t type = ctx->type_id;
    for (uint32_t t : kSwitchesWithoutPll) {
        if (t == type) {
            return DM_GENERAL_ERROR;
        }
    }
    const PllSource *src = nullptr;
    for (const PllSource &s : kPllSources) {
        if (s.type == type) {
            src = &s;
        }
    }
    if (src == nullptr) {
        set_error("Configured frequency isn't supported in this device");
        return DM_NOT_SUPPORTED;
    }
    double reference = src->reference;
    uint32_t pll = 0;
    uint32_t strap = 0;
    if (src->strap != 0 && !read_word(ctx, src->strap, &strap)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (src->strap != 0 && (strap & (1u << 30)) != 0) {
        pll = strap;
    } else if (!read_word(ctx, src->pll, &pll)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (devtype_is_new_adapter(device_type_id(type))) {
        uint32_t clock = 0;
        if (!read_word(ctx, 0xf001c, &clock)) {
            return DM_KVT_ACCESS_ERROR;
        }
        if ((clock & (1u << 5)) != 0 && (clock & (1u << 2)) == 0) {
            reference = 78.125;
        }
        if (pll & (1u << 6)) {
            *mhz = reference;
        } else if (pll & (1u << 10)) {
            *mhz = reference * (((pll >> 11) & 0x3f) + 1) /
                   ((((pll >> 17) & 0xf) + 1) * (((pll >> 21) & 0xf) + 1));
        } else {
            *mhz = reference * 4.125;
        }
        return DM_OK;
    }
    bool halvor3 = type == DeviceHalvor3 || type == DeviceHalvor3Plus;
    if (halvor3 && (pll & (1u << 25)) != 0) {
        reference = 200.0;
    }
    double value = (((pll >> 8) & 0x7f) + 1) /
                   ((((pll >> 19) & 0x1f) + 1) * double(1u << ((pll >> 17) & 3))) * reference;
    if (halvor3) {
        uint32_t s = 0;
        if (!read_word(ctx, 0xf107c, &s)) {
            return DM_KVT_ACCESS_ERROR;
        }
        if (s & (1u << 31)) {
            uint32_t divisor = (s >> 16) & 0xfff;
            if (divisor == 0) {
                set_error("Failed to compute the configured frequency: the clock divider reads 0");
                return DM_GENERAL_ERROR;
            }
            value = value * (s & 0xfff) / divisor;
        }
    }
    if (type != DeviceHalvor2 && ctx->measured_freq_mhz != 0.0 && value > 1.5 * ctx->measured_freq_mhz) {
        value *= 0.5;
    }
    *mhz = value;
    return DM_OK;
}

int dm_is_configured_freq_supported(dev_mng *ctx)
{
    double mhz = 0;
    return dm_get_configured_core_freq(ctx, &mhz) == DM_OK ? 1 : 0;
}

dm_status dm_get_uptime_ext(dev_mng *ctx, uint64_t *us, int prefer_fw)
{
    double f = 0.0;
    dm_status rc;
    if (!dm_is_configured_freq_supported(ctx)) {
        if (prefer_fw && ctx->device != nullptr) {
            reg_access_hca_mgir mgir{};
            if (reg_access_mgir(ctx->device, 1, &mgir) == 0) {
                *us = uint64_t(mgir.hw_info.uptime) * 1000000u;
                return DM_OK;
            }
        }
        rc = dm_get_core_freq(ctx, &f);
    } else {
        rc = dm_get_configured_core_freq(ctx, &f);
    }
    if (rc != DM_OK) {
        return rc;
    }
    uint64_t c = 0;
    if ((rc = dm_read_free_counter(ctx, &c)) != DM_OK) {
        return rc;
    }
    // A fresh context has measured nothing yet: its frequency of 0 gives no uptime.
    if (!(f > 0.0)) {
        set_error("Failed to compute the uptime: the core frequency is unknown");
        return DM_GENERAL_ERROR;
    }
    double value = double(c) / f;
    *us = value >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(value);
    return DM_OK;
}

dm_status dm_get_uptime(dev_mng *ctx, uint64_t *us)
{
    return dm_get_uptime_ext(ctx, us, 0);
}
