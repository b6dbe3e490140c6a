// The halvor4 family as the device sees it: golden prints of one layout of each construct and of
// the print exceptions of its registers, wire positions that its descriptions derive, and the sizes
// that the ICMD wrappers and the thermal-diode code rely on.
#include "layouts/halvor4/halvor4_layouts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/layouts/layout_test_support.h"

namespace
{

using RwhVariant =
    halvor4_rxt_g_cr_wide_expose_descrxt_parser_ib_transport_desc_io_fw_expose_data1_up32_max_size128_no_round_up_node_size1_rxt_parser_ib_transport_desc_ib_transport_type_rwh;
using FirstIpv4Variant =
    halvor4_rxt_g_cr_wide_expose_descrxt_parser_first_ip_desc_io_fw_expose_data1_up32_max_size416_no_round_up_node_size1_rxt_parser_first_ip_desc_first_ip_type_ipv4;

// Each case fills a record in its lambda, prints it and pairs the output with the whole expected
// text. Scalar labels are padded to 20 columns before the colon's own blank, so the 19 characters
// of ib_transport_offset leave two blanks there. A longer label is not cut but pushes the colon
// right: automatic_insertion_en has 22 characters, so its colon stands two columns further on.
// Fields that a lambda leaves alone are expected as zero.
TEST(Halvor4Print, OneLayoutOfEachConstruct)
{
    const std::vector<GoldenCase> cases = {
        {"scalars and an enumeration whose texts keep their leading blank",
         printed<RwhVariant>(
             halvor4_rxt_g_cr_wide_expose_descrxt_parser_ib_transport_desc_io_fw_expose_data1_up32_max_size128_no_round_up_node_size1_rxt_parser_ib_transport_desc_ib_transport_type_rwh_print,
             [](RwhVariant &r) {
                 r.ib_transport_offset = 0x12;
                 // The text for 2 is " RWH", blank included. After the blank that follows the
                 // colon this gives two in a row, and both belong to the expected output.
                 r.ib_transport_type = 2;
                 r.rwh_ethertype = 0x8915;
             }),
         "======== "
         "halvor4_rxt_g_cr_wide_expose_descrxt_parser_ib_transport_desc_io_fw_expose_data1_up32_max_size128_"
         "no_round_up_"
         "node_size1_rxt_parser_ib_transport_desc_ib_transport_type_rwh ========\n"
         "ib_transport_offset  : 0x12\n"
         "ib_transport_type    :  RWH (0x2)\n"
         "rwh_ethertype        : 0x8915\n"},
        {"an enumeration value without a text",
         printed<RwhVariant>(
             halvor4_rxt_g_cr_wide_expose_descrxt_parser_ib_transport_desc_io_fw_expose_data1_up32_max_size128_no_round_up_node_size1_rxt_parser_ib_transport_desc_ib_transport_type_rwh_print,
             [](RwhVariant &r) { r.ib_transport_type = 0; }),
         "======== "
         "halvor4_rxt_g_cr_wide_expose_descrxt_parser_ib_transport_desc_io_fw_expose_data1_up32_max_size128_"
         "no_round_up_"
         "node_size1_rxt_parser_ib_transport_desc_ib_transport_type_rwh ========\n"
         "ib_transport_offset  : 0x0\n"
         "ib_transport_type    : unknown (0x0)\n"
         "rwh_ethertype        : 0x0\n"},
        {"a nested layout one level deeper and a string in the first column",
         printed<halvor4_icmd_get_fw_info>(
             halvor4_icmd_get_fw_info_print,
             [](halvor4_icmd_get_fw_info &r) {
                 // Values print in hexadecimal, so the decimal 16 comes out as 0x10, while Year is
                 // written as 0x2026 to read the same in the output. The nested lines follow the
                 // order of the layout, not that of these assignments: SUBMINOR stands between
                 // MAJOR and MINOR.
                 r.fw_version.MAJOR = 16;
                 r.fw_version.MINOR = 0x1c;
                 r.fw_version.Year = 0x2026;
                 r.hash_signature = 0xbeef;
                 // Copies the 13 characters without a terminator, so the text ends where it should
                 // only because the rest of psid is already zero. At indentation 1 the other lines
                 // start with a tab, but the psid line has none.
                 memcpy(r.psid, "QRV0000000042", 13);
             },
             1),
         "\t======== halvor4_icmd_get_fw_info ========\n"
         "\tfw_version:\n"
         "\t\t======== halvor4_FW_VERSION ========\n"
         "\t\tMAJOR                : 0x10\n"
         "\t\tSUBMINOR             : 0x0\n"
         "\t\tMINOR                : 0x1c\n"
         "\t\tHour                 : 0x0\n"
         "\t\tMinutes              : 0x0\n"
         "\t\tSeconds              : 0x0\n"
         "\t\tDay                  : 0x0\n"
         "\t\tMonth                : 0x0\n"
         "\t\tYear                 : 0x2026\n"
         "\thash_signature       : 0xbeef\n"
         "psid                 : \"QRV0000000042\"\n"},
        {"an array of 32-bit scalars, element labels one column shorter",
         printed<halvor4_register_capi_dsn_ctl_dw>(halvor4_register_capi_dsn_ctl_dw_print,
                                                   [](halvor4_register_capi_dsn_ctl_dw &r) {
                                                       // The leading zero shows that 32-bit scalars print
                                                       // with all eight digits, unlike narrower fields such
                                                       // as rwh_ethertype, which drop theirs.
                                                       r.dw[0] = 0x01020304;
                                                       r.dw[1] = 0xa0b0c0d0;
                                                   }),
         "======== halvor4_register_capi_dsn_ctl_dw ========\n"
         "dw_000              : 0x01020304\n"
         "dw_001              : 0xa0b0c0d0\n"},
        {"a union shows every member over one storage",
         printed<halvor4_register_capi_dsn_ctl_union>(halvor4_register_capi_dsn_ctl_union_print,
                                                      [](halvor4_register_capi_dsn_ctl_union &r) {
                                                          // The value 0x1ff needs more than eight bits, so it
                                                          // shows that nmmu_id fills the whole low half of
                                                          // dw[0], the 0x01ff of 0x332201ff.
                                                          r.fields.nmmu_id = 0x1ff;
                                                          r.fields.cappid = 0x22;
                                                          r.fields.capiind = 0x33;
                                                          // In the second word asb_addr takes the low 16 bits
                                                          // and nbwind the byte above them: 0x4455 | 0x66 <<
                                                          // 16 gives 0x00664455. The top byte belongs to
                                                          // neither field and has to be zero beforehand for
                                                          // the golden to match.
                                                          r.fields.asb_addr = 0x4455;
                                                          r.fields.nbwind = 0x66;
                                                      }),
         "======== halvor4_register_capi_dsn_ctl_union ========\n"
         "dw:\n"
         "\t======== halvor4_register_capi_dsn_ctl_dw ========\n"
         // Read through the other member's host record: on the little-endian host the 16-bit
         // nmmu_id comes first, then cappid and capiind.
         "\tdw_000              : 0x332201ff\n"
         "\tdw_001              : 0x00664455\n"
         "fields:\n"
         "\t======== halvor4_register_capi_dsn_ctl ========\n"
         "\tnmmu_id              : 0x1ff\n"
         "\tcappid               : 0x22\n"
         "\tcapiind              : 0x33\n"
         "\tasb_addr             : 0x4455\n"
         "\tnbwind               : 0x66\n"},
        {"a 64-bit value",
         printed<halvor4_uint64>(halvor4_uint64_print,
                                 [](halvor4_uint64 &r) { r.uint64 = 0x0102030405060708ULL; }),
         "======== halvor4_uint64 ========\n"
         "uint64               : 0x0102030405060708\n"},
        {"an array of nested layouts, each element under its indexed label",
         printed<halvor4_wqe_extended_atomic_fetch_add_8byte>(
             halvor4_wqe_extended_atomic_fetch_add_8byte_print,
             [](halvor4_wqe_extended_atomic_fetch_add_8byte &r) {
                 // The two arrays are set at different indices, 1 here and 0 below, so swapped
                 // elements or swapped arrays would change the text. Elements left at zero are
                 // still printed in full.
                 r.add_data[1].add_data = 0x11;
                 r.field_boundary[0].field_boundary = 0x80000000;
             }),
         "======== halvor4_wqe_extended_atomic_fetch_add_8byte ========\n"
         "add_data_000:\n"
         "\t======== halvor4_add_data ========\n"
         "\tadd_data             : 0x00000000\n"
         "add_data_001:\n"
         "\t======== halvor4_add_data ========\n"
         "\tadd_data             : 0x00000011\n"
         "field_boundary_000:\n"
         "\t======== halvor4_field_boundary ========\n"
         "\tfield_boundary       : 0x80000000\n"
         "field_boundary_001:\n"
         "\t======== halvor4_field_boundary ========\n"
         "\tfield_boundary       : 0x00000000\n"},
        {"an array of one-bit element layouts",
         printed<halvor4_hot_plug_ini_st>(halvor4_hot_plug_ini_st_print,
                                          [](halvor4_hot_plug_ini_st &r) {
                                              r.num_of_slots = 2;
                                              // Setting the second element alone makes the two
                                              // pcore blocks differ, which ties each label to its
                                              // own element.
                                              r.pcore[1].direct_indirect = 1;
                                          }),
         "======== halvor4_hot_plug_ini_st ========\n"
         "automatic_insertion_en : 0x0\n"
         "is_hpl_bf_supported  : 0x0\n"
         "gpios_width_per_slot : 0x0\n"
         "num_of_slots         : 0x2\n"
         "pcore_000:\n"
         "\t======== halvor4_pcore_st ========\n"
         "\tdirect_indirect      : 0x0\n"
         "pcore_001:\n"
         "\t======== halvor4_pcore_st ========\n"
         "\tdirect_indirect      : 0x1\n"},
        {"a union of 64-bit values shows each over the one value",
         printed<halvor4_create_nvme_cq_inner>(
             halvor4_create_nvme_cq_inner_print,
             [](halvor4_create_nvme_cq_inner &r) { r.mtt_ix = 0xfedcba9876543210ULL; }),
         "======== halvor4_create_nvme_cq_inner ========\n"
         "mtt_ix               : 0xfedcba9876543210\n"
         "cq_buf_va            : 0xfedcba9876543210\n"
         "srq_buf_va           : 0xfedcba9876543210\n"
         "data_buf_va          : 0xfedcba9876543210\n"},
        {"an enumeration that names its values by another layout's field",
         printed<halvor4_ets_global>(halvor4_ets_global_print,
                                     [](halvor4_ets_global &r) {
                                         // A narrow field prints without padding, so 10 becomes
                                         // 0xa rather than 0x0000000a.
                                         r.max_bw_value = 10;
                                         // This text has no leading blank, unlike " RWH" in the
                                         // first case. The blank is part of the individual text
                                         // and not something the print function adds.
                                         r.max_bw_units = 3;
                                     }),
         "======== halvor4_ets_global ========\n"
         "r                    : 0x0\n"
         "max_bw_value         : 0xa\n"
         "max_bw_units         : HUNDREDS_MBPS (0x3)\n"},
        {"a layout without fields prints its header only",
         printed<halvor4_pmdr_reg>(halvor4_pmdr_reg_print, nothing<halvor4_pmdr_reg>),
         "======== halvor4_pmdr_reg ========\n"},
    };
    expect_goldens(cases);
}

// For an array of no fixed length the print functions write one line with the array's name and no
// elements. The wording differs by kind: "unlimited array" in the first two cases, "unlimited
// array subnode" in the others.
TEST(Halvor4Print, ArraysOfNoFixedLength)
{
    const std::vector<GoldenCase> cases = {
        {"a register of no fixed part: its line in the plain form",
         printed<halvor4_mgir_reg>(halvor4_mgir_reg_print, nothing<halvor4_mgir_reg>),
         "======== halvor4_mgir_reg ========\n"
         "unlimited array: (data)\n"},
        {"the tracer's string database register, the one plain line of its register group",
         printed<halvor4_mtrc_stdb_reg>(halvor4_mtrc_stdb_reg_print,
                                        [](halvor4_mtrc_stdb_reg &r) {
                                            // A read size of 0x40 is set, yet the expected text
                                            // still names string_db_data without showing any of
                                            // its contents.
                                            r.read_size = 0x40;
                                            r.string_db_index = 3;
                                            r.start_offset = 0x1000;
                                        }),
         "======== halvor4_mtrc_stdb_reg ========\n"
         "read_size            : 0x40\n"
         "string_db_index      : 0x3\n"
         "start_offset         : 0x00001000\n"
         "unlimited array: (string_db_data)\n"},
        {"the subnode form after the fields, at the layout's indentation",
         printed<halvor4_dcbx_app_reg>(
             halvor4_dcbx_app_reg_print,
             [](halvor4_dcbx_app_reg &r) {
                 r.port_number = 1;
                 // The count of 4 is printed as a plain field and does not make the print function
                 // list four entries. The array's line carries the same two tabs as the fields,
                 // unlike the string line of halvor4_icmd_get_fw_info.
                 r.num_app_prio = 4;
             },
             2),
         "\t\t======== halvor4_dcbx_app_reg ========\n"
         "\t\tport_number          : 0x1\n"
         "\t\tnum_app_prio         : 0x4\n"
         "\t\tunlimited array subnode: (app_prio)\n"},
        {"the destination-list node: no fields, two lines",
         printed<halvor4_flow_list>(halvor4_flow_list_print, nothing<halvor4_flow_list>, 1),
         "\t======== halvor4_flow_list ========\n"
         "\tunlimited array subnode: (basic)\n"
         "\tunlimited array subnode: (extended)\n"},
    };
    expect_goldens(cases);
}

// The cases below pack into the zeros of one buffer of 128 bytes.
struct ZeroedWireCase {
    const char *what;
    // What a case packs must fit in the 128 bytes that the loop at the end of the test asks for.
    // The ICM context layout alone takes 96.
    std::function<void(uint8_t *)> pack;  // packs into a zeroed buffer of at least 64 bytes
    // Pairs of byte offset and expected value. Multi-byte fields are listed most significant byte
    // first, the order they have on the wire.
    WireBytes bytes;                      // every byte that must not stay zero
};

// Each case starts from a value-initialised record, so fields it does not set pack as zeros. Most
// values have a different digit in every byte, which makes a shifted or byte-swapped field visible
// in the expected bytes.
TEST(Halvor4Wire, FieldsLandWhereTheDeviceExpectsThem)
{
    const std::vector<ZeroedWireCase> cases = {
        {"hardware steering entry: entry type in the top nibble of byte 0, subtype in byte 1",
         [](uint8_t *b) {
             halvor4_hw_ste r{};
             // The type is four bits wide and sits in the upper half of its byte, so 0x2 appears
             // as 0x2 << 4 = 0x20.
             r.entry_type = 0x2;
             r.entry_sub_type = 0x13;
             halvor4_hw_ste_pack(&r, b);
         },
         {{0, 0x20}, {1, 0x13}}},
        {"steering entry data begins at byte 12 of the entry",
         [](uint8_t *b) {
             halvor4_hw_ste r{};
             // Byte 12 agrees with the size table at the end of the file: the 64-byte entry less
             // its 52-byte data union leaves 12 bytes in front.
             r.data.rx_iterator.num_of_iterations = 0xabcd;  // the member the data union packs through
             halvor4_hw_ste_pack(&r, b);
         },
         {{12, 0xab}, {13, 0xcd}}},
        {"InfiniBand L2 tag: dlid in bytes 2 and 3, flow label across bytes 9 to 11",
         [](uint8_t *b) {
             halvor4_ste_port_ib_l2_tag r{};
             r.dlid = 0x1234;
             // A 20-bit value aligned to the end of its three bytes: 0xabcde splits into 0x0a,
             // 0xbc and 0xde, and the upper half of byte 9 stays zero.
             r.flow_label = 0xabcde;
             halvor4_ste_port_ib_l2_tag_pack(&r, b);
         },
         {{2, 0x12}, {3, 0x34}, {9, 0x0a}, {10, 0xbc}, {11, 0xde}}},
        {"context field locator: adaptive routing is bit 1 of byte 32",
         [](uint8_t *b) {
             halvor4_hw_dct_adaptive_routing r{};
             // A locator layout has its val at the place the field takes in the whole context, so
             // the buffer must reach that far even for one bit. Bit 1 counts from the low end of
             // the byte, hence 1 << 1 = 0x02.
             r.val = 1;
             halvor4_hw_dct_adaptive_routing_pack(&r, b);
         },
         {{32, 0x02}}},
        {"context field locator: a 32-bit word in bytes 40 to 43",
         [](uint8_t *b) {
             halvor4_hw_r_qpc_rcyclic_producer r{};
             r.val = 0x11223344;
             halvor4_hw_r_qpc_rcyclic_producer_pack(&r, b);
         },
         {{40, 0x11}, {41, 0x22}, {42, 0x33}, {43, 0x44}}},
        {"context field locator: a 30-bit slice below two bits of another field",
         [](uint8_t *b) {
             halvor4_hw_r_qpc_e2e_pa_63_34 r{};
             // Thirty one-bits, the largest value the slice can hold. Byte 56 must come out as
             // 0x3f and not 0xff, since its top two bits belong to the neighbouring field.
             r.val = 0x3fffffff;
             halvor4_hw_r_qpc_e2e_pa_63_34_pack(&r, b);
         },
         {{56, 0x3f}, {57, 0xff}, {58, 0xff}, {59, 0xff}}},
        {"union of 64-bit values packed through a one-field 64-bit layout",
         [](uint8_t *b) {
             halvor4_create_nvme_cq_inner r{};
             // The value goes in through one member while the pack function reads the shared
             // storage. That works for any of the members because they are all 64-bit values over
             // the same eight bytes.
             r.cq_buf_va = 0x0102030405060708ULL;
             halvor4_create_nvme_cq_inner_pack(&r, b);
         },
         {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}, {4, 0x05}, {5, 0x06}, {6, 0x07}, {7, 0x08}}},
        {"block-format entry: size in the top two bits, aligned below them",
         [](uint8_t *b) {
             halvor4_hw_bsf_entry_same_block_repeating r{};
             // The size value 3 fills the top two bits (0xc0) and aligned adds 0x10, together
             // 0xd0. Bit 0x20 between them stays clear, so the two fields are not adjacent.
             r.size = 3;
             r.aligned = 1;
             halvor4_hw_bsf_entry_same_block_repeating_pack(&r, b);
         },
         {{0, 0xd0}}},
        {"parser descriptor: the 1-bit type is bit 15, whatever the variant",
         [](uint8_t *b) {
             FirstIpv4Variant r{};
             // Bit 15 counts from the most significant bit of byte 0, which makes it the lowest
             // bit of byte 1, hence 0x01 there.
             r.first_ip_type = 1;
             // The header words lie in descending order: word 4 starts at byte 8 and word 0 at
             // byte 24, four words of four bytes later. Code that treats them as a forward array
             // would read them backwards.
             r.first_ipv4_header_4 = 0xa1a2a3a4;
             r.first_ipv4_header_0 = 0xb1b2b3b4;
             halvor4_rxt_g_cr_wide_expose_descrxt_parser_first_ip_desc_io_fw_expose_data1_up32_max_size416_no_round_up_node_size1_rxt_parser_first_ip_desc_first_ip_type_ipv4_pack(
                 &r, b);
         },
         {{1, 0x01},
          {8, 0xa1},
          {9, 0xa2},
          {10, 0xa3},
          {11, 0xa4},
          {24, 0xb1},
          {25, 0xb2},
          {26, 0xb3},
          {27, 0xb4}}},
        {"4-bit element layouts share bytes, element 0 in the high nibble",
         [](uint8_t *b) {
             halvor4_leds_patterns r{};
             // Elements 0 and 1 share byte 32 as 0x5 << 4 | 0xa = 0x5a. Element 15 falls in byte
             // 32 + 15 / 2 = 39 and, being odd, takes the low half, which gives 0x0c.
             r.pattern_length[0].data = 0x5;
             r.pattern_length[1].data = 0xa;
             r.pattern_length[15].data = 0xc;
             halvor4_leds_patterns_pack(&r, b);
         },
         {{32, 0x5a}, {39, 0x0c}}},
        {"one-bit element layouts at their own bits, element 0 first",
         [](uint8_t *b) {
             halvor4_hot_plug_ini_st r{};
             r.pcore[0].direct_indirect = 1;
             r.pcore[1].direct_indirect = 1;
             // All five bits are set and they cross a byte boundary: three end byte 0 (0x07) and
             // two begin byte 1 (0xc0). The two pcore bits just before them add 0x18, so byte 0
             // reads 0x18 | 0x07 = 0x1f.
             r.num_of_slots = 0x1f;
             halvor4_hot_plug_ini_st_pack(&r, b);
         },
         {{0, 0x1f}, {1, 0xc0}}},  // num_of_slots takes bits 5 to 9
        {"a string: one character per byte in order",
         [](uint8_t *b) {
             halvor4_icmd_get_fw_info r{};
             // Sixteen characters fill the field on the wire completely, with no room for a
             // terminator there. Code that reads the raw bytes cannot count on finding a zero at
             // the end.
             memcpy(r.psid, "ABCDEFGHIJKLMNOP", 16);
             halvor4_icmd_get_fw_info_pack(&r, b);
         },
         {{20, 'A'},
          {21, 'B'},
          {22, 'C'},
          {23, 'D'},
          {24, 'E'},
          {25, 'F'},
          {26, 'G'},
          {27, 'H'},
          {28, 'I'},
          {29, 'J'},
          {30, 'K'},
          {31, 'L'},
          {32, 'M'},
          {33, 'N'},
          {34, 'O'},
          {35, 'P'}}},
        {"ICM context access: direction, gvmi and context type after the 64-byte context",
         [](uint8_t *b) {
             halvor4_icmd_access_icm_ctx r{};
             // A one-bit flag at the top of byte 64, so 1 is seen as 0x80.
             r.rw_ = 1;
             r.gvmi = 0x1234;
             // The value is aligned to the end of bytes 70 and 71. The zero at byte 70 is listed
             // beside the 3 to spell out the field's high byte.
             r.ctx_type = 3;
             r.ctx_num = 0x0102030405060708ULL;
             halvor4_icmd_access_icm_ctx_pack(&r, b);
         },
         {{64, 0x80},
          {66, 0x12},
          {67, 0x34},
          {70, 0x00},
          {71, 0x03},
          {72, 0x01},
          {73, 0x02},
          {74, 0x03},
          {75, 0x04},
          {76, 0x05},
          {77, 0x06},
          {78, 0x07},
          {79, 0x08}}},
        {"steering root access: the four flags in the low bits of byte 67, read/write at the top of byte 64",
         [](uint8_t *b) {
             halvor4_icmd_access_steering_root r{};
             // The two flags set here are the outer ones of the group of four: 0x09 is binary
             // 1001, and the two between them stay clear. Byte 67 is also the last byte of this
             // 68-byte layout.
             r.sx_rx_ = 1;
             r.special_root = 1;
             r.rw_ = 1;
             halvor4_icmd_access_steering_root_pack(&r, b);
         },
         {{64, 0x80}, {67, 0x09}}},
        {"flow entry request: table, gvmi, index and partition",
         [](uint8_t *b) {
             halvor4_icmd_get_fte_in r{};
             // A 24-bit value aligned to the end of its 32-bit word, so it starts at byte 1 and
             // byte 0 stays zero. The 16-bit gvmi and partition likewise use the second half of
             // their words.
             r.table_id = 0xabcdef;
             r.gvmi = 0x0102;
             r.flow_index = 0x11223344;
             r.requested_fte_partition = 0x5566;
             halvor4_icmd_get_fte_in_pack(&r, b);
         },
         {{1, 0xab},
          {2, 0xcd},
          {3, 0xef},
          {6, 0x01},
          {7, 0x02},
          {8, 0x11},
          {9, 0x22},
          {10, 0x33},
          {11, 0x44},
          {14, 0x55},
          {15, 0x66}}},
        {"the tracer command's 64-bit address",
         [](uint8_t *b) {
             halvor4_icmd_set_toolpf_tracer r{};
             r.PA = 0x8877665544332211ULL;
             halvor4_icmd_set_toolpf_tracer_pack(&r, b);
         },
         {{0, 0x88}, {1, 0x77}, {2, 0x66}, {3, 0x55}, {4, 0x44}, {5, 0x33}, {6, 0x22}, {7, 0x11}}},
    };
    for (const auto &c : cases) {
        // The 128 and the 0 are the buffer's size and its fill. Over zeros, a field packed as zero
        // cannot be told from one not packed at all; the next test uses a buffer of ones to see
        // that difference.
        expect_wire({c.what, 128, 0, c.pack, c.bytes});
    }
}

// Packing changes the bits of named fields and leaves reserved bits as they were. A caller that
// wants zeros in the reserved bits must therefore clear the buffer before it packs.
TEST(Halvor4Wire, UnionsMoveOnlyTheirChosenMember)
{
    // The register TLV union packs through its last member (16 bytes), not its largest (44 bytes):
    // packing zeros into a buffer of ones clears only what that member names.
    std::vector<uint8_t> buf(halvor4_reg_access_reg_tlv_data_SIZE, 0xff);
    // With every field zero, a byte of the buffer changes exactly where the pack function writes.
    halvor4_reg_access_reg_tlv_data r{};
    halvor4_reg_access_reg_tlv_data_pack(&r, buf.data());
    // One bit is cleared out of eight: 0xff without its top bit is 0x7f. The seven bits below it
    // have no field and keep their ones.
    EXPECT_EQ(buf[0], 0x7f);  // time_synced, the top bit
    for (unsigned i = 1; i < 8; i++) {
        EXPECT_EQ(buf[i], 0xff) << i;
    }
    for (unsigned i = 8; i < 16; i++) {
        EXPECT_EQ(buf[i], 0x00) << i;  // time_h and time_l
    }
    // The buffer has the size of the largest member, 44 bytes, so bytes 16 to 43 lie beyond the
    // member that is packed and must keep their ones.
    for (unsigned i = 16; i < buf.size(); i++) {
        EXPECT_EQ(buf[i], 0xff) << i;
    }

    // The ICMD query unions unpack into their `out` view.
    std::vector<uint8_t> reply(halvor4_icmd_get_fte_size(), 0);
    // Bit 104 is the start of byte 13, so this is the highest of the field's three bytes and 0x02
    // there means 0x2 << 16 = 0x20000. A field read one byte off, or in the wrong byte order,
    // would give another number.
    reply[13] = 0x02;  // destination_list_size, bits 104 to 127
    reply[17] = 0x03;  // flow_counter_list_size, bits 136 to 159
    // The record starts as zeros, so the two sizes checked below can only come from the unpack.
    auto fte = zeroed_record<halvor4_icmd_get_fte>();
    halvor4_icmd_get_fte_unpack(fte.get(), reply.data());
    EXPECT_EQ(fte->out.destination_list_size, 0x2u << 16);
    EXPECT_EQ(fte->out.flow_counter_list_size, 0x3u << 16);
}

// The flag wide_destination_entries is a member of the host record with no bits on the wire.
// Whoever fills such a record has to set the flag separately, because unpacking a reply does not
// supply it.
TEST(Halvor4Wire, TheEntryWidthFlagOfTheFlowEntryReplyLivesOnTheHostOnly)
{
    auto fte = zeroed_record<halvor4_icmd_get_fte_out>();
    std::vector<uint8_t> narrow(halvor4_icmd_get_fte_out_SIZE, 0);
    std::vector<uint8_t> wide(halvor4_icmd_get_fte_out_SIZE, 0);
    // A tag other than zero puts something into both buffers, so their equality is not merely that
    // of two untouched ones.
    fte->flow_tag = 0x123456;
    fte->wide_destination_entries = 0;
    halvor4_icmd_get_fte_out_pack(fte.get(), narrow.data());
    // The flag is the one thing that changes between the two packs. Any bit of it on the wire
    // would make the buffers differ.
    fte->wide_destination_entries = 1;
    halvor4_icmd_get_fte_out_pack(fte.get(), wide.data());
    EXPECT_EQ(narrow, wide);

    // Unpack leaves it as it was, and print does not show it.
    std::vector<uint8_t> ones(halvor4_icmd_get_fte_out_SIZE, 0xff);
    // The flag still holds the 1 from the second pack, so an unpack that cleared the record first
    // would be noticed. The tag going from 0x123456 to 0xffffff proves that the unpack ran and
    // that the tag is 24 bits wide.
    halvor4_icmd_get_fte_out_unpack(fte.get(), ones.data());
    EXPECT_EQ(fte->wide_destination_entries, 1);
    EXPECT_EQ(fte->flow_tag, 0xffffffu);
    std::string text = zvl_test_capture([&](FILE *fd) { halvor4_icmd_get_fte_out_print(fte.get(), fd, 0); });
    EXPECT_EQ(text.find("wide_destination_entries"), std::string::npos);
    // Finds the element with index 31 by its three-digit label, followed by the header of the
    // nested layout one tab deeper. This also shows that the captured text is not empty, which the
    // search above could not tell.
    EXPECT_NE(text.find("destination_031:\n\t======== halvor4_flow_list ========\n"), std::string::npos);
}

// Fields of this layout lie within bytes 2 to 39, while its declared size is 64 bytes. Bit 319 is
// the last bit of byte 39, as 40 * 8 = 320.
TEST(Halvor4Wire, ThermalDiodeBlockStaysInsideItsFortyBytes)
{
    // Unpack from all ones sets every field; packed again into zeros, nothing lands before bit 16 or
    // after bit 319.
    std::vector<uint8_t> ones(halvor4_a2d_core_SIZE, 0xff);
    halvor4_a2d_core r{};
    halvor4_a2d_core_unpack(&r, ones.data());
    // Unpacked from ones, each field shows its width as its largest value: one bit for power_up,
    // three for clock_div (7) and ten for measure_value (0x3ff).
    EXPECT_EQ(r.power_up, 1);
    EXPECT_EQ(r.clock_div, 7);
    EXPECT_EQ(r.measure_value, 0x3ff);
    std::vector<uint8_t> buf(halvor4_a2d_core_SIZE, 0);
    halvor4_a2d_core_pack(&r, buf.data());
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
    // The mask limits the check to the one bit that is known here. The other bits of byte 3 may or
    // may not belong to fields, and the test makes no statement about them.
    EXPECT_EQ(buf[3] & 0x01, 0x01);  // power_up, the last bit of byte 3
    // Covers the remaining 24 bytes, 40 to 63, which are part of the declared size but hold no
    // field.
    for (unsigned i = 40; i < buf.size(); i++) {
        EXPECT_EQ(buf[i], 0) << i;
    }
}

// These are sizes in bytes as the generated size functions report them. A buffer must have the
// declared size, not just reach the last field: the ICM context access takes 96 bytes although its
// last field checked above ends at byte 79.
TEST(Halvor4Sizes, WhatTheWrappersAndTheThermalCodeRelyOn)
{
    // Two entries report 0 on purpose. halvor4_flow_list has no fixed fields, and
    // halvor4_pattern_length_data is a 4-bit element, less than a whole byte. Such a size cannot
    // be multiplied to get the length of an array: elements 0 to 15 of the pattern lengths take
    // bytes 32 to 39 of their parent.
    const std::vector<SizeCase> cases = {
        {"halvor4_icmd_get_ft_list", halvor4_icmd_get_ft_list_size(), 16},
        {"halvor4_icmd_get_ft_info", halvor4_icmd_get_ft_info_size(), 16},
        {"halvor4_icmd_get_fg_list", halvor4_icmd_get_fg_list_size(), 16},
        {"halvor4_icmd_get_fg", halvor4_icmd_get_fg_size(), 384},
        {"halvor4_icmd_get_fte_list", halvor4_icmd_get_fte_list_size(), 16},
        {"halvor4_icmd_get_fte", halvor4_icmd_get_fte_size(), 768},
        {"halvor4_icmd_get_ste_open_resources", halvor4_icmd_get_ste_open_resources_size(), 768},
        {"halvor4_icmd_get_ste_resources_list", halvor4_icmd_get_ste_resources_list_size(), 256},
        {"halvor4_icmd_access_ste", halvor4_icmd_access_ste_size(), 80},
        {"halvor4_icmd_access_steering_root", halvor4_icmd_access_steering_root_size(), 68},
        {"halvor4_icmd_access_icm_ctx", halvor4_icmd_access_icm_ctx_size(), 96},
        {"halvor4_icmd_get_pi_ci", halvor4_icmd_get_pi_ci_size(), 12},
        {"halvor4_icmd_set_toolpf_tracer", halvor4_icmd_set_toolpf_tracer_size(), 64},
        {"halvor4_a2d_core", halvor4_a2d_core_size(), 64},
        {"halvor4_hw_ste", halvor4_hw_ste_size(), 64},
        {"halvor4_entry_data_union", halvor4_entry_data_union_size(), 52},
        {"halvor4_hw_ste_tag", halvor4_hw_ste_tag_size(), 16},
        {"halvor4_extended_dest_format", halvor4_extended_dest_format_size(), 16},
        {"halvor4_extended_flow_counter_list", halvor4_extended_flow_counter_list_size(), 16},
        {"halvor4_flow_list", halvor4_flow_list_size(), 0},
        {"halvor4_pattern_length_data", halvor4_pattern_length_data_size(), 0},
        {"halvor4_icmd_cmd", halvor4_icmd_cmd_size(), 768},
        {"halvor4_halvor4_Nodes", halvor4_halvor4_Nodes_size(), 131072},
    };
    expect_sizes(cases);
}

}  // namespace
