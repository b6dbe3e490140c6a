// The halvor5 family as the adapter sees it: golden prints of one layout of each construct, the
// print exceptions of its registers, wire positions taken from the register set's own worked
// values, and the sizes and field places that the ICMD wrappers rely on.
#include "layouts/halvor5/halvor5_layouts.h"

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

TEST(Halvor5Print, OneLayoutOfEachConstruct)
{
    const std::vector<GoldenCase> cases = {
        {"32-bit and narrower scalars, an opcode text with its leading blank",
         printed<halvor5_icmd_ctrl>(halvor5_icmd_ctrl_print,
                                    [](halvor5_icmd_ctrl &r) {
                                        r.destructive_op_unlock = 0x12345678;
                                        r.gvmi = 0xabc;
                                        r.busy = 1;
                                        r.opcode = 0x1000;
                                    }),
         "======== halvor5_icmd_ctrl ========\n"
         "destructive_op_unlock : 0x12345678\n"
         "gvmi                 : 0xabc\n"
         "public_icmd          : 0x0\n"
         "state                : 0x0\n"
         "syndrome             : 0x0\n"
         "cmdif_status         : 0x0\n"
         "busy                 : 0x1\n"
         "status               : 0x0\n"
         "opcode               :  OPCODE_MNG_MMINIT (0x1000)\n"},
        {"array of nested layouts, one level deeper per element",
         printed<halvor5_centerpll_prj_ini_db>(
             halvor5_centerpll_prj_ini_db_print,
             [](halvor5_centerpll_prj_ini_db &r) {
                 r.pll[2].analog_varac = 0x5a;
                 r.pll[3].lock_mode = 2;
             },
             1),
         "\t======== halvor5_centerpll_prj_ini_db ========\n"
         "\tpll_000:\n"
         "\t\t======== halvor5_pll_prj_ini_db ========\n"
         "\t\tanalog_varac         : 0x0\n"
         "\t\tlock_mode            : 0x0\n"
         "\tpll_001:\n"
         "\t\t======== halvor5_pll_prj_ini_db ========\n"
         "\t\tanalog_varac         : 0x0\n"
         "\t\tlock_mode            : 0x0\n"
         "\tpll_002:\n"
         "\t\t======== halvor5_pll_prj_ini_db ========\n"
         "\t\tanalog_varac         : 0x5a\n"
         "\t\tlock_mode            : 0x0\n"
         "\tpll_003:\n"
         "\t\t======== halvor5_pll_prj_ini_db ========\n"
         "\t\tanalog_varac         : 0x0\n"
         "\t\tlock_mode            : 0x2\n"},
        {"union: every member from one storage",
         printed<halvor5_pddr_monitor_opcode_pddr_advanced_opcode_auto>(
             halvor5_pddr_monitor_opcode_pddr_advanced_opcode_auto_print,
             [](halvor5_pddr_monitor_opcode_pddr_advanced_opcode_auto &r) {
                 r.pddr_advanced_opcode.advenced_opcode = 0x1234;
             }),
         "======== halvor5_pddr_monitor_opcode_pddr_advanced_opcode_auto ========\n"
         "pddr_monitor_opcode:\n"
         "\t======== halvor5_pddr_monitor_opcode ========\n"
         "\tmonitor_opcode       : 0x1234\n"
         "pddr_advanced_opcode:\n"
         "\t======== halvor5_pddr_advanced_opcode ========\n"
         "\tadvenced_opcode      : 0x1234\n"},
        {"enumeration names and an unnamed value",
         printed<halvor5_cq_error>(halvor5_cq_error_print,
                                   [](halvor5_cq_error &r) {
                                       r.cqn = 0xabcdef;
                                       r.syndrome = 2;
                                   }),
         "======== halvor5_cq_error ========\n"
         "cqn                  : 0xabcdef\n"
         "syndrome             : CQ_access_violation_error (0x2)\n"},
        {"a register ending in an array of no fixed length",
         printed<halvor5_mcda_reg>(halvor5_mcda_reg_print,
                                   [](halvor5_mcda_reg &r) {
                                       r.update_handle = 7;
                                       r.size = 0x40;
                                   }),
         "======== halvor5_mcda_reg ========\n"
         "update_handle        : 0x7\n"
         "offset               : 0x00000000\n"
         "size                 : 0x40\n"
         "unlimited array: (data)\n"},
        {"a register ending in an array of layouts of no fixed length",
         printed<halvor5_mppf_reg>(halvor5_mppf_reg_print, nothing<halvor5_mppf_reg>),
         "======== halvor5_mppf_reg ========\n"
         "local_port           : 0x0\n"
         "pcie_index           : 0x0\n"
         "mode                 : 0x0\n"
         "num_of_pfs           : 0x0\n"
         "unlimited array subnode: (pf)\n"},
        {"a layout without fields prints its header alone",
         printed<halvor5_dropped_packet_logged>(halvor5_dropped_packet_logged_print,
                                                nothing<halvor5_dropped_packet_logged>, 2),
         "\t\t======== halvor5_dropped_packet_logged ========\n"},
    };
    expect_goldens(cases);
}

// A whole printed line, from the first column.
struct WholeLineCase {
    const char *what;
    std::function<std::string()> print;
    const char *expected;
};

TEST(Halvor5Print, ExceptionsOfTheRegisterSet)
{
    auto opcode = [](uint16_t op) {
        return printed<halvor5_icmd_ctrl>(halvor5_icmd_ctrl_print,
                                          [op](halvor5_icmd_ctrl &r) { r.opcode = op; });
    };
    const std::vector<WholeLineCase> cases = {
        {"opcode 0 is the one text without a leading blank", opcode(0),
         "opcode               : ICMD_NONE (0x0)"},
        {"an opcode without a text", opcode(0x1005), "opcode               : unknown (0x1005)"},
        {"the module password is masked",
         printed<halvor5_mcia_reg>(halvor5_mcia_reg_print,
                                   [](halvor5_mcia_reg &r) { r.password = 0xdeadbeef; }),
         "password             : ********"},
        {"the wake-on-LAN password is masked",
         printed<halvor5_host_management>(halvor5_host_management_print,
                                          [](halvor5_host_management &r) { r.secure_wol_password = 0x1234; }),
         "secure_wol_password  : ********"},
        {"a text field prints in the first column at any level",
         printed<halvor5_icmd_get_fw_info>(
             halvor5_icmd_get_fw_info_print,
             [](halvor5_icmd_get_fw_info &r) { memcpy(r.psid, "QRV0000000042", 13); }, 1),
         "psid                 : \"QRV0000000042\""},
        {"64-bit fields print sixteen digits",
         printed<halvor5_hw_mkc>(halvor5_hw_mkc_print,
                                 [](halvor5_hw_mkc &r) { r.start_address = 0x1122334455ULL; }),
         "start_address        : 0x0000001122334455"},
        {"32-bit array elements print eight digits, labels padded one column less",
         printed<halvor5_mcia_reg>(halvor5_mcia_reg_print, [](halvor5_mcia_reg &r) { r.dword[11] = 0x42; }),
         "dword_011           : 0x00000042"},
        {"a long element label stands unpadded",
         printed<halvor5_pddr_phy_info_page>(
             halvor5_pddr_phy_info_page_print,
             [](halvor5_pddr_phy_info_page &r) { r.kr_startup_debug_indications[3] = 9; }),
         "kr_startup_debug_indications_003 : 0x9"},
        {"an array of enumerations prints each element by name",
         printed<halvor5_nv_qos_conf>(halvor5_nv_qos_conf_print,
                                      [](halvor5_nv_qos_conf &r) { r.priority_pfcc_pfc[7] = 3; }),
         "priority_pfcc_pfc_007 : RX_TX (0x3)"},
        {"an element beside it without names, padded to 19",
         printed<halvor5_nv_qos_conf>(halvor5_nv_qos_conf_print,
                                      [](halvor5_nv_qos_conf &r) { r.priority_tc[1] = 5; }),
         "priority_tc_001     : 0x5"},
        {"a reserved-named field is a real field",
         printed<halvor5_hw_mkc>(halvor5_hw_mkc_print, [](halvor5_hw_mkc &r) { r.reserved3 = 0x1abcd; }),
         "reserved3            : 0x1abcd"},
        {"the register set's own spelling",
         printed<halvor5_mtmp>(halvor5_mtmp_print, [](halvor5_mtmp &r) { r.max_temperture = 0x55; }),
         "max_temperture       : 0x55"},
        {"a field spelled with a trailing underscore",
         printed<halvor5_nv_tlv_type_global>(halvor5_nv_tlv_type_global_print,
                                             [](halvor5_nv_tlv_type_global &r) { r.class_ = 3; }),
         "class_               : 0x3"},
    };
    for (const auto &c : cases) {
        // the whole line, from the first column: no line of these prints starts with a tab
        std::string text = "\n" + c.print();
        EXPECT_NE(text.find("\n" + std::string(c.expected) + "\n"), std::string::npos) << c.what << "\n"
                                                                                       << text;
    }
}

TEST(Halvor5Print, ContainersShowEveryMember)
{
    const std::vector<CountCase> cases = {
        {"194 members of the ICMD command union",
         printed<halvor5_icmd_cmd>(halvor5_icmd_cmd_print, nothing<halvor5_icmd_cmd>),
         ":\n\t======== halvor5_", 194},
        {"fifteen views of the steering tag",
         printed<halvor5_hw_ste_tag>(halvor5_hw_ste_tag_print, nothing<halvor5_hw_ste_tag>),
         ":\n\t======== halvor5_", 15},
        {"45 views of the completion-queue context",
         printed<halvor5_hw_c_cqc>(halvor5_hw_c_cqc_print, nothing<halvor5_hw_c_cqc>),
         ":\n\t======== halvor5_hw_c_cqc_", 45},
        {"ten members of the family root",
         printed<halvor5_halvor5_Nodes>(halvor5_halvor5_Nodes_print, nothing<halvor5_halvor5_Nodes>),
         ":\n\t======== halvor5_", 10},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

TEST(Halvor5Wire, FieldsLandWhereTheDeviceExpectsThem)
{
    const std::vector<WireCase> cases = {
        {"GID table layer-2 entry, every field", halvor5_gid_mac_l2_entry_SIZE, 0,
         packing<halvor5_gid_mac_l2_entry>(halvor5_gid_mac_l2_entry_pack,
                                           [](halvor5_gid_mac_l2_entry &r) {
                                               r.my_mac_47_32 = 0x0102;
                                               r.vlan_id = 0xabc;
                                               r.sx_insert_vlan = 1;
                                               r.rx_allow_vlan = 5;
                                               r.my_mac_31_0 = 0x0304;
                                               r.roce_type = 7;
                                               r.valid = 1;
                                           }),
         bytes_from(0, {0xba, 0xbc, 0x01, 0x02, 0, 0, 0x03, 0x04, 0, 0, 0, 0x07, 0, 0, 0, 0x01},
                    Zeros::left_out)},
        {"flow group list input: fields sharing the first word", halvor5_icmd_get_fg_list_in_SIZE, 0,
         packing<halvor5_icmd_get_fg_list_in>(halvor5_icmd_get_fg_list_in_pack,
                                              [](halvor5_icmd_get_fg_list_in &r) {
                                                  r.table_id = 0x12345;
                                                  r.info = 5;
                                                  r.gvmi = 0xabcd;
                                                  r.group_id = 0x1234;
                                              }),
         bytes_from(0, {0xa0, 0x01, 0x23, 0x45, 0, 0, 0xab, 0xcd, 0, 0, 0x12, 0x34}, Zeros::left_out)},
        {"the MAC address of a set-address command in two 24-bit halves", halvor5_vove_set_address_cmd_SIZE,
         0,
         packing<halvor5_vove_set_address_cmd>(halvor5_vove_set_address_cmd_pack,
                                               [](halvor5_vove_set_address_cmd &r) {
                                                   r.mac_47_24 = 0x1122;
                                                   r.mac_23_0 = 0x3344;
                                               }),
         bytes_from(9, {0x00, 0x11, 0x22, 0x00, 0x33, 0x44}, Zeros::left_out)},
        {"the target configuration response keeps its partition in byte 10",
         halvor5_vove_set_iscsi_boot_tgt_config_resp_SIZE,
         0,
         packing<halvor5_vove_set_iscsi_boot_tgt_config_resp>(
             halvor5_vove_set_iscsi_boot_tgt_config_resp_pack,
             [](halvor5_vove_set_iscsi_boot_tgt_config_resp &r) { r.partition_id = 5; }),
         {{10, 0x05}}},
        {"the initiator configuration response keeps it in byte 6",
         halvor5_vove_set_iscsi_boot_init_config_resp_SIZE,
         0,
         packing<halvor5_vove_set_iscsi_boot_init_config_resp>(
             halvor5_vove_set_iscsi_boot_init_config_resp_pack,
             [](halvor5_vove_set_iscsi_boot_init_config_resp &r) { r.partition_id = 5; }),
         {{6, 0x05}}},
        {"teaming status below the team id in byte 7",
         halvor5_vove_get_teaming_info_resp_SIZE,
         0,
         packing<halvor5_vove_get_teaming_info_resp>(halvor5_vove_get_teaming_info_resp_pack,
                                                     [](halvor5_vove_get_teaming_info_resp &r) {
                                                         r.network_teaming_status = 1;
                                                         r.team_id = 3;
                                                     }),
         {{7, 0x07}}},
        {"a DCR event entry's valid bit",
         halvor5_dcr_odp_event_entry_SIZE,
         0,
         packing<halvor5_dcr_odp_event_entry>(halvor5_dcr_odp_event_entry_pack,
                                              [](halvor5_dcr_odp_event_entry &r) { r.valid = 1; }),
         {{0, 0x80}}},
        {"2-bit elements, four to a byte, element 0 in the top bits",
         halvor5_yu_shift_register_init_SIZE,
         0,
         packing<halvor5_yu_shift_register_init>(halvor5_yu_shift_register_init_pack,
                                                 [](halvor5_yu_shift_register_init &r) {
                                                     for (unsigned i = 0; i < 4; i++) {
                                                         r.bit_type[i].bit_type = static_cast<uint8_t>(i);
                                                     }
                                                 }),
         {{4, 0x1b}}},
        {"a BSF entry variant: size, alignment and the first pointers",
         halvor5_hw_bsf_entry_w_repeating_m_repeating_SIZE,
         0,
         packing<halvor5_hw_bsf_entry_w_repeating_m_repeating>(
             halvor5_hw_bsf_entry_w_repeating_m_repeating_pack,
             [](halvor5_hw_bsf_entry_w_repeating_m_repeating &r) {
                 r.size = 3;
                 r.aligned = 1;
                 r.w_b_pdf_ptr = 0x12;
                 r.w_b_psv_pointer = 0x3456;
                 r.prologue_size = 0x10;
                 r.m_t_end = r.m_t_start = r.w_t_end = r.w_t_start = 1;
             }),
         {{0, 0xd0}, {8, 0x12}, {10, 0x34}, {11, 0x56}, {16, 0x33}, {19, 0x10}}},
        {"the second preset speed starts after 31 sets of 8 bytes",
         halvor5_lane_const_sd_params_tx_preset_SIZE,
         0,
         packing<halvor5_lane_const_sd_params_tx_preset>(
             halvor5_lane_const_sd_params_tx_preset_pack,
             [](halvor5_lane_const_sd_params_tx_preset &r) { r.speed[1].set[0].ob_tap0 = 0x7f; }),
         {{248 + 3, 0x7f}}},
        {"MCTP OEM message header, a field straddling bytes 5 and 6", halvor5_mctp_oem_message_header_SIZE, 0,
         packing<halvor5_mctp_oem_message_header>(halvor5_mctp_oem_message_header_pack,
                                                  [](halvor5_mctp_oem_message_header &r) {
                                                      r.ic = 1;
                                                      r.msg_type = 0x7e;
                                                      r.pci_vid = 0x1234;
                                                      r.req = 1;
                                                      r.instance = 0x12;
                                                      r.hdr_ver = 1;
                                                      r.cmd_method = 2;
                                                      r.payload_size = 0x7ff;
                                                      r.completion_code = 0x33;
                                                  }),
         bytes_from(0, {0xfe, 0x12, 0x34, 0x80, 0x12, 0x67, 0xff, 0x33}, Zeros::left_out)},
        {"QSFP module bytes in their word order", halvor5_qsfp_SIZE, 0,
         packing<halvor5_qsfp>(halvor5_qsfp_pack,
                               [](halvor5_qsfp &r) {
                                   r.link_length = 1;
                                   r.transmitter_tech = 0xf;
                                   r.extended_identifier = 3;
                                   r.ib_speed_mask = 4;
                                   r.attenuation_5g = 5;
                                   r.attenuation_7g = 6;
                                   r.attenuation_12g = 7;
                                   r.optic_set_index = 8;
                               }),
         bytes_from(0, {0x04, 0x03, 0x0f, 0x01, 0x08, 0x07, 0x06, 0x05}, Zeros::left_out)},
        {"two arrays of 4-bit entries, element 0 in the top nibble", halvor5_nv_qos_conf_SIZE, 0,
         packing<halvor5_nv_qos_conf>(halvor5_nv_qos_conf_pack,
                                      [](halvor5_nv_qos_conf &r) {
                                          for (unsigned i = 0; i < 8; i++) {
                                              r.priority_pfcc_pfc[i] = static_cast<uint8_t>(i % 4);
                                              r.priority_tc[i] = static_cast<uint8_t>(i);
                                          }
                                      }),
         bytes_from(4, {0x01, 0x23, 0x01, 0x23, 0x01, 0x23, 0x45, 0x67}, Zeros::left_out)},
        {"the completion-queue context union packs its valid bit alone",
         halvor5_hw_c_cqc_SIZE,
         0,
         packing<halvor5_hw_c_cqc>(halvor5_hw_c_cqc_pack,
                                   [](halvor5_hw_c_cqc &r) { memset(&r, 0xff, sizeof(r)); }),
         {{0, 0x80}}},
    };
    expect_wires(cases);
}

// Packing zeros over 0xff leaves the bits that a variant does not cover; its own leading fields differ.
TEST(Halvor5Wire, BsfVariantsLeaveTheirUncoveredBits)
{
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> pack;
        std::vector<uint8_t> first_word;
    };
    const std::vector<Case> cases = {
        {"both sides repeating",
         packing<halvor5_hw_bsf_entry_w_repeating_m_repeating>(
             halvor5_hw_bsf_entry_w_repeating_m_repeating_pack,
             nothing<halvor5_hw_bsf_entry_w_repeating_m_repeating>),
         {0x2f, 0x00, 0x00, 0x00}},
        {"same block, memory side not repeating",
         packing<halvor5_hw_bsf_entry_same_block_non_repeating>(
             halvor5_hw_bsf_entry_same_block_non_repeating_pack,
             nothing<halvor5_hw_bsf_entry_same_block_non_repeating>),
         {0x2f, 0x00, 0x00, 0xf0}},
        {"neither side repeating",
         packing<halvor5_hw_bsf_entry_w_non_repeating_m_non_repeating>(
             halvor5_hw_bsf_entry_w_non_repeating_m_non_repeating_pack,
             nothing<halvor5_hw_bsf_entry_w_non_repeating_m_non_repeating>),
         {0x2f, 0x00, 0xf0, 0xf0}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> buff(64, 0xff);
        c.pack(buff.data());
        EXPECT_EQ(std::vector<uint8_t>(buff.begin(), buff.begin() + 4), c.first_word) << c.what;
        EXPECT_EQ(buff[16], 0xcc) << c.what;  // bits 128, 129, 132 and 133 belong to no field
        EXPECT_EQ(buff[20], 0xff) << c.what;  // bits 160 to 167
    }
}

// What the ICMD wrappers and the host-memory engine rely on: transfer sizes at compile time and the
// places of the fields they fill.
TEST(Halvor5Wire, CommandBlocksOfTheWrappers)
{
    static_assert(halvor5_icmd_access_host_mem_SIZE == 296, "host-memory command block");
    static_assert(halvor5_icmd_phy_uc_get_array_prop_px_SIZE == 8, "PHY array-property command block");
    static_assert(halvor5_icmd_SIZE == 1024, "ICMD mailbox");
    static_assert(halvor5_icmd_cmd_SIZE == 768, "ICMD command area");
    static_assert(halvor5_halvor5_Nodes_SIZE == 16777216, "family root");
    EXPECT_EQ(halvor5_icmd_access_host_mem_size(), 296u);

    std::vector<uint8_t> buff(halvor5_icmd_access_host_mem_SIZE, 0);
    auto r = zeroed_record<halvor5_icmd_access_host_mem>();
    r->data[0] = 0x01020304;
    r->data[63] = 0xa0b0c0d0;
    r->rw_ = 1;
    r->gvmi = 0x1234;
    r->num_dwords = 64;
    r->addr = 0x1122334455667788ULL;
    r->key_or_ptr = 0x99;
    r->addr_type = 0xa;
    r->cmas_type = 0x5;
    halvor5_icmd_access_host_mem_pack(r.get(), buff.data());
    EXPECT_EQ(buff[0], 0x01);
    EXPECT_EQ(buff[3], 0x04);
    EXPECT_EQ(buff[252], 0xa0);
    EXPECT_EQ(buff[255], 0xd0);
    EXPECT_EQ(buff[256], 0x80);  // rw_ is the top bit after the data
    EXPECT_EQ(buff[258], 0x12);
    EXPECT_EQ(buff[259], 0x34);
    EXPECT_EQ(buff[263], 64);
    EXPECT_EQ(buff[264], 0x11);
    EXPECT_EQ(buff[271], 0x88);
    EXPECT_EQ(buff[279], 0x99);
    EXPECT_EQ(buff[283], 0x0a);  // addr_type is the low nibble of byte 283
    EXPECT_EQ(buff[288], 0x05);

    auto back = zeroed_record<halvor5_icmd_access_host_mem>();
    halvor5_icmd_access_host_mem_unpack(back.get(), buff.data());
    EXPECT_EQ(back->data[63], 0xa0b0c0d0u);
    EXPECT_EQ(back->addr, 0x1122334455667788ULL);
    EXPECT_EQ(back->addr_type, 0xa);

    halvor5_icmd_phy_uc_get_array_prop_px p{};
    p.px_cluster = 0x1f;
    p.cmds_start_line = 0xabc;
    p.total_cmds = 0x123;
    p.subs_lifo = 0x9;
    p.phy_uc_icmd_version_px = 0x6;
    uint8_t wire[8] = {};
    halvor5_icmd_phy_uc_get_array_prop_px_pack(&p, wire);
    const uint8_t expected[8] = {0x00, 0x00, 0x00, 0x1f, 0x69, 0x12, 0x3a, 0xbc};
    EXPECT_EQ(0, memcmp(wire, expected, sizeof(wire)));
    halvor5_icmd_phy_uc_get_array_prop_px q{};
    halvor5_icmd_phy_uc_get_array_prop_px_unpack(&q, wire);
    EXPECT_EQ(q.cmds_start_line, 0xabc);
    EXPECT_EQ(q.total_cmds, 0x123);
}

// The family root and the context-view union pack through one member only and leave the rest.
TEST(Halvor5Wire, UnionsPackThroughOneMember)
{
    auto root = zeroed_record<halvor5_halvor5_Nodes>();
    std::vector<uint8_t> buff(halvor5_halvor5_Nodes_SIZE, 0x5a);
    root->sw_eqe.event_type = 0x0a;
    root->sw_eqe.owner = 1;
    halvor5_halvor5_Nodes_pack(root.get(), buff.data());
    size_t changed_past_64 = 0;
    for (size_t i = 64; i < buff.size(); i++) {
        changed_past_64 += buff[i] != 0x5a;
    }
    EXPECT_EQ(changed_past_64, 0u);

    std::vector<uint8_t> image(halvor5_hw_hca_contexts_SIZE, 0xff);
    auto ctx = zeroed_record<halvor5_hw_hca_contexts>();
    halvor5_hw_hca_contexts_unpack(ctx.get(), image.data());
    EXPECT_EQ(ctx->rxc_eqe.eqe_cq_number, 0xffffffu);
    EXPECT_EQ(ctx->rxc_eqe.eqe_owner, 1);
}

}  // namespace
