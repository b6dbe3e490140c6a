// The halvor6 family's inner and middle levels as the device sees them: golden prints of one layout
// of each construct and of the print exceptions, wire positions that the descriptions derive
// (array starts, word order, narrow elements, unions packed through one member) and the sizes that
// the embedding layouts reserve.
#include "layouts/halvor6/halvor6_layouts.h"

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

// Each case pairs a printing callable with the complete text it must return, so a new, renamed or
// moved field changes the golden. Fields that a setter doesn't touch are expected as zero. With
// the level argument left out, the text carries no indentation; level 1 puts one tab before every
// line here and level 2 puts two.
TEST(Halvor6Print, OneLayoutOfEachConstruct)
{
    // A label is padded to 20 columns and followed by a space and the colon. "destination_id" has
    // 14 characters and gets six more blanks, while "dst_esw_owner_vhca_id" has 21 and is followed
    // directly by the space and colon. Array labels such as "link_000" are padded to 19 instead,
    // so their colons stand one column further left.
    const std::vector<GoldenCase> cases = {
        {"an enumeration by name, declaration order against bit order",
         printed<halvor6_dest_format_struct>(halvor6_dest_format_struct_print,
                                             [](halvor6_dest_format_struct &r) {
                                                 // Narrow fields print only the hex digits they need,
                                                 // so this one shows six. The eight-digit form
                                                 // belongs to 32-bit fields, as in the context
                                                 // locator case below, where 0xbeef prints as
                                                 // 0x0000beef.
                                                 r.destination_id = 0x123456;
                                                 // A value with a name prints as the name followed by
                                                 // the number in parentheses, here "QP (0x3)". The
                                                 // name doesn't replace the number.
                                                 r.destination_type = 3;
                                                 // The matching valid bit is deliberately left at 0
                                                 // in the golden: the print shows the stored id
                                                 // whatever the bit says.
                                                 r.dst_esw_owner_vhca_id = 0x7fff;
                                             }),
         "======== halvor6_dest_format_struct ========\n"
         "destination_id       : 0x123456\n"
         "destination_type     : QP (0x3)\n"
         "dst_esw_owner_vhca_id : 0x7fff\n"
         "packet_reformat      : 0x0\n"
         "dst_esw_owner_vhca_id_valid : 0x0\n"},
        {"array of 4-bit scalars, labels padded to 19 columns",
         printed<halvor6_links>(halvor6_links_print,
                                [](halvor6_links &r) {
                                    // The first two elements and the last one are set, so the
                                    // golden shows both ends of the array and the zero elements
                                    // between them. The index in a label is decimal with three
                                    // digits, which makes element 15 "link_015" and not
                                    // "link_00f".
                                    r.link[0] = 0xa;
                                    r.link[1] = 5;
                                    r.link[15] = 3;
                                }),
         "======== halvor6_links ========\n"
         "link_000            : 0xa\n"
         "link_001            : 0x5\n"
         "link_002            : 0x0\n"
         "link_003            : 0x0\n"
         "link_004            : 0x0\n"
         "link_005            : 0x0\n"
         "link_006            : 0x0\n"
         "link_007            : 0x0\n"
         "link_008            : 0x0\n"
         "link_009            : 0x0\n"
         "link_010            : 0x0\n"
         "link_011            : 0x0\n"
         "link_012            : 0x0\n"
         "link_013            : 0x0\n"
         "link_014            : 0x0\n"
         "link_015            : 0x3\n"},
        {"array of nested layouts at level 1, each element one level deeper",
         printed<halvor6_lcl_group_num>(
             halvor6_lcl_group_num_print,
             [](halvor6_lcl_group_num &r) {
                 // The first and last elements get different values, so swapped or repeated
                 // elements would show up. At level 1 the element labels have one tab and the
                 // nested header and field have two, because each element prints one level below
                 // its container.
                 r.lcl[0].group_num = 1;
                 r.lcl[3].group_num = 4;
             },
             1),
         "\t======== halvor6_lcl_group_num ========\n"
         "\tlcl_000:\n"
         "\t\t======== halvor6_tx_group_num ========\n"
         "\t\tgroup_num            : 0x1\n"
         "\tlcl_001:\n"
         "\t\t======== halvor6_tx_group_num ========\n"
         "\t\tgroup_num            : 0x0\n"
         "\tlcl_002:\n"
         "\t\t======== halvor6_tx_group_num ========\n"
         "\t\tgroup_num            : 0x0\n"
         "\tlcl_003:\n"
         "\t\t======== halvor6_tx_group_num ========\n"
         "\t\tgroup_num            : 0x4\n"},
        {"union: both members print from one storage",
         printed<halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto>(
             halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto_print,
             [](halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto &r) {
                 // Only one member is written, yet the golden expects 0x1234 under both. The
                 // union's members share their bytes, and the print doesn't select one as the
                 // active member.
                 r.pddr_advanced_opcode.advenced_opcode = 0x1234;
             }),
         "======== halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto ========\n"
         "pddr_monitor_opcode:\n"
         "\t======== halvor6_pddr_monitor_opcode ========\n"
         "\tmonitor_opcode       : 0x1234\n"
         "pddr_advanced_opcode:\n"
         "\t======== halvor6_pddr_advanced_opcode ========\n"
         "\tadvenced_opcode      : 0x1234\n"},
        {"union of 64-bit values: one host value under two names",
         printed<halvor6_buffer_address_offset>(
             halvor6_buffer_address_offset_print,
             [](halvor6_buffer_address_offset &r) { r.nim_offset = 0x0102030405060708ull; }),
         "======== halvor6_buffer_address_offset ========\n"
         "nim_offset           : 0x0102030405060708\n"
         "cline_addr           : 0x0102030405060708\n"},
        {"nested layout after the scalars of a transmitter setting",
         printed<halvor6_serdes_params_tx_force_set>(halvor6_serdes_params_tx_force_set_print,
                                                     [](halvor6_serdes_params_tx_force_set &r) {
                                                         // The first scalar, the last scalar and the last
                                                         // field of the nested layout are set. Together they
                                                         // fix where the scalars end and the nested block
                                                         // begins.
                                                         r.ob_pre2 = 0x7f;
                                                         r.tx_mode = 5;
                                                         // This value belongs to the nested record, so it's
                                                         // expected one tab deeper, below its own header and
                                                         // after tx_mode.
                                                         r.speed_params.blev = 0x40;
                                                     }),
         "======== halvor6_serdes_params_tx_force_set ========\n"
         "ob_pre2              : 0x7f\n"
         "ob_pre               : 0x0\n"
         "ob_main              : 0x0\n"
         "ob_post              : 0x0\n"
         "ob_alev              : 0x0\n"
         "ob_amp               : 0x0\n"
         "ob_m2lp              : 0x0\n"
         "tx_mode              : 0x5\n"
         "speed_params:\n"
         "\t======== halvor6_serdes_params_tx_per_speed ========\n"
         "\tobplev               : 0x0\n"
         "\tobnlev               : 0x0\n"
         "\tregn_bfm1p           : 0x0\n"
         "\tregp_bfm1n           : 0x0\n"
         "\tblev                 : 0x40\n"},
        {"a register of size 0 that is only an unlimited array",
         printed<halvor6_mgir_reg>(halvor6_mgir_reg_print, nothing<halvor6_mgir_reg>),
         "======== halvor6_mgir_reg ========\n"
         "unlimited array: (data)\n"},
        {"a layout without fields prints its header alone",
         printed<halvor6_dropped_packet_logged>(halvor6_dropped_packet_logged_print,
                                                nothing<halvor6_dropped_packet_logged>, 2),
         "\t\t======== halvor6_dropped_packet_logged ========\n"},
        {"a one-field context locator",
         printed<halvor6_hw_r_qpc_write_va_31_0>(halvor6_hw_r_qpc_write_va_31_0_print,
                                                 [](halvor6_hw_r_qpc_write_va_31_0 &r) { r.val = 0xbeef; }),
         "======== halvor6_hw_r_qpc_write_va_31_0 ========\n"
         "val                  : 0x0000beef\n"},
    };
    // All goldens are checked in one call, so a new construct needs only another entry in the
    // table above.
    expect_goldens(cases);
}

// Two variants of the receive descriptor, under shorter names.
using rxs_posted = halvor6_g_cr_no_aligned_expose_descrxt_rxs_desc_rxt_rxs_desc_packet_type_posted_op;
using rxs_data = halvor6_g_cr_no_aligned_expose_descrxt_rxs_desc_rxt_rxs_desc_packet_type_data;
// Initialising a const auto variable with a function stores a pointer to it, so these short names
// can be passed wherever the full function names could.
const auto rxs_posted_print =
    halvor6_g_cr_no_aligned_expose_descrxt_rxs_desc_rxt_rxs_desc_packet_type_posted_op_print;
const auto rxs_data_print =
    halvor6_g_cr_no_aligned_expose_descrxt_rxs_desc_rxt_rxs_desc_packet_type_data_print;
// The wire test uses this function together with the size below to place packet_type. Both must
// come from the same variant, because the size tells the test how large the packed record is.
const auto rxs_data_pack = halvor6_g_cr_no_aligned_expose_descrxt_rxs_desc_rxt_rxs_desc_packet_type_data_pack;
constexpr size_t rxs_data_size =
    halvor6_g_cr_no_aligned_expose_descrxt_rxs_desc_rxt_rxs_desc_packet_type_data_SIZE;

// Here one line of a print is checked instead of the whole text. Each case gives the callable, a
// piece of text that identifies the line and the expected line written without its tabs.
// Indentation therefore needs the separate searches at the end of the test.
TEST(Halvor6Print, ExceptionsAndLabels)
{
    // The setter captures id by value because the callable returned by printed can outlive this
    // call. A captured reference would dangle if the setter ran after writer had returned.
    auto writer = [](uint8_t id) {
        return printed<halvor6_config_item>(halvor6_config_item_print,
                                            [id](halvor6_config_item &r) { r.writer_id = id; });
    };
    // This is the same helper for the neighbouring header, whose writer names form a separate
    // list. Value 0xc shows the difference: it is ICMD_SORMAT_SET_RAW in the configuration item
    // and unknown here, so the two lists can't be merged.
    auto nv_writer = [](uint8_t id) {
        return printed<halvor6_nv_tlv_hdr>(halvor6_nv_tlv_hdr_print,
                                           [id](halvor6_nv_tlv_hdr &r) { r.writer_id = id; });
    };
    // One callable serves the two text cases in the table and the position checks after it. It
    // prints at level 1 because only an indented record can show that text lines stay in the first
    // column.
    auto boards = printed<halvor6_boards_management>(
        halvor6_boards_management_print,
        [](halvor6_boards_management &r) {
            // The count is the number of characters in the literal without its terminating zero:
            // "SP-" and nine digits make 12. Counting the zero as well would write a thirteenth
            // byte.
            memcpy(r.spare_part, "SP-123456789", 12);
            // The literal has exactly 24 characters, so no terminating zero is copied with it. The
            // expected line must end with "!!" and the closing quote, which shows that the last
            // characters aren't cut off and nothing follows them.
            memcpy(r.product_id, "PRODUCT-ID-OF-24-CHARS!!", 24);
            // This field prints just before spare_part. A nonzero value gives the search below a
            // distinctive line to start from.
            r.max_lanes_in_module = 4;
        },
        1);
    // The enumeration cases try a named value, a gap between names and a value past the last name.
    // For the configuration item, 0x12 gives "BMP_APP3 (0x12)" and 0x13 gives "unknown (0x13)": a
    // value without a name still prints its number, so nothing is lost. The remaining cases cover
    // label padding, digit counts, quoted text and unbounded arrays.
    const std::vector<LineCase> cases = {
        {"configuration item writer between two named applications", writer(0x12), "writer_id",
         "writer_id            : BMP_APP3 (0x12)"},
        {"configuration item writer in a gap", writer(0x13), "writer_id",
         "writer_id            : unknown (0x13)"},
        {"firmware header writer past its names", nv_writer(0xc), "writer_id",
         "writer_id            : unknown (0xc)"},
        {"the same value names differ between neighbouring headers", writer(0xc), "writer_id",
         "writer_id            : ICMD_SORMAT_SET_RAW (0xc)"},
        {"destination type without a name",
         printed<halvor6_dest_format_struct>(halvor6_dest_format_struct_print,
                                             [](halvor6_dest_format_struct &r) { r.destination_type = 4; }),
         "destination_type", "destination_type     : unknown (0x4)"},
        {"receive descriptor variant prints the packet type by name",
         printed<rxs_data>(rxs_data_print, [](rxs_data &r) { r.packet_type = 13; }), "packet_type",
         "packet_type          : NON_POSTED_OP (0xd)"},
        {"packet type 2 has no name",
         printed<rxs_data>(rxs_data_print, [](rxs_data &r) { r.packet_type = 2; }), "packet_type",
         "packet_type          : unknown (0x2)"},
        {"atomic opcode 0 has no name", printed<rxs_posted>(rxs_posted_print, nothing<rxs_posted>),
         "rma_opcode", "rma_opcode           : unknown (0x0)"},
        {"atomic opcode by name",
         printed<rxs_posted>(rxs_posted_print, [](rxs_posted &r) { r.rma_opcode = 21; }), "rma_opcode",
         "rma_opcode           : ADD_VALUE_FROM_LSB_EQUAL (0x15)"},
        {"a long name stands unpadded", printed<rxs_posted>(rxs_posted_print, nothing<rxs_posted>),
         "can_use_reserved_lkey", "can_use_reserved_lkey : 0x0"},
        {"a 32-bit piece of a split value prints eight digits",
         printed<rxs_posted>(rxs_posted_print, [](rxs_posted &r) { r.va_36_5 = 1; }), "va_36_5",
         "va_36_5              : 0x00000001"},
        {"text fields stand in the first column, quoted", boards, "spare_part",
         "spare_part           : \"SP-123456789\""},
        {"a text of 24 characters without a zero prints whole", boards, "product_id",
         "product_id           : \"PRODUCT-ID-OF-24-CHARS!!\""},
        {"32-bit element labels take 19 columns",
         printed<halvor6_tx_rx_logic_serdes_mapping_node_ini>(
             halvor6_tx_rx_logic_serdes_mapping_node_ini_print,
             [](halvor6_tx_rx_logic_serdes_mapping_node_ini &r) { r.logic_to_serdes[7] = 0x42; }),
         "logic_to_serdes_007", "logic_to_serdes_007 : 0x00000042"},
        {"a 64-bit word prints sixteen digits",
         printed<halvor6_uint64>(halvor6_uint64_print, [](halvor6_uint64 &r) { r.uint64 = 0x2a; }), "uint64",
         "uint64               : 0x000000000000002a"},
        {"a name ending in an underscore",
         printed<halvor6_iopx_power>(halvor6_iopx_power_print,
                                     [](halvor6_iopx_power &r) { r.ref_clk_right_left_ = 1; }),
         "ref_clk_right_left_", "ref_clk_right_left_  : 0x1"},
        {"an unbounded array prints its subnode line, indented like a field",
         printed<halvor6_dcbx_app_reg>(halvor6_dcbx_app_reg_print, nothing<halvor6_dcbx_app_reg>, 1),
         "unlimited", "unlimited array subnode: (app_prio)"},
        {"an element narrower than a byte prints through its own layout",
         printed<halvor6_gpio_access>(halvor6_gpio_access_print,
                                      [](halvor6_gpio_access &r) { r.gpio_access_enable = 1; }),
         "gpio_access_enable", "gpio_access_enable   : 0x1"},
    };
    expect_lines(cases);

    // The text lines of a record printed at level 1 have no tab; the lines around them have one.
    std::string text = boards();
    // The search text has no tab between the line break and spare_part, so it fails as soon as the
    // text line is indented. The tab before max_lanes_in_module shows that the ordinary field
    // above it does follow the level.
    EXPECT_NE(text.find("\tmax_lanes_in_module  : 0x4\nspare_part"), std::string::npos);
    // The line break before the tab makes this exact: two tabs, or none, would not match. The line
    // case above can't tell these apart.
    EXPECT_NE(
        printed<halvor6_dcbx_app_reg>(halvor6_dcbx_app_reg_print, nothing<halvor6_dcbx_app_reg>, 1)().find(
            "\n\tunlimited array subnode: (app_prio)\n"),
        std::string::npos);
    // This text field was never set, so it prints as an empty pair of quotes instead of being left
    // out. The tab on the next line shows that indentation resumes after the text fields.
    EXPECT_NE(text.find("\nforced_allowed_pn_ib : \"\"\n\tboard_power_consumption_1p"), std::string::npos);
}

// These records are too long for goldens, so the test counts a pattern that occurs once per direct
// member. A member dropped from a print, or printed twice, changes the count.
TEST(Halvor6Print, ContainersShowEveryMember)
{
    using port_counters =
        halvor6_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto;
    const auto port_counters_print =
        halvor6_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto_print;
    // The pattern starts at the colon that ends a member's label and requires exactly one tab
    // before the header. The record's own header has no label before it, and headers nested deeper
    // have two tabs, so neither is counted. Records stay zero because labels and headers don't
    // depend on values; the GPIO pattern also includes the zero value of its element.
    const std::vector<CountCase> cases = {
        {"the 27 views of a steering tag",
         printed<halvor6_hw_ste_tag>(halvor6_hw_ste_tag_print, nothing<halvor6_hw_ste_tag>),
         ":\n\t======== halvor6_", 27},
        {"the 17 port counter groups", printed<port_counters>(port_counters_print, nothing<port_counters>),
         ":\n\t======== halvor6_", 17},
        {"the 52 registers of the register-access TLV data",
         printed<halvor6_reg_access_reg_tlv_data>(halvor6_reg_access_reg_tlv_data_print,
                                                  nothing<halvor6_reg_access_reg_tlv_data>),
         ":\n\t======== halvor6_", 52},
        {"the 104 registers of the command-interface register data",
         printed<halvor6_access_register_data_layout>(halvor6_access_register_data_layout_print,
                                                      nothing<halvor6_access_register_data_layout>),
         ":\n\t======== halvor6_", 104},
        {"the 63 DCT context locators",
         printed<halvor6_hw_dct>(halvor6_hw_dct_print, nothing<halvor6_hw_dct>),
         ":\n\t======== halvor6_hw_dct_", 63},
        {"the 121 responder QP context locators",
         printed<halvor6_hw_r_qpc>(halvor6_hw_r_qpc_print, nothing<halvor6_hw_r_qpc>),
         ":\n\t======== halvor6_hw_r_qpc_", 121},
        {"512 one-bit GPIO access elements",
         printed<halvor6_gpio_conf_st>(halvor6_gpio_conf_st_print, nothing<halvor6_gpio_conf_st>),
         ":\n\t======== halvor6_gpio_access ========\n\tgpio_access_enable   : 0x0\n", 512},
        {"236 status message bytes",
         printed<halvor6_pddr_troubleshooting_page>(halvor6_pddr_troubleshooting_page_print,
                                                    nothing<halvor6_pddr_troubleshooting_page>),
         "status_message_", 236},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

TEST(Halvor6Wire, FieldsLandWhereTheDeviceExpectsThem)
{
    // Each case gives the record size, the byte the buffer is filled with before packing, the
    // packing callable and pairs of byte offset and expected value. A fill of 0 shows where set
    // bits land. A fill of 0xff shows which bits packing clears and which it leaves alone, so
    // expected zeros are listed only in cases with that fill. Bits count from the most significant
    // bit of byte 0.
    const std::vector<WireCase> cases = {
        {"an unbounded array is not packed",
         halvor6_dcbx_app_reg_SIZE,
         0xff,
         packing<halvor6_dcbx_app_reg>(halvor6_dcbx_app_reg_pack,
                                       [](halvor6_dcbx_app_reg &r) {
                                           r.port_number = 0x12;
                                           // The value 0x15 packed over a byte of ones gives 0xd5,
                                           // binary 11010101. The low six bits were written and
                                           // the top two kept their ones, so packing merges into a
                                           // byte instead of replacing it.
                                           r.num_app_prio = 0x15;
                                       }),
         {{1, 0x12}, {7, 0xd5}}},
        {"a 5-bit field across bytes 0 and 1",
         halvor6_i2c_device_entry_SIZE,
         0,
         packing<halvor6_i2c_device_entry>(halvor6_i2c_device_entry_pack,
                                           [](halvor6_i2c_device_entry &r) { r.type = 0x1f; }),
         {{0, 0x01}, {1, 0xf0}}},
        {"one bit packed over a buffer of ones",
         halvor6_iopx_power_SIZE,
         0xff,
         packing<halvor6_iopx_power>(halvor6_iopx_power_pack, nothing<halvor6_iopx_power>),
         {{3, 0xfe}}},
        {"a 16-bit field in a 2-byte layout",
         halvor6_i2c_gw_entry_SIZE,
         0,
         packing<halvor6_i2c_gw_entry>(halvor6_i2c_gw_entry_pack,
                                       [](halvor6_i2c_gw_entry &r) { r.i2c_freq = 0x1234; }),
         {{0, 0x12}, {1, 0x34}}},
        {"four factors of word 1 in reverse declaration order",
         halvor6_jtag_ini_SIZE,
         0,
         packing<halvor6_jtag_ini>(halvor6_jtag_ini_pack,
                                   [](halvor6_jtag_ini &r) {
                                       // This flag and the next one share byte 3 and together give
                                       // 0x03.
                                       r.jtag_en = 1;
                                       r.trst_supported = 1;
                                       // The four factors get different values so that their order
                                       // is visible. This one, set first, lands in byte 7, and
                                       // tck_high_div, set last, lands in byte 4.
                                       r.tdi_st_mul = 1;
                                       r.tdi_st_div = 2;
                                       r.tck_high_mul = 3;
                                       r.tck_high_div = 4;
                                   }),
         {{3, 0x03}, {4, 4}, {5, 3}, {6, 2}, {7, 1}}},
        {"one-byte group numbers, element i is byte i",
         halvor6_lcl_group_num_SIZE,
         0,
         packing<halvor6_lcl_group_num>(halvor6_lcl_group_num_pack,
                                        [](halvor6_lcl_group_num &r) {
                                            // Values start at 1 because an element holding 0 would
                                            // look the same as the zero fill.
                                            for (unsigned i = 0; i < 4; i++) {
                                                r.lcl[i].group_num = static_cast<uint8_t>(i + 1);
                                            }
                                        }),
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"4-bit links from the high nibble of byte 0",
         halvor6_links_SIZE,
         0,
         packing<halvor6_links>(halvor6_links_pack,
                                [](halvor6_links &r) {
                                    // Two links share a byte, with the even index in the high
                                    // nibble: 0xa and 5 make 0xa5. Link 15 is in byte 15 / 2 = 7
                                    // and, being odd, in the low nibble, which gives 0x03.
                                    r.link[0] = 0xa;
                                    r.link[1] = 5;
                                    r.link[15] = 3;
                                }),
         {{0, 0xa5}, {7, 0x03}}},
        {"the top bit of every speed belongs to no field",
         halvor6_profile_ini_SIZE,
         0xff,
         packing<halvor6_profile_ini>(halvor6_profile_ini_pack, nothing<halvor6_profile_ini>),
         {{0, 0x80}, {1, 0}, {2, 0x80}, {3, 0}, {4, 0x80}, {5, 0}, {6, 0x80}, {7, 0}}},
        {"1-bit per-PF elements 7, 8 and 63",
         halvor6_pf_array_default_ones_SIZE,
         0,
         packing<halvor6_pf_array_default_ones>(halvor6_pf_array_default_ones_pack,
                                                [](halvor6_pf_array_default_ones &r) {
                                                    // Element i is in byte i / 8 at mask 0x80 >> (i %
                                                    // 8). Elements 7 and 8 lie on either side of a byte
                                                    // boundary: 7 is mask 0x01 of byte 0 and 8 is mask
                                                    // 0x80 of byte 1. Element 63 is the last bit of byte
                                                    // 7.
                                                    r.ix[7] = 1;
                                                    r.ix[8] = 1;
                                                    r.ix[63] = 1;
                                                }),
         {{0, 0x01}, {1, 0x80}, {7, 0x01}}},
        {"2-bit per-PF elements 0 and 63",
         halvor6_pf_array_default_zeros_two_bits_SIZE,
         0,
         packing<halvor6_pf_array_default_zeros_two_bits>(halvor6_pf_array_default_zeros_two_bits_pack,
                                                          [](halvor6_pf_array_default_zeros_two_bits &r) {
                                                              // Four elements share a byte, the lowest index on
                                                              // top. Element 0 with value 2, binary 10, gives
                                                              // 0x80. Element 63 starts at bit 126, the last two
                                                              // bits of byte 15, and gives 0x03.
                                                              r.ix[0] = 2;
                                                              r.ix[63] = 3;
                                                          }),
         {{0, 0x80}, {15, 0x03}}},
        {"the tag union packs its last member, word by word",
         halvor6_hw_ste_tag_SIZE,
         0xff,
         packing<halvor6_hw_ste_tag>(halvor6_hw_ste_tag_pack,
                                     [](halvor6_hw_ste_tag &r) {
                                         // Parser 7 takes the first word and parser 4 the last, so
                                         // the numbers fall as the offsets rise. The two words
                                         // between them were never set and must come out as zero
                                         // over the fill of ones, which shows that they're packed
                                         // too.
                                         r.flex_parser_1.flex_parser_7 = 0x01020304;
                                         r.flex_parser_1.flex_parser_4 = 0x0d0e0f10;
                                     }),
         {{0, 1},
          {1, 2},
          {2, 3},
          {3, 4},
          {4, 0},
          {5, 0},
          {6, 0},
          {7, 0},
          {8, 0},
          {9, 0},
          {10, 0},
          {11, 0},
          {12, 0xd},
          {13, 0xe},
          {14, 0xf},
          {15, 0x10}}},
        {"entry data packs through the modify-packet decoder and leaves its holes",
         halvor6_entry_data_union_SIZE, 0xff,
         packing<halvor6_entry_data_union>(halvor6_entry_data_union_pack, nothing<halvor6_entry_data_union>),
         [] {
             // The list is built by a lambda that is called on the spot, because nearly all of the
             // 52 bytes are expected to be zero. The exceptions are bytes with bits that belong to
             // no field, which keep the ones of the fill.
             std::vector<std::pair<size_t, uint8_t>> bytes;
             for (size_t i = 0; i < 52; i++) {
                 if (i == 8) {
                     // Bit 64 is the most significant bit of byte 8, so only 0x80 survives there.
                     bytes.push_back({i, 0x80});  // bit 64
                 } else if (i == 19) {
                     // Byte 19 starts at bit 152, so bits 158 and 159 are its two lowest and leave
                     // 0x03.
                     bytes.push_back({i, 0x03});  // bits 158 and 159
                 } else if (i != 9) {
                     // Byte 9 gets no entry because the whole byte is a hole and keeps its fill.
                     bytes.push_back({i, 0});  // byte 9 is bits 72 to 79
                 }
             }
             return bytes;
         }()},
        {"VLAN qualifier and id share bytes 10 and 11",
         halvor6_ste_eth_l2_des_tag_SIZE,
         0,
         packing<halvor6_ste_eth_l2_des_tag>(halvor6_ste_eth_l2_des_tag_pack,
                                             [](halvor6_ste_eth_l2_des_tag &r) {
                                                 // The qualifier takes the top two bits of byte 10
                                                 // and the 12-bit id takes the low nibble of byte 10
                                                 // and all of byte 11. With every bit of both fields
                                                 // set, byte 10 is 0xcf and not 0xff: the two bits
                                                 // between them stay zero.
                                                 r.first_vlan_qualifier = 3;
                                                 r.first_vlan_id = 0xfff;
                                             }),
         {{10, 0xcf}, {11, 0xff}}},
        {"a locator across bytes 30 and 31",
         halvor6_hw_r_qpc_dpp_buffer_size_SIZE,
         0,
         packing<halvor6_hw_r_qpc_dpp_buffer_size>(halvor6_hw_r_qpc_dpp_buffer_size_pack,
                                                   [](halvor6_hw_r_qpc_dpp_buffer_size &r) { r.val = 0x1f; }),
         {{30, 0x01}, {31, 0xf0}}},
        {"a 32-bit locator in bytes 36 to 39",
         halvor6_hw_r_qpc_write_va_31_0_SIZE,
         0,
         packing<halvor6_hw_r_qpc_write_va_31_0>(
             halvor6_hw_r_qpc_write_va_31_0_pack,
             [](halvor6_hw_r_qpc_write_va_31_0 &r) { r.val = 0x11223344; }),
         {{36, 0x11}, {37, 0x22}, {38, 0x33}, {39, 0x44}}},
        {"the last status message byte is the page's last byte",
         halvor6_pddr_troubleshooting_page_SIZE,
         0,
         packing<halvor6_pddr_troubleshooting_page>(halvor6_pddr_troubleshooting_page_pack,
                                                    [](halvor6_pddr_troubleshooting_page &r) {
                                                        // Element 0 is at byte 12 and each element takes one
                                                        // byte, so element 235 is at 12 + 235 = 247.
                                                        r.status_message[0] = 0x11;
                                                        r.status_message[235] = 0x22;
                                                        // The opcode takes the last two bytes of a four-byte
                                                        // union, as the unpack test below also shows. In
                                                        // this page it appears at bytes 6 and 7, so the
                                                        // union starts at byte 4.
                                                        r.status_opcode.pddr_advanced_opcode.advenced_opcode =
                                                            0xabcd;
                                                    }),
         {{6, 0xab}, {7, 0xcd}, {12, 0x11}, {247, 0x22}}},
        {"the packet type is the low nibble of byte 63",
         rxs_data_size,
         0,
         packing<rxs_data>(rxs_data_pack, [](rxs_data &r) { r.packet_type = 13; }),
         {{63, 0x0d}}},
        {"a 64-bit word most significant byte first",
         halvor6_uint64_SIZE,
         0,
         packing<halvor6_uint64>(halvor6_uint64_pack,
                                 [](halvor6_uint64 &r) { r.uint64 = 0x0102030405060708ull; }),
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {"a union of 64-bit values packs its one value",
         halvor6_create_nvme_sq_inner_SIZE,
         0,
         packing<halvor6_create_nvme_sq_inner>(
             halvor6_create_nvme_sq_inner_pack,
             [](halvor6_create_nvme_sq_inner &r) { r.mtt_ix = 0xa0000000000000b0ull; }),
         {{0, 0xa0}, {7, 0xb0}}},
        {"PLL status element i at byte 4 + 8i",
         halvor6_phy_reg_ppll_SIZE,
         0,
         packing<halvor6_phy_reg_ppll>(halvor6_phy_reg_ppll_pack,
                                       [](halvor6_phy_reg_ppll &r) {
                                           r.version = 1;
                                           // A value of 3 fills a two-bit field at the top of the
                                           // element's first byte, giving 0xc0. Element 3 starts
                                           // at 4 + 8 * 3 = 28, so the first and last checks
                                           // together fix the stride.
                                           r.pll_status[0].lock_status = 3;
                                           r.pll_status[3].lock_status = 3;
                                       }),
         {{3, 0x01},
          {4, 0xc0},
          {28, 0xc0}}},  // version is the low nibble of byte 3, lock_status the top of each element
        {"one-bit GPIO access elements from bit 4000",
         halvor6_gpio_conf_st_SIZE,
         0,
         packing<halvor6_gpio_conf_st>(halvor6_gpio_conf_st_pack,
                                       [](halvor6_gpio_conf_st &r) {
                                           // Element i is at bit 4000 + i. Element 0 is the top
                                           // bit of byte 500, element 9 is bit 4009, mask 0x40 of
                                           // byte 501, and element 511 is bit 4511, the lowest bit
                                           // of byte 563. The stride has to come from the layout's
                                           // bits, because the byte size of one element is 0 in
                                           // the size test below.
                                           r.gpios_access_en[0].gpio_access_enable = 1;
                                           r.gpios_access_en[9].gpio_access_enable = 1;
                                           r.gpios_access_en[511].gpio_access_enable = 1;
                                       }),
         {{500, 0x80}, {501, 0x40}, {563, 0x01}}},
        {"4-bit pattern lengths from bit 256",
         halvor6_leds_patterns_SIZE,
         0,
         packing<halvor6_leds_patterns>(halvor6_leds_patterns_pack,
                                        [](halvor6_leds_patterns &r) {
                                            // Bit 256 is the start of byte 32, so element 0 is
                                            // that byte's high nibble. Element 15 starts at bit
                                            // 256 + 15 * 4 = 316, the low nibble of byte 39.
                                            r.pattern_length[0].data = 0xa;
                                            r.pattern_length[15].data = 0x5;
                                        }),
         {{32, 0xa0}, {39, 0x05}}},
        {"texts of a board record, one character per byte",
         halvor6_boards_management_SIZE,
         0,
         packing<halvor6_boards_management>(halvor6_boards_management_pack,
                                            [](halvor6_boards_management &r) {
                                                // The first and last characters of the part number
                                                // mark bytes 88 and 99. Character 23 of the product
                                                // id at byte 123 puts its first character at byte
                                                // 100, directly behind the part number.
                                                r.spare_part[0] = 'A';
                                                r.spare_part[11] = 'B';
                                                r.product_id[23] = 'C';
                                                r.forced_allowed_pn_ib[0] = 'D';
                                            }),
         {{88, 'A'}, {99, 'B'}, {123, 'C'}, {128, 'D'}}},
        {"the register-access TLV data packs through the real-time clock register",
         halvor6_reg_access_reg_tlv_data_SIZE,
         0xff,
         packing<halvor6_reg_access_reg_tlv_data>(halvor6_reg_access_reg_tlv_data_pack,
                                                  [](halvor6_reg_access_reg_tlv_data &r) {
                                                      // The two halves of the time go to bytes 8 to 11 and
                                                      // 12 to 15, each with its most significant byte
                                                      // first. Byte 0 turns from 0xff into 0x7f because
                                                      // its top bit is packed as zero from a field the
                                                      // setter leaves alone.
                                                      r.mrtc.time_h = 0x01020304;
                                                      r.mrtc.time_l = 0x05060708;
                                                  }),
         {{0, 0x7f}, {8, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5}, {13, 6}, {14, 7}, {15, 8}}},
    };
    expect_wires(cases);
}

// The wire cases only pack, so this test covers the opposite direction with hand-written bytes and
// with a buffer that another layout has packed.
TEST(Halvor6Wire, UnpackReadsTheSameBits)
{
    // These are the bytes that the links case of the wire test expects from packing. The same four
    // facts are thus checked both ways: 0xa5 splits into links 0 and 1, and the low nibble of byte
    // 7 is link 15.
    uint8_t links[halvor6_links_SIZE] = {0xa5, 0, 0, 0, 0, 0, 0, 0x03};
    halvor6_links l{};
    halvor6_links_unpack(&l, links);
    EXPECT_EQ(l.link[0], 0xa);
    EXPECT_EQ(l.link[1], 5);
    EXPECT_EQ(l.link[2], 0);
    EXPECT_EQ(l.link[15], 3);

    // Two locators of the responder QP context over the same bits: the 2-bit field is the top of the 5-bit
    // one.
    uint8_t ctx[halvor6_hw_r_qpc_allow_roce_type_SIZE] = {};
    halvor6_hw_r_qpc_allow_roce_type roce{};
    // The value is binary 11000: its top two bits are 11 and its low three are 0. The narrower
    // locator must therefore read 3, and reading any of the lower bits would give a different
    // number.
    roce.val = 0x18;
    halvor6_hw_r_qpc_allow_roce_type_pack(&roce, ctx);
    halvor6_hw_r_qpc_allow_grh_type grh{};
    // The buffer is sized for the first locator but read through the second. That works because
    // the narrower field lies inside the bits of the wider one.
    halvor6_hw_r_qpc_allow_grh_type_unpack(&grh, ctx);
    EXPECT_EQ(grh.val, 3);

    // The two leading bytes are ones on purpose. They lie outside the 16-bit opcode, so a read
    // that took in too many bits would not give 0x1234.
    uint8_t opcode[halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto_SIZE] = {0xff, 0xff, 0x12, 0x34};
    halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto u{};
    halvor6_pddr_monitor_opcode_pddr_advanced_opcode_auto_unpack(&u, opcode);
    // Both members are compared because they view the same storage and must agree after one
    // unpack.
    EXPECT_EQ(u.pddr_advanced_opcode.advenced_opcode, 0x1234);
    EXPECT_EQ(u.pddr_monitor_opcode.monitor_opcode, 0x1234);
}

// Layouts that embed these records place the next field by the reserved size, so a changed number
// here shifts what follows on the wire. The values come from the size functions, not from the SIZE
// constants that the buffers above use.
TEST(Halvor6Sizes, WhatTheEmbeddingLayoutsReserve)
{
    // Sizes are in bytes and needn't match what a layout prints. A single bit reports 0, as does a
    // register that is only an unlimited array, while the event record that prints nothing but its
    // header still reserves 28. A caller that steps through an array by these numbers would not
    // advance over the zero-sized ones.
    const std::vector<SizeCase> cases = {
        {"SerDes transmitter group", halvor6_serdes_parameters_tx_group_size(), 2308},
        {"steering tag", halvor6_hw_ste_tag_size(), 16},
        {"steering entry data", halvor6_entry_data_union_size(), 52},
        {"TLV header", halvor6_tlv_hdr_size(), 12},
        {"port counter group union",
         halvor6_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto_size(),
         248},
        {"troubleshooting page for diagnostic data",
         halvor6_pddr_troubleshooting_page_for_vs_diagnostic_data_size(), 216},
        {"DCT context union", halvor6_hw_dct_size(), 64},
        {"EQ context view", halvor6_hw_c_eqc_eq_state_size(), 16},
        {"register-access TLV data", halvor6_reg_access_reg_tlv_data_size(), 44},
        {"command-interface register data", halvor6_access_register_data_layout_size(), 264},
        {"NC-SI sensor response", halvor6_vove_get_interface_sensor_resp_size(), 56},
        {"board management", halvor6_boards_management_size(), 152},
        {"parser end-of-packet view",
         halvor6_g_cr_wide_expose_descparser_end_packet_desc_io_fw_expose_data1_up32_max_size1984_pad_msb1_parser_end_packet_desc_transaction_type_ports_size(),
         128},
        {"one-bit element", halvor6_gpio_access_size(), 0},
        {"register of unlimited data only", halvor6_mgir_reg_size(), 0},
        {"empty event record", halvor6_dropped_packet_logged_size(), 28},
    };
    expect_sizes(cases);
}

}  // namespace
