// The dravon family as the device sees it: golden prints of one layout of each construct and of the
// names that print as the switch spells them, wire positions of fields, arrays, narrow elements and
// unions, and the two PHY microcontroller commands that the ICMD wrappers send.
#include "layouts/dravon/dravon_layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/layouts/layout_test_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Copies count bytes of the image from offset from. There is no bounds check: from + count must
// not exceed wire.size(), or the iterator range runs past the end, which is undefined.
Bytes slice(const Bytes &wire, size_t from, size_t count)
{
    return Bytes(wire.begin() + static_cast<long>(from), wire.begin() + static_cast<long>(from + count));
}

// The expected text is given whole, so a changed header, tab depth, pad width or digit count shows
// up, and a deliberate change of the print format means editing these strings.
TEST(DravonPrint, OneLayoutOfEachConstruct)
{
    const std::vector<GoldenCase> cases = {
        {"scalars and the ICMD opcode by name",
         dumped<dravon_icmd_ctrl>(dravon_icmd_ctrl_dump,
                                  [](dravon_icmd_ctrl &r) {
                                      // The first two values print as bare hexadecimal, while
                                      // opcode goes through a name lookup and prints the name with
                                      // the number in brackets. Scalar labels are padded to 20
                                      // columns.
                                      r.busy = 1;
                                      r.status = 0x2;
                                      r.opcode = 0x6004;
                                  }),
         "======== dravon_icmd_ctrl ========\n"
         "busy                 : 0x1\n"
         "status               : 0x2\n"
         "opcode               : ICMD_OPCODE_PHY_UC_SET_GET_DATA (0x6004)\n"},
        {"32-bit words in an array, labels aligned on the template",
         dumped<dravon_register_access_data>(dravon_register_access_data_dump,
                                             [](dravon_register_access_data &r) {
                                                 // Setting the first and last elements exposes a loop
                                                 // that starts or stops at the wrong index. 0xcafe
                                                 // prints as 0x0000cafe, because 32-bit elements take
                                                 // eight digits.
                                                 r.dword[0] = 0x11223344;
                                                 r.dword[7] = 0xcafe;
                                             }),
         "======== dravon_register_access_data ========\n"
         "dword_000           : 0x11223344\n"
         "dword_001           : 0x00000000\n"
         "dword_002           : 0x00000000\n"
         "dword_003           : 0x00000000\n"
         "dword_004           : 0x00000000\n"
         "dword_005           : 0x00000000\n"
         "dword_006           : 0x00000000\n"
         "dword_007           : 0x0000cafe\n"},
        {"array of one-byte layouts, each element one level deeper",
         dumped<dravon_ecn_qpem>(dravon_ecn_qpem_dump,
                                 [](dravon_ecn_qpem &r) {
                                     // Different fields in different elements are set, so a mix-up
                                     // of index or field changes the text. Within an element exp
                                     // prints before e.
                                     r.color[1].exp = 5;
                                     r.color[3].e = 1;
                                 }),
         "======== dravon_ecn_qpem ========\n"
         "color_000:\n"
         "\t======== dravon_color_qpem ========\n"
         "\texp                  : 0x0\n"
         "\te                    : 0x0\n"
         "color_001:\n"
         "\t======== dravon_color_qpem ========\n"
         "\texp                  : 0x5\n"
         "\te                    : 0x0\n"
         "color_002:\n"
         "\t======== dravon_color_qpem ========\n"
         "\texp                  : 0x0\n"
         "\te                    : 0x0\n"
         "color_003:\n"
         "\t======== dravon_color_qpem ========\n"
         "\texp                  : 0x0\n"
         "\te                    : 0x1\n"},
        {"nested layout after its label line",
         dumped<dravon_EMAD_data_tlv>(dravon_EMAD_data_tlv_dump,
                                      [](dravon_EMAD_data_tlv &r) {
                                          r.tlv.type = 3;
                                          r.tlv.len = 0x10;
                                      }),
         "======== dravon_EMAD_data_tlv ========\n"
         "tlv:\n"
         "\t======== dravon_EMAD_tlv ========\n"
         "\tlen                  : 0x10\n"
         "\ttype                 : 0x3\n"},
        {"union: every member over one storage, the field-less member its header only",
         dumped<dravon_loopback_ipinip_router_interface_loopback_mpls_router_interface_auto>(
             dravon_loopback_ipinip_router_interface_loopback_mpls_router_interface_auto_dump,
             [](dravon_loopback_ipinip_router_interface_loopback_mpls_router_interface_auto &r) {
                 // The second union member has no fields, so this storage shows nothing there and
                 // its header line ends the dump.
                 r.loopback_ipinip_router_interface.uvr = 0x12;
                 // The last usip word prints just before gre_key. The label
                 // underlay_router_interface has 25 characters, more than the pad width, so it is
                 // followed by a single blank and the colon.
                 r.loopback_ipinip_router_interface.usip[3] = 0xc0a80001;
             }),
         "======== dravon_loopback_ipinip_router_interface_loopback_mpls_router_interface_auto ========\n"
         "loopback_ipinip_router_interface:\n"
         "\t======== dravon_loopback_ipinip_router_interface ========\n"
         "\tuvr                  : 0x12\n"
         "\toptions              : 0x0\n"
         "\tipip_type            : 0x0\n"
         "\tunderlay_router_interface : 0x0\n"
         "\tusip_000            : 0x00000000\n"
         "\tusip_001            : 0x00000000\n"
         "\tusip_002            : 0x00000000\n"
         "\tusip_003            : 0xc0a80001\n"
         "\tgre_key              : 0x00000000\n"
         "loopback_mpls_router_interface:\n"
         "\t======== dravon_loopback_mpls_router_interface ========\n"},
        {"unlimited array: a fixed last line, no data read",
         dumped<dravon_mcda_reg>(dravon_mcda_reg_dump,
                                 [](dravon_mcda_reg &r) {
                                     // Two number formats meet here: offset prints with eight
                                     // digits, 0x00001000, while update_handle and size have no
                                     // leading zeros. The array has no length to loop over, so a
                                     // constant line stands for it.
                                     r.update_handle = 0xabcdef;
                                     r.offset = 0x1000;
                                     r.size = 0x80;
                                 }),
         "======== dravon_mcda_reg ========\n"
         "update_handle        : 0xabcdef\n"
         "offset               : 0x00001000\n"
         "size                 : 0x80\n"
         "unlimited array: (data)\n"},
        {"layout without fields: its header line alone",
         dumped<dravon_sldr_create>(dravon_sldr_create_dump, [](dravon_sldr_create &) {}),
         "======== dravon_sldr_create ========\n"},
    };
    expect_goldens(cases);
}

// Names as the switch spells them: labels with blanks, unnamed values, names the host member
// keeps, and names too long for the 20-column alignment.
TEST(DravonPrint, NamesAsTheSwitchSpellsThem)
{
    // Status, Method and class_ get fixed, distinct values, so the rows about those labels can
    // reuse this builder with id 0. The inner lambda captures id by value because the callable it
    // goes into outlives the parameter.
    auto oper_tlv = [](uint16_t id) {
        return dumped<dravon_EMAD_oper_tlv>(dravon_EMAD_oper_tlv_dump, [id](dravon_EMAD_oper_tlv &r) {
            r.register_id = id;
            r.Status = 0x7f;
            r.Method = 2;
            r.class_ = 1;
        });
    };
    auto ctrl = [](uint16_t opcode) {
        return dumped<dravon_icmd_ctrl>(dravon_icmd_ctrl_dump,
                                        [opcode](dravon_icmd_ctrl &r) { r.opcode = opcode; });
    };
    auto instage = [](uint8_t flow) {
        return dumped<dravon_packet_debug_sma_ipr_instage>(
            dravon_packet_debug_sma_ipr_instage_dump,
            [flow](dravon_packet_debug_sma_ipr_instage &r) { r.flow_type = flow; });
    };
    // Blanks inside a name add to those of the format, which writes the name, one blank and the
    // bracketed number: " QCAP" gives two blanks after the colon, "SEND " two before the bracket.
    // For ids and opcodes the rows try zero, the last entry, a gap and a value past the table; the
    // last two print unknown but keep the number.
    const std::vector<LineCase> cases = {
        {"register id 0", oper_tlv(0), "register_id", "register_id          : NONE (0x0)"},
        {"a register name that begins with a blank", oper_tlv(0x4001), "register_id",
         "register_id          :  QCAP (0x4001)"},
        {"the last register id", oper_tlv(0xff00), "register_id", "register_id          : MMINIT (0xff00)"},
        {"a register id between entries", oper_tlv(0x2003), "register_id",
         "register_id          : unknown (0x2003)"},
        {"a register id past the table", oper_tlv(0xffff), "register_id",
         "register_id          : unknown (0xffff)"},
        {"capitalised names print as spelt", oper_tlv(0), "Status", "Status               : 0x7f"},
        {"capitalised names print as spelt", oper_tlv(0), "Method", "Method               : 0x2"},
        {"a name with its own trailing underscore", oper_tlv(0), "class_", "class_               : 0x1"},
        {"opcode 0", ctrl(0), "opcode", "opcode               : NONE (0x0)"},
        {"the last opcode", ctrl(0xf01c), "opcode",
         "opcode               : ICMD_OPCODE_SET_TOOLPF_TRACER (0xf01c)"},
        {"an opcode between entries", ctrl(0x9003), "opcode", "opcode               : unknown (0x9003)"},
        {"an opcode past the table", ctrl(0xffff), "opcode", "opcode               : unknown (0xffff)"},
        {"a label with a trailing blank", instage(0), "flow_type", "flow_type            : SEND  (0x0)"},
        {"a label with blanks on both sides", instage(1), "flow_type",
         "flow_type            :  RECEIVE  (0x1)"},
        {"a name longer than the alignment",
         dumped<dravon_mcc_reg>(dravon_mcc_reg_dump,
                                [](dravon_mcc_reg &r) { r.time_elapsed_since_last_cmd = 0xabc; }),
         "time_elapsed_since_last_cmd", "time_elapsed_since_last_cmd : 0xabc"},
        {"an element template longer than the alignment",
         dumped<dravon_led_control_data>(dravon_led_control_data_dump,
                                         [](dravon_led_control_data &r) { r.port_led_pair_bank[15] = 7; }),
         "port_led_pair_bank_015", "port_led_pair_bank_015 : 0x00000007"},
        {"a name that begins with an underscore",
         dumped<dravon_pplm>(dravon_pplm_dump, [](dravon_pplm &r) { r._10g_40g_fec_override_cap = 3; }),
         "_10g_40g_fec_override_cap", "_10g_40g_fec_override_cap : 0x3"},
        {"a name with a trailing underscore",
         dumped<dravon_ppgp>(dravon_ppgp_dump, [](dravon_ppgp &r) { r.init_preset_ = 1; }), "init_preset_",
         "init_preset_         : 0x1"},
    };
    // Labels longer than 20 columns must come out uncut: time_elapsed_since_last_cmd has 27
    // characters and runs straight into the blank and colon.
    expect_lines(cases);
}

// The bytes of a wire image from offset `from` on.
struct SliceCase {
    // Shown with a failed check, since the loop below runs many cases inside one test.
    const char *what;
    // Builds the packed image when the loop calls it, so a row can choose its own layout, values
    // and initial fill.
    std::function<Bytes()> wire;
    size_t from;
    // Gives both the bytes and, through its size, how many are compared; bytes of the image
    // outside that window are not looked at.
    Bytes expected;
};

// Rows that pass a final fill byte start from an image of that value instead of zeros. That shows
// whether pack preserves the bits that belong to no field, which a zero image cannot reveal.
TEST(DravonWire, FieldsArraysAndNarrowElementsLieWhereTheRegistersHaveThem)
{
    const std::vector<SliceCase> cases = {
        {"declaration order is not wire order: the low field of word 0 is printed first",
         [] {
             return packed<dravon_mcc_reg>(dravon_mcc_reg_pack, dravon_mcc_reg_SIZE, [](dravon_mcc_reg &r) {
                 // The instruction sits in byte 3, and the 0xabc below goes high byte first into
                 // bytes 0 and 1 as 0a bc.
                 r.instruction = 0x01;
                 r.time_elapsed_since_last_cmd = 0xabc;
             });
         },
         0,
         {0x0a, 0xbc, 0x00, 0x01}},
        {"word 3 of the component control into zeros",
         [] {
             return packed<dravon_mcc_reg>(dravon_mcc_reg_pack, dravon_mcc_reg_SIZE, [](dravon_mcc_reg &r) {
                 // Type 3 and host id 5 share byte 12 as its high and low halves, giving 0x35;
                 // progress, error code and state follow in bytes 13 to 15.
                 r.handle_owner_type = 3;
                 r.handle_owner_host_id = 5;
                 r.control_progress = 0x7f;
                 r.error_code = 0x0a;
                 r.control_state = 7;
             });
         },
         12,
         {0x35, 0x7f, 0x0a, 0x07}},
        {"word 3 of the component control keeps the bits of no field",
         [] {
             return packed<dravon_mcc_reg>(
                 dravon_mcc_reg_pack, dravon_mcc_reg_SIZE,
                 [](dravon_mcc_reg &r) {
                     // Same values as the row before, but over ones. Progress 0x7f is seven bits
                     // wide, so the top bit of byte 13 survives and it reads 0xff; state 7 fills
                     // the low four bits of byte 15, which becomes 0xf7.
                     r.handle_owner_type = 3;
                     r.handle_owner_host_id = 5;
                     r.control_progress = 0x7f;
                     r.error_code = 0x0a;
                     r.control_state = 7;
                 },
                 0xff);
         },
         12,
         {0x35, 0xff, 0x0a, 0xf7}},
        {"a field across two bytes",
         [] {
             // The five one-bits of 0x1f split as 1 and 1111: the first is the lowest bit of byte
             // 10, the rest the high half of byte 11.
             return packed<dravon_mcqs_reg>(dravon_mcqs_reg_pack, dravon_mcqs_reg_SIZE,
                                            [](dravon_mcqs_reg &r) { r.component_status = 0x1f; });
         },
         10,
         {0x01, 0xf0}},
        {"the ICMD control word, bits 7 to 1 of byte 3 untouched",
         [] {
             return packed<dravon_icmd_ctrl>(
                 dravon_icmd_ctrl_pack, dravon_icmd_ctrl_SIZE,
                 [](dravon_icmd_ctrl &r) {
                     // The fill 0xfe has bit 0 clear, so the 0xff expected in byte 3 means that
                     // pack set busy and kept the seven bits above it.
                     r.busy = 1;
                     r.status = 0x02;
                     r.opcode = 0x6005;
                 },
                 0xfe);
         },
         0,
         {0x60, 0x05, 0x02, 0xff}},
        {"the operation TLV of a register access",
         [] {
             return packed<dravon_EMAD_oper_tlv>(dravon_EMAD_oper_tlv_pack, dravon_EMAD_oper_tlv_SIZE,
                                                 [](dravon_EMAD_oper_tlv &r) {
                                                     // Type starts at bit 3 of byte 0, so 1 becomes 0x08.
                                                     // The gas bit is the top of byte 3, hence 0x80, and
                                                     // the register id takes bytes 4 and 5.
                                                     r.type = 1;
                                                     r.len = 4;
                                                     r.gas = 1;
                                                     r.register_id = 0x4001;
                                                     r.Method = 1;
                                                     r.class_ = 1;
                                                     // The transaction id is two 32-bit halves, hi in
                                                     // bytes 8 to 11 and lo in 12 to 15, both big-endian,
                                                     // so the bytes read 1 to 8.
                                                     r.transaction_id.hi = 0x01020304;
                                                     r.transaction_id.lo = 0x05060708;
                                                 });
         },
         0,
         {0x08, 0x04, 0x00, 0x80, 0x40, 0x01, 0x01, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"one-byte layouts from start 24 lie in bytes 0 to 3 in index order",
         [] {
             return packed<dravon_ecn_qpem>(dravon_ecn_qpem_pack, dravon_ecn_qpem_SIZE,
                                            [](dravon_ecn_qpem &r) {
                                                // e is the top bit of its byte, so color 0 gives
                                                // 0x80 in byte 0; exp is in the low bits, so color 3
                                                // gives 0x07 in byte 3. Reversed indexing would swap
                                                // the two ends.
                                                r.color[0].e = 1;
                                                r.color[3].exp = 7;
                                            });
         },
         0,
         {0x80, 0x00, 0x00, 0x07}},
        {"8-bit entries from start 24 follow each other from byte 0",
         [] {
             return packed<dravon_private_lft>(dravon_private_lft_pack, dravon_private_lft_SIZE,
                                               [](dravon_private_lft &r) {
                                                   for (unsigned i = 0; i < 64; i++) {
                                                       // Entry i holds i + 1, so none is zero and an entry
                                                       // that was not packed stands out from the zero
                                                       // image.
                                                       r.entry[i] = static_cast<uint8_t>(i + 1);
                                                   }
                                               });
         },
         0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"two-byte records from start 16: element 1 in bytes 2 and 3",
         [] {
             return packed<dravon_rn_gen_string_tbl>(dravon_rn_gen_string_tbl_pack,
                                                     dravon_rn_gen_string_tbl_SIZE,
                                                     [](dravon_rn_gen_string_tbl &r) {
                                                         // Elements are two bytes apart, so element 1 starts
                                                         // at byte 2, high byte first.
                                                         r.element[1].rn_gen_string = 0x7fff;
                                                         r.element[31].rn_gen_string = 0x1234;
                                                     });
         },
         0,
         {0x00, 0x00, 0x7f, 0xff}},
        {"4-bit elements two to a byte, element 0 high",
         [] {
             return packed<dravon_icmd_kvd_hook>(
                 dravon_icmd_kvd_hook_pack, dravon_icmd_kvd_hook_SIZE, [](dravon_icmd_kvd_hook &r) {
                     for (unsigned i = 0; i < 16; i++) {
                         // The elements count 1, 2 and so on up to 15, and the mask turns the
                         // sixteenth into 0. Two to a byte this reads 12 34 up to f0 in bytes 4 to
                         // 11.
                         r.spill_valid_status_all_pipes[i].spill = static_cast<uint8_t>((i + 1) & 0xf);
                     }
                     // Two bits each, element 0 on top: 1, 2, 3 and the unset 0 are 01 10 11 00,
                     // which is 0x6c in byte 12.
                     r.im_valid_status_all_pipes[0].im = 1;
                     r.im_valid_status_all_pipes[1].im = 2;
                     r.im_valid_status_all_pipes[2].im = 3;
                     r.opcode = 1;
                 });
         },
         3,
         {0x01, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x6c}},
        {"the 62 counter halves of the clear-counters command, high before low",
         [] {
             return packed<dravon_icmd_phy_get_clear_counters>(dravon_icmd_phy_get_clear_counters_pack,
                                                               dravon_icmd_phy_get_clear_counters_SIZE,
                                                               [](dravon_icmd_phy_get_clear_counters &r) {
                                                                   // The pair starts at byte 8 with hi in front. The
                                                                   // two values differ, so exchanged halves would fail.
                                                                   r.symbol_err_hi = 0x11111111;
                                                                   r.symbol_err_lo = 0x22222222;
                                                                   r.prbs_error_lane3_lo = 0x33333333;
                                                               });
         },
         8,
         {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}},
    };
    for (const auto &c : cases) {
        // The builder is called once and its result kept, so the size check and the comparison
        // look at the same image.
        Bytes wire = c.wire();
        // Guards slice, which trusts its range. Being an ASSERT, it leaves the whole test on
        // failure, so later rows do not run; a mismatch in the EXPECT below lets them continue.
        ASSERT_LE(c.from + c.expected.size(), wire.size()) << c.what;
        EXPECT_EQ(slice(wire, c.from, c.expected.size()), c.expected) << c.what;
    }
}

TEST(DravonWire, ClearCountersEndWithTheLastLowHalf)
{
    // With 62 halves of four bytes from byte 8 on, the last one starts at 8 + 61 * 4 = 252. The 24
    // bytes from 256 on must stay zero, which catches a field placed beyond the counters.
    Bytes wire = packed<dravon_icmd_phy_get_clear_counters>(
        dravon_icmd_phy_get_clear_counters_pack, dravon_icmd_phy_get_clear_counters_SIZE,
        [](dravon_icmd_phy_get_clear_counters &r) { r.prbs_error_lane3_lo = 0x33445566; });
    EXPECT_EQ(slice(wire, 252, 4), (Bytes{0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(slice(wire, 256, 24), Bytes(24, 0));
}

TEST(DravonWire, NarrowElementsUnpackTheirOwnBits)
{
    Bytes wire(dravon_icmd_kvd_hook_SIZE, 0);
    const uint8_t spill[] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    // The same bytes that the packing row expects, read in the other direction: sixteen 4-bit
    // elements from byte 4.
    memcpy(&wire[4], spill, sizeof(spill));
    wire[3] = 0x01;
    wire[12] = 0x6c;
    dravon_icmd_kvd_hook r{};
    dravon_icmd_kvd_hook_unpack(&r, wire.data());
    EXPECT_EQ(r.opcode, 1);
    for (unsigned i = 0; i < 16; i++) {
        EXPECT_EQ(r.spill_valid_status_all_pipes[i].spill, (i + 1) & 0xf) << i;
    }
    EXPECT_EQ(r.im_valid_status_all_pipes[0].im, 1);
    EXPECT_EQ(r.im_valid_status_all_pipes[1].im, 2);
    EXPECT_EQ(r.im_valid_status_all_pipes[2].im, 3);
    // Element 3 is the lowest two bits of 0x6c, which are clear; a nonzero value here means the
    // shift took in a neighbour.
    EXPECT_EQ(r.im_valid_status_all_pipes[3].im, 0);
    // An element narrower than a byte reports a size of 0, so these functions cannot serve as the
    // stride between elements.
    EXPECT_EQ(dravon_spill_valid_status_all_pipes_size(), 0u);
    EXPECT_EQ(dravon_im_valid_status_all_pipes_size(), 0u);
}

// The two commands that the ICMD wrappers send (opcodes 0x6004 and 0x6005): size, pack, unpack.
TEST(DravonIcmd, PhyMicrocontrollerCommandsOfTheWrappers)
{
    // The debug commands and their records; continue and step share one field table.
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {
        {dravon_phy_uc_array_line_size(), 12},
        {dravon_phy_uc_db_prop_size(), 36},
        {dravon_icmd_phy_uc_activate_uc_size(), 8},
        {dravon_icmd_phy_uc_do_continue_size(), 4},
        {dravon_icmd_phy_uc_do_step_size(), 4},
        {dravon_icmd_phy_uc_set_del_bp_size(), 4},
        {dravon_icmd_phy_uc_get_status_size(), 12},
        {dravon_icmd_phy_uc_set_get_data_size(), 196},
        {dravon_icmd_phy_uc_set_get_data_field_size(), 12},
        {dravon_icmd_phy_uc_get_array_prop_size(), 44},
    };
    // The sizes fit together: a data line is 12 bytes, and a 4-byte header plus 16 lines makes
    // 196; the array properties are 8 bytes ahead of the 36-byte db_prop record, 44 in all.
    expect_sizes(sizes);
    Bytes step = packed<dravon_icmd_phy_uc_do_step>(
        dravon_icmd_phy_uc_do_step_pack, dravon_icmd_phy_uc_do_step_SIZE, [](dravon_icmd_phy_uc_do_step &r) {
            r.cluster = 0x1f;
            r.lane = 0xf;
        });
    EXPECT_EQ(step, (Bytes{0x00, 0x00, 0x0f, 0x1f}));

    Bytes data = packed<dravon_icmd_phy_uc_set_get_data>(dravon_icmd_phy_uc_set_get_data_pack,
                                                         dravon_icmd_phy_uc_set_get_data_SIZE,
                                                         [](dravon_icmd_phy_uc_set_get_data &r) {
                                                             r.cluster = 3;
                                                             r.lane = 1;
                                                             r.set_get = 1;
                                                             // The address has 12 bits: its top digit 1 shares
                                                             // byte 0 with num_of_lines 2, giving 0x21, and 0x23
                                                             // fills byte 1. Lane and set_get share byte 2.
                                                             r.start_addr = 0x123;
                                                             r.num_of_lines = 2;
                                                             r.line[0].low = 0xa0a1a2a3;
                                                             r.line[15].hi = 0xbeef;
                                                         });
    EXPECT_EQ(slice(data, 0, 4), (Bytes{0x21, 0x23, 0x21, 0x03}));
    EXPECT_EQ(slice(data, 4, 4), (Bytes{0xa0, 0xa1, 0xa2, 0xa3}));
    EXPECT_EQ(slice(data, 4 + 12 * 15 + 10, 2), (Bytes{0xbe, 0xef}));

    // Every line unpacks, whatever num_of_lines says.
    Bytes answer(dravon_icmd_phy_uc_set_get_data_SIZE, 0);
    answer[4 + 12 * 7 + 4] = 0x5a;
    dravon_icmd_phy_uc_set_get_data got{};
    dravon_icmd_phy_uc_set_get_data_unpack(&got, answer.data());
    EXPECT_EQ(got.line[7].mid, 0x5a000000u);

    Bytes prop(dravon_icmd_phy_uc_get_array_prop_SIZE, 0);
    prop[3] = 0x1f;  // cluster
    prop[4] = 0x20;  // phy_uc_icmd_version in the high nibble of byte 4
    prop[7] = 0x05;  // phy_uc_prop_data_format
    prop[8] = 0x12;  // db_prop_data begins at byte 8 with total_cmds
    prop[9] = 0x34;
    // The last byte of the image, set so that the round trip reaches the end of the nested record.
    prop[43] = 0x77;
    dravon_icmd_phy_uc_get_array_prop p{};
    dravon_icmd_phy_uc_get_array_prop_unpack(&p, prop.data());
    EXPECT_EQ(p.cluster, 0x1f);
    EXPECT_EQ(p.phy_uc_icmd_version, 2);
    EXPECT_EQ(p.phy_uc_prop_data_format, 5);
    EXPECT_EQ(p.db_prop_data.total_cmds, 0x1234);
    Bytes repacked(dravon_icmd_phy_uc_get_array_prop_SIZE, 0);
    dravon_icmd_phy_uc_get_array_prop_pack(&p, repacked.data());
    // Packing goes into zeros, so a field that either direction dropped would leave a difference.
    // It also means the input may set only bits that belong to fields.
    EXPECT_EQ(repacked, prop);
}

TEST(DravonIcmd, FieldCommandAndDataLine)
{
    Bytes field = packed<dravon_icmd_phy_uc_set_get_data_field>(dravon_icmd_phy_uc_set_get_data_field_pack,
                                                                dravon_icmd_phy_uc_set_get_data_field_SIZE,
                                                                [](dravon_icmd_phy_uc_set_get_data_field &r) {
                                                                    // Cluster ends up in byte 3 and addr in bytes 0 and
                                                                    // 1. Width and offset are bytes 6 and 7, so 8 and 3
                                                                    // appear in the reverse of the order set here. Data
                                                                    // lies right-aligned in the last word: 0xfffff reads
                                                                    // 00 0f ff ff.
                                                                    r.cluster = 0x1f;
                                                                    r.set_get = 1;
                                                                    r.addr = 0xabcd;
                                                                    r.offset = 3;
                                                                    r.width = 8;
                                                                    r.data = 0xfffff;
                                                                });
    EXPECT_EQ(field, (Bytes{0xab, 0xcd, 0x01, 0x1f, 0x00, 0x00, 0x08, 0x03, 0x00, 0x0f, 0xff, 0xff}));

    Bytes line = packed<dravon_phy_uc_array_line>(
        dravon_phy_uc_array_line_pack, dravon_phy_uc_array_line_SIZE,
        [](dravon_phy_uc_array_line &r) {
            r.low = 0x01020304;
            r.mid = 0x05060708;
            // hi takes bytes 10 and 11. Bytes 8 and 9 belong to no field and keep the fill 0xee.
            r.hi = 0x090a;
        },
        0xee);
    EXPECT_EQ(line, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xee, 0xee, 0x09, 0x0a}));
}

// The mailbox and the root move only what their packing members move; their sizes are their own.
TEST(DravonIcmd, MailboxAndRootPackThroughTheirLastMembers)
{
    EXPECT_EQ(dravon_icmd_cmd_size(), 1016u);
    EXPECT_EQ(dravon_icmd_size(), 1028u);
    EXPECT_EQ(dravon_phy_uc_data_ports_size(), 39456u);
    EXPECT_EQ(dravon_dravon_Nodes_size(), 39456u);

    Bytes cmd = packed<dravon_icmd_cmd>(
        dravon_icmd_cmd_pack, dravon_icmd_cmd_SIZE,
        [](dravon_icmd_cmd &r) {
            r.as_dwords.dword[0] = 0;  // shares the host bytes of set_toolpf_tracer.PA
            // This word would be bytes 400 to 403 if as_dwords were packed. They are expected to
            // stay 0xff, as is everything after the first 8 bytes.
            r.as_dwords.dword[100] = 0x12345678;
        },
        0xff);
    EXPECT_EQ(slice(cmd, 0, 8), Bytes(8, 0));
    EXPECT_EQ(slice(cmd, 8, dravon_icmd_cmd_SIZE - 8), Bytes(dravon_icmd_cmd_SIZE - 8, 0xff));

    Bytes icmd = packed<dravon_icmd>(
        dravon_icmd_pack, dravon_icmd_SIZE,
        [](dravon_icmd &r) {
            // clear is the top bit of byte 1024 and long_process the lowest bit of byte 1027, so
            // the last word reads 80 00 00 01.
            r.clear = 1;
            r.long_process = 1;
            r.ctrl.opcode = 0x9001;
        },
        0x00);
    EXPECT_EQ(slice(icmd, 1016, 12), (Bytes{0, 0, 0, 0, 0x90, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01}));

    Bytes root = packed<dravon_dravon_Nodes>(
        dravon_dravon_Nodes_pack, dravon_dravon_Nodes_SIZE,
        [](dravon_dravon_Nodes &r) { r.icmd.ctrl.busy = 1; }, 0xaa);
    // Starts as the untouched image and is then changed where packing writes, so comparing it
    // whole also catches a stray write anywhere in the 39456 bytes. Unset fields are written as
    // zeros, not skipped.
    Bytes expected(dravon_dravon_Nodes_SIZE, 0xaa);
    std::fill(expected.begin(), expected.begin() + 8, 0);  // the tracer address of the command union
    expected[1020] = expected[1021] = expected[1022] = 0;  // opcode and status
    expected[1023] = 0xab;                                 // busy, bits 7 to 1 kept
    expected[1024] = 0x2a;                                 // clear; long_process's bit was already 0
    EXPECT_EQ(root, expected);
}

}  // namespace
