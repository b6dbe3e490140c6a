// The one list of hardware device ids, revisions and PCI ids of the maker's devices.
// The device access library, the device-type table of device services and the simulated
// device all take their numbers from here, so that a simulated device identifies as the model
// it claims to be.
#ifndef WIRE_DEV_HW_IDS_H
#define WIRE_DEV_HW_IDS_H

#include <stdint.h>

// The cr-space word that identifies a device: hardware id in bits 0-15, revision in bits 16-23.
#define HW_ID_ADDR 0xf0014u

// Hardware device ids: the low 16 bits of the HW_ID_ADDR word.
// Orderings other code relies on:
//  - among adapters exactly Halvor6, Sevrin, Sevrin2, FPGA_KELDAR, Halvor6VE, Halvor6LE and
//    Halvor7 are at or above HW_ID_HALVOR6; Halvor6 <= Halvor6VE, Halvor6LE <= Halvor7;
//  - among switches exactly Dravon, Marlow2 and Marlow3 are at or above HW_ID_DRAVON;
//  - Halvor3Plus differs from Halvor3 only in bit 1;
//  - old adapters and Pellam enumerate in livefish as their id plus one, so no id sits there.
enum dev_hw_id {
    HW_ID_DUMMY = 0x0001,
    HW_ID_HALVOR2 = 0x0190,
    HW_ID_CALVEX4 = 0x01b3,
    HW_ID_HALVOR3 = 0x01f5,
    HW_ID_HALVOR3PLUS = 0x01f7,
    HW_ID_ORVIK = 0x01ff,
    HW_ID_HALVOR4 = 0x0209,
    HW_ID_HALVOR4LE = 0x020b,
    HW_ID_HALVOR5 = 0x020d,
    HW_ID_HALVOR6 = 0x0212,
    HW_ID_HALVOR6VE = 0x0214,
    HW_ID_HALVOR6LE = 0x0216,
    HW_ID_HALVOR7 = 0x0218,
    HW_ID_SEVRIN = 0x021a,
    HW_ID_SEVRIN2 = 0x021c,
    HW_ID_PELLAM = 0x0245,
    HW_ID_GORLAND = 0x0247,
    HW_ID_MARLOW = 0x0249,
    HW_ID_GORLAND2 = 0x024b,
    HW_ID_DRAVON = 0x024d,
    HW_ID_MARLOW2 = 0x024e,
    HW_ID_MARLOW3 = 0x0250,
    HW_ID_TEYLA_GEARBOX = 0x0260,
    HW_ID_TEYLA_GEARBOX_MGR = 0x0261,
    HW_ID_FPGA_KELDAR = 0x0fff,
    HW_ID_OSTREL = 0x6a00,
    HW_ID_VANDRAKE = 0x6b00,
    HW_ID_TOBRIN = 0x6c00,
    HW_ID_UNKNOWN = 0xcafe,
};

// Revisions the device-type table fixes, and the one the adapter write workaround looks for.
enum dev_hw_revision {
    HW_REV_ANY = 0xffffffffu,
    HW_REV_HALVOR2 = 0xb0,
    HW_REV_HALVOR2_WA = 0xa0,
    HW_REV_UNKNOWN = 0xd0,
};

// Cable-chip ids the cable plug-in reports for the retimers behind a cable; each set holds its
// row's own hardware id.
static const uint16_t HW_CHIP_IDS_OSTREL[] = {HW_ID_OSTREL, 0x6a01, 0x6a02};
static const uint16_t HW_CHIP_IDS_VANDRAKE[] = {HW_ID_VANDRAKE, 0x6b01};
static const uint16_t HW_CHIP_IDS_TOBRIN[] = {HW_ID_TOBRIN, 0x6c01, 0x6c02};

// The maker's PCI vendor id.
#define PCI_VENDOR_ID_MAKER 0x1c1d

// PCI device ids under which the devices enumerate in normal operation: one physical function
// id per model, plus the virtual function ids of the adapters that have them (each model's
// row in wire/dev_models.h names its own).
enum dev_pci_id {
    PCI_ID_HALVOR2 = 0x5010,
    PCI_ID_HALVOR3 = 0x5013,
    PCI_ID_HALVOR3PLUS = 0x5017,  // the Halvor3's id with bit 2 set
    PCI_ID_ORVIK = 0x5020,
    PCI_ID_ORVIK_VF = 0x5021,
    PCI_ID_HALVOR4 = 0x5030,
    PCI_ID_HALVOR4_VF = 0x5031,
    PCI_ID_HALVOR4LE = 0x5032,
    PCI_ID_HALVOR4LE_VF = 0x5033,
    PCI_ID_HALVOR5 = 0x5040,
    PCI_ID_HALVOR5_VF = 0x5041,
    PCI_ID_HALVOR6 = 0x5050,
    PCI_ID_HALVOR6_VF = 0x5051,
    PCI_ID_HALVOR6VE = 0x5052,
    PCI_ID_HALVOR6VE_VF = 0x5053,
    PCI_ID_HALVOR6LE = 0x5054,
    PCI_ID_HALVOR6LE_VF = 0x5055,
    PCI_ID_HALVOR7 = 0x5060,
    PCI_ID_HALVOR7_VF = 0x5061,
    PCI_ID_SEVRIN = 0x5070,
    PCI_ID_SEVRIN_VF = 0x5071,
    PCI_ID_SEVRIN2 = 0x5072,
    PCI_ID_SEVRIN2_VF = 0x5073,
    PCI_ID_CALVEX4 = 0x5100,
    PCI_ID_PELLAM = 0x5110,
    PCI_ID_GORLAND = 0x5120,
    PCI_ID_MARLOW = 0x5130,
    PCI_ID_GORLAND2 = 0x5140,
    PCI_ID_DRAVON = 0x5150,
    PCI_ID_MARLOW2 = 0x5160,
    PCI_ID_MARLOW3 = 0x5170,
};

#endif
