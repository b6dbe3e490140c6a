// One row per hardware model: what the device access library and the tools must know of a model
// beyond its id (where its semaphores and ICMD interface live, how its I2C is reached, what it
// refuses). The tables of each layer are views of these rows, so a new model is one row here,
// its hardware id, its device-type row and its descriptions. Ids without a row are none of
// these things (no semaphore, no I2C restriction, unknown to the resource manager).
#ifndef WIRE_DEV_MODELS_H
#define WIRE_DEV_MODELS_H

#include <stdint.h>

#include "wire/cr_space_words.h"
#include "wire/dev_hw_ids.h"

// What the ICMD interface of a model is.
enum dev_icmd_kind : uint8_t {
    DEV_ICMD_UNPLACED = 0,  // may have one, at addresses no row gives (opening it is refused)
    DEV_ICMD_AT_ROW,        // at the row's addresses
    DEV_ICMD_NONE,          // an older model: register access goes through the tools HCR or nowhere
};

// How the configuration tool's resource manager takes a model's tool semaphores.
enum dev_tool_sems : uint8_t {
    DEV_TOOL_SEMS_UNLISTED = 0,  // the resource manager does not know the model
    DEV_TOOL_SEMS_CR,            // the row's cr-space words
    DEV_TOOL_SEMS_NEW_GEN,       // the semaphore space, or the MAD semaphore in-band
};

// How the I2C back-end reaches a model's cr-space.
enum dev_i2c_mode : uint8_t {
    DEV_I2C_UNRESTRICTED = 0,
    DEV_I2C_BYTE_WISE,  // plain I2C unless FORCE_SMBUS asks for SMBus
    DEV_I2C_SMBUS,
};

struct dev_icmd_place {
    uint32_t cmd_ptr_addr;    // without VSEC
    uint32_t not_ready_addr;  // the firmware's configuration-not-done word
    uint32_t not_ready_bit;
};

struct dev_model {
    uint16_t hw_id = 0;
    uint16_t pci_id = 0;            // the physical function's id in normal operation; 0: none
    uint16_t pci_vf_id = 0;         // the virtual functions'; 0: none
    uint16_t livefish_pci_id = 0;   // the id in livefish (recovery) mode; 0: none
    uint32_t semaphore = 0;         // the main semaphore word (ICMD's without VSEC, the tools'); 0: none
    uint32_t second_semaphore = 0;  // 0: none
    dev_icmd_kind icmd = DEV_ICMD_UNPLACED;
    dev_icmd_place icmd_place = {};  // with DEV_ICMD_AT_ROW
    bool icmd_vs_mad = false;        // in-band, the semaphore can also be locked by the VS MAD semaphore
    dev_tool_sems tool_sems = DEV_TOOL_SEMS_UNLISTED;
    const uint32_t *i2c_masters = nullptr;  // six classic I2C masters; null: none
    dev_i2c_mode i2c = DEV_I2C_UNRESTRICTED;
    bool smbus_wide = false;   // the SMBus master moves 10 bytes at a time, not 6
    bool tools_hcr = false;    // register access through the tools HCR
    bool refuses_mcc = false;  // takes no firmware components through MCC
};

// The I2C master sets, by VDRA_I2C_GW index (0: none).
inline constexpr uint32_t dev_i2c_masters_old[6] = {0xf0180, 0xf01a0};
inline constexpr uint32_t dev_i2c_masters_three[6] = {0xf0800, 0xf0820, CR_I2C_MASTER_PMBUS};
inline constexpr uint32_t dev_i2c_masters_pellam[6] = {0xf0820, 0xf0800, CR_I2C_MASTER_PMBUS};
inline constexpr uint32_t dev_i2c_masters_six[6] = {0xf0800, 0xf0820, CR_I2C_MASTER_PMBUS,
                                                    0xf0880, 0xf08b0, 0xf08e0};

// The ids that tell one model of a family from another.
struct dev_model_ids {
    uint16_t hw_id = 0;
    uint16_t pci_id = 0;
    uint16_t pci_vf_id = 0;
    uint16_t livefish_pci_id = 0;
};

// A model of a family: what the family shares, with the model's own ids.
constexpr dev_model dev_model_in(dev_model family, const dev_model_ids &ids)
{
    family.hw_id = ids.hw_id;
    family.pci_id = ids.pci_id;
    family.pci_vf_id = ids.pci_vf_id;
    family.livefish_pci_id = ids.livefish_pci_id;
    return family;
}

// What the models of a family share (their ids aside).
inline constexpr dev_model dev_family_halvor3 = {.semaphore = CR_TOOLS_SEMAPHORE_ADDR,
                                                 .second_semaphore = 0xf03a0,
                                                 .icmd = DEV_ICMD_NONE,
                                                 .tool_sems = DEV_TOOL_SEMS_CR,
                                                 .i2c_masters = dev_i2c_masters_old,
                                                 .tools_hcr = true,
                                                 .refuses_mcc = true};
inline constexpr dev_model dev_family_halvor4 = {
    .semaphore = 0xe250c,
    .icmd = DEV_ICMD_AT_ROW,
    .icmd_place = {.cmd_ptr_addr = 0x0, .not_ready_addr = 0xb0004, .not_ready_bit = 31},
    .icmd_vs_mad = true,
    .tool_sems = DEV_TOOL_SEMS_NEW_GEN,
    .i2c_masters = dev_i2c_masters_six,
    .i2c = DEV_I2C_BYTE_WISE};
inline constexpr dev_model dev_family_halvor5 = {
    .semaphore = 0xe74e0,
    .icmd = DEV_ICMD_AT_ROW,
    .icmd_place = {.cmd_ptr_addr = 0x0, .not_ready_addr = 0xb5e04, .not_ready_bit = 31},
    .tool_sems = DEV_TOOL_SEMS_NEW_GEN,
    .i2c = DEV_I2C_SMBUS};
inline constexpr dev_model dev_family_halvor6 = {
    .semaphore = 0xe74e0,
    .icmd = DEV_ICMD_AT_ROW,
    .icmd_place = {.cmd_ptr_addr = 0x0, .not_ready_addr = 0xb5f04, .not_ready_bit = 31},
    .tool_sems = DEV_TOOL_SEMS_NEW_GEN,
    .i2c = DEV_I2C_SMBUS,
    .smbus_wide = true};
inline constexpr dev_model dev_family_gorland = {
    .semaphore = 0xa24f8,
    .icmd = DEV_ICMD_AT_ROW,
    .icmd_place = {.cmd_ptr_addr = 0x80000, .not_ready_addr = 0x80010, .not_ready_bit = 0},
    .tool_sems = DEV_TOOL_SEMS_CR,
    .i2c_masters = dev_i2c_masters_six,
    .i2c = DEV_I2C_BYTE_WISE,
    .refuses_mcc = true};
inline constexpr dev_model dev_family_dravon = {
    .semaphore = 0xa68f8,
    .icmd = DEV_ICMD_AT_ROW,
    .icmd_place = {.cmd_ptr_addr = 0x100000, .not_ready_addr = 0x100010, .not_ready_bit = 0},
    .tool_sems = DEV_TOOL_SEMS_CR,
    .i2c = DEV_I2C_SMBUS,
    .refuses_mcc = true};
inline constexpr dev_model dev_family_gearbox = {.semaphore = 0xe74e0, .tool_sems = DEV_TOOL_SEMS_NEW_GEN};

// The Halvor6-family models that differ from their family in one fact.
inline constexpr dev_model dev_model_halvor7 = [] {
    dev_model model = dev_family_halvor6;
    model.tool_sems = DEV_TOOL_SEMS_UNLISTED;  // the resource manager has no row for it
    return model;
}();
inline constexpr dev_model dev_model_sevrin2 = [] {
    dev_model model = dev_family_halvor6;
    model.smbus_wide = false;
    return model;
}();

inline constexpr dev_model dev_models[] = {
    {.hw_id = HW_ID_HALVOR2,
     .pci_id = PCI_ID_HALVOR2,
     .livefish_pci_id = HW_ID_HALVOR2 + 1,
     .semaphore = CR_TOOLS_SEMAPHORE_ADDR,
     .icmd = DEV_ICMD_NONE,
     .tool_sems = DEV_TOOL_SEMS_CR,
     .refuses_mcc = true},
    dev_model_in(dev_family_halvor3,
                 {.hw_id = HW_ID_HALVOR3, .pci_id = PCI_ID_HALVOR3, .livefish_pci_id = HW_ID_HALVOR3 + 1}),
    dev_model_in(
        dev_family_halvor3,
        {.hw_id = HW_ID_HALVOR3PLUS, .pci_id = PCI_ID_HALVOR3PLUS, .livefish_pci_id = HW_ID_HALVOR3PLUS + 1}),
    {.hw_id = HW_ID_CALVEX4,
     .pci_id = PCI_ID_CALVEX4,
     .icmd = DEV_ICMD_NONE,
     .tool_sems = DEV_TOOL_SEMS_CR,
     .i2c_masters = dev_i2c_masters_old,
     .refuses_mcc = true},
    {.hw_id = HW_ID_PELLAM,
     .pci_id = PCI_ID_PELLAM,
     .livefish_pci_id = HW_ID_PELLAM + 1,
     .icmd = DEV_ICMD_NONE,
     .tool_sems = DEV_TOOL_SEMS_CR,
     .i2c_masters = dev_i2c_masters_pellam,
     .refuses_mcc = true},
    {.hw_id = HW_ID_ORVIK,
     .pci_id = PCI_ID_ORVIK,
     .pci_vf_id = PCI_ID_ORVIK_VF,
     .livefish_pci_id = HW_ID_ORVIK,
     .semaphore = 0xe27f8,
     .icmd = DEV_ICMD_AT_ROW,
     .icmd_place = dev_family_halvor4.icmd_place,
     .icmd_vs_mad = true,
     .tool_sems = DEV_TOOL_SEMS_NEW_GEN,
     .i2c_masters = dev_i2c_masters_three},
    dev_model_in(dev_family_halvor4, {.hw_id = HW_ID_HALVOR4,
                                      .pci_id = PCI_ID_HALVOR4,
                                      .pci_vf_id = PCI_ID_HALVOR4_VF,
                                      .livefish_pci_id = HW_ID_HALVOR4}),
    dev_model_in(dev_family_halvor4, {.hw_id = HW_ID_HALVOR4LE,
                                      .pci_id = PCI_ID_HALVOR4LE,
                                      .pci_vf_id = PCI_ID_HALVOR4LE_VF,
                                      .livefish_pci_id = HW_ID_HALVOR4LE}),
    dev_model_in(dev_family_halvor5, {.hw_id = HW_ID_HALVOR5,
                                      .pci_id = PCI_ID_HALVOR5,
                                      .pci_vf_id = PCI_ID_HALVOR5_VF,
                                      .livefish_pci_id = HW_ID_HALVOR5}),
    dev_model_in(dev_family_halvor5, {.hw_id = HW_ID_SEVRIN,
                                      .pci_id = PCI_ID_SEVRIN,
                                      .pci_vf_id = PCI_ID_SEVRIN_VF,
                                      .livefish_pci_id = HW_ID_SEVRIN}),
    dev_model_in(dev_family_halvor6, {.hw_id = HW_ID_HALVOR6,
                                      .pci_id = PCI_ID_HALVOR6,
                                      .pci_vf_id = PCI_ID_HALVOR6_VF,
                                      .livefish_pci_id = HW_ID_HALVOR6}),
    dev_model_in(dev_family_halvor6, {.hw_id = HW_ID_HALVOR6VE,
                                      .pci_id = PCI_ID_HALVOR6VE,
                                      .pci_vf_id = PCI_ID_HALVOR6VE_VF,
                                      .livefish_pci_id = HW_ID_HALVOR6VE}),
    dev_model_in(dev_family_halvor6, {.hw_id = HW_ID_HALVOR6LE,
                                      .pci_id = PCI_ID_HALVOR6LE,
                                      .pci_vf_id = PCI_ID_HALVOR6LE_VF,
                                      .livefish_pci_id = HW_ID_HALVOR6LE}),
    dev_model_in(dev_model_halvor7, {.hw_id = HW_ID_HALVOR7,
                                     .pci_id = PCI_ID_HALVOR7,
                                     .pci_vf_id = PCI_ID_HALVOR7_VF,
                                     .livefish_pci_id = HW_ID_HALVOR7}),
    dev_model_in(dev_model_sevrin2, {.hw_id = HW_ID_SEVRIN2,
                                     .pci_id = PCI_ID_SEVRIN2,
                                     .pci_vf_id = PCI_ID_SEVRIN2_VF,
                                     .livefish_pci_id = HW_ID_SEVRIN2}),
    dev_model_in(dev_family_gorland,
                 {.hw_id = HW_ID_GORLAND, .pci_id = PCI_ID_GORLAND, .livefish_pci_id = HW_ID_GORLAND}),
    dev_model_in(dev_family_gorland,
                 {.hw_id = HW_ID_MARLOW, .pci_id = PCI_ID_MARLOW, .livefish_pci_id = HW_ID_MARLOW}),
    dev_model_in(dev_family_gorland,
                 {.hw_id = HW_ID_GORLAND2, .pci_id = PCI_ID_GORLAND2, .livefish_pci_id = HW_ID_GORLAND2}),
    dev_model_in(dev_family_dravon,
                 {.hw_id = HW_ID_DRAVON, .pci_id = PCI_ID_DRAVON, .livefish_pci_id = HW_ID_DRAVON}),
    dev_model_in(dev_family_dravon,
                 {.hw_id = HW_ID_MARLOW2, .pci_id = PCI_ID_MARLOW2, .livefish_pci_id = HW_ID_MARLOW2}),
    dev_model_in(dev_family_dravon,
                 {.hw_id = HW_ID_MARLOW3, .pci_id = PCI_ID_MARLOW3, .livefish_pci_id = HW_ID_MARLOW3}),
    dev_model_in(dev_family_gearbox, {.hw_id = HW_ID_TEYLA_GEARBOX}),
    dev_model_in(dev_family_gearbox, {.hw_id = HW_ID_TEYLA_GEARBOX_MGR}),
};

// The row of a hardware id (the low 16 bits of the identity word), or null.
inline const dev_model *dev_model_of(uint32_t hw_id)
{
    for (const dev_model &model : dev_models)
        if (model.hw_id == (hw_id & 0xffff))
            return &model;
    return nullptr;
}

// Whether posted writes to the device of this identity word need the write workaround: the
// Halvor2 of revision A0 and the Halvor3 family (ids that differ in bit 1).
inline bool dev_model_needs_write_wa(uint32_t word)
{
    uint32_t id = word & 0xffff;
    bool halvor2 = id == HW_ID_HALVOR2 && ((word >> 16) & 0xff) == HW_REV_HALVOR2_WA && (word >> 24) == 0;
    return halvor2 || (id & ~0x2u) == HW_ID_HALVOR3;
}

#endif
