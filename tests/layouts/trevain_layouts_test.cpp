// The trevain family as the device sees it: golden prints of one layout of each construct, the
// print exceptions of its registers, wire positions that its descriptions derive, and the sizes
// that the register and ICMD wrappers rely on.
#include "layouts/trevain/trevain_layouts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/layouts/layout_test_support.h"

namespace
{

TEST(TrevainPrint, OneLayoutOfEachConstruct)
{
    const std::vector<GoldenCase> cases = {
        {"enumerations by name, an unnamed value, 32-bit and narrower scalars",
         dumped<trevain_UC_record>(trevain_UC_record_dump,
                                   [](trevain_UC_record &r) {
                                       r.mac_47_32 = 0x0011;
                                       r.policy = 1;
                                       r.type = 9;  // between the named types
                                       r.mac_31_0 = 0x22334455;
                                       r.fid_vid = 0x123;
                                       r.system_port = 0xabcd;
                                       r.action = 0xf;
                                   }),
         "======== trevain_UC_record ========\n"
         "mac_47_32            : 0x11\n"
         "policy               : POLICY_DYNAMIC_REMOTE (0x1)\n"
         "type                 : unknown (0x9)\n"
         "swid                 : 0x0\n"
         "mac_31_0             : 0x22334455\n"
         "fid_vid              : 0x123\n"
         "sub_port             : 0x0\n"
         "system_port          : 0xabcd\n"
         "fw_entry             : 0x0\n"
         "action               : 0xf\n"},
        {"array of scalars, element labels padded one column less",
         dumped<trevain_tcam_region_info_ptce2>(trevain_tcam_region_info_ptce2_dump,
                                                [](trevain_tcam_region_info_ptce2 &r) {
                                                    r.region_id = 0x1ff;
                                                    for (unsigned i = 0; i < 6; i++) {
                                                        r.keytype[i] = static_cast<uint8_t>(0x10 + i);
                                                    }
                                                    r.action_set_type = 0x80;
                                                }),
         "======== trevain_tcam_region_info_ptce2 ========\n"
         "region_id            : 0x1ff\n"
         "keytype_000         : 0x10\n"
         "keytype_001         : 0x11\n"
         "keytype_002         : 0x12\n"
         "keytype_003         : 0x13\n"
         "keytype_004         : 0x14\n"
         "keytype_005         : 0x15\n"
         "action_set_type      : 0x80\n"},
        {"array of nested layouts, printed one level deeper",
         printed<trevain_switch_prio_qppm>(
             trevain_switch_prio_qppm_print,
             [](trevain_switch_prio_qppm &r) {
                 r.color[2].pcp = 5;
                 r.color[2].dei = 1;
                 r.color[3].e = 1;
             },
             1),
         "\t======== trevain_switch_prio_qppm ========\n"
         "\tcolor_000:\n"
         "\t\t======== trevain_color_qppm ========\n"
         "\t\tpcp                  : 0x0\n"
         "\t\tdei                  : 0x0\n"
         "\t\te                    : 0x0\n"
         "\tcolor_001:\n"
         "\t\t======== trevain_color_qppm ========\n"
         "\t\tpcp                  : 0x0\n"
         "\t\tdei                  : 0x0\n"
         "\t\te                    : 0x0\n"
         "\tcolor_002:\n"
         "\t\t======== trevain_color_qppm ========\n"
         "\t\tpcp                  : 0x5\n"
         "\t\tdei                  : 0x1\n"
         "\t\te                    : 0x0\n"
         "\tcolor_003:\n"
         "\t\t======== trevain_color_qppm ========\n"
         "\t\tpcp                  : 0x0\n"
         "\t\tdei                  : 0x0\n"
         "\t\te                    : 0x1\n"},
        {"union: every member over one storage, a member without fields prints its header only",
         dumped<trevain_router_interface_properties>(
             trevain_router_interface_properties_dump,
             [](trevain_router_interface_properties &r) {
                 r.fid_interface.fid = 0x123;  // the first member of every form shares these host bytes
             }),
         "======== trevain_router_interface_properties ========\n"
         "vlan_interface:\n"
         "\t======== trevain_vlan_interface ========\n"
         "\tvlan_id              : 0x123\n"
         "\tswid                 : 0x0\n"
         "\trouter_interface_mac_47_32 : 0x0\n"
         "\trouter_interface_mac_31_0 : 0x00000000\n"
         "\tvrrp_id_ipv4         : 0x0\n"
         "\tvrrp_id_ipv6         : 0x0\n"
         "ipoib:\n"
         "\t======== trevain_ipoib_interface ========\n"
         "\tpkey                 : 0x123\n"
         "\tswid                 : 0x0\n"
         "\tscope                : 0x0\n"
         "\tqkey                 : 0x00000000\n"
         "\tqpn                  : 0x0\n"
         "tunnel_interface:\n"
         "\t======== trevain_tunnel_interface ========\n"
         "sub_port_interface:\n"
         "\t======== trevain_sub_port_interface ========\n"
         "\tsystem_port          : 0x123\n"
         "\tlag                  : 0x0\n"
         "\trouter_interface_mac_47_32 : 0x0\n"
         "\trouter_interface_mac_31_0 : 0x00000000\n"
         "\tvid                  : 0x0\n"
         "\tvrrp_id_ipv4         : 0x0\n"
         "\tvrrp_id_ipv6         : 0x0\n"
         "fid_interface:\n"
         "\t======== trevain_fid_interface ========\n"
         "\tfid                  : 0x123\n"
         "\tswid                 : 0x0\n"
         "\trouter_interface_mac_47_32 : 0x0\n"
         "\trouter_interface_mac_31_0 : 0x00000000\n"
         "\tvrrp_id_ipv4         : 0x0\n"
         "\tvrrp_id_ipv6         : 0x0\n"},
        {"nested layout after the scalars",
         dumped<trevain_eqe_type_cmdif>(trevain_eqe_type_cmdif_dump,
                                        [](trevain_eqe_type_cmdif &r) {
                                            r.status = 0x3;
                                            r.token = 0xbeef;
                                            r.out_param_h = 0x11223344;
                                            r.footer.owner = 1;
                                            r.footer.type = 0xa;
                                        }),
         "======== trevain_eqe_type_cmdif ========\n"
         "status               : 0x3\n"
         "token                : 0xbeef\n"
         "out_param_h          : 0x11223344\n"
         "out_param_l          : 0x00000000\n"
         "footer:\n"
         "\t======== trevain_eqe_footer ========\n"
         "\towner                : 0x1\n"
         "\tcqn                  : 0x0\n"
         "\tsubtype              : 0x0\n"
         "\ttype                 : 0xa\n"},
        {"names longer than 20 characters stand unpadded",
         dumped<trevain_icmd_phy_transmit_or_sync_on_pattern>(
             trevain_icmd_phy_transmit_or_sync_on_pattern_dump,
             [](trevain_icmd_phy_transmit_or_sync_on_pattern &r) {
                 r.ib_port_or_local_port = 1;
                 r.local_port = 0x42;
                 r.prbs_type = 0xb;
             }),
         "======== trevain_icmd_phy_transmit_or_sync_on_pattern ========\n"
         "ib_port_or_local_port : 0x1\n"
         "ib_port              : 0x0\n"
         "local_port           : 0x42\n"
         "port_type            : 0x0\n"
         "en_dis               : 0x0\n"
         "prbs_type            : 0xb\n"},
    };
    expect_goldens(cases);
}

TEST(TrevainPrint, ExceptionsOfTheRegisterSet)
{
    using oper = trevain_EMAD_oper_tlv;
    using ctrl = trevain_icmd_ctrl;
    auto register_id = [](uint16_t id) {
        return dumped<oper>(trevain_EMAD_oper_tlv_dump, [id](oper &r) { r.register_id = id; });
    };
    auto opcode = [](uint16_t op) {
        return dumped<ctrl>(trevain_icmd_ctrl_dump, [op](ctrl &r) { r.opcode = op; });
    };
    const std::vector<LineCase> cases = {
        {"register id 0", register_id(0), "register_id", "register_id          : none (0x0)"},
        {"register ids are lower case", register_id(0x3007), "register_id",
         "register_id          : ptce (0x3007)"},
        {"the last register id", register_id(0xb005), "register_id", "register_id          : sbsr (0xb005)"},
        {"a gap in the register ids", register_id(0x5014), "register_id",
         "register_id          : unknown (0x5014)"},
        {"field named class_", register_id(0), "class_", "class_               : 0x0"},
        {"opcode 0", opcode(0), "opcode", "opcode               : NONE (0x0)"},
        {"register access opcode", opcode(0x9001), "opcode",
         "opcode               : ICMD_OPCODE_REG_ACCESS (0x9001)"},
        {"a gap among the PHY opcodes", opcode(0x600a), "opcode", "opcode               : unknown (0x600a)"},
        {"trap group type 15", dumped<trevain_htgt>(trevain_htgt_dump, [](trevain_htgt &r) { r.type = 15; }),
         "type", "type                 : NULL (0xf)"},
        {"trap group type 5", dumped<trevain_htgt>(trevain_htgt_dump, [](trevain_htgt &r) { r.type = 5; }),
         "type", "type                 : unknown (0x5)"},
        {"the last GPIO function",
         dumped<trevain_icmd_gpio_func>(trevain_icmd_gpio_func_dump,
                                        [](trevain_icmd_gpio_func &r) { r.gpio_func_name = 0x2c; }),
         "gpio_func_name", "gpio_func_name       : CPLD_VERIFIER (0x2c)"},
        {"past the GPIO functions",
         dumped<trevain_icmd_gpio_func>(trevain_icmd_gpio_func_dump,
                                        [](trevain_icmd_gpio_func &r) { r.gpio_func_name = 0x2d; }),
         "gpio_func_name", "gpio_func_name       : unknown (0x2d)"},
        {"SMBus status past its names",
         dumped<trevain_icmd_smbus_master_access>(trevain_icmd_smbus_master_access_dump,
                                                  [](trevain_icmd_smbus_master_access &r) {
                                                      r.status = 9;
                                                      r.trans_status = 0xa;
                                                  }),
         "status", "status               : unknown (0x9)"},
        {"SMBus transaction status, last name",
         dumped<trevain_icmd_smbus_master_access>(
             trevain_icmd_smbus_master_access_dump,
             [](trevain_icmd_smbus_master_access &r) { r.trans_status = 0xa; }),
         "trans_status", "trans_status         : SMB_TRANS_FAILED_OTHER (0xa)"},
        {"MTMP command by name",
         dumped<trevain_icmd_mtmp>(trevain_icmd_mtmp_dump,
                                   [](trevain_icmd_mtmp &r) {
                                       r.write_query_ = 1;
                                       r.status = 1;
                                   }),
         "write_query_", "write_query_         : write (0x1)"},
        {"MTMP status between its names",
         dumped<trevain_icmd_mtmp>(trevain_icmd_mtmp_dump, [](trevain_icmd_mtmp &r) { r.status = 1; }),
         "status", "status               : unknown (0x1)"},
        {"MVCR status past its names",
         dumped<trevain_icmd_mvcr>(trevain_icmd_mvcr_dump, [](trevain_icmd_mvcr &r) { r.status = 8; }),
         "status", "status               : unknown (0x8)"},
        {"the unicast record's type names its invalid value",
         dumped<trevain_UC_record>(trevain_UC_record_dump, [](trevain_UC_record &r) { r.type = 15; }), "type",
         "type                 : FDB_INVALID_TYPE (0xf)"},
        {"the other records print the same fields as numbers",
         dumped<trevain_UC_LAG_record>(trevain_UC_LAG_record_dump,
                                       [](trevain_UC_LAG_record &r) {
                                           r.policy = 1;
                                           r.type = 1;
                                       }),
         "policy", "policy               : 0x1"},
        {"a 30-bit field prints without leading zeros",
         dumped<trevain_mac_full>(trevain_mac_full_dump, [](trevain_mac_full &r) { r.slag = 0x1234; }),
         "slag", "slag                 : 0x1234"},
        {"a 29-bit mask prints without leading zeros",
         dumped<trevain_icmd_phy_get_clear_counters>(
             trevain_icmd_phy_get_clear_counters_dump,
             [](trevain_icmd_phy_get_clear_counters &r) { r.valid_counters_mask = 0x1f; }),
         "valid_counters_mask", "valid_counters_mask  : 0x1f"},
        {"32-bit array elements print eight digits",
         dumped<trevain_IB_PSID_>(trevain_IB_PSID__dump, [](trevain_IB_PSID_ &r) { r.PS_ID[3] = 0x42; }),
         "PS_ID_003", "PS_ID_003           : 0x00000042"},
        {"a long element label stands unpadded",
         dumped<trevain_fw_debug_data>(trevain_fw_debug_data_dump,
                                       [](trevain_fw_debug_data &r) { r.last_link_down_lane[2] = 7; }),
         "last_link_down_lane_002", "last_link_down_lane_002 : 0x7"},
        {"a long name stands unpadded",
         dumped<trevain_fw_debug_data>(trevain_fw_debug_data_dump,
                                       [](trevain_fw_debug_data &r) { r.ib_link_speed_enabled = 2; }),
         "ib_link_speed_enabled", "ib_link_speed_enabled : 0x2"},
        {"the register set's own spelling",
         dumped<trevain_rif_counter_base_set>(
             trevain_rif_counter_base_set_dump,
             [](trevain_rif_counter_base_set &r) { r.good_braodcast_packets_hi = 1; }),
         "good_braodcast_packets_hi", "good_braodcast_packets_hi : 0x00000001"},
        {"a name ending in an underscore",
         dumped<trevain_ppgp>(trevain_ppgp_dump, [](trevain_ppgp &r) { r.init_preset_ = 1; }), "init_preset_",
         "init_preset_         : 0x1"},
    };
    expect_lines(cases);
}

TEST(TrevainPrint, ContainersShowEveryMember)
{
    const std::vector<CountCase> cases = {
        {"every flexible key block, the renamed one included",
         dumped<trevain_flexible_key_data>(trevain_flexible_key_data_dump,
                                           nothing<trevain_flexible_key_data>),
         "acl_key_inner_12tuple_ex:\n\t======== trevain_acl_key_rpf ========\n", 1},
        {"every command of the command area",
         dumped<trevain_icmd_cmd>(trevain_icmd_cmd_dump, nothing<trevain_icmd_cmd>), ":\n\t======== trevain_",
         60},
        {"all 64 name bytes of the system information",
         dumped<trevain_sys_name>(trevain_sys_name_dump, nothing<trevain_sys_name>),
         "\t======== trevain_Byte ========\n", 64},
        {"eleven counter groups of PPCNT",
         dumped<trevain_ppcnt_reg>(trevain_ppcnt_reg_dump, nothing<trevain_ppcnt_reg>),
         ":\n\t\t======== trevain_", 11},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

TEST(TrevainWire, FieldsLandWhereTheDeviceExpectsThem)
{
    const std::vector<WireCase> cases = {
        {"array start derived for 16-bit elements: dscp entry 1 at bit 48",
         trevain_qpdpm_SIZE,
         0,
         packing<trevain_qpdpm>(trevain_qpdpm_pack, [](trevain_qpdpm &r) { r.dscp[1].switch_prio = 0xf; }),
         {{7, 0x0f}}},
        {"the last dscp entry fills the last two bytes",
         trevain_qpdpm_SIZE,
         0,
         packing<trevain_qpdpm>(trevain_qpdpm_pack,
                                [](trevain_qpdpm &r) {
                                    r.dscp[63].e = 1;
                                    r.dscp[63].switch_prio = 0xa;
                                }),
         {{130, 0x80}, {131, 0x0a}}},
        {"3-bit mappings: rx first on the wire though declared second",
         trevain_icmd_translate_table_SIZE,
         0,
         packing<trevain_icmd_translate_table>(trevain_icmd_translate_table_pack,
                                               [](trevain_icmd_translate_table &r) {
                                                   r.rx_mapping[0] = 7;
                                                   r.tx_mapping[3] = 7;
                                               }),
         {{17, 0xe0}, {19, 0x07}}},
        {"16-bit index data: the last element ends the register",
         trevain_pamp_reg_SIZE,
         0,
         packing<trevain_pamp_reg>(trevain_pamp_reg_pack,
                                   [](trevain_pamp_reg &r) { r.index_data[17] = 0x1234; }),
         {{42, 0x12}, {43, 0x34}}},
        {"one-byte taps from byte 4",
         trevain_pprp_SIZE,
         0,
         packing<trevain_pprp>(trevain_pprp_pack,
                               [](trevain_pprp &r) {
                                   r.tap[0].val = 0x11;
                                   r.tap[15].val = 0xab;
                               }),
         {{4, 0x11}, {19, 0xab}}},
        {"two-byte bins: the last one is the last two bytes",
         trevain_ralst_SIZE,
         0,
         packing<trevain_ralst>(trevain_ralst_pack,
                                [](trevain_ralst &r) {
                                    r.bin[127].left_child_bin = 0x12;
                                    r.bin[127].right_child_bin = 0x34;
                                }),
         {{258, 0x12}, {259, 0x34}}},
        {"SMBus data bytes from byte 16",
         trevain_icmd_smbus_master_access_SIZE,
         0,
         packing<trevain_icmd_smbus_master_access>(trevain_icmd_smbus_master_access_pack,
                                                   [](trevain_icmd_smbus_master_access &r) {
                                                       r.data[0] = 0xa5;
                                                       r.data[127] = 0x5a;
                                                   }),
         {{16, 0xa5}, {143, 0x5a}}},
        {"six key types in bytes 5 to 10",
         trevain_tcam_region_info_ptce2_SIZE,
         0,
         packing<trevain_tcam_region_info_ptce2>(trevain_tcam_region_info_ptce2_pack,
                                                 [](trevain_tcam_region_info_ptce2 &r) {
                                                     r.keytype[0] = 1;
                                                     r.keytype[5] = 6;
                                                 }),
         {{5, 1}, {10, 6}}},
        {"DSCP entry i is byte i",
         trevain_rdpm_SIZE,
         0,
         packing<trevain_rdpm>(trevain_rdpm_pack,
                               [](trevain_rdpm &r) {
                                   r.dscp[0].e = 1;
                                   r.dscp[63].prio = 0xf;
                               }),
         {{0, 0x80}, {63, 0x0f}}},
        {"127 pointers from byte 4",
         trevain_rigr_ipoib_SIZE,
         0,
         packing<trevain_rigr_ipoib>(trevain_rigr_ipoib_pack,
                                     [](trevain_rigr_ipoib &r) {
                                         r.size = 2;
                                         r.pointers_info[126].rif = 0xfff;
                                     }),
         {{3, 2}, {508, 0xff}, {509, 0xf0}}},
        {"link-down lanes in bytes 48 to 51",
         trevain_fw_debug_data_SIZE,
         0,
         packing<trevain_fw_debug_data>(trevain_fw_debug_data_pack,
                                        [](trevain_fw_debug_data &r) {
                                            r.last_link_down_lane[0] = 1;
                                            r.last_link_down_lane[3] = 4;
                                        }),
         {{48, 1}, {51, 4}}},
        {"color 3 of priority 15",
         trevain_qppm_SIZE,
         0,
         packing<trevain_qppm>(trevain_qppm_pack, [](trevain_qppm &r) { r.switch_prio[15].color[3].e = 1; }),
         {{67, 0x80}}},
        {"a 30-bit field at the top of its word",
         trevain_nvds_SIZE,
         0,
         packing<trevain_nvds>(trevain_nvds_pack, [](trevain_nvds &r) { r.total_space = 1; }),
         {{3, 0x04}}},
        {"the second power supply at byte 80",
         trevain_msps_SIZE,
         0,
         packing<trevain_msps>(trevain_msps_pack, [](trevain_msps &r) { r.psu[1].snp = 1; }),
         {{95, 0x01}}},
        {"PPCNT header against its declaration order",
         trevain_ppcnt_reg_SIZE,
         0,
         packing<trevain_ppcnt_reg>(trevain_ppcnt_reg_pack,
                                    [](trevain_ppcnt_reg &r) {
                                        r.swid = 1;
                                        r.local_port = 2;
                                        r.pnat = 3;
                                        r.grp = 0x11;
                                        r.clr = 1;
                                        r.prio_tc = 0x1f;
                                    }),
         {{0, 1}, {1, 2}, {2, 0xc0}, {3, 0x11}, {4, 0x80}, {7, 0x1f}}},
        {"MAC address halves of a FID interface",
         trevain_ritr_SIZE,
         0,
         packing<trevain_ritr>(trevain_ritr_pack,
                               [](trevain_ritr &r) {
                                   r.router_interface_properties.fid_interface.router_interface_mac_47_32 =
                                       0x0011;
                                   r.router_interface_properties.fid_interface.router_interface_mac_31_0 =
                                       0x22334455;
                               }),
         {{19, 0x11}, {20, 0x22}, {21, 0x33}, {22, 0x44}, {23, 0x55}}},
        {"counter set packs through the InfiniBand counters",
         trevain_ppcnt_reg_SIZE,
         0,
         packing<trevain_ppcnt_reg>(trevain_ppcnt_reg_pack,
                                    [](trevain_ppcnt_reg &r) {
                                        r.counter_set.ib_port_counters.local_link_integrity_errors = 0xa;
                                        r.counter_set.ib_port_counters.excessive_buffer_overrun_errors = 0x5;
                                    }),
         {{8 + 15, 0xa5}}},
        {"the command area packs only temp_hook",
         trevain_icmd_SIZE,
         0xff,
         packing<trevain_icmd>(trevain_icmd_pack, nothing<trevain_icmd>),
         {{3, 0xfe},
          {7, 0x00},
          {10, 0x00},
          {11, 0x00},
          {1020, 0x00},
          {1021, 0x00},
          {1022, 0x00},
          {1023, 0xfe}}},
        {"the register frame moves its data as SBMM",
         trevain_access_register_SIZE,
         0xff,
         packing<trevain_access_register>(trevain_access_register_pack, nothing<trevain_access_register>),
         {{0, 0x00},       {1, 0x00},       {2, 0x00},       {4, 0x00},       {5, 0x00},
          {6, 0x00},       {7, 0x00},       {8, 0x00},       {9, 0x00},       {10, 0x00},
          {11, 0x00},      {12, 0x00},      {13, 0x00},      {14, 0x00},      {15, 0x00},
          {16, 0x00},      {17, 0x00},      {20 + 2, 0xf0},  {20 + 17, 0x00}, {20 + 18, 0x00},
          {20 + 19, 0x00}, {20 + 20, 0x7f}, {20 + 21, 0x00}, {20 + 22, 0x00}, {20 + 23, 0x00},
          {20 + 25, 0x00}, {20 + 26, 0x00}, {20 + 27, 0x00}, {20 + 29, 0x00}, {20 + 30, 0x00},
          {20 + 31, 0x00}, {20 + 39, 0xf0}}},
        {"router counter sets move bytes 0 to 159 only",
         trevain_router_counter_sets_SIZE,
         0xff,
         [](uint8_t *buff) {
             auto r = zeroed_record<trevain_router_counter_sets>();
             trevain_router_counter_sets_pack(r.get(), buff);
             for (size_t i = 0; i < 160; i++) {
                 buff[i] ^= 0xff;  // list only the bytes it did not write
             }
         },
         {}},
    };
    expect_wires(cases);
}

TEST(TrevainWire, UnpackReadsBackWhatPackWrote)
{
    uint8_t wire[trevain_icmd_translate_table_SIZE] = {};
    wire[17] = 0xe0;  // rx_mapping element 0
    wire[19] = 0x07;  // tx_mapping element 3
    trevain_icmd_translate_table r{};
    trevain_icmd_translate_table_unpack(&r, wire);
    EXPECT_EQ(r.rx_mapping[0], 7);
    EXPECT_EQ(r.rx_mapping[1], 0);
    EXPECT_EQ(r.tx_mapping[3], 7);
    EXPECT_EQ(r.tx_mapping[2], 0);

    uint8_t ids[trevain_EMAD_oper_tlv_SIZE] = {};
    ids[4] = 0x50;
    ids[5] = 0x08;
    ids[8] = 0x11;
    ids[15] = 0x44;
    trevain_EMAD_oper_tlv oper{};
    trevain_EMAD_oper_tlv_unpack(&oper, ids);
    EXPECT_EQ(oper.register_id, 0x5008);
    EXPECT_EQ(oper.transaction_id.hi, 0x11000000u);
    EXPECT_EQ(oper.transaction_id.lo, 0x00000044u);
}

TEST(TrevainSizes, WhatTheWrappersAndTheFrameRelyOn)
{
    const std::vector<SizeCase> cases = {
        {"ritr", trevain_ritr_size(), 68},
        {"ricnt", trevain_ricnt_size(), 256},
        {"ppcnt", trevain_ppcnt_reg_size(), 256},
        {"sbpr", trevain_sbpr_size(), 20},
        {"sbcm", trevain_sbcm_size(), 40},
        {"sbpm", trevain_sbpm_size(), 40},
        {"sbmm", trevain_sbmm_size(), 40},
        {"counter set", trevain_router_counter_sets_size(), 240},
        {"phys layer group", trevain_phys_layer_cntrs_size(), 200},
        {"per-traffic group", trevain_eth_per_traffic_grp_data_layout_size(), 248},
        {"tunnel interface", trevain_tunnel_interface_size(), 36},
        {"action node", trevain_action_node_size(), 28},
        {"register frame", trevain_access_register_size(), 536},
        {"ICMD frame", trevain_icmd_size(), 1024},
        {"family root", trevain_trevain_Nodes_size(), 33376},
    };
    expect_sizes(cases);
}

}  // namespace
