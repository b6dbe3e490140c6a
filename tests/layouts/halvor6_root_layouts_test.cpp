// The outer halvor6 layouts as the device sees them: golden prints of one layout of each
// construct and of the print exceptions, the wire positions that the descriptions derive, and
// the sizes that the ICMD wrapper and the mailbox rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "layouts/halvor6/halvor6_layouts.h"
#include "tests/layouts/layout_test_support.h"

namespace
{

// Each case pairs a deferred print with its full expected text, so an added, dropped or reordered
// field line breaks the golden. printed<T> takes the layout's print function, a lambda that sets
// fields and an optional level; level 2 puts two tabs before the header in the first case.
TEST(Halvor6RootPrint, OneLayoutOfEachConstruct)
{
    // Fields that a lambda leaves alone are expected as zero, so the goldens rest on a record that
    // starts zeroed. The wake-on case shows shared storage at work: wol_mode = 0x4 is written
    // through the output view, and the input view printed before it shows the same bits as
    // pf_index 0x4.
    const std::vector<GoldenCase> cases = {
        {"a layout without fields prints its header alone, at its level",
         printed<halvor6_general_notification_pci_power_event>(
             halvor6_general_notification_pci_power_event_print,
             nothing<halvor6_general_notification_pci_power_event>, 2),
         "\t\t======== halvor6_general_notification_pci_power_event ========\n"},
        {"an enumeration by name and a 24-bit field in 0x%x",
         printed<halvor6_qp_events>(halvor6_qp_events_print,
                                    [](halvor6_qp_events &r) {
                                        // The value prints as its enumeration name followed by the
                                        // number in hexadecimal, here SQ (0x2); a value without a
                                        // name prints as unknown instead, as 5 does for this same
                                        // field further down.
                                        r.type = 2;
                                        // A field of 24 bits prints without zero fill, unlike the
                                        // 32-bit sensor elements in the next case, where 0x42
                                        // becomes 0x00000042.
                                        r.qpn_or_rqn_or_sqn = 0xabcdef;
                                    }),
         "======== halvor6_qp_events ========\n"
         "type                 : SQ (0x2)\n"
         "qpn_or_rqn_or_sqn    : 0xabcdef\n"},
        {"32-bit array elements: eight digits, labels one column narrower",
         printed<halvor6_icmd_temp_warn_gen_event>(
             halvor6_icmd_temp_warn_gen_event_print,
             [](halvor6_icmd_temp_warn_gen_event &r) { r.sensors_arr[1] = 0x42; }, 1),
         "\t======== halvor6_icmd_temp_warn_gen_event ========\n"
         "\tsensors_arr_000     : 0x00000000\n"
         "\tsensors_arr_001     : 0x00000042\n"
         "\tsensors_arr_002     : 0x00000000\n"
         "\tsensors_arr_003     : 0x00000000\n"},
        {"an array of one-bit nested elements, each after its indexed label",
         printed<halvor6_hot_plug_ini_st>(halvor6_hot_plug_ini_st_print,
                                          [](halvor6_hot_plug_ini_st &r) {
                                              // The count does not size the printout: 3 slots are
                                              // stated, yet the golden lists the two pcore
                                              // elements that the layout holds.
                                              r.num_of_slots = 3;
                                              // Setting the second element alone proves that index
                                              // and label agree: pcore_001 shows 0x1 while
                                              // pcore_000 stays 0x0. The label stands at the
                                              // parent's level, the nested header and field one
                                              // tab deeper.
                                              r.pcore[1].direct_indirect = 1;
                                          }),
         "======== halvor6_hot_plug_ini_st ========\n"
         "automatic_insertion_en : 0x0\n"
         "is_hpl_bf_supported  : 0x0\n"
         "gpios_width_per_slot : 0x0\n"
         "num_of_slots         : 0x3\n"
         "pcore_000:\n"
         "\t======== halvor6_pcore_st ========\n"
         "\tdirect_indirect      : 0x0\n"
         "pcore_001:\n"
         "\t======== halvor6_pcore_st ========\n"
         "\tdirect_indirect      : 0x1\n"},
        {"a query union prints both views of one storage, input first",
         printed<halvor6_icmd_query_wol_rol>(
             halvor6_icmd_query_wol_rol_print,
             [](halvor6_icmd_query_wol_rol &r) { r.query_wol_rol_out.wol_mode = 0x4; }),
         "======== halvor6_icmd_query_wol_rol ========\n"
         "query_wol_rol_in:\n"
         "\t======== halvor6_icmd_query_wol_rol_in ========\n"
         "\tpf_index             : 0x4\n"
         "\tpcie_index           : 0x0\n"
         "query_wol_rol_out:\n"
         "\t======== halvor6_icmd_query_wol_rol_out ========\n"
         "\twol_mode             : wake_on_magic_packet (0x4)\n"
         "\trol_mode             : unknown (0x0)\n"},
        {"the flow list names its two lists and no values",
         printed<halvor6_flow_list>(
             halvor6_flow_list_print, [](halvor6_flow_list &r) { r.extended.cntr.flow_counter_id = 7; }, 1),
         "\t======== halvor6_flow_list ========\n"
         "\tunlimited array subnode: (basic)\n"
         "\tunlimited array subnode: (extended)\n"},
    };
    expect_goldens(cases);
}

// Text fields ignore the indentation level: at level 2 the hash_signature line carries two tabs
// while the psid line after it starts at column one. The search text spans both lines so that this
// difference is what gets checked.
TEST(Halvor6RootPrint, TextFieldsStartInTheFirstColumn)
{
    // The trailing call runs the print at once, because printed returns a callable rather than the
    // text itself.
    std::string text = printed<halvor6_icmd_get_fw_info>(
        halvor6_icmd_get_fw_info_print,
        [](halvor6_icmd_get_fw_info &r) {
            // 13 is the length of the literal without its terminating zero, so the copy itself
            // does not end the string. The expected line closes the quote right after these 13
            // characters.
            memcpy(r.psid, "QRV0000000017", 13);
            r.hash_signature = 0xbeef;
        },
        2)();
    // The leading newline in the pattern forces the two tabs to stand at the start of their line,
    // and the newline right before psid leaves no room for tabs. On a mismatch the whole print
    // goes into the failure message.
    EXPECT_NE(text.find("\n\t\thash_signature       : 0xbeef\npsid                 : \"QRV0000000017\"\n"),
              std::string::npos)
        << text;
}

// A case checks one line of a full print, picked by its label, so other fields may change without
// touching the expectation. Scalar names are padded to 20 columns before the blank and colon,
// array element labels to 19, which is why the colon after data_007 stands one column further
// left.
TEST(Halvor6RootPrint, ExceptionsOfTheCommandSet)
{
    // The helpers turn one raw value into a print callable. The inner lambda captures the value by
    // copy because the callable runs after the helper has returned; a capture by reference would
    // dangle.
    auto opcode = [](uint16_t op) {
        return printed<halvor6_icmd_ctrl>(halvor6_icmd_ctrl_print,
                                          [op](halvor6_icmd_ctrl &r) { r.opcode = op; });
    };
    // The cases pass 95, which prints as 0x5f behind its name, and 0, which has no name and prints
    // as unknown (0x0).
    auto ctx_type = [](uint16_t type) {
        return printed<halvor6_icmd_access_icm_ctx>(
            halvor6_icmd_access_icm_ctx_print, [type](halvor6_icmd_access_icm_ctx &r) { r.ctx_type = type; });
    };
    // Values 3 and 4 stand on the two sides of the last name: 3 still prints PARA_VPORT_TC, 4
    // falls back to unknown.
    auto element_type = [](uint8_t type) {
        return printed<halvor6_scheduling_context>(
            halvor6_scheduling_context_print,
            [type](halvor6_scheduling_context &r) { r.element_type = type; });
    };
    // Blanks inside names are part of the expected text: two blanks follow the colon for 0x601f
    // but one for opcode 0, so trimming names in the printer would break these lines. The wake-on
    // value 0x6 combines bits 0x2 and 0x4 and has no name, since names belong to whole values and
    // not to separate bits.
    const std::vector<LineCase> cases = {
        {"opcode 0, the one name without a leading blank", opcode(0), "opcode",
         "opcode               : ICMD_NONE (0x0)"},
        {"the PHY array-properties opcode keeps its blank", opcode(0x601f), "opcode",
         "opcode               :  ICMD_OPCODE_PHY_UC_GET_ARRAY_PROP_PX (0x601f)"},
        {"PPAOS access is 0x8040", opcode(0x8040), "opcode",
         "opcode               :  ICMD_OPCODE_ACCESS_REGISTER_PPAOS (0x8040)"},
        {"0x803a is no opcode", opcode(0x803a), "opcode", "opcode               : unknown (0x803a)"},
        {"the last opcode", opcode(0xff77), "opcode",
         "opcode               :  ICMD_OPCODE_EXT_FW_FEATURE_SUPPORT (0xff77)"},
        {"context type 95 with its blank", ctx_type(95), "ctx_type", "ctx_type             :  MTT (0x5f)"},
        {"context type 0 has no name", ctx_type(0), "ctx_type", "ctx_type             : unknown (0x0)"},
        {"a 64-bit context number in sixteen digits",
         printed<halvor6_icmd_access_icm_ctx>(halvor6_icmd_access_icm_ctx_print,
                                              [](halvor6_icmd_access_icm_ctx &r) { r.ctx_num = 0x12; }),
         "ctx_num", "ctx_num              : 0x0000000000000012"},
        {"a field named like a keyword prints its own name",
         printed<halvor6_icmd_access_icm_ctx>(halvor6_icmd_access_icm_ctx_print,
                                              [](halvor6_icmd_access_icm_ctx &r) { r.rw_ = 1; }),
         "rw_", "rw_                  : 0x1"},
        {"the last scheduling element type", element_type(3), "element_type",
         "element_type         : PARA_VPORT_TC (0x3)"},
        {"past the scheduling element types", element_type(4), "element_type",
         "element_type         : unknown (0x4)"},
        {"two wake-on bits together have no name",
         printed<halvor6_icmd_set_wol_rol_in>(halvor6_icmd_set_wol_rol_in_print,
                                              [](halvor6_icmd_set_wol_rol_in &r) { r.wol_mode = 0x6; }),
         "wol_mode", "wol_mode             : unknown (0x6)"},
        {"a queue event type past its names",
         printed<halvor6_qp_events>(halvor6_qp_events_print, [](halvor6_qp_events &r) { r.type = 5; }),
         "type", "type                 : unknown (0x5)"},
        {"an enumeration text with its leading blanks",
         printed<halvor6_icmd_hang_sensor>(halvor6_icmd_hang_sensor_print,
                                           [](halvor6_icmd_hang_sensor &r) { r.opcode = 2; }),
         "opcode", "opcode               :              ICMD_HANG_SENSOR_OPCODE_RESET (0x2)"},
        {"an element label of 20 characters and more stands unpadded",
         printed<halvor6_nv_forbidden_versions>(
             halvor6_nv_forbidden_versions_print,
             [](halvor6_nv_forbidden_versions &r) { r.forbidden_fw_version[31] = 9; }),
         "forbidden_fw_version_031", "forbidden_fw_version_031 : 0x00000009"},
        {"64-bit words of a translation line",
         printed<halvor6_icmd_read_icm_tlb_line>(halvor6_icmd_read_icm_tlb_line_print,
                                                 [](halvor6_icmd_read_icm_tlb_line &r) { r.data[7] = 1; }),
         "data_007", "data_007            : 0x0000000000000001"},
    };
    expect_lines(cases);
}

// A union print goes through its members one after another, so counting nested headers counts
// members. A layout used under two member names counts twice, as halvor6_icmd_check_sqpc_status
// does in the command area.
TEST(Halvor6RootPrint, UnionsShowEveryMember)
{
    // The pattern joins a label's closing colon to a header with exactly one tab. The union's own
    // header has no tab and deeper headers have more, so neither adds to the count. The OEM
    // response gives 34, its header member plus 33 commands. The eqn_msix case names the label as
    // well and is expected once.
    const std::vector<CountCase> cases = {
        {"all 221 members of the command area",
         printed<halvor6_icmd_cmd>(halvor6_icmd_cmd_print, nothing<halvor6_icmd_cmd>),
         ":\n\t======== halvor6_", 221},
        {"a member layout shared by two command names prints twice",
         printed<halvor6_icmd_cmd>(halvor6_icmd_cmd_print, nothing<halvor6_icmd_cmd>),
         ":\n\t======== halvor6_icmd_check_sqpc_status ========\n", 2},
        {"95 single-field views of the send QP context",
         printed<halvor6_hw_s_qpc>(halvor6_hw_s_qpc_print, nothing<halvor6_hw_s_qpc>),
         ":\n\t======== halvor6_hw_s_qpc_", 95},
        {"46 views of the completion queue context, one under another name",
         printed<halvor6_hw_c_cqc>(halvor6_hw_c_cqc_print, nothing<halvor6_hw_c_cqc>),
         "eqn_msix:\n\t======== halvor6_hw_c_cqc_eqn ========\n", 1},
        {"the OEM response header and its 33 commands",
         printed<halvor6_qrvn_oem_resp>(halvor6_qrvn_oem_resp_print, nothing<halvor6_qrvn_oem_resp>),
         ":\n\t======== halvor6_", 34},
        {"13 NC-SI response payloads",
         printed<halvor6_ncsi_response_payload>(halvor6_ncsi_response_payload_print,
                                                nothing<halvor6_ncsi_response_payload>),
         ":\n\t======== halvor6_", 13},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

TEST(Halvor6RootWire, FieldsLandWhereTheDeviceExpectsThem)
{
    // A wire case holds a description, the layout size, the fill byte of the buffer, the packing
    // callable and pairs of byte offset and expected value. Bytes that equal the fill are left
    // out, such as byte 1 of the VLAN tag, the low half of tpid 0x8100. With a fill of 0xff and a
    // zeroed record, the cleared bytes show what pack touches: 0 to 31 for the counter union.
    const std::vector<WireCase> cases = {
        {"the PHY array-properties command, every field",
         halvor6_icmd_phy_uc_get_array_prop_px_SIZE,
         0,
         packing<halvor6_icmd_phy_uc_get_array_prop_px>(halvor6_icmd_phy_uc_get_array_prop_px_pack,
                                                        [](halvor6_icmd_phy_uc_get_array_prop_px &r) {
                                                            // px_cluster is the low five bits of byte 3, so 0x1f
                                                            // survives whole. The next case sets 0x21, binary
                                                            // 100001, whose sixth bit is dropped, leaving 0x01
                                                            // and no spill into the neighbouring bits.
                                                            r.px_cluster = 0x1f;
                                                            r.px_num_of_clusters = 0x9;
                                                            r.clusters_per_pcore_m1 = 0x3;
                                                            // Two fields share bytes 5 to 7: total_cmds 0x123
                                                            // above cmds_start_line 0xabc form 0x123abc, which
                                                            // gives 0x12, 0x3a and 0xbc.
                                                            r.cmds_start_line = 0xabc;
                                                            r.total_cmds = 0x123;
                                                            // Byte 4 is split into nibbles: subs_lifo 0x5 in the
                                                            // low one and phy_uc_icmd_version_px 0x6 in the high
                                                            // one give 0x65.
                                                            r.subs_lifo = 0x5;
                                                            r.phy_uc_icmd_version_px = 0x6;
                                                        }),
         {{1, 0x03}, {2, 0x09}, {3, 0x1f}, {4, 0x65}, {5, 0x12}, {6, 0x3a}, {7, 0xbc}}},
        {"a host value wider than its field keeps its low bits",
         halvor6_icmd_phy_uc_get_array_prop_px_SIZE,
         0,
         packing<halvor6_icmd_phy_uc_get_array_prop_px>(
             halvor6_icmd_phy_uc_get_array_prop_px_pack,
             [](halvor6_icmd_phy_uc_get_array_prop_px &r) { r.px_cluster = 0x21; }),
         {{3, 0x01}}},
        {"a VLAN tag, most significant field first",
         halvor6_vlan_tag_SIZE,
         0,
         packing<halvor6_vlan_tag>(halvor6_vlan_tag_pack,
                                   [](halvor6_vlan_tag &r) {
                                       r.tpid = 0x8100;
                                       // pcp takes the top three bits of the second 16-bit word: 5
                                       // << 13 is 0xa000, and with vid 0x123 the word becomes
                                       // 0xa123, hence bytes 0xa1 and 0x23.
                                       r.pcp = 5;
                                       r.vid = 0x123;
                                   }),
         {{0, 0x81}, {2, 0xa1}, {3, 0x23}}},
        {"one-bit elements at bits 3 and 4: element 0",
         halvor6_hot_plug_ini_st_SIZE,
         0,
         packing<halvor6_hot_plug_ini_st>(halvor6_hot_plug_ini_st_pack,
                                          [](halvor6_hot_plug_ini_st &r) { r.pcore[0].direct_indirect = 1; }),
         {{0, 0x10}}},
        {"one-bit elements at bits 3 and 4: element 1",
         halvor6_hot_plug_ini_st_SIZE,
         0,
         packing<halvor6_hot_plug_ini_st>(halvor6_hot_plug_ini_st_pack,
                                          [](halvor6_hot_plug_ini_st &r) { r.pcore[1].direct_indirect = 1; }),
         {{0, 0x08}}},
        {"16-bit table words from byte 28 to byte 107",
         halvor6_get_params_response_SIZE,
         0,
         packing<halvor6_get_params_response>(halvor6_get_params_response_pack,
                                              [](halvor6_get_params_response &r) {
                                                  r.mac_address_count = 2;
                                                  // Element i stands at byte 28 + 2 * i, high byte
                                                  // first, so element 39 lands in bytes 106 and 107.
                                                  // Setting the first and the last element pins both
                                                  // the start and the stride.
                                                  r.macs_and_vlan_tags[0] = 0x1234;
                                                  r.macs_and_vlan_tags[39] = 0xabcd;
                                              }),
         {{0, 0x02}, {28, 0x12}, {29, 0x34}, {106, 0xab}, {107, 0xcd}}},
        {"SMBus data bytes 16 to 143",
         halvor6_icmd_smbus_master_access_SIZE,
         0,
         packing<halvor6_icmd_smbus_master_access>(halvor6_icmd_smbus_master_access_pack,
                                                   [](halvor6_icmd_smbus_master_access &r) {
                                                       // The flag is the top bit of byte 0, so 1 becomes
                                                       // 0x80 on the wire.
                                                       r.poll_mode = 1;
                                                       r.device_idx = 0x44;
                                                       r.data[0] = 0x5a;
                                                       r.data[127] = 0xa5;
                                                   }),
         {{0, 0x80}, {3, 0x44}, {16, 0x5a}, {143, 0xa5}}},
        {"the 192nd word of the tags read holds the set numbers, not data",
         halvor6_icmd_read_icmc_tags_and_info_SIZE,
         0,
         packing<halvor6_icmd_read_icmc_tags_and_info>(halvor6_icmd_read_icmc_tags_and_info_pack,
                                                       [](halvor6_icmd_read_icmc_tags_and_info &r) {
                                                           // Data word i begins at byte 4 * i, so word 190 is
                                                           // at byte 760 and is followed directly by the word
                                                           // with the set numbers at 764.
                                                           r.data[190] = 0x01020304;
                                                           // number_of_sets goes to the upper half of that word
                                                           // and first_set to the lower half. Values of 12 and
                                                           // 13 ones show that both pass uncut, as 0x0fff and
                                                           // 0x1fff.
                                                           r.number_of_sets = 0xfff;
                                                           r.first_set = 0x1fff;
                                                       }),
         {{760, 0x01},
          {761, 0x02},
          {762, 0x03},
          {763, 0x04},
          {764, 0x0f},
          {765, 0xff},
          {766, 0x1f},
          {767, 0xff}}},
        {"destinations of a flow table entry are 16 bytes apart",
         halvor6_icmd_get_fte_out_SIZE,
         0,
         packing<halvor6_icmd_get_fte_out>(halvor6_icmd_get_fte_out_pack,
                                           [](halvor6_icmd_get_fte_out &r) {
                                               // Destination i starts at byte 256 + 16 * i, so
                                               // element 1 is at 272 and element 31 at 752. The
                                               // 0x55 of element 31 sits in the last byte of its
                                               // 32-bit word, hence byte 755.
                                               r.destination[1].extended.cntr.flow_counter_id = 0x11223344;
                                               r.destination[31].extended.cntr.flow_counter_id = 0x55;
                                           }),
         {{272, 0x11}, {273, 0x22}, {274, 0x33}, {275, 0x44}, {755, 0x55}}},
        {"a union of counter sets moves the 32-byte Ethernet set only",
         halvor6_hw_q_counters_SIZE,
         0xff,
         packing<halvor6_hw_q_counters>(halvor6_hw_q_counters_pack, nothing<halvor6_hw_q_counters>),
         {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},  {10, 0},
          {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0},
          {22, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}}},
        {"the mailbox: command area at byte 0, control block at byte 992",
         halvor6_icmd_SIZE,
         0,
         packing<halvor6_icmd>(halvor6_icmd_pack,
                               [](halvor6_icmd &r) {
                                   // Wire offsets are those within the control block plus 992:
                                   // opcode at 28 becomes 1020, gvmi at 22 becomes 1014, and busy
                                   // is the lowest bit of the block's last byte, 992 + 31 = 1023.
                                   r.ctrl.opcode = 0x601f;
                                   r.ctrl.busy = 1;
                                   r.ctrl.gvmi = 0x0102;
                               }),
         {{1014, 0x01}, {1015, 0x02}, {1020, 0x60}, {1021, 0x1f}, {1023, 0x01}}},
    };
    // The mode asks for every difference from the fill, so a field newly set in one of the lambdas
    // needs its bytes added to that case's list.
    expect_wires(cases, WireMatch::every_difference);
}

// Zeroed records are packed into buffers of 0xff, which makes written bits visible: packing a zero
// field clears its bits, and untouched bytes keep 0xff.
TEST(Halvor6RootWire, PackAndUnpackGoThroughOneMember)
{
    // The command union packs through the e-switch vport dependencies alone, the root through the
    // 64-byte event queue entry: nothing past their own bytes is touched.
    std::vector<uint8_t> area(halvor6_icmd_cmd_SIZE + 16, 0xff);
    auto cmd = zeroed_record<halvor6_icmd_cmd>();
    halvor6_icmd_cmd_pack(cmd.get(), area.data());
    // The 16 bytes behind the union act as a guard: a single zero written past
    // halvor6_icmd_cmd_SIZE changes a 0xff and is reported with its byte number.
    for (size_t i = halvor6_icmd_cmd_SIZE; i < area.size(); i++) {
        EXPECT_EQ(area[i], 0xff) << "byte " << i;
    }

    std::vector<uint8_t> flash(halvor6_halvor6_Nodes_SIZE, 0xff);
    auto root = zeroed_record<halvor6_halvor6_Nodes>();
    halvor6_halvor6_Nodes_pack(root.get(), flash.data());
    // Index 0 also stands for no change at all, so the bound below would pass on an untouched
    // buffer; the check that byte 1 became 0x00 rules that out.
    size_t last_changed = 0;
    // The scan covers the whole 33554432-byte image and keeps the highest changed index, so one
    // stray write far behind the queue entry is enough to fail the bound.
    for (size_t i = 0; i < flash.size(); i++) {
        if (flash[i] != 0xff) {
            last_changed = i;
        }
    }
    EXPECT_LT(last_changed, 64u);
    EXPECT_EQ(flash[0], 0xff);  // the event type is byte 1
    EXPECT_EQ(flash[1], 0x00);

    // Unpack through the 2-bit enumeration keeps two bits: a dp_type of 5 comes back as BOTH1.
    halvor6_yu_mbist_boot_record_halsun rec{};
    // 5 is binary 101 and its low two bits are 01, so 1 comes back.
    rec.dp_type = 5;
    std::vector<uint8_t> wire(halvor6_yu_mbist_boot_record_halsun_SIZE, 0);
    halvor6_yu_mbist_boot_record_halsun_pack(&rec, wire.data());
    halvor6_yu_mbist_boot_record_halsun back{};
    halvor6_yu_mbist_boot_record_halsun_unpack(&back, wire.data());
    EXPECT_EQ(back.dp_type, 1);
    // The dump runs on the unpacked record, so the printed name comes from the value that crossed
    // the wire and not from the 5 first stored.
    std::string text =
        zvl_test_capture([&](FILE *fd) { halvor6_yu_mbist_boot_record_halsun_dump(&back, fd); });
    EXPECT_EQ(line_of(text, "dp_type"), "dp_type              : BOTH1 (0x1)");
}

// A pair holds what a size function returns and the literal it must equal, so a changed
// description shows up as a number. The mailbox agrees with the wire test: the control block at
// byte 992 plus its 32 bytes ends at 1024, and the command area of 768 bytes ends before it
// begins.
TEST(Halvor6RootSizes, WhatTheWrapperAndTheMailboxRelyOn)
{
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {
        {halvor6_icmd_phy_uc_get_array_prop_px_size(), 8u},
        {halvor6_icmd_size(), 1024u},
        {halvor6_icmd_cmd_size(), 768u},
        {halvor6_icmd_ctrl_size(), 32u},
        {halvor6_flow_list_size(), 8u},
        {halvor6_dummy_size(), 260096u},
        {halvor6_hw_main_config_size(), 5504u},
        {halvor6_fw_sections_union_size(), 4169728u},
        {halvor6_halvor6_Nodes_size(), 33554432u},
    };
    expect_sizes(sizes);
}

}  // namespace
