// The halvor6ve family's inner layouts as the device sees them: golden prints of one layout of each
// construct and of the print exceptions, wire positions that the descriptions derive (arrays, narrow
// elements, unions that pack through one member), and what the steering-entry readers rely on.
#include "layouts/halvor6ve/halvor6ve_layouts.h"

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

using next_desc = halvor6ve_g_cr_no_aligned_expose_descsteering_entry_next_desc;

// dumped<T> wraps a dump function, which takes the record and a stream but no level, so these
// goldens start in the first column. The last case calls a print function directly, because that
// one does take a level.
TEST(Halvor6vePrint, OneLayoutOfEachConstruct)
{
    // Fields not set by a lambda are expected as zero. The two union cases set one member and find
    // the same storage under the other name: oldest_non_acked_psn 0x123 also appears as tis_num
    // 0x123, and the 64-bit nim_offset repeats in full as cline_addr.
    const std::vector<GoldenCase> cases = {
        {"scalars in declaration order, long names unpadded, an enumeration by name",
         dumped<next_desc>(halvor6ve_g_cr_no_aligned_expose_descsteering_entry_next_desc_dump,
                           [](next_desc &r) {
                               // The label is 21 characters long, one more than the padding width
                               // of 20, so a single blank follows it and its colon moves to the
                               // right.
                               r.next_table_base_63_48 = 0xabcd;
                               r.hash_type = 3;
                               // 0x7ffffff is 27 ones, as many bits as 31 down to 5 span, so the
                               // print is checked with the field full.
                               r.next_table_base_31_5_size = 0x7ffffff;
                           }),
         "======== halvor6ve_g_cr_no_aligned_expose_descsteering_entry_next_desc ========\n"
         "next_table_base_39_32 : 0x0\n"
         "hash_definer_context_index : 0x0\n"
         "next_table_base_63_48 : 0xabcd\n"
         "hash_after_actions   : 0x0\n"
         "hash_type            : RESET_AND_ACCMULATE (0x3)\n"
         "next_table_base_31_5_size : 0x7ffffff\n"},
        {"array of scalars: labels one column narrower",
         dumped<halvor6ve_qrvn_oem_resp_get_temperature>(halvor6ve_qrvn_oem_resp_get_temperature_dump,
                                                         [](halvor6ve_qrvn_oem_resp_get_temperature &r) {
                                                             r.curr_temp = 0x2a;
                                                             // Characters of this array print as numbers, one
                                                             // line per element: 'O' is 0x4f and 'K' is 0x4b.
                                                             // Setting indexes 0 and 7 checks both ends, and the
                                                             // elements between them still print as 0x0.
                                                             r.str[0] = 'O';
                                                             r.str[7] = 'K';
                                                         }),
         "======== halvor6ve_qrvn_oem_resp_get_temperature ========\n"
         "sensor_ix            : 0x0\n"
         "sp                   : 0x0\n"
         "curr_temp            : 0x2a\n"
         "max_op_temp          : 0x0\n"
         "max_meas_temp        : 0x0\n"
         "mms                  : 0x0\n"
         "str_000             : 0x4f\n"
         "str_001             : 0x0\n"
         "str_002             : 0x0\n"
         "str_003             : 0x0\n"
         "str_004             : 0x0\n"
         "str_005             : 0x0\n"
         "str_006             : 0x0\n"
         "str_007             : 0x4b\n"},
        {"array of nested layouts, each element one level deeper",
         dumped<halvor6ve_profile_ini>(halvor6ve_profile_ini_dump,
                                       [](halvor6ve_profile_ini &r) { r.speed[3].fec_mode = 0x7fff; }),
         "======== halvor6ve_profile_ini ========\n"
         "speed_000:\n"
         "\t======== halvor6ve_phy_speed_ini ========\n"
         "\tfec_mode             : 0x0\n"
         "speed_001:\n"
         "\t======== halvor6ve_phy_speed_ini ========\n"
         "\tfec_mode             : 0x0\n"
         "speed_002:\n"
         "\t======== halvor6ve_phy_speed_ini ========\n"
         "\tfec_mode             : 0x0\n"
         "speed_003:\n"
         "\t======== halvor6ve_phy_speed_ini ========\n"
         "\tfec_mode             : 0x7fff\n"},
        {"union: every member in table order over one storage",
         dumped<halvor6ve_fw_qpc_ts_special>(
             halvor6ve_fw_qpc_ts_special_dump,
             [](halvor6ve_fw_qpc_ts_special &r) { r.ib_qp.oldest_non_acked_psn = 0x123; }),
         "======== halvor6ve_fw_qpc_ts_special ========\n"
         "eth_qp:\n"
         "\t======== halvor6ve_fw_qpc_eth ========\n"
         "\ttis_num              : 0x123\n"
         "\tsq_in_lb_block       : 0x0\n"
         "\treg_umr              : 0x0\n"
         "\ttis_list_size        : 0x0\n"
         "ib_qp:\n"
         "\t======== halvor6ve_fw_qpc_ib ========\n"
         "\toldest_non_acked_psn : 0x123\n"
         "\tinvalid_user_index   : 0x0\n"
         "\tqp_is_xmitting       : 0x0\n"
         "\tulp_stateless_offload_mode : 0x0\n"
         "\tone_sec_timestamp    : 0x0\n"},
        {"union of 64-bit values: both names show the one value",
         dumped<halvor6ve_buffer_address_offset>(
             halvor6ve_buffer_address_offset_dump,
             [](halvor6ve_buffer_address_offset &r) { r.nim_offset = 0x0123456789abcdefULL; }),
         "======== halvor6ve_buffer_address_offset ========\n"
         "nim_offset           : 0x0123456789abcdef\n"
         "cline_addr           : 0x0123456789abcdef\n"},
        {"single-field accessors: 32-bit values zero-filled, narrower ones not",
         [] {
             // Two accessors whose field has the same name but another width go into one capture:
             // the 32-bit key 0x42 is filled to eight digits, while the narrower hop limit prints
             // 0x40 as it is.
             halvor6ve_hw_dct_dc_access_key_31_0 key{};
             key.val = 0x42;
             halvor6ve_hw_dct_hop_limit hop{};
             hop.val = 0x40;
             // The lambda may refer to the local records because the capture runs it and returns
             // the collected text before they go out of scope. Both dumps write to one stream, so
             // the golden also fixes their order.
             return zvl_test_capture([&](FILE *fd) {
                 halvor6ve_hw_dct_dc_access_key_31_0_dump(&key, fd);
                 halvor6ve_hw_dct_hop_limit_dump(&hop, fd);
             });
         },
         "======== halvor6ve_hw_dct_dc_access_key_31_0 ========\n"
         "val                  : 0x00000042\n"
         "======== halvor6ve_hw_dct_hop_limit ========\n"
         "val                  : 0x40\n"},
        {"variable-length data alone: header and its line",
         dumped<halvor6ve_mgir_reg>(halvor6ve_mgir_reg_dump, nothing<halvor6ve_mgir_reg>),
         "======== halvor6ve_mgir_reg ========\n"
         "unlimited array: (data)\n"},
        {"unlimited array printed as a subnode after the fixed fields",
         dumped<halvor6ve_dcbx_app_reg>(halvor6ve_dcbx_app_reg_dump,
                                        [](halvor6ve_dcbx_app_reg &r) {
                                            r.port_number = 2;
                                            // The count does not unfold the array: with
                                            // num_app_prio at 0x3f there is still a single subnode
                                            // line that names app_prio.
                                            r.num_app_prio = 0x3f;
                                        }),
         "======== halvor6ve_dcbx_app_reg ========\n"
         "port_number          : 0x2\n"
         "num_app_prio         : 0x3f\n"
         "unlimited array subnode: (app_prio)\n"},
        {"nested layout at level 1, its own lines one tab deeper",
         [] {
             // The enclosing record is filled but not printed: category = 1 does not appear in the
             // golden, since the nested view alone is passed to its print function.
             halvor6ve_stop_toggle_lock_resource r{};
             r.category = 1;
             r.category_modifier.uapp_resource.gvmi = 0xbeef;
             return zvl_test_capture([&](FILE *fd) {
                 // Level 1 gives the header and the field lines the same single tab; the level
                 // applies to the whole block, not just to the lines below the header.
                 halvor6ve_lock_resource_uapp_resource_print(&r.category_modifier.uapp_resource, fd, 1);
             });
         },
         "\t======== halvor6ve_lock_resource_uapp_resource ========\n"
         "\ttype                 : 0x0\n"
         "\tgvmi                 : 0xbeef\n"
         "\tlog_toggle_cycle     : 0x0\n"
         "\tindex                : 0x0\n"},
    };
    expect_goldens(cases);
}

using match_ranges =
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_match_ranges;
using insert_pointer =
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_action_double_desc_steering_entry_action_double_desc_action_id_insert_pointer;

// The enumeration cases probe the edges of the name tables: a first name, a last name, a gap and
// values past the end. The remaining ones cover label padding, digit counts and the lines for
// unlimited arrays.
TEST(Halvor6vePrint, EnumerationsAndLabels)
{
    // The inner lambda copies v because the returned callable runs later, when the helper's
    // argument no longer exists.
    auto entry_format = [](uint8_t v) {
        return dumped<match_ranges>(
            halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_match_ranges_dump,
            [v](match_ranges &r) { r.entry_format = v; });
    };
    // The TLV header and the configuration item both have a writer_id but name its values from
    // separate tables, hence two helpers. In the header's table 12 is a gap, although 31 still has
    // a name.
    auto writer = [](uint8_t v) {
        return dumped<halvor6ve_nv_tlv_hdr>(halvor6ve_nv_tlv_hdr_dump,
                                            [v](halvor6ve_nv_tlv_hdr &r) { r.writer_id = v; });
    };
    // Here 18 prints as BMP_APP3 (0x12), while 0x1e has no name and prints as unknown.
    auto config_writer = [](uint8_t v) {
        return dumped<halvor6ve_config_item>(halvor6ve_config_item_dump,
                                             [v](halvor6ve_config_item &r) { r.writer_id = v; });
    };
    // The table behind max_bw_units knows 4 as GBPS but not 0, so a zeroed record prints unknown
    // (0x0) rather than some default unit.
    auto ets_units = [](uint8_t v) {
        return dumped<halvor6ve_nv_ets_tcN_config_reg>(
            halvor6ve_nv_ets_tcN_config_reg_dump,
            [v](halvor6ve_nv_ets_tcN_config_reg &r) { r.max_bw_units = v; });
    };
    // An empty expected text is a marker, not a line: it sends the case to the nested-block check
    // in the loop below. The last case needs it because nothing follows the colon of
    // pattern_length_015:, and the value stands two lines further down.
    const std::vector<LineCase> cases = {
        {"entry format by name", entry_format(7), "entry_format",
         "entry_format         : MATCH_RANGES (0x7)"},
        {"entry format past the eight formats", entry_format(9), "entry_format",
         "entry_format         : unknown (0x9)"},
        {"NV writer, first name", writer(0), "writer_id",
         "writer_id            : NV_WRITER_ID_UNSPECIFIED (0x0)"},
        {"NV writer, last name", writer(31), "writer_id", "writer_id            : NV_WRITER_ID_OTHER (0x1f)"},
        {"NV writer 12 has no name in the TLV header", writer(12), "writer_id",
         "writer_id            : unknown (0xc)"},
        {"the configuration item's own writer names", config_writer(18), "writer_id",
         "writer_id            : BMP_APP3 (0x12)"},
        {"configuration item writer 0x1e", config_writer(0x1e), "writer_id",
         "writer_id            : unknown (0x1e)"},
        {"an enumeration of one name", ets_units(4), "max_bw_units", "max_bw_units         : GBPS (0x4)"},
        {"zero is not in that enumeration", ets_units(0), "max_bw_units",
         "max_bw_units         : unknown (0x0)"},
        {"the action's start anchor",
         dumped<insert_pointer>(
             halvor6ve_g_cr_no_aligned_expose_descsteering_entry_action_double_desc_steering_entry_action_double_desc_action_id_insert_pointer_dump,
             [](insert_pointer &r) { r.start_anchor = 9; }),
         "start_anchor", "start_anchor         : L4 (0x9)"},
        {"a 20-character name has no padding",
         dumped<halvor6ve_nv_ets_tcN_config_reg>(halvor6ve_nv_ets_tcN_config_reg_dump,
                                                 nothing<halvor6ve_nv_ets_tcN_config_reg>),
         "bw_allocation", "bw_allocation        : 0x0"},
        {"a field of the troubleshooting page prints its last message byte",
         dumped<halvor6ve_pddr_troubleshooting_page>(
             halvor6ve_pddr_troubleshooting_page_dump,
             [](halvor6ve_pddr_troubleshooting_page &r) { r.status_message[235] = 0x2e; }),
         "status_message_235", "status_message_235  : 0x2e"},
        {"the tracer string database data is an unlimited array on a plain line",
         dumped<halvor6ve_mtrc_stdb_reg>(halvor6ve_mtrc_stdb_reg_dump, nothing<halvor6ve_mtrc_stdb_reg>),
         "unlimited", "unlimited array: (string_db_data)"},
        {"the register set's own spelling",
         dumped<halvor6ve_pddr_advanced_opcode>(
             halvor6ve_pddr_advanced_opcode_dump,
             [](halvor6ve_pddr_advanced_opcode &r) { r.advenced_opcode = 0x101; }),
         "advenced_opcode", "advenced_opcode      : 0x101"},
        {"32-bit counter halves print eight digits",
         dumped<halvor6ve_correct_on_demand_layout>(
             halvor6ve_correct_on_demand_layout_dump,
             [](halvor6ve_correct_on_demand_layout &r) { r.rewind_counter_high = 1; }),
         "rewind_counter_high", "rewind_counter_high  : 0x00000001"},
        {"four-bit element layouts print as nested blocks",
         dumped<halvor6ve_leds_patterns>(halvor6ve_leds_patterns_dump,
                                         [](halvor6ve_leds_patterns &r) { r.pattern_length[15].data = 0xc; }),
         "pattern_length_015:", ""},
    };
    // The loop is written out instead of calling expect_lines because the table mixes single-line
    // cases with one whose expectation spans three lines.
    for (const auto &c : cases) {
        // Looking at the first character recognizes the marker, since an empty string has its
        // terminating zero there.
        if (c.expected[0] == '\0') {
            // Label, nested header and data line are joined into one pattern, so the value 0xc
            // printed under any other element would not satisfy the search. The label in the case
            // already ends with its colon, and the pattern goes on with the newline.
            EXPECT_NE(
                c.print().find(std::string(c.label) + "\n\t======== halvor6ve_pattern_length_data ========\n"
                                                      "\tdata                 : 0xc\n"),
                std::string::npos)
                << c.what;
            // The case is finished at this point: its expected text is empty and is not a line to
            // compare.
            continue;
        }
        // The comparison covers the whole line that carries the label, so padding, colon, name and
        // number format all have to match character for character.
        EXPECT_EQ(line_of(c.print(), c.label), c.expected) << c.what;
    }
}

// Counts stand in for full goldens where the text would be very long: 121 responder context fields
// at three lines each, label, header and value, already make 363 lines. A lost or added member
// changes the number.
TEST(Halvor6vePrint, UnionsShowEveryMember)
{
    // Two kinds of pattern are counted. For unions of larger layouts it is a label's colon
    // followed by a header at one tab, which leaves out the union's own header. The two context
    // unions hold accessors with a single val field, so their indented val lines are counted
    // instead, 61 and 121. The diagnostic pages narrow the header pattern to names beginning with
    // halvor6ve_pddr_.
    const std::vector<CountCase> cases = {
        {"the 26 views of a match tag",
         dumped<halvor6ve_hw_ste_tag>(halvor6ve_hw_ste_tag_dump, nothing<halvor6ve_hw_ste_tag>),
         ":\n\t======== halvor6ve_", 26},
        {"the 61 DC target context fields",
         dumped<halvor6ve_hw_dct>(halvor6ve_hw_dct_dump, nothing<halvor6ve_hw_dct>),
         "\tval                  : ", 61},
        {"the 121 responder QP context fields",
         dumped<halvor6ve_hw_r_qpc>(halvor6ve_hw_r_qpc_dump, nothing<halvor6ve_hw_r_qpc>),
         "\tval                  : ", 121},
        {"eighteen counter groups",
         dumped<
             halvor6ve_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto>(
             halvor6ve_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto_dump,
             nothing<
                 halvor6ve_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto>),
         ":\n\t======== halvor6ve_", 18},
        {"the eleven diagnostic pages",
         dumped<
             halvor6ve_pddr_operation_info_page_pddr_phy_info_page_pddr_troubleshooting_page_pddr_module_info_auto>(
             halvor6ve_pddr_operation_info_page_pddr_phy_info_page_pddr_troubleshooting_page_pddr_module_info_auto_dump,
             nothing<
                 halvor6ve_pddr_operation_info_page_pddr_phy_info_page_pddr_troubleshooting_page_pddr_module_info_auto>),
         ":\n\t======== halvor6ve_pddr_", 11},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

using remove_headers =
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_action_single_desc_steering_entry_action_single_desc_action_id_remove_headers;

// Bit positions count from the most significant end, so bit 0 is 0x80 of byte 0, and values of
// several bytes go out high byte first. Array cases set the first and the last element, so that a
// wrong start or stride moves at least one expected byte.
TEST(Halvor6veWire, FieldsLandWhereTheDeviceExpectsThem)
{
    // A fill of 0xff with an untouched record shows which bits pack clears: the counter line ends
    // as 0x0f and 0x00 in bytes 2 and 3, twelve bits cleared and the upper four of byte 2 kept. A
    // fill of 0 with set fields shows positions: length 0x100 is bit 8 alone, hence 0x01 in byte 2
    // and no entry for byte 3.
    const std::vector<WireCase> cases = {
        {"only the covered bits of a counter line change",
         halvor6ve_access_register_unit_perf_counters_cfg_line_SIZE,
         0xff,
         packing<halvor6ve_access_register_unit_perf_counters_cfg_line>(
             halvor6ve_access_register_unit_perf_counters_cfg_line_pack,
             nothing<halvor6ve_access_register_unit_perf_counters_cfg_line>),
         {{2, 0x0f}, {3, 0x00}}},
        {"a 9-bit length straddles bytes 2 and 3",
         halvor6ve_config_item_SIZE,
         0,
         packing<halvor6ve_config_item>(halvor6ve_config_item_pack,
                                        [](halvor6ve_config_item &r) { r.length = 0x100; }),
         {{2, 0x01}}},
        {"the double insert-pointer action",
         8,
         0,
         packing<insert_pointer>(
             halvor6ve_g_cr_no_aligned_expose_descsteering_entry_action_double_desc_steering_entry_action_double_desc_action_id_insert_pointer_pack,
             [](insert_pointer &r) {
                 // Three fields share bytes 2 and 3: start_offset 5 << 9, size 0x21 << 3 and
                 // attributes 2 add up to 0xa00 + 0x108 + 0x2 = 0xb0a, which gives the bytes 0x0b
                 // and 0x0a.
                 r.attributes = 2;
                 r.size = 0x21;
                 r.start_offset = 5;
                 r.start_anchor = 9;
                 // action_id is byte 0 and start_anchor byte 1, ahead of the fields assigned
                 // before them; the order of assignment has no bearing on the wire.
                 r.action_id = 11;
                 // The pointer takes the whole second word, from 0x12 in byte 4 to 0x78 in byte 7.
                 r.pointer = 0x12345678;
             }),
         {{0, 0x0b}, {1, 0x09}, {2, 0x0b}, {3, 0x0a}, {4, 0x12}, {5, 0x34}, {6, 0x56}, {7, 0x78}}},
        {"the single remove-headers action",
         4,
         0,
         packing<remove_headers>(
             halvor6ve_g_cr_no_aligned_expose_descsteering_entry_action_single_desc_steering_entry_action_single_desc_action_id_remove_headers_pack,
             [](remove_headers &r) {
                 // The flag is bit 3 of the last byte, so 1 becomes 0x08 there.
                 r.decap = 1;
                 // The value 9 is used twice, for end_anchor and action_id, and fills bytes 0 and
                 // 2, with start_anchor 7 between them in byte 1.
                 r.end_anchor = 9;
                 r.start_anchor = 7;
                 r.action_id = 9;
             }),
         {{0, 0x09}, {1, 0x07}, {2, 0x09}, {3, 0x08}}},
        {"4-bit links: element 0 in the high nibble of byte 0, element 15 in the low nibble of byte 7",
         halvor6ve_links_SIZE,
         0,
         packing<halvor6ve_links>(halvor6ve_links_pack,
                                  [](halvor6ve_links &r) {
                                      // Two elements share a byte, the even index in the high
                                      // nibble, so 0xa and 0x5 form 0xa5. At four bits each, 16
                                      // links take 8 bytes.
                                      r.link[0] = 0xa;
                                      r.link[1] = 0x5;
                                      r.link[15] = 0x13;  // keeps its low four bits
                                  }),
         {{0, 0xa5}, {7, 0x03}}},
        {"speed entries at bytes 0, 2, 4 and 6, the entry's top bit untouched",
         halvor6ve_profile_ini_SIZE,
         0xff,
         packing<halvor6ve_profile_ini>(halvor6ve_profile_ini_pack, nothing<halvor6ve_profile_ini>),
         {{0, 0x80}, {1, 0x00}, {2, 0x80}, {3, 0x00}, {4, 0x80}, {5, 0x00}, {6, 0x80}, {7, 0x00}}},
        {"one-bit per-function array: element i is bit i",
         halvor6ve_pf_array_default_ones_SIZE,
         0,
         packing<halvor6ve_pf_array_default_ones>(halvor6ve_pf_array_default_ones_pack,
                                                  [](halvor6ve_pf_array_default_ones &r) {
                                                      // Element i is in byte i / 8 under the mask 0x80 >>
                                                      // (i % 8): element 0 gives 0x80 in byte 0, and
                                                      // element 63 gives 0x01 in byte 7.
                                                      r.ix[0] = 1;
                                                      r.ix[63] = 1;
                                                  }),
         {{0, 0x80}, {7, 0x01}}},
        {"two-bit per-function array over 16 bytes",
         halvor6ve_pf_array_default_ones_two_bits_SIZE,
         0,
         packing<halvor6ve_pf_array_default_ones_two_bits>(halvor6ve_pf_array_default_ones_two_bits_pack,
                                                           [](halvor6ve_pf_array_default_ones_two_bits &r) {
                                                               // Element i begins at bit 2 * i, so element 63
                                                               // begins at bit 126, the low pair of byte 15. The
                                                               // value 3 sets both bits of an element: 0xc0 at the
                                                               // front and 0x03 at the end.
                                                               r.ix[0] = 3;
                                                               r.ix[63] = 3;
                                                           }),
         {{0, 0xc0}, {15, 0x03}}},
        {"host chaining: byte arrays from bytes 4 and 12, the second ending the layout",
         halvor6ve_nv_host_chaining_conf_SIZE,
         0,
         packing<halvor6ve_nv_host_chaining_conf>(halvor6ve_nv_host_chaining_conf_pack,
                                                  [](halvor6ve_nv_host_chaining_conf &r) {
                                                      r.chain_mode = 1;
                                                      // Element i of this array is byte 4 + i, and element
                                                      // i of log_data_size is byte 12 + i. Distinct values
                                                      // where the arrays meet, 0x17 in byte 11 and 0x21 in
                                                      // byte 12, show that they adjoin without overlap.
                                                      r.log_num_descriptor[0] = 0x11;
                                                      r.log_num_descriptor[7] = 0x17;
                                                      r.log_data_size[0] = 0x21;
                                                      r.log_data_size[7] = 0x27;
                                                  }),
         {{3, 0x01}, {4, 0x11}, {11, 0x17}, {12, 0x21}, {19, 0x27}}},
        {"eight traffic classes from byte 8",
         halvor6ve_nv_qos_ets_tc_conf_SIZE,
         0,
         packing<halvor6ve_nv_qos_ets_tc_conf>(halvor6ve_nv_qos_ets_tc_conf_pack,
                                               [](halvor6ve_nv_qos_ets_tc_conf &r) {
                                                   // Class i starts at byte 8 + 8 * i and keeps
                                                   // bw_allocation in its fourth byte, so class 0 puts
                                                   // 0x7f into byte 11.
                                                   r.tc_configuration[0].bw_allocation = 0x7f;
                                                   // Class 7 starts at 8 + 8 * 7 = 64, and max_bw_value
                                                   // ends in the last byte of the element, byte 71.
                                                   r.tc_configuration[7].max_bw_value = 0xaa;
                                               }),
         {{8 + 3, 0x7f}, {64 + 7, 0xaa}}},
        {"the temperature text: element i at byte 12 + i",
         halvor6ve_qrvn_oem_resp_get_temperature_SIZE,
         0,
         packing<halvor6ve_qrvn_oem_resp_get_temperature>(halvor6ve_qrvn_oem_resp_get_temperature_pack,
                                                          [](halvor6ve_qrvn_oem_resp_get_temperature &r) {
                                                              // mms lands in byte 8, and bytes 9 to 11 before the
                                                              // text stay at the fill. The characters are set one
                                                              // at a time with no terminating zero, since index 7
                                                              // is the array's last element, at 12 + 7 = 19.
                                                              r.mms = 1;
                                                              r.str[0] = 'A';
                                                              r.str[7] = 'Z';
                                                          }),
         {{8, 0x01}, {12, 'A'}, {19, 'Z'}}},
        {"status message ends on the page's last byte",
         halvor6ve_pddr_troubleshooting_page_SIZE,
         0,
         packing<halvor6ve_pddr_troubleshooting_page>(halvor6ve_pddr_troubleshooting_page_pack,
                                                      [](halvor6ve_pddr_troubleshooting_page &r) {
                                                          // The 236 message bytes begin at byte 12, so index
                                                          // 235 lands at 12 + 235 = 247.
                                                          r.status_message[0] = 1;
                                                          r.status_message[235] = 2;
                                                      }),
         {{12, 1}, {247, 2}}},
        {"one-bit GPIO access flags from bit 4000",
         halvor6ve_gpio_conf_st_SIZE,
         0,
         packing<halvor6ve_gpio_conf_st>(halvor6ve_gpio_conf_st_pack,
                                         [](halvor6ve_gpio_conf_st &r) {
                                             // Bit 4000 is the top bit of byte 500. Element 9 is
                                             // bit 4009, one past the start of byte 501, hence the
                                             // mask 0x40.
                                             r.gpios_access_en[0].gpio_access_enable = 1;
                                             r.gpios_access_en[9].gpio_access_enable = 1;
                                             // Element 511 is bit 4511; 563 * 8 = 4504 leaves 7,
                                             // the lowest bit of byte 563, hence 0x01. The 512
                                             // flags together take 64 bytes.
                                             r.gpios_access_en[511].gpio_access_enable = 1;
                                         }),
         {{500, 0x80}, {501, 0x40}, {563, 0x01}}},
        {"four-bit pattern lengths from byte 32",
         halvor6ve_leds_patterns_SIZE,
         0,
         packing<halvor6ve_leds_patterns>(halvor6ve_leds_patterns_pack,
                                          [](halvor6ve_leds_patterns &r) {
                                              // Element i is nibble i counted from byte 32, so
                                              // element 0 is the high nibble there and element 15
                                              // the low nibble of byte 39.
                                              r.pattern_length[0].data = 0xa;
                                              r.pattern_length[15].data = 0x5;
                                          }),
         {{32, 0xa0}, {39, 0x05}}},
        {"a DC target accessor writes its one bit at byte 14",
         halvor6ve_hw_dct_selective_repeat_SIZE,
         0,
         packing<halvor6ve_hw_dct_selective_repeat>(halvor6ve_hw_dct_selective_repeat_pack,
                                                    [](halvor6ve_hw_dct_selective_repeat &r) { r.val = 1; }),
         {{14, 0x80}}},
        {"a completion queue accessor writes byte 44 only",
         halvor6ve_hw_c_cqc_cq_state_SIZE,
         0xff,
         packing<halvor6ve_hw_c_cqc_cq_state>(halvor6ve_hw_c_cqc_cq_state_pack,
                                              nothing<halvor6ve_hw_c_cqc_cq_state>),
         {{44, 0xfc}}},
        {"a union of 64-bit values writes one big-endian word",
         halvor6ve_buffer_address_offset_SIZE,
         0,
         packing<halvor6ve_buffer_address_offset>(
             halvor6ve_buffer_address_offset_pack,
             [](halvor6ve_buffer_address_offset &r) { r.cline_addr = 0x0102030405060708ULL; }),
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {"the lock-resource modifier packs through its uapp view at byte 4",
         halvor6ve_stop_toggle_lock_resource_SIZE,
         0,
         packing<halvor6ve_stop_toggle_lock_resource>(halvor6ve_stop_toggle_lock_resource_pack,
                                                      [](halvor6ve_stop_toggle_lock_resource &r) {
                                                          r.category = 0x11;
                                                          // The union is packed through this view, so the
                                                          // values are written here. Bits stored through
                                                          // another view would reach the wire as whatever uapp
                                                          // fields they overlap.
                                                          auto &m = r.category_modifier.uapp_resource;
                                                          // The modifier starts at byte 4 and type is the last
                                                          // byte of its first word: 4 + 3 = 7.
                                                          m.type = 0x22;
                                                          m.log_toggle_cycle = 0x33;
                                                          // gvmi takes the lower half of the word at byte 8,
                                                          // bytes 10 and 11, while log_toggle_cycle 0x33 is
                                                          // the top byte of the same word.
                                                          m.gvmi = 0x4455;
                                                          // The index is given as three bytes and lands in
                                                          // bytes 13 to 15; byte 12 above it stays at the fill
                                                          // and so is not listed.
                                                          m.index = 0x667788;
                                                      }),
         {{0, 0x11}, {7, 0x22}, {8, 0x33}, {10, 0x44}, {11, 0x55}, {13, 0x66}, {14, 0x77}, {15, 0x88}}},
        {"the TLV type word packs through its plain view",
         halvor6ve_nv_tlv_type_SIZE,
         0,
         packing<halvor6ve_nv_tlv_type>(halvor6ve_nv_tlv_type_pack,
                                        [](halvor6ve_nv_tlv_type &r) { r.as_dw.dw = 0xa1b2c3d4; }),
         {{0, 0xa1}, {1, 0xb2}, {2, 0xc3}, {3, 0xd4}}},
        {"the TLV header's first two bytes",
         halvor6ve_nv_tlv_hdr_SIZE,
         0,
         packing<halvor6ve_nv_tlv_hdr>(halvor6ve_nv_tlv_hdr_pack,
                                       [](halvor6ve_nv_tlv_hdr &r) {
                                           // 2 is binary 10, so it adds one set bit, as rd_en and
                                           // read_default do. Together they account for 0x80 and
                                           // 0x01 in byte 0 and for the top bit of byte 1.
                                           r.valid = 2;
                                           r.rd_en = 1;
                                           r.read_default = 1;
                                           // Five ones fill the low five bits of byte 1; with the
                                           // flag bit above them the byte is 0x9f.
                                           r.writer_id = 0x1f;
                                           // Nine ones run from the lowest bit of byte 2 through
                                           // byte 3, giving 0x01 and 0xff.
                                           r.length = 0x1ff;
                                       }),
         {{0, 0x81}, {1, 0x9f}, {2, 0x01}, {3, 0xff}}},
    };
    expect_wires(cases);
}

using entry_rx_rss =
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_rx_rss;
using entry_mask_bytes =
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_match_mask_bytes;
using entry_union = halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_union_node;

// The ICMD wrappers that read a steering entry unpack it through the RSS view, read entry_format,
// unpack the mask format again, and hand bytes 32 and 48 to the tag decoder by match definer.
TEST(Halvor6veWire, SteeringEntryAsTheReadersUseIt)
{
    // With tags of 16 bytes, the mask at bytes 32 to 47 and the tag data at 48 to 63 end exactly
    // where the 64-byte entry ends.
    EXPECT_EQ(halvor6ve_hw_ste_tag_SIZE, 16u);
    // A second view is unpacked into the same union record, so the record must be at least as
    // large as that view.
    EXPECT_EQ(sizeof(entry_union) >= sizeof(entry_mask_bytes), true);
    // The views have to agree on 64 bytes because one buffer is unpacked first through one view
    // and then through another; a longer view would read past its end.
    for (
        uint32_t size :
        {halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_union_node_SIZE,
         halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_rx_rss_SIZE,
         halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_match_mask_bytes_SIZE,
         halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_match_SIZE,
         halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_jumbo_match_SIZE}) {
        EXPECT_EQ(size, 64u);
    }

    // Bytes not set below stay zero, so a field read from a wrong offset shows up as 0 or as a
    // neighbour's value.
    uint8_t wire[64] = {};
    wire[0] = 2;     // MATCH_MASK_BYTES
    wire[1] = 0x12;  // counter_id, bits 8 to 31
    wire[3] = 0x34;
    wire[6] = 0x0d;  // the miss descriptor's match definer (byte 4 + 2)
    // The four marks stand on the first and last bytes of the mask and of the tag data, so a shift
    // by a single byte in either tag breaks an expectation.
    wire[32] = 0xa0;
    wire[47] = 0x0a;
    wire[48] = 0xb0;
    wire[63] = 0x0b;

    auto u = zeroed_record<entry_union>();
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_union_node_unpack(u.get(),
                                                                                                   wire);
    // entry_format is read through the RSS view although the entry carries 2 and the RSS entry
    // packed further down carries 6. Reading the format this way is what lets a caller choose the
    // right view afterwards.
    EXPECT_EQ(u->entry_format_rx_rss.entry_format, 2);
    // Bytes 1 to 3 hold 0x12, 0x00 and 0x34, read high byte first; the format in byte 0 must not
    // leak into the value.
    EXPECT_EQ(u->entry_format_rx_rss.counter_id, 0x120034u);
    // The views share storage, so this second unpack overwrites what the first one left. Anything
    // needed from the RSS view has to be read before it, as the two checks above do.
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_match_mask_bytes_unpack(
        &u->entry_format_match_mask_bytes, wire);
    const entry_mask_bytes &m = u->entry_format_match_mask_bytes;
    EXPECT_EQ(m.miss.match_definer_context_index, 0x0d);
    // Each tag is unpacked through flex_parser_1: four big-endian words.
    EXPECT_EQ(m.bit_mask.flex_parser_1.flex_parser_7, 0xa0000000u);
    // The parser numbers run down as the bytes run up: flex_parser_7 is the first word and
    // flex_parser_4 the last. Byte 32 therefore is the top byte of 0xa0000000, and byte 47 the low
    // byte of 0x0000000a.
    EXPECT_EQ(m.bit_mask.flex_parser_1.flex_parser_4, 0x0000000au);
    EXPECT_EQ(m.tag_data.flex_parser_1.flex_parser_7, 0xb0000000u);
    EXPECT_EQ(m.tag_data.flex_parser_1.flex_parser_4, 0x0000000bu);

    // The decoder unpacks one tag view from byte 48 of the same buffer.
    halvor6ve_ste_gre_tag gre{};
    // 384 is an offset in bits; divided by 8 it gives byte 48, where the tag data begins. The tag
    // view counts its own positions from there.
    halvor6ve_ste_gre_tag_unpack(&gre, wire + 384 / 8);
    EXPECT_EQ(gre.gre_first_dw, 0xb0000000u);
    // The tag data holds nonzero bytes just at its two ends, and neither belongs to gre_key, so
    // the key reads as zero.
    EXPECT_EQ(gre.gre_key, 0u);

    // An RSS entry packs from its own view; the union packs through it too.
    auto e = zeroed_record<entry_rx_rss>();
    e->entry_format = 6;
    // An unmasked bit 24 would spill into the lowest bit of byte 0 and turn the entry format 6
    // into 7, which the check on out[0] would catch.
    e->counter_id = 0x1abcdef;  // 25 bits: only the low 24 reach the wire
    uint8_t out[64] = {};
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_rx_rss_pack(
        e.get(), out);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 0xab);
    EXPECT_EQ(out[2], 0xcd);
    EXPECT_EQ(out[3], 0xef);
}

// The reading side is tested with neighbouring bits set or with adjacent fields filled, so a mask
// that is too wide or a shift that is off changes the value.
TEST(Halvor6veWire, UnpackReadsOnlyTheFieldsBits)
{
    uint8_t item[halvor6ve_config_item_SIZE] = {};
    // 0xfe sets the bits of byte 2 except the lowest, which is the top bit of the 9-bit length.
    // With that bit at 0 the length is 0x0ff; without masking, the two bytes would read 0xfeff.
    item[2] = 0xfe;
    item[3] = 0xff;
    halvor6ve_config_item r{};
    halvor6ve_config_item_unpack(&r, item);
    EXPECT_EQ(r.length, 0xffu);  // the seven upper bits of byte 2 are other fields

    // The accessors use offsets within the whole context, so both get the start of one shared
    // buffer rather than a pointer to their own bytes.
    uint8_t cqc[halvor6ve_hw_c_cqc_as_notify_pid_19_8_SIZE] = {};
    // One 20-bit number, 0xabcde, is spread over three bytes: the nibble 0xa in byte 34, 0xbc in
    // byte 35 and 0xde in byte 36.
    cqc[34] = 0x0a;
    cqc[35] = 0xbc;
    cqc[36] = 0xde;
    halvor6ve_hw_c_cqc_as_notify_pid_19_8 high{};
    halvor6ve_hw_c_cqc_as_notify_pid_7_0 low{};
    halvor6ve_hw_c_cqc_as_notify_pid_19_8_unpack(&high, cqc);
    halvor6ve_hw_c_cqc_as_notify_pid_7_0_unpack(&low, cqc);
    // The upper accessor joins the nibble and the next byte to 0xabc. Put together, (0xabc << 8) |
    // 0xde gives back 0xabcde.
    EXPECT_EQ(high.val, 0xabcu);
    EXPECT_EQ(low.val, 0xdeu);

    // The initializer sets the first word and zeroes the remaining bytes. The word splits into one
    // 16-bit counter, 0x1234, and two 8-bit counters, 0x56 and 0x78, so a swapped byte order or
    // width is visible.
    uint8_t counters[halvor6ve_ib_port_counters_SIZE] = {0x12, 0x34, 0x56, 0x78};
    halvor6ve_ib_port_counters ib{};
    halvor6ve_ib_port_counters_unpack(&ib, counters);
    EXPECT_EQ(ib.symbol_error_counter, 0x1234u);
    EXPECT_EQ(ib.link_error_recovery_counter, 0x56u);
    EXPECT_EQ(ib.link_downed_counter, 0x78u);
}

}  // namespace
