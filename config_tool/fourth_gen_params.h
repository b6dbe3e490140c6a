// The fourth-generation parameters: one row each, at the position that is its id, with its name,
// the TLV, port and field that carry it, its value form and its description. The commander's names,
// the groups' values and the show_confs descriptions are all read from these rows.
#pragma once

#include <cstddef>
#include <cstdint>

enum FourthGenParamId {
    FG_SRIOV_EN,
    FG_NUM_OF_VFS,
    FG_WOL_MAGIC_EN_P1,
    FG_WOL_MAGIC_EN_P2,
    FG_LINK_TYPE_P1,
    FG_PHY_TYPE_P1,
    FG_XFI_MODE_P1,
    FG_FORCE_MODE_P1,
    FG_LINK_TYPE_P2,
    FG_PHY_TYPE_P2,
    FG_XFI_MODE_P2,
    FG_FORCE_MODE_P2,
    FG_LOG_BAR_SIZE,
    FG_INT_LOG_MAX_PAYLOAD_SIZE,
    FG_BOOT_PKEY_P1,
    FG_BOOT_PKEY_P2,
    FG_LOG_DCR_HASH_TABLE_SIZE,
    FG_DCR_LIFO_SIZE,
    FG_ROCE_NEXT_PROTOCOL,
    FG_ROCE_CC_ALGORITHM_P1,
    FG_ROCE_CC_PRIO_MASK_P1,
    FG_ROCE_CC_ALGORITHM_P2,
    FG_ROCE_CC_PRIO_MASK_P2,
    FG_CLAMP_TGT_RATE_P1,
    FG_CLAMP_TGT_RATE_AFTER_TIME_INC_P1,
    FG_RPG_TIME_RESET_P1,
    FG_RPG_BYTE_RESET_P1,
    FG_RPG_THRESHOLD_P1,
    FG_RPG_MAX_RATE_P1,
    FG_RPG_AI_RATE_P1,
    FG_RPG_HAI_RATE_P1,
    FG_RPG_GD_P1,
    FG_RPG_MIN_DEC_FAC_P1,
    FG_RPG_MIN_RATE_P1,
    FG_RATE_TO_SET_ON_FIRST_CNP_P1,
    FG_DCE_TCP_G_P1,
    FG_DCE_TCP_RTT_P1,
    FG_RATE_REDUCE_MONITOR_PERIOD_P1,
    FG_INITIAL_ALPHA_VALUE_P1,
    FG_MIN_TIME_BETWEEN_CNPS_P1,
    FG_CNP_DSCP_P1,
    FG_CNP_802P_PRIO_P1,
    FG_CLAMP_TGT_RATE_P2,
    FG_CLAMP_TGT_RATE_AFTER_TIME_INC_P2,
    FG_RPG_TIME_RESET_P2,
    FG_RPG_BYTE_RESET_P2,
    FG_RPG_THRESHOLD_P2,
    FG_RPG_MAX_RATE_P2,
    FG_RPG_AI_RATE_P2,
    FG_RPG_HAI_RATE_P2,
    FG_RPG_GD_P2,
    FG_RPG_MIN_DEC_FAC_P2,
    FG_RPG_MIN_RATE_P2,
    FG_RATE_TO_SET_ON_FIRST_CNP_P2,
    FG_DCE_TCP_G_P2,
    FG_DCE_TCP_RTT_P2,
    FG_RATE_REDUCE_MONITOR_PERIOD_P2,
    FG_INITIAL_ALPHA_VALUE_P2,
    FG_MIN_TIME_BETWEEN_CNPS_P2,
    FG_CNP_DSCP_P2,
    FG_CNP_802P_PRIO_P2,
    FG_BOOT_OPTION_ROM_EN_P1,
    FG_BOOT_VLAN_EN_P1,
    FG_BOOT_RETRY_CNT_P1,
    FG_LEGACY_BOOT_PROTOCOL_P1,
    FG_BOOT_VLAN_P1,
    FG_BOOT_OPTION_ROM_EN_P2,
    FG_BOOT_VLAN_EN_P2,
    FG_BOOT_RETRY_CNT_P2,
    FG_LEGACY_BOOT_PROTOCOL_P2,
    FG_BOOT_VLAN_P2,
    FG_PORT_OWNER,
    FG_ALLOW_RD_COUNTERS,
    FG_IP_VER,
    FG_IP_VER_P1,
    FG_IP_VER_P2,
    FG_CQ_TIMESTAMP,
    FG_STEER_FORCE_VLAN,
    // No parameter: isSupported asks for the group as a whole.
    FG_PARAM_COUNT,
};

// The TLV types that carry the parameters these devices configure.
enum FourthGenTlv : uint32_t {
    FG_TLV_NONE = 0,  // a known parameter that these devices cannot configure
    FG_TLV_WOL = 16,
    FG_TLV_SRIOV = 17,
    FG_TLV_VPI = 18,
    FG_TLV_BAR_SIZE = 19,
    FG_TLV_HV3_GLOBAL_CONF = 20,
    FG_TLV_BOOT_SETTINGS_EXT = 0x2001,
    FG_TLV_PREBOOT_BOOT_SETTINGS = 0x2021,
    FG_TLV_INFINIBAND_BOOT_SETTINGS = 0x2022,
};

// The values a TLV's group keeps, by their place in the group; each TLV counts from 0.
enum FourthGenField {
    FG_FIELD_NONE = -1,
    FG_FIELD_SRIOV_EN = 0,
    FG_FIELD_NUM_OF_VFS = 1,
    FG_FIELD_WOL_MAGIC_EN = 0,
    FG_FIELD_LINK_TYPE = 0,
    FG_FIELD_PHY_TYPE = 1,
    FG_FIELD_XFI_MODE = 2,
    FG_FIELD_FORCE_MODE = 3,
    FG_FIELD_DEFAULT_LINK_TYPE = 4,  // written with the others, named by no parameter
    FG_FIELD_LOG_BAR_SIZE = 0,
    FG_FIELD_BOOT_PKEY = 0,
    FG_FIELD_BOOT_OPTION_ROM_EN = 0,
    FG_FIELD_BOOT_VLAN_EN = 1,
    FG_FIELD_BOOT_RETRY_CNT = 2,
    FG_FIELD_LEGACY_BOOT_PROTOCOL = 3,
    FG_FIELD_BOOT_VLAN = 4,
    FG_FIELD_IP_VER = 0,
    FG_FIELD_CQ_TIMESTAMP = 0,
    FG_FIELD_STEER_FORCE_VLAN = 1,
};

// The description groups, in the order they are built (show_confs sorts them by name).
enum FourthGenInfoGroup {
    FG_INFO_PCI_SETTINGS,
    FG_INFO_IB_DYNAMICALLY_CONNECT,
    FG_INFO_INFINIBAND_BOOT_SETTINGS,
    FG_INFO_INTERNAL_SETTINGS,
    FG_INFO_PREBOOT_BOOT_SETTINGS,
    FG_INFO_ROCE_CONGESTION_CONTROL_ECN,
    FG_INFO_ROCE_NEXT_PROTOCOL,
    FG_INFO_ROCE_CONGESTION_CONTROL_PARAMS,
    FG_INFO_VPI_SETTINGS,
    FG_INFO_WAKE_ON_LAN,
    FG_INFO_BOOT_SETTINGS_EXTRAS,
    FG_INFO_HV3_GLOBAL,
    FG_INFO_GROUP_COUNT,
    FG_INFO_NONE = FG_INFO_GROUP_COUNT,  // a parameter without description
};

struct FourthGenValueName {
    const char *name;
    uint32_t value;
};

struct FourthGenValueNames {
    const FourthGenValueName *names = nullptr;
    size_t count = 0;
};

struct FourthGenParam {
    FourthGenParamId id = FG_PARAM_COUNT;
    const char *name = "";
    FourthGenTlv tlv = FG_TLV_NONE;
    int port = 0;  // 1 or 2 for a parameter of one port, 0 for one of the device
    FourthGenField field = FG_FIELD_NONE;
    FourthGenInfoGroup info = FG_INFO_NONE;
    const char *type = "";            // the value kind shown in its label; empty when it has value names
    FourthGenValueNames values = {};  // none when it has a value kind
    const char *description = "";
};

struct FourthGenInfoGroupRow {
    const char *name;
    const char *description;
};

extern const FourthGenParam kFourthGenParams[FG_PARAM_COUNT];
extern const FourthGenInfoGroupRow kFourthGenInfoGroups[FG_INFO_GROUP_COUNT];

// The row of a parameter id; nullptr outside the table.
const FourthGenParam *fourthGenParam(int id);
