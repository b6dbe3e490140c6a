// The orvik family as the device sees it: golden prints of one layout of each construct, the wire
// positions that the descriptions derive (arrays, unions packed through one member, field
// selectors), and the sizes and key fields of the ICMD blocks and the thermal A/D block that the
// device services pack.
#include "layouts/orvik/orvik_layouts.h"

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

// Pins the text, the byte positions and the sizes of selected orvik layouts to values written out
// by hand, so a change in a description shows up as a difference here. Most cases are table rows:
// a small callback sets a few fields of a zeroed host record, a wrapper defers the print or pack,
// and an expect function from the support header runs the rows and names the one that fails. Since
// the record starts at zero, a field that the callback does not set must print as zero. Wire rows
// also state what the buffer holds beforehand, so a byte that pack should leave alone is checked
// as well. Bit positions in the wire rows count from the most significant bit of byte 0.
TEST(OrvikPrint, OneLayoutOfEachConstruct)
{
    // Each row compares the complete text, so blanks, digit counts, field order and the final
    // newline all matter. A scalar name is padded to 20 columns and followed by a blank and the
    // colon; a longer name, such as the 23 letters of max_read_atomic_reduced, pushes the colon to
    // the right.
    const std::vector<GoldenCase> cases = {
        {"an enumeration by name, and a value outside its list",
         printed<orvik_dest_format_struct>(orvik_dest_format_struct_print,
                                           [](orvik_dest_format_struct &r) {
                                               // Six hex digits are printed as they are, while the
                                               // 3 set on the next line prints its name first and
                                               // the number in parentheses. The row after this one
                                               // uses 4, which has no name, and still shows the
                                               // number.
                                               r.destination_id = 0xabcdef;
                                               r.destination_type = 3;
                                           }),
         "======== orvik_dest_format_struct ========\n"
         "destination_id       : 0xabcdef\n"
         "destination_type     : QP (0x3)\n"},
        {"unknown enumeration value",
         printed<orvik_dest_format_struct>(orvik_dest_format_struct_print,
                                           [](orvik_dest_format_struct &r) { r.destination_type = 4; }),
         "======== orvik_dest_format_struct ========\n"
         "destination_id       : 0x0\n"
         "destination_type     : unknown (0x4)\n"},
        {"32-bit array elements print eight digits, one column less before the colon",
         printed<orvik_tx_rx_logic_serdes_mapping_node_ini>(
             orvik_tx_rx_logic_serdes_mapping_node_ini_print,
             [](orvik_tx_rx_logic_serdes_mapping_node_ini &r) { r.logic_to_serdes[1] = 0x1ab; }),
         "======== orvik_tx_rx_logic_serdes_mapping_node_ini ========\n"
         "logic_to_serdes_000 : 0x00000000\n"
         "logic_to_serdes_001 : 0x000001ab\n"
         "logic_to_serdes_002 : 0x00000000\n"
         "logic_to_serdes_003 : 0x00000000\n"
         "logic_to_serdes_004 : 0x00000000\n"
         "logic_to_serdes_005 : 0x00000000\n"
         "logic_to_serdes_006 : 0x00000000\n"
         "logic_to_serdes_007 : 0x00000000\n"},
        {"array of nested layouts, each element one level deeper",
         printed<orvik_pmlp_code_style>(orvik_pmlp_code_style_print,
                                        [](orvik_pmlp_code_style &r) {
                                            // The two scalars stay at the outer level, while the
                                            // lanes below print under a label of their own with
                                            // one more tab.
                                            r.width = 4;
                                            r.local_port = 0x11;
                                            // Setting just the third element shows that values
                                            // stay with their index: lanes 0, 1 and 3 must print
                                            // zeros.
                                            r.local_lane[2].module_num = 0x12;
                                            r.local_lane[2].module_lane = 3;
                                        }),
         "======== orvik_pmlp_code_style ========\n"
         "width                : 0x4\n"
         "local_port           : 0x11\n"
         "local_lane_000:\n"
         "\t======== orvik_pmlp_code_style_lane ========\n"
         "\tmodule_num           : 0x0\n"
         "\tmodule_lane          : 0x0\n"
         "local_lane_001:\n"
         "\t======== orvik_pmlp_code_style_lane ========\n"
         "\tmodule_num           : 0x0\n"
         "\tmodule_lane          : 0x0\n"
         "local_lane_002:\n"
         "\t======== orvik_pmlp_code_style_lane ========\n"
         "\tmodule_num           : 0x12\n"
         "\tmodule_lane          : 0x3\n"
         "local_lane_003:\n"
         "\t======== orvik_pmlp_code_style_lane ========\n"
         "\tmodule_num           : 0x0\n"
         "\tmodule_lane          : 0x0\n"},
        {"nested layout at an indentation level",
         printed<orvik_hw_timer_32>(
             orvik_hw_timer_32_print,
             [](orvik_hw_timer_32 &r) {
                 // The level passed after this callback is 1, so the outer header and label get
                 // one tab and the nested header and fields get two.
                 r.hw_timer.timer_granularity = 0x1f;
                 r.hw_timer.timer_valid = 1;
             },
             1),
         "\t======== orvik_hw_timer_32 ========\n"
         "\thw_timer:\n"
         "\t\t======== orvik_hw_timer ========\n"
         "\t\ttimer_granularity    : 0x1f\n"
         "\t\ttimer_state          : 0x0\n"
         "\t\ttimer_valid          : 0x1\n"},
        {"a union prints every member from the same storage",
         printed<orvik_fw_qpc_ts_special>(orvik_fw_qpc_ts_special_print,
                                          [](orvik_fw_qpc_ts_special &r) {
                                              // The fields are written through ib_qp and read back
                                              // through eth_qp, which prints first: tis_num shows
                                              // the same 0x123456 and sq_in_lb_block the same 1.
                                              // The row therefore depends on how the two members
                                              // overlay each other in host memory, not just on
                                              // their names.
                                              r.ib_qp.oldest_non_acked_psn = 0x123456;
                                              r.ib_qp.invalid_user_index = 1;
                                          }),
         "======== orvik_fw_qpc_ts_special ========\n"
         "eth_qp:\n"
         "\t======== orvik_fw_qpc_eth ========\n"
         "\ttis_num              : 0x123456\n"
         "\tsq_in_lb_block       : 0x1\n"
         "\treg_umr              : 0x0\n"
         "ib_qp:\n"
         "\t======== orvik_fw_qpc_ib ========\n"
         "\toldest_non_acked_psn : 0x123456\n"
         "\tinvalid_user_index   : 0x1\n"
         "\tmax_read_atomic_reduced : 0x0\n"
         "\tulp_stateless_offload_mode : 0x0\n"},
        {"an enumeration array names each element; a 4-bit array beside it",
         printed<orvik_nv_qos_conf>(orvik_nv_qos_conf_print,
                                    [](orvik_nv_qos_conf &r) {
                                        r.num_of_vl = 3;
                                        // Zero is a named value in this enumeration, so it prints
                                        // as _8_TCs and not as unknown.
                                        r.num_of_tc = 0;
                                        r.num_pfc = 8;
                                        for (unsigned i = 0; i < 8; i++) {
                                            // The remainder runs 0, 1, 2, 3 and then repeats, so
                                            // each of the four names is printed at least once
                                            // before index 7 is overwritten.
                                            r.priority_pfcc_pfc[i] = static_cast<uint8_t>(i % 4);
                                            r.priority_tc[i] = static_cast<uint8_t>(i);
                                        }
                                        // Has to follow the loop, which would otherwise put 3 back
                                        // at index 7. The value 9 has no name and prints as
                                        // unknown (0x9), which shows that elements are looked up
                                        // one by one.
                                        r.priority_pfcc_pfc[7] = 9;
                                    }),
         "======== orvik_nv_qos_conf ========\n"
         "num_of_vl            : _4_VLs (0x3)\n"
         "num_of_tc            : _8_TCs (0x0)\n"
         "num_pfc              : 0x8\n"
         "priority_pfcc_pfc_000 : DISABLED (0x0)\n"
         "priority_pfcc_pfc_001 : RX_ONLY (0x1)\n"
         "priority_pfcc_pfc_002 : TX_ONLY (0x2)\n"
         "priority_pfcc_pfc_003 : RX_TX (0x3)\n"
         "priority_pfcc_pfc_004 : DISABLED (0x0)\n"
         "priority_pfcc_pfc_005 : RX_ONLY (0x1)\n"
         "priority_pfcc_pfc_006 : TX_ONLY (0x2)\n"
         "priority_pfcc_pfc_007 : unknown (0x9)\n"
         "priority_tc_000     : 0x0\n"
         "priority_tc_001     : 0x1\n"
         "priority_tc_002     : 0x2\n"
         "priority_tc_003     : 0x3\n"
         "priority_tc_004     : 0x4\n"
         "priority_tc_005     : 0x5\n"
         "priority_tc_006     : 0x6\n"
         "priority_tc_007     : 0x7\n"},
        {"a layout without fields prints its header alone",
         printed<orvik_pplr_reg>(orvik_pplr_reg_print, nothing<orvik_pplr_reg>, 2),
         "\t\t======== orvik_pplr_reg ========\n"},
        {"64-bit fields print sixteen digits",
         printed<orvik_icmd_get_ste_open_resources_in>(orvik_icmd_get_ste_open_resources_in_print,
                                                       [](orvik_icmd_get_ste_open_resources_in &r) {
                                                           // The three fields show three number formats: gvmi
                                                           // prints without leading zeros, the resource type
                                                           // with eight digits and the start index with
                                                           // sixteen.
                                                           r.gvmi = 0x7;
                                                           r.icm_resource_type = 0x10;
                                                           // Eight different bytes, so a lost half or swapped
                                                           // words would show in the printed digits.
                                                           r.start_index = 0x0102030405060708ULL;
                                                       }),
         "======== orvik_icmd_get_ste_open_resources_in ========\n"
         "gvmi                 : 0x7\n"
         "icm_resource_type    : 0x00000010\n"
         "start_index          : 0x0102030405060708\n"},
        {"the ICMD opcode names keep their leading blank",
         printed<orvik_icmd_ctrl>(orvik_icmd_ctrl_print,
                                  [](orvik_icmd_ctrl &r) {
                                      // The field name is 21 letters long, one more than the
                                      // column holds, so its colon stands one place further right
                                      // than in the lines below it.
                                      r.destructive_op_unlock = 0x12345678;
                                      // The name stored for this opcode begins with a blank, so
                                      // two blanks follow the colon in the expected text. Trimming
                                      // the names would break this row but not the ICMD_NONE row
                                      // after it.
                                      r.opcode = 0x8029;
                                      r.busy = 1;
                                  }),
         "======== orvik_icmd_ctrl ========\n"
         "destructive_op_unlock : 0x12345678\n"
         "gvmi                 : 0x0\n"
         "public_icmd          : 0x0\n"
         "state                : 0x0\n"
         "syndrome             : 0x0\n"
         "busy                 : 0x1\n"
         "status               : 0x0\n"
         "opcode               :  ACCESS_REG_PTYS (0x8029)\n"},
        {"ICMD_NONE is the one opcode name without a blank",
         printed<orvik_icmd_ctrl>(orvik_icmd_ctrl_print, nothing<orvik_icmd_ctrl>),
         "======== orvik_icmd_ctrl ========\n"
         "destructive_op_unlock : 0x00000000\n"
         "gvmi                 : 0x0\n"
         "public_icmd          : 0x0\n"
         "state                : 0x0\n"
         "syndrome             : 0x0\n"
         "busy                 : 0x0\n"
         "status               : 0x0\n"
         "opcode               : ICMD_NONE (0x0)\n"},
        {"names as the tables write them: capitals and a trailing underscore",
         printed<orvik_reg_access_oper_tlv>(orvik_reg_access_oper_tlv_print,
                                            [](orvik_reg_access_oper_tlv &r) {
                                                // Capitals and lower case are kept in the printed
                                                // label, so Status and Method stand beside dr and
                                                // len unchanged.
                                                r.Status = 0x7f;
                                                // `class` is a keyword in C++ and cannot name a
                                                // member; the printed label carries the same
                                                // trailing underscore as the member.
                                                r.class_ = 1;
                                                r.Method = 2;
                                                r.register_id = 0x5001;
                                            }),
         "======== orvik_reg_access_oper_tlv ========\n"
         "Status               : 0x7f\n"
         "dr                   : 0x0\n"
         "len                  : 0x0\n"
         "type                 : 0x0\n"
         "class_               : 0x1\n"
         "Method               : 0x2\n"
         "r                    : 0x0\n"
         "register_id          : 0x5001\n"
         "TID:\n"
         "\t======== orvik_IB_TID ========\n"
         "\tHigh                 : 0x00000000\n"
         "\tLow                  : 0x00000000\n"},
    };
    // The mismatches are non-fatal, so one wrong golden does not stop the rows after it.
    expect_goldens(cases);
}

// Printing at level 2 puts two tabs before the header and the numeric field, while the quoted text
// line starts at the margin. Code that reads these prints cannot take the indentation of a text
// line as its depth.
TEST(OrvikPrint, TextFieldsIgnoreTheIndentation)
{
    // printed() only returns a function, and the pair of parentheses at the end of the statement
    // runs it. The 2 before them is the indentation level.
    auto text = printed<orvik_mfg_info>(
        orvik_mfg_info_print,
        [](orvik_mfg_info &r) {
            // Copies the 13 characters without a terminator; the zeroed record already holds the
            // NUL that ends the string.
            memcpy(r.psid, "QRV0000000042", 13);
            r.major_version = 3;
        },
        2)();
    // The tabs must be kept here: with LineTabs::dropped the line would come back without its
    // indentation, and an indented text line would pass as well.
    EXPECT_EQ(line_of(text, "psid", LineTabs::kept, LabelEnd::anything),
              "psid                 : \"QRV0000000042\"");
    // The numeric line of the same print is the counterpart: it does carry the two tabs.
    EXPECT_EQ(line_of(text, "major_version", LineTabs::kept, LabelEnd::anything),
              "\t\tmajor_version        : 0x3");
    // The header has no field name, so the run of equals signs serves as its label, and line_of
    // returns the first line that starts with it.
    EXPECT_EQ(line_of(text, "========", LineTabs::kept, LabelEnd::anything),
              "\t\t======== orvik_mfg_info ========");
}

// Each row prints a whole layout but compares one line of it, which keeps large layouts out of the
// table. The pair of operation_type rows matters most: the same field name prints as a bare 0x3 in
// one register and with a name in the other.
TEST(OrvikPrint, LinesTheirLayoutsSingleOut)
{
    // An element label is filled up to 20 columns with the colon right after it: key_063 has 7
    // characters and gets 13 blanks. A scalar such as opcode has its colon one column later.
    const std::vector<LineCase> cases = {
        {"an element label is padded as its format is written, so 13 blanks stand before the colon",
         printed<orvik_file_public_keys>(orvik_file_public_keys_print,
                                         [](orvik_file_public_keys &r) { r.key[63] = 0xcafe0001; }),
         "key_063", "key_063             : 0xcafe0001"},
        {"the query-capability opcode is a plain 32-bit word, without a command name",
         printed<orvik_icmd_internal_query_cap>(orvik_icmd_internal_query_cap_print,
                                                [](orvik_icmd_internal_query_cap &r) { r.opcode = 0x2820; }),
         "opcode", "opcode               : 0x00002820"},
        {"the 128-byte compare-and-swap member keeps its name byte126",
         printed<orvik_wqe_extended_atomic_cmp_swap>(orvik_wqe_extended_atomic_cmp_swap_print,
                                                     nothing<orvik_wqe_extended_atomic_cmp_swap>),
         "byte126", "byte126:"},
        {"the ETS register's operation type prints as a number, unlike the one of the TC register",
         printed<orvik_qetcr_reg>(orvik_qetcr_reg_print, [](orvik_qetcr_reg &r) { r.operation_type = 3; }),
         "operation_type", "operation_type       : 0x3"},
        {"the TC register's operation type is an enumeration",
         printed<orvik_qtct_reg>(orvik_qtct_reg_print, [](orvik_qtct_reg &r) { r.operation_type = 2; }),
         "operation_type", "operation_type       : remote_admin_parameters (0x2)"},
        {"a field name keeps its letters as the register writes them",
         printed<orvik_mtmp>(orvik_mtmp_print, [](orvik_mtmp &r) { r.max_temperture = 0x55; }),
         "max_temperture", "max_temperture       : 0x55"},
    };
    // The label has to count as a prefix because byte126 is followed by a colon; asking for a
    // blank after it would find no line and return an empty string. In return, a label matches the
    // first line that begins with it, so a new row needs a label that no earlier line of the print
    // starts with.
    expect_lines(cases, LineTabs::kept, LabelEnd::anything);
}

// These checks search for several lines at once, since what matters is the member label together
// with the layout header directly beneath it, and line_of returns a single line.
TEST(OrvikPrint, SelectorUnionsShowEachSelectorUnderItsMemberName)
{
    // The closing parentheses run the print at once, because the text is searched more than once.
    auto text = printed<orvik_hw_c_srq>(orvik_hw_c_srq_print,
                                        [](orvik_hw_c_srq &r) { r.e2e_pa_33_2.val = 0xdeadbeef; })();
    // The SRQ selectors are named after the member alone; the CQ ones carry "hw_cqc".
    EXPECT_NE(text.find("srq_fw:\n\t======== orvik_srq_fw ========\n"), std::string::npos);
    // Label, header and value are matched as one piece, so the value has to appear under this very
    // member and not just somewhere in the print.
    EXPECT_NE(
        text.find(
            "e2e_pa_33_2:\n\t======== orvik_e2e_pa_33_2 ========\n\tval                  : 0xdeadbeef\n"),
        std::string::npos);
    // An empty record is enough, as just labels and headers are looked at.
    auto eqc = printed<orvik_hw_c_eqc>(orvik_hw_c_eqc_print, nothing<orvik_hw_c_eqc>)();
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // print begins with this text; anything else gives npos. The selector headers inside this EQ
    // context are those of the hw_cqc layouts.
    EXPECT_EQ(eqc.rfind("======== orvik_hw_c_eqc ========\nlookahead_size_23_8:\n"
                        "\t======== orvik_hw_cqc_lookahead_size_23_8 ========\n",
                        0),
              0u);
    // Looks for a selector further on without fixing its place among the others.
    EXPECT_NE(
        eqc.find("moderation_timestamp_7_0:\n\t======== orvik_hw_cqc_moderation_timestamp_7_0 ========\n"),
        std::string::npos);
}

// Each row packs one record and lists the bytes it must set; a byte that is not listed must still
// hold the fill. Multi-byte values go out with the most significant byte first, whatever the order
// on the host.
TEST(OrvikWire, FieldsLandWhereTheDeviceExpectsThem)
{
    const std::vector<WireCase> cases = {
        {"six bits at the low end of byte 3, below the two that the next field holds",
         orvik_rx_adapt_ini_SIZE,
         0,
         packing<orvik_rx_adapt_ini>(orvik_rx_adapt_ini_pack,
                                     [](orvik_rx_adapt_ini &r) {
                                         // The six ones fill the low end of byte 3 as 0x3f, and
                                         // the next field adds 0xc0 above them, giving 0xff. The
                                         // row after this sets that field to 5, binary 101: its
                                         // first bit ends byte 2 as 0x01, and the remaining 01
                                         // starts byte 3 as 0x40.
                                         r.max_num_ffe_search = 0x3f;
                                         r.num_of_ffe_taps =
                                             3;  // bits 23 to 25: 0, then the top two of byte 3
                                     }),
         {{3, 0xff}}},
        {"a field straddling bytes 2 and 3",
         orvik_rx_adapt_ini_SIZE,
         0,
         packing<orvik_rx_adapt_ini>(orvik_rx_adapt_ini_pack,
                                     [](orvik_rx_adapt_ini &r) { r.num_of_ffe_taps = 5; }),
         {{2, 0x01}, {3, 0x40}}},
        {"32-bit element 1 at bytes 4 to 7",
         orvik_tx_rx_logic_serdes_mapping_node_ini_SIZE,
         0,
         packing<orvik_tx_rx_logic_serdes_mapping_node_ini>(
             orvik_tx_rx_logic_serdes_mapping_node_ini_pack,
             [](orvik_tx_rx_logic_serdes_mapping_node_ini &r) { r.logic_to_serdes[1] = 0x1ab; }),
         {{6, 0x01}, {7, 0xab}}},
        {"64 one-bit flags, element i at bit i",
         orvik_pf_array_default_ones_SIZE,
         0,
         packing<orvik_pf_array_default_ones>(orvik_pf_array_default_ones_pack,
                                              [](orvik_pf_array_default_ones &r) {
                                                  // Flag i sits in byte i / 8 under the mask 0x80 >>
                                                  // (i % 8). Index 0 gives 0x80 in byte 0, index 9
                                                  // gives 0x40 in byte 1 and index 63 gives 0x01 in
                                                  // byte 7.
                                                  r.ix[0] = 1;
                                                  r.ix[9] = 1;
                                                  r.ix[63] = 1;
                                              }),
         {{0, 0x80}, {1, 0x40}, {7, 0x01}}},
        {"a one-element byte array whose rule starts at 152 lands in byte 16",
         orvik_fpga_access_reg_SIZE,
         0,
         packing<orvik_fpga_access_reg>(orvik_fpga_access_reg_pack,
                                        [](orvik_fpga_access_reg &r) { r.data[0] = 0x5a; }),
         {{16, 0x5a}}},
        {"sixteen address bytes from byte 16",
         orvik_sw_ads_SIZE,
         0,
         packing<orvik_sw_ads>(orvik_sw_ads_pack,
                               [](orvik_sw_ads &r) {
                                   // Byte elements keep their index order on the wire: element i
                                   // lands in byte 16 + i, so the first and the last fix both ends
                                   // of the range, 16 and 31.
                                   r.rgid_rip[0] = 0x11;
                                   r.rgid_rip[15] = 0xff;
                               }),
         {{16, 0x11}, {31, 0xff}}},
        {"4-bit elements two to a byte, the even index high",
         orvik_vport_real_state_SIZE,
         0,
         packing<orvik_vport_real_state>(orvik_vport_real_state_pack,
                                         [](orvik_vport_real_state &r) {
                                             // Element i lives in byte i / 2. Elements 0 and 1
                                             // share byte 0, with 0xa in the high half and 0x5 in
                                             // the low half, which makes 0xa5.
                                             r.real_state[0] = 0xa;
                                             r.real_state[1] = 0x5;
                                             // An odd index whose even neighbour is zero: 9 / 2 is
                                             // byte 4, and the value takes the low half alone,
                                             // 0x0c.
                                             r.real_state[9] = 0xc;
                                             // The last element checks the far end: 255 / 2 is
                                             // byte 127, low half.
                                             r.real_state[255] = 0x3;
                                         }),
         {{0, 0xa5}, {4, 0x0c}, {127, 0x03}}},
        {"the quality-of-service word, enumeration array and all",
         orvik_nv_qos_conf_SIZE,
         0,
         packing<orvik_nv_qos_conf>(orvik_nv_qos_conf_pack,
                                    [](orvik_nv_qos_conf &r) {
                                        // The two counts share the first word but not a byte:
                                        // num_of_vl ends up in byte 3 and num_pfc in byte 2.
                                        r.num_of_vl = 3;
                                        r.num_pfc = 8;
                                        for (unsigned i = 0; i < 8; i++) {
                                            // Pairs of elements share a byte, so 0, 1, 2, 3
                                            // becomes 0x01, 0x23 and the repeat gives the same
                                            // again in bytes 6 and 7.
                                            r.priority_pfcc_pfc[i] = static_cast<uint8_t>(i % 4);
                                            // Running from 0 to 7, these pack as 0x01, 0x23, 0x45,
                                            // 0x67 in bytes 8 to 11, which tells a swapped pair
                                            // from a swapped byte.
                                            r.priority_tc[i] = static_cast<uint8_t>(i);
                                        }
                                    }),
         {{2, 0x08},
          {3, 0x03},
          {4, 0x01},
          {5, 0x23},
          {6, 0x01},
          {7, 0x23},
          {8, 0x01},
          {9, 0x23},
          {10, 0x45},
          {11, 0x67}}},
        {"the last of 63 resource entries ends the 256-byte block",
         orvik_icmd_get_ste_resources_list_out_SIZE,
         0,
         packing<orvik_icmd_get_ste_resources_list_out>(orvik_icmd_get_ste_resources_list_out_pack,
                                                        [](orvik_icmd_get_ste_resources_list_out &r) {
                                                            // The count is set by hand and lands in byte 3; the
                                                            // entry written below is the one at index 62.
                                                            r.resources_count = 63;
                                                            // Entries are four bytes each and start at byte 4,
                                                            // so entry 62 begins at 4 + 4 * 62 = 252. The flag
                                                            // is the top bit of that byte, 0x80.
                                                            r.resource_type[62].locked = 1;
                                                            // The 24-bit type takes the other three bytes of the
                                                            // entry, so its last byte, 0x56, falls on byte 255.
                                                            r.resource_type[62].type = 0x123456;
                                                        }),
         {{3, 63}, {252, 0x80}, {253, 0x12}, {254, 0x34}, {255, 0x56}}},
        {"the last compare-mask word of the 128-byte segment ends it",
         orvik_wqe_extended_atomic_cmp_swap_128byte_SIZE,
         0,
         packing<orvik_wqe_extended_atomic_cmp_swap_128byte>(
             orvik_wqe_extended_atomic_cmp_swap_128byte_pack,
             [](orvik_wqe_extended_atomic_cmp_swap_128byte &r) {
                 // The first compare word goes to byte 128, and its four different bytes show the
                 // byte order.
                 r.compare_data[0].compare_data = 0x01020304;
                 // Word 31 of the mask array occupies bytes 508 to 511, which puts the start of
                 // that array at 508 - 4 * 31 = 384.
                 r.compare_mask_data[31].compare_mask_data = 0xa0b0c0d0;
             }),
         {{128, 0x01},
          {129, 0x02},
          {130, 0x03},
          {131, 0x04},
          {508, 0xa0},
          {509, 0xb0},
          {510, 0xc0},
          {511, 0xd0}}},
        {"the 4-byte fetch-and-add leaves bytes 8 to 15 alone",
         orvik_wqe_extended_atomic_fetch_add_4byte_SIZE,
         0xee,
         packing<orvik_wqe_extended_atomic_fetch_add_4byte>(orvik_wqe_extended_atomic_fetch_add_4byte_pack,
                                                            [](orvik_wqe_extended_atomic_fetch_add_4byte &r) {
                                                                // The buffer starts as 0xee, so the zero bytes of
                                                                // both words have to be listed: pack writes them,
                                                                // and leaving one out would make the row expect 0xee
                                                                // there. Bytes 8 to 15 are not listed and must keep
                                                                // the fill.
                                                                r.add_data = 1;
                                                                r.field_boundary = 2;
                                                            }),
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 0}, {7, 2}}},
        {"text characters in order from byte 0",
         orvik_mfg_info_SIZE,
         0,
         packing<orvik_mfg_info>(orvik_mfg_info_pack,
                                 [](orvik_mfg_info &r) {
                                     // Characters go out in reading order, unlike the bytes of a
                                     // number on a little-endian host. The rest of the text field
                                     // is zero, the same as the fill.
                                     memcpy(r.psid, "AB", 2);
                                     // The three numbers that follow land in bytes 28, 29 and 31;
                                     // byte 30 is not listed and must stay zero.
                                     r.major_version = 1;
                                     r.minor_version = 2;
                                     r.guids_override_en = 1;
                                 }),
         {{0, 'A'}, {1, 'B'}, {28, 1}, {29, 2}, {31, 1}}},
    };
    // Compares whole buffers, so a stray write fails a row just as a missing byte does.
    expect_wires(cases);
}

// The host side of these unions can be written through different members, but pack sends the bits
// of one chosen member. The nonzero fills show the rest: with 0x5a underneath, the CQ context
// changes byte 60 to 0x81 and leaves its neighbours at 0x5a.
TEST(OrvikWire, UnionsMoveOnlyTheirPackMember)
{
    // In the first row packet_allowed is bit 2 of the image, so a value of 1 gives 0x80 >> 2 =
    // 0x20 in byte 0. The row with the empty list demands that pack changes nothing at all over
    // its fill of 0x77.
    const std::vector<WireCase> cases = {
        {"the send-QP context packs bit 2 alone, whatever the other selectors hold",
         orvik_hw_s_qpc_SIZE,
         0,
         packing<orvik_hw_s_qpc>(orvik_hw_s_qpc_pack, [](orvik_hw_s_qpc &r) { r.packet_allowed.val = 1; }),
         {{0, 0x20}}},
        {"the receive-QP-or-DCT context packs through the DCT's access key word",
         orvik_hw_qpc_r_dct_SIZE,
         0,
         packing<orvik_hw_qpc_r_dct>(
             orvik_hw_qpc_r_dct_pack,
             [](orvik_hw_qpc_r_dct &r) { r.dct.dc_access_key_63_32.val = 0x11223344; }),
         {{56, 0x11}, {57, 0x22}, {58, 0x33}, {59, 0x44}}},
        {"the CQ context packs byte 60 alone",
         orvik_hw_c_cqc_SIZE,
         0x5a,
         packing<orvik_hw_c_cqc>(orvik_hw_c_cqc_pack,
                                 [](orvik_hw_c_cqc &r) { r.moderation_timestamp_7_0.val = 0x81; }),
         {{60, 0x81}}},
        {"the EQ context packs like the CQ context",
         orvik_hw_c_eqc_SIZE,
         0x5a,
         packing<orvik_hw_c_eqc>(orvik_hw_c_eqc_pack,
                                 [](orvik_hw_c_eqc &r) { r.moderation_timestamp_7_0.val = 0x81; }),
         {{60, 0x81}}},
        {"the QP special block moves the DCT view's two fields only",
         orvik_fw_qpc_special_SIZE,
         0,
         packing<orvik_fw_qpc_special>(orvik_fw_qpc_special_pack,
                                       [](orvik_fw_qpc_special &r) {
                                           // The state lands in byte 3 and the count in bytes 8 to
                                           // 11, so the word between them, bytes 4 to 7, has to
                                           // stay untouched.
                                           r.dct_qp.dc_access_key_violation_count_state = 3;
                                           r.dct_qp.dc_access_key_violation_count = 0x01020304;
                                       }),
         {{3, 0x03}, {8, 0x01}, {9, 0x02}, {10, 0x03}, {11, 0x04}}},
        {"the lane map packs through its code-style view; the flat view overlays it in the host",
         orvik_pmlp_SIZE,
         0,
         packing<orvik_pmlp>(orvik_pmlp_pack,
                             [](orvik_pmlp &r) {
                                 // The fields are set through prm_style although pack reads the
                                 // other view, so the row fails if the two views stop lining up in
                                 // host memory. Both values fall into the word at byte 12: the
                                 // module in byte 15 and the lane in byte 13.
                                 r.prm_style.module2 = 0x12;
                                 r.prm_style.lane2 = 3;
                             }),
         {{13, 0x03}, {15, 0x12}}},
        {"the register-access union packs through a register without fields",
         orvik_reg_access_reg_tlv_data_SIZE,
         0x77,
         packing<orvik_reg_access_reg_tlv_data>(orvik_reg_access_reg_tlv_data_pack,
                                                nothing<orvik_reg_access_reg_tlv_data>),
         {}},
        {"every BSF form carries the rows it shares with the first: raw size and the tag words",
         orvik_hw_bsf_entry_same_block_repeating_SIZE,
         0,
         packing<orvik_hw_bsf_entry_same_block_repeating>(orvik_hw_bsf_entry_same_block_repeating_pack,
                                                          [](orvik_hw_bsf_entry_same_block_repeating &r) {
                                                              // The raw size fills the whole word at byte 4, one
                                                              // distinct byte after the other.
                                                              r.raw_size = 0x0a0b0c0d;
                                                              // A small value in a wide field shows its low end:
                                                              // 0xff appears in byte 55.
                                                              r.m_dif_ref_tag = 0xff;
                                                          }),
         {{4, 0x0a}, {5, 0x0b}, {6, 0x0c}, {7, 0x0d}, {55, 0xff}}},
    };
    expect_wires(cases);
}

// One layout keeps the header fields in a nested record and the other holds them directly. Both
// get the same values, and their packed images must match byte for byte.
TEST(OrvikWire, FlashBlockAccessInlineOrNestedIsTheSameImage)
{
    // Empty braces set the record to zero, so fields that are not assigned below pack as zero in
    // both images.
    orvik_project_mfba nested{};
    nested.mfba_header.fs = 2;
    nested.mfba_header.p = 1;
    nested.mfba_header.size = 0x1ff;
    nested.mfba_header.address = 0xabcdef;
    orvik_register_mfba inline_fields{};
    inline_fields.fs = 2;
    inline_fields.p = 1;
    inline_fields.size = 0x1ff;
    inline_fields.address = 0xabcdef;
    for (unsigned i = 0; i < 8; i++) {
        // Multiplying by 0x01010101 repeats the factor in each byte: dword 0 is 0x01010101 and
        // dword 7 is 0x08080808. Each word can be recognised by its bytes, whatever their order
        // within the word.
        nested.mfba_data.dword[i] = inline_fields.data.dword[i] = 0x01010101u * (i + 1);
    }
    // Each buffer takes the size of its own layout, so the vector comparison below also fails when
    // the two sizes differ.
    std::vector<uint8_t> a(orvik_project_mfba_SIZE), b(orvik_register_mfba_SIZE);
    orvik_project_mfba_pack(&nested, a.data());
    orvik_register_mfba_pack(&inline_fields, b.data());
    EXPECT_EQ(a, b);
    // Equal images could still be wrong in the same way, so fixed bytes are checked next. One of
    // the two images is enough, as they have just been compared.
    EXPECT_EQ(a[0], 0x00);
    EXPECT_EQ(a[2], 0x01);  // p, bit 23
    EXPECT_EQ(a[3], 0x20);  // fs = 2 in bits 26 and 27
    // The size 0x1ff needs nine bits: the top one ends byte 6, and the other eight fill byte 7.
    EXPECT_EQ(a[6], 0x01);
    EXPECT_EQ(a[7], 0xff);
    // The address 0xabcdef takes bytes 9 to 11, of which the first and the last are checked.
    EXPECT_EQ(a[9], 0xab);
    EXPECT_EQ(a[11], 0xef);
    // The data begins right after the three header words, at byte 12.
    EXPECT_EQ(a[12], 0x01);
    // The last byte of the last data word: 12 + 8 * 4 - 1 = 43, which holds 8 from dword 7.
    EXPECT_EQ(a[43], 0x08);
}

// Field values are chosen so that their bytes can be told apart on the wire wherever a field is
// wider than one byte. A listed byte may equal the fill, as byte 70 of the context access does; it
// then states an expectation without changing the comparison.
TEST(OrvikWire, TheIcmdBlocksAndTheThermalBlock)
{
    const std::vector<WireCase> cases = {
        {"link LEDs: the port in byte 3, the answers in the low bits of bytes 6 and 7",
         orvik_icmd_get_link_leds_SIZE,
         0,
         packing<orvik_icmd_get_link_leds>(orvik_icmd_get_link_leds_pack,
                                           [](orvik_icmd_get_link_leds &r) {
                                               // The port is alone in the first word's last byte,
                                               // while the two link flags are the lowest bits of
                                               // bytes 6 and 7.
                                               r.port_number = 2;
                                               r.physical_link = 1;
                                               r.logical_link = 1;
                                           }),
         {{3, 2}, {6, 1}, {7, 1}}},
        {"ICM context access: the context area, then gvmi, direction, type and numbers",
         orvik_icmd_access_icm_ctx_SIZE,
         0,
         packing<orvik_icmd_access_icm_ctx>(orvik_icmd_access_icm_ctx_pack,
                                            [](orvik_icmd_access_icm_ctx &r) {
                                                // Lands in bytes 66 and 67, in the low half of the
                                                // word at byte 64, right behind the context area.
                                                r.gvmi = 0x1234;
                                                // A one-bit field at the very top of that same word,
                                                // so 1 shows as 0x80 in byte 64.
                                                r.rw_ = 1;
                                                r.ctx_type = 41;
                                                // Goes out as one 64-bit number over bytes 72 to 79,
                                                // with the high half first. Packing the two halves
                                                // in host order would put 5 in byte 72 instead of 1.
                                                r.ctx_num = 0x0102030405060708ULL;
                                                r.ctx_num2 = 0xaabbccdd;
                                            }),
         {{64, 0x80},
          {66, 0x12},
          {67, 0x34},
          {70, 0x00},
          {71, 41},
          {72, 1},
          {73, 2},
          {74, 3},
          {75, 4},
          {76, 5},
          {77, 6},
          {78, 7},
          {79, 8},
          {80, 0xaa},
          {81, 0xbb},
          {82, 0xcc},
          {83, 0xdd}}},
        {"ICM line access: 16 data words, then direction and a 64-bit address",
         orvik_icmd_access_icm_line_SIZE,
         0,
         packing<orvik_icmd_access_icm_line>(orvik_icmd_access_icm_line_pack,
                                             [](orvik_icmd_access_icm_line &r) {
                                                 // The last of the 16 words starts at 15 * 4 = 60,
                                                 // directly before the direction bit in byte 64.
                                                 r.data[15] = 0x01020304;
                                                 r.rw_ = 1;
                                                 // The address starts at byte 72, so bytes 65 to 71
                                                 // stay zero.
                                                 r.addr = 0x1122334455667788ULL;
                                             }),
         {{60, 1},
          {61, 2},
          {62, 3},
          {63, 4},
          {64, 0x80},
          {72, 0x11},
          {73, 0x22},
          {74, 0x33},
          {75, 0x44},
          {76, 0x55},
          {77, 0x66},
          {78, 0x77},
          {79, 0x88}}},
        {"port sniffer: gvmi in bytes 2 and 3, the flags in bytes 5 and 7, the QP in bytes 13 to 15",
         orvik_icmd_set_port_sniffer_SIZE,
         0,
         packing<orvik_icmd_set_port_sniffer>(orvik_icmd_set_port_sniffer_pack,
                                              [](orvik_icmd_set_port_sniffer &r) {
                                                  // Both bytes are nonzero and different, so the order
                                                  // of bytes 2 and 3 is checked along with their
                                                  // place.
                                                  r.gvmi = 0x0102;
                                                  r.pl_rx_ = 1;
                                                  r.attach_detach_ = 1;
                                                  r.port = 2;
                                                  // A 24-bit number at the low end of the word at byte
                                                  // 12; byte 12 is not listed and must stay zero.
                                                  r.sniffer_qpn = 0xabcdef;
                                              }),
         {{2, 0x01}, {3, 0x02}, {5, 0x01}, {7, 0x01}, {8, 0x02}, {13, 0xab}, {14, 0xcd}, {15, 0xef}}},
        {"thermal A/D: power-up and the measured value toward each word's low end",
         orvik_a2d_SIZE,
         0,
         packing<orvik_a2d>(orvik_a2d_pack,
                            [](orvik_a2d &r) {
                                // The lowest bit of the first word, hence 0x01 in byte 3; the mode
                                // in the next line takes the two low bits of byte 2.
                                r.power_up = 1;
                                r.measure_mode = 2;
                                // All eleven bits are set, so the value shows its full width: 0x07
                                // in byte 10 and 0xff in byte 11. The minimum uses the same
                                // pattern two words later, in bytes 18 and 19.
                                r.measure_value = 0x7ff;
                                r.measure_min = 0x7ff;
                                // Sets bit 10 and bit 0, one in each of the two bytes, so 0x401
                                // appears as 0x04 and 0x01 at the end of the block.
                                r.calib_value = 0x401;
                            }),
         {{2, 0x02}, {3, 0x01}, {10, 0x07}, {11, 0xff}, {18, 0x07}, {19, 0xff}, {30, 0x04}, {31, 0x01}}},
    };
    expect_wires(cases);
}

// Fills the wire bytes by hand instead of packing them, so an error shared by pack and unpack
// cannot cancel itself out.
TEST(OrvikWire, UnpackReadsTheThermalBlockBack)
{
    // The array bound needs the size as a compile-time constant, which the size function used in
    // the table of sizes below does not promise.
    uint8_t buff[orvik_a2d_SIZE] = {};
    buff[2] = 0x02;   // measure_mode 2 in the two low bits
    buff[3] = 0x01;   // power_up, the last bit of the first word
    buff[10] = 0x05;  // measure_value 0x5aa
    buff[11] = 0xaa;
    buff[22] = 0x01;  // measure_max 0x123
    buff[23] = 0x23;
    orvik_a2d r{};
    orvik_a2d_unpack(&r, buff);
    EXPECT_EQ(r.power_up, 1);
    EXPECT_EQ(r.measure_mode, 2);
    EXPECT_EQ(r.measure_value, 0x5aa);
    EXPECT_EQ(r.measure_max, 0x123);
    // Bytes 18 and 19 were left at zero, so a nonzero minimum would mean that unpack took bits
    // from a neighbouring word.
    EXPECT_EQ(r.measure_min, 0);
}

// The sizes are in bytes and are written out as numbers, not derived from other constants, so a
// description that grows or shrinks a block fails here by name.
TEST(OrvikSizes, WhatTheWrappersAndTheThermalCodeRelyOn)
{
    const std::vector<SizeCase> cases = {
        {"access_icm_ctx", orvik_icmd_access_icm_ctx_size(), 96},
        {"access_icm_line", orvik_icmd_access_icm_line_size(), 80},
        {"read_q_entry", orvik_icmd_read_q_entry_size(), 524},
        {"get_irisc_heart_beat", orvik_icmd_get_irisc_heart_beat_size(), 4},
        {"get_boot_stage", orvik_icmd_get_boot_stage_size(), 4},
        {"get_link_leds", orvik_icmd_get_link_leds_size(), 8},
        {"read_rx_slice_packet", orvik_icmd_read_rx_slice_packet_size(), 524},
        {"read_g_rse_slice_desc", orvik_icmd_read_g_rse_slice_desc_size(), 264},
        {"read_pl_wq_buffer", orvik_icmd_read_pl_wq_buffer_size(), 72},
        {"read_icm_dummy_addr", orvik_icmd_read_icm_dummy_addr_size(), 32},
        {"get_icm_res_prop", orvik_icmd_get_icm_res_prop_size(), 36},
        {"set_port_sniffer", orvik_icmd_set_port_sniffer_size(), 16},
        {"a2d", orvik_a2d_size(), 32},
        {"icmd_ctrl", orvik_icmd_ctrl_size(), 16},
        {"icmd_cmd", orvik_icmd_cmd_size(), 768},
        {"icmd", orvik_icmd_size(), 1024},
        {"ini", orvik_ini_size(), 65536},
        {"family root", orvik_orvik_Nodes_size(), 65536},
    };
    // Checks the values that the size functions return at run time; the assertions below hold the
    // constants of two of these blocks to the same numbers while compiling.
    expect_sizes(cases);
    static_assert(orvik_icmd_access_icm_ctx_SIZE == 96, "the ICM context block is 96 bytes");
    // Eight words of four bytes make 32, the same number that the run-time table expects for a2d.
    static_assert(orvik_a2d_SIZE == 32, "the A/D block is eight words");
}

}  // namespace
