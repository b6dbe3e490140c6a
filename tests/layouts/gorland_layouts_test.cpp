// The gorland family as the device sees it: golden prints of one layout of each construct, the
// print exceptions of its registers and commands, wire positions that its descriptions derive
// (narrow elements packed two and four to a byte among them), and the sizes and fields that the
// ICMD wrappers and the thermal code rely on.
#include "layouts/gorland/gorland_layouts.h"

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

// The expected strings hold complete dumps, except in the last row, which cuts its text short.
// Printing order, tab depth and digit counts are therefore part of what is checked.
TEST(GorlandPrint, OneLayoutOfEachConstruct)
{
    const std::vector<GoldenCase> cases = {
        {"scalars and an enumeration by name",
         dumped<gorland_qpts>(gorland_qpts_dump,
                              [](gorland_qpts &r) {
                                  r.local_port = 0x11;
                                  // The value 2 has a name in this enumeration, so the line shows
                                  // TRUST_DSCP with the number in brackets.
                                  r.trust_state = 2;
                              }),
         "======== gorland_qpts ========\n"
         "local_port           : 0x11\n"
         "trust_state          : TRUST_DSCP (0x2)\n"},
        {"32-bit array elements: labels padded one column less, eight digits",
         dumped<gorland_IB_PSID_>(gorland_IB_PSID__dump, [](gorland_IB_PSID_ &r) { r.PS_ID[3] = 0x42; }),
         "======== gorland_IB_PSID_ ========\n"
         "PS_ID_000           : 0x00000000\n"
         "PS_ID_001           : 0x00000000\n"
         "PS_ID_002           : 0x00000000\n"
         "PS_ID_003           : 0x00000042\n"},
        {"array of one-byte records, printed one level deeper",
         printed<gorland_ecn_qpem>(
             gorland_ecn_qpem_print,
             [](gorland_ecn_qpem &r) {
                 // The final argument 1 of this row is the starting depth: the record's own header
                 // gets one tab and the headers of its elements two. Element 2 alone is set, so a
                 // wrong index shows.
                 r.color[2].e = 1;
                 r.color[2].exp = 5;
             },
             1),
         "\t======== gorland_ecn_qpem ========\n"
         "\tcolor_000:\n"
         "\t\t======== gorland_color_qpem ========\n"
         "\t\texp                  : 0x0\n"
         "\t\te                    : 0x0\n"
         "\tcolor_001:\n"
         "\t\t======== gorland_color_qpem ========\n"
         "\t\texp                  : 0x0\n"
         "\t\te                    : 0x0\n"
         "\tcolor_002:\n"
         "\t\t======== gorland_color_qpem ========\n"
         "\t\texp                  : 0x5\n"
         "\t\te                    : 0x1\n"
         "\tcolor_003:\n"
         "\t\t======== gorland_color_qpem ========\n"
         "\t\texp                  : 0x0\n"
         "\t\te                    : 0x0\n"},
        {"nested unions: every member over one storage",
         dumped<gorland_action_uc_router_ip_tt_mpls>(gorland_action_uc_router_ip_tt_mpls_dump,
                                                     [](gorland_action_uc_router_ip_tt_mpls &r) {
                                                         // Set once, 0x1234 appears five times in the dump,
                                                         // under the names adjacency_index, local_erif,
                                                         // tunnel_ptr, ilm_ptr and nhlfe_ptr. Both ecmp_size
                                                         // lines print 0 because that field does not overlap
                                                         // the pointer.
                                                         r.uc_router_mpls.mpls_nhlfe.nhlfe_ptr =
                                                             0x1234;  // the first host word of every member
                                                     }),
         "======== gorland_action_uc_router_ip_tt_mpls ========\n"
         "uc_router_ip:\n"
         "\t======== gorland_action_uc_router_ip ========\n"
         "\tip_remote:\n"
         "\t\t======== gorland_action_uc_router_ip_remote ========\n"
         "\t\tadjacency_index      : 0x1234\n"
         "\t\tecmp_size            : 0x0\n"
         "\tip_local:\n"
         "\t\t======== gorland_action_uc_router_ip_local ========\n"
         "\t\tlocal_erif           : 0x1234\n"
         "uc_router_tt:\n"
         "\t======== gorland_action_uc_router_tt ========\n"
         "\ttunnel_ptr           : 0x1234\n"
         "uc_router_mpls:\n"
         "\t======== gorland_action_uc_router_mpls ========\n"
         "\tmpls_ilm:\n"
         "\t\t======== gorland_action_uc_router_mpls_ilm ========\n"
         "\t\tilm_ptr              : 0x1234\n"
         "\tmpls_nhlfe:\n"
         "\t\t======== gorland_action_uc_router_mpls_nhlfe ========\n"
         "\t\tnhlfe_ptr            : 0x1234\n"
         "\t\tecmp_size            : 0x0\n"},
        {"nested record between 32-bit and narrower scalars",
         dumped<gorland_icmd_general_fault_injector>(gorland_icmd_general_fault_injector_dump,
                                                     [](gorland_icmd_general_fault_injector &r) {
                                                         // type and param surround the nested record, so the
                                                         // dump has to return to depth 0 after config before
                                                         // it prints param.
                                                         r.type = 0xdeadbeef;
                                                         r.config.freq = 0x10;
                                                         r.config.duration = 0x20;
                                                         r.param = 0xabc;
                                                     }),
         "======== gorland_icmd_general_fault_injector ========\n"
         "type                 : 0xdeadbeef\n"
         "config:\n"
         "\t======== gorland_general_fault_injector_pair ========\n"
         "\tfreq                 : 0x10\n"
         "\tduration             : 0x20\n"
         "param                : 0xabc\n"},
        {"a record without fields prints its header only",
         dumped<gorland_sldr_create>(gorland_sldr_create_dump, nothing<gorland_sldr_create>),
         "======== gorland_sldr_create ========\n"},
        {"narrow elements print as nested records",
         [] {
             // The record has 32 narrow elements in two arrays, so the golden keeps just the part
             // up to the first spill element.
             std::string text =
                 dumped<gorland_icmd_kvd_hook>(gorland_icmd_kvd_hook_dump, [](gorland_icmd_kvd_hook &r) {
                     r.opcode = 1;
                     r.spill_valid_status_all_pipes[0].spill = 0xa;
                 })();
             // Cuts at the label of element 1. If that label were missing, find would give npos
             // and substr the whole text, so the comparison would fail rather than pass by
             // accident.
             return text.substr(0, text.find("spill_valid_status_all_pipes_001:"));
         },
         "======== gorland_icmd_kvd_hook ========\n"
         "opcode               : 0x1\n"
         "spill_valid_status_all_pipes_000:\n"
         "\t======== gorland_spill_valid_status_all_pipes ========\n"
         "\tspill                : 0xa\n"},
    };
    expect_goldens(cases);
}

TEST(GorlandPrint, EnumerationsAndNames)
{
    using oper = gorland_EMAD_oper_tlv;
    using ctrl = gorland_icmd_ctrl;
    using gpio = gorland_icmd_gpio_func;
    // The id is captured by value, since the callable that dumped returns is run after this lambda
    // has finished.
    auto register_id = [](uint16_t id) {
        return dumped<oper>(gorland_EMAD_oper_tlv_dump, [id](oper &r) { r.register_id = id; });
    };
    auto opcode = [](uint16_t op) {
        return dumped<ctrl>(gorland_icmd_ctrl_dump, [op](ctrl &r) { r.opcode = op; });
    };
    // Takes the function number as a byte; the rows pass it in decimal while the print shows
    // hexadecimal, so 75 appears as 0x4b.
    auto gpio_func = [](uint8_t name) {
        return dumped<gpio>(gorland_icmd_gpio_func_dump, [name](gpio &r) { r.gpio_func_name = name; });
    };
    // A row gives the dump, the label of interest and the complete line expected for it. Values
    // without a name still print their number: 76 is one past the last GPIO function and gives
    // unknown (0x4c). Names belong to the individual register, so status 9 is unknown in MTMP but
    // LONG_PROCESS in MVCR, and MCIA prints its status without any name. Renaming an entry in one
    // table does not alter the others.
    const std::vector<LineCase> cases = {
        {"register id 0", register_id(0), "register_id", "register_id          : NONE (0x0)"},
        {"a switching register id", register_id(0x2011), "register_id",
         "register_id          : SFGC (0x2011)"},
        {"a gap in the register ids", register_id(0x2003), "register_id",
         "register_id          : unknown (0x2003)"},
        {"the last register id", register_id(0xb00b), "register_id", "register_id          : SBHRR (0xb00b)"},
        {"field named class_", register_id(0), "class_", "class_               : 0x0"},
        {"opcode 0", opcode(0), "opcode", "opcode               : NONE (0x0)"},
        {"the thermal-protection opcode", opcode(0xa099), "opcode",
         "opcode               : ICMD_OPCODE_THERMAL_PROT_EN (0xa099)"},
        {"a gap among the PHY opcodes", opcode(0x600a), "opcode", "opcode               : unknown (0x600a)"},
        {"past the last opcode", opcode(0xf016), "opcode", "opcode               : unknown (0xf016)"},
        {"the first GPIO function", gpio_func(0), "gpio_func_name", "gpio_func_name       : MODSEL (0x0)"},
        {"the last GPIO function", gpio_func(75), "gpio_func_name",
         "gpio_func_name       : FPGA_NW_LINK (0x4b)"},
        {"past the GPIO functions", gpio_func(76), "gpio_func_name", "gpio_func_name       : unknown (0x4c)"},
        {"trust state wider than its names",
         dumped<gorland_qpts>(gorland_qpts_dump, [](gorland_qpts &r) { r.trust_state = 4; }), "trust_state",
         "trust_state          : unknown (0x4)"},
        {"MTMP command by name",
         dumped<gorland_icmd_mtmp>(gorland_icmd_mtmp_dump, [](gorland_icmd_mtmp &r) { r.write_query_ = 1; }),
         "write_query_", "write_query_         : write (0x1)"},
        {"MTMP has no name for status 9",
         dumped<gorland_icmd_mtmp>(gorland_icmd_mtmp_dump, [](gorland_icmd_mtmp &r) { r.status = 9; }),
         "status", "status               : unknown (0x9)"},
        {"MVCR names status 9",
         dumped<gorland_icmd_mvcr>(gorland_icmd_mvcr_dump, [](gorland_icmd_mvcr &r) { r.status = 9; }),
         "status", "status               : LONG_PROCESS (0x9)"},
        {"MCIA status is a plain number",
         dumped<gorland_icmd_emad_mcia>(gorland_icmd_emad_mcia_dump,
                                        [](gorland_icmd_emad_mcia &r) { r.status = 7; }),
         "status", "status               : 0x7"},
        {"the register set's own spelling",
         dumped<gorland_icmd_mtmp>(gorland_icmd_mtmp_dump,
                                   [](gorland_icmd_mtmp &r) { r.max_temperture = 3; }),
         "max_temperture", "max_temperture       : 0x3"},
        {"a long name stands unpadded",
         dumped<gorland_icmd_mtmp>(gorland_icmd_mtmp_dump,
                                   [](gorland_icmd_mtmp &r) { r.temperature_threshold_hi = 0x50; }),
         "temperature_threshold_hi", "temperature_threshold_hi : 0x50"},
        {"64-bit counter halves print eight digits each",
         dumped<gorland_double_double_word>(gorland_double_double_word_dump,
                                            [](gorland_double_double_word &r) { r.dword_lsb = 2; }),
         "dword_lsb", "dword_lsb            : 0x00000002"},
    };
    // Labels longer than the 20-column pad are printed in full: temperature_threshold_hi has 24
    // characters and is followed by one blank and the colon.
    expect_lines(cases);
}

// Dumps of large containers are checked by counting a piece of text instead of comparing them
// whole, so a dropped or doubled member changes the number without a golden of many lines to
// maintain.
TEST(GorlandPrint, ContainersShowEveryMember)
{
    // The pattern of a label's colon, a newline, exactly one tab and a header matches direct
    // members. The container's own header has no label before it, and deeper records have more
    // tabs, so neither adds to the count. Adding a member to one of these layouts means raising
    // its number here.
    const std::vector<CountCase> cases = {
        {"25 QoS registers", dumped<gorland_qos>(gorland_qos_dump, nothing<gorland_qos>),
         ":\n\t======== gorland_q", 25},
        {"15 register groups of the EMAD data",
         dumped<gorland_emad_data_for_icmd>(gorland_emad_data_for_icmd_dump,
                                            nothing<gorland_emad_data_for_icmd>),
         ":\n\t======== gorland_", 15},
        {"79 commands of the command area",
         dumped<gorland_icmd_cmd>(gorland_icmd_cmd_dump, nothing<gorland_icmd_cmd>), ":\n\t======== gorland_",
         79},
        {"a renamed key block under its member name",
         dumped<gorland_flexible_key_data>(gorland_flexible_key_data_dump,
                                           nothing<gorland_flexible_key_data>),
         "acl_key_inner_12tuple_ex:\n\t======== gorland_acl_key_rpf ========\n", 1},
        {"all 64 bytes of the product name, each a record",
         dumped<gorland_sys_name>(gorland_sys_name_dump, nothing<gorland_sys_name>),
         ":\n\t======== gorland_Byte ========\n\tval                  : 0x0\n", 64},
        {"three bytes of the manufacturing date",
         dumped<gorland_sys_date>(gorland_sys_date_dump, nothing<gorland_sys_date>),
         "\t======== gorland_Byte", 3},
        {"sixteen spill elements",
         dumped<gorland_icmd_kvd_hook>(gorland_icmd_kvd_hook_dump, nothing<gorland_icmd_kvd_hook>),
         "\t======== gorland_spill_valid_status_all_pipes ========\n", 16},
        {"sixteen IM elements",
         dumped<gorland_icmd_kvd_hook>(gorland_icmd_kvd_hook_dump, nothing<gorland_icmd_kvd_hook>),
         "\t======== gorland_im_valid_status_all_pipes ========\n", 16},
        {"127 router interface pointers",
         dumped<gorland_rigr_ipoib>(gorland_rigr_ipoib_dump, nothing<gorland_rigr_ipoib>), "pointers_info_",
         127},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

TEST(GorlandWire, FieldsLandWhereTheDeviceExpectsThem)
{
    // A row gives the image size, the byte it is first filled with, the packing call, and pairs of
    // byte offset and expected value. Filling with 0xff shows which bits are written at all. Two
    // rows agree on ecmp_size this way: packing zeros over ones leaves 0xe0 in byte 6, and packing
    // 0xffff over zeros gives 1f ff, so the field has 13 bits.
    const std::vector<WireCase> cases = {
        {"counter set index: type in byte 0, index below it",
         gorland_counter_index_set_SIZE,
         0,
         packing<gorland_counter_index_set>(gorland_counter_index_set_pack,
                                            [](gorland_counter_index_set &r) {
                                                r.counter_set_type = 4;
                                                // The index lies at the right end of the word: 0x123
                                                // gives 0x01 in byte 2 and 0x23 in byte 3.
                                                r.counter_index = 0x123;
                                            }),
         {{0, 0x04}, {2, 0x01}, {3, 0x23}}},
        {"device id in the low half of the first word",
         gorland_IB_HWInfo__SIZE,
         0,
         packing<gorland_IB_HWInfo_>(gorland_IB_HWInfo__pack,
                                     [](gorland_IB_HWInfo_ &r) {
                                         r.DEVID = 0x1234;
                                         // REVID is the upper half of the word, so its low byte
                                         // 0xa0 falls in byte 1, ahead of the device id.
                                         r.REVID = 0x00a0;
                                     }),
         {{1, 0xa0}, {2, 0x12}, {3, 0x34}}},
        {"firmware and software major versions behind a free byte",
         gorland_mgir_SIZE,
         0,
         packing<gorland_mgir>(gorland_mgir_pack,
                               [](gorland_mgir &r) {
                                   // The firmware block starts at byte 32 and the software block
                                   // at 96; with one free byte in front, the major versions are at
                                   // 33 and 97.
                                   r.FWInfo.Major = 0x11;
                                   r.SWInfo.VerMajor = 0x22;
                               }),
         {{33, 0x11}, {97, 0x22}}},
        {"the router action union packs only its MPLS next hop",
         gorland_action_uc_router_ip_tt_mpls_SIZE,
         0xff,
         packing<gorland_action_uc_router_ip_tt_mpls>(gorland_action_uc_router_ip_tt_mpls_pack,
                                                      nothing<gorland_action_uc_router_ip_tt_mpls>),
         {{1, 0x00}, {2, 0x00}, {3, 0x00}, {6, 0xe0}, {7, 0x00}}},
        {"a value wider than its field is cut to its width",
         gorland_action_uc_router_mpls_nhlfe_SIZE,
         0,
         packing<gorland_action_uc_router_mpls_nhlfe>(
             gorland_action_uc_router_mpls_nhlfe_pack,
             [](gorland_action_uc_router_mpls_nhlfe &r) { r.ecmp_size = 0xffff; }),
         {{6, 0x1f}, {7, 0xff}}},
        {"one-byte color records: element 2 is byte 2",
         gorland_ecn_qpem_SIZE,
         0,
         packing<gorland_ecn_qpem>(gorland_ecn_qpem_pack,
                                   [](gorland_ecn_qpem &r) {
                                       // e is bit 7 and exp the low bits, so e = 1 with exp = 5
                                       // makes 0x80 + 0x05 = 0x85. In the next row the same
                                       // records are nested four to an ECN value, which puts color
                                       // 1 of ECN 3 at 3 * 4 + 1 = 13.
                                       r.color[2].e = 1;
                                       r.color[2].exp = 5;
                                   }),
         {{2, 0x85}}},
        {"color 1 of ECN 3 in the per-priority record",
         gorland_switch_prio_qpem_SIZE,
         0,
         packing<gorland_switch_prio_qpem>(gorland_switch_prio_qpem_pack,
                                           [](gorland_switch_prio_qpem &r) { r.ecn[3].color[1].exp = 7; }),
         {{13, 0x07}}},
        {"EXP entries in index order from byte 4",
         gorland_qepm_SIZE,
         0,
         packing<gorland_qepm>(gorland_qepm_pack,
                               [](gorland_qepm &r) {
                                   // Entries are two bytes, e in the first and switch_prio in the
                                   // second. Entry 1 therefore has its priority at 4 + 2 * 1 + 1 =
                                   // 7 and entry 7 at 4 + 2 * 7 + 1 = 19.
                                   r.exp[0].e = 1;
                                   r.exp[1].switch_prio = 0xa;
                                   r.exp[7].switch_prio = 0x5;
                               }),
         {{4, 0x80}, {7, 0x0a}, {19, 0x05}}},
        {"the last DSCP entry ends the register",
         gorland_qpdpm_SIZE,
         0,
         packing<gorland_qpdpm>(gorland_qpdpm_pack,
                                [](gorland_qpdpm &r) {
                                    // Two-byte entries behind a 4-byte header put entry 63 at 4 +
                                    // 2 * 63 = 130.
                                    r.dscp[63].e = 1;
                                    r.dscp[63].switch_prio = 0xc;
                                }),
         {{130, 0x80}, {131, 0x0c}}},
        {"spill elements two to a byte, IM elements four to a byte",
         gorland_icmd_kvd_hook_SIZE,
         0,
         packing<gorland_icmd_kvd_hook>(gorland_icmd_kvd_hook_pack,
                                        [](gorland_icmd_kvd_hook &r) {
                                            r.opcode = 1;
                                            // Even spill elements take the high half of a byte,
                                            // odd ones the low half: 0xa and 0x5 join to 0xa5 in
                                            // byte 4. Element 15 is the low half of byte 4 + 15 /
                                            // 2 = 11.
                                            r.spill_valid_status_all_pipes[0].spill = 0xa;
                                            r.spill_valid_status_all_pipes[1].spill = 0x5;
                                            r.spill_valid_status_all_pipes[15].spill = 0x3;
                                            // Element 0 is the top two bits of its byte and
                                            // element 3 the lowest two, so 2 and 1 give 10 00 00
                                            // 01, or 0x81. Element 15 falls in byte 12 + 15 / 4 =
                                            // 15.
                                            r.im_valid_status_all_pipes[0].im = 2;
                                            r.im_valid_status_all_pipes[3].im = 1;
                                            r.im_valid_status_all_pipes[15].im = 3;
                                        }),
         {{3, 0x01}, {4, 0xa5}, {11, 0x03}, {12, 0x81}, {15, 0x03}}},
        {"narrow elements keep their neighbours' bits",
         gorland_icmd_kvd_hook_SIZE,
         0xff,
         packing<gorland_icmd_kvd_hook>(gorland_icmd_kvd_hook_pack,
                                        [](gorland_icmd_kvd_hook &r) {
                                            r.opcode = 1;
                                            // The reference matters: a copy would leave the
                                            // record's elements at zero.
                                            for (auto &e : r.spill_valid_status_all_pipes) {
                                                e.spill = 0xf;
                                            }
                                            for (auto &e : r.im_valid_status_all_pipes) {
                                                e.im = 3;
                                            }
                                            // With ones everywhere else, a cleared element shows
                                            // exactly which bits it owns. Spill 5 is the low half
                                            // of byte 6, giving 0xf0. IM 6 is the third pair of
                                            // byte 13, giving 11 11 00 11, or 0xf3.
                                            r.spill_valid_status_all_pipes[5].spill = 0;
                                            r.im_valid_status_all_pipes[6].im = 0;
                                        }),
         {{6, 0xf0}, {13, 0xf3}}},
        {"ten processor records from byte 4, uses before size",
         gorland_misu_SIZE,
         0,
         packing<gorland_misu>(gorland_misu_pack,
                               [](gorland_misu &r) {
                                   // Records are four bytes each, so record 9 starts at 4 + 9 * 4
                                   // = 40, with the use count in its first half and the size in
                                   // its second.
                                   r.irisc[9].irisc_total_uses = 0x1122;
                                   r.irisc[9].irisc_total_size = 0x3344;
                               }),
         {{40, 0x11}, {41, 0x22}, {42, 0x33}, {43, 0x44}}},
        {"policer rates as big-endian words, burst sizes in the low bits",
         gorland_qpcr_SIZE,
         0,
         packing<gorland_qpcr>(gorland_qpcr_pack,
                               [](gorland_qpcr &r) {
                                   // g is the top two bits of byte 2 and pid the 14 bits below it,
                                   // so the two largest values together fill bytes 2 and 3 with
                                   // ones.
                                   r.g = 3;
                                   r.pid = 0x3fff;
                                   r.cbs = 0x3f;
                                   r.cir = 0x01020304;
                               }),
         {{2, 0xff}, {3, 0xff}, {8, 0x3f}, {12, 0x01}, {13, 0x02}, {14, 0x03}, {15, 0x04}}},
        {"module administration fields",
         gorland_pmaos_SIZE,
         0,
         packing<gorland_pmaos>(gorland_pmaos_pack,
                                [](gorland_pmaos &r) {
                                    // Byte 2 holds the administrative state and byte 3 the
                                    // operational one, so the values 2 and 1 are told apart by
                                    // position. ase and ee are the top two bits of byte 4, which
                                    // together make 0xc0.
                                    r.oper_status = 1;
                                    r.admin_status = 2;
                                    r.module = 3;
                                    r.e = 3;
                                    r.ee = 1;
                                    r.ase = 1;
                                }),
         {{1, 0x03}, {2, 0x02}, {3, 0x01}, {4, 0xc0}, {7, 0x03}}},
        {"operation TLV header",
         gorland_EMAD_oper_tlv_SIZE,
         0,
         packing<gorland_EMAD_oper_tlv>(gorland_EMAD_oper_tlv_pack,
                                        [](gorland_EMAD_oper_tlv &r) {
                                            // The type is shifted up by three bits in byte 0, so 1
                                            // reads 0x08, and len 4 is in byte 1.
                                            r.type = 1;
                                            r.len = 4;
                                            r.register_id = 0x5004;
                                            // Each half of the transaction id is a big-endian
                                            // word, so the small values 1 and 2 appear in the
                                            // final bytes, 11 and 15.
                                            r.transaction_id.hi = 1;
                                            r.transaction_id.lo = 2;
                                        }),
         {{0, 0x08}, {1, 0x04}, {4, 0x50}, {5, 0x04}, {11, 0x01}, {15, 0x02}}},
        {"the command area packs only the fault injector",
         gorland_icmd_cmd_SIZE,
         0xff,
         packing<gorland_icmd_cmd>(gorland_icmd_cmd_pack, nothing<gorland_icmd_cmd>),
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {10, 0}, {11, 0}}},
        {"the ICMD block: control word at byte 1020, long process in the last bit",
         gorland_icmd_SIZE,
         0,
         packing<gorland_icmd>(gorland_icmd_pack,
                               [](gorland_icmd &r) {
                                   // The opcode takes the first two bytes of the control word at
                                   // 1020, and busy is the lowest bit of byte 1023.
                                   r.ctrl.opcode = 0x6004;
                                   r.ctrl.busy = 1;
                                   r.long_process = 1;
                               }),
         {{1020, 0x60}, {1021, 0x04}, {1023, 0x01}, {1027, 0x01}}},
        {"capability query packs through its general answer",
         gorland_icmd_query_capabilities_SIZE,
         0xff,
         packing<gorland_icmd_query_capabilities>(gorland_icmd_query_capabilities_pack,
                                                  nothing<gorland_icmd_query_capabilities>),
         {{0, 0x1f}, {6, 0xfc}, {7, 0x80}}},
        {"the last MCIA bit and its words",
         gorland_icmd_emad_mcia_SIZE,
         0,
         packing<gorland_icmd_emad_mcia>(gorland_icmd_emad_mcia_pack,
                                         [](gorland_icmd_emad_mcia &r) {
                                             // The words are four bytes each, so word 11 at byte
                                             // 64 puts word 0 at 64 - 44 = 20. internal_state is
                                             // the lowest bit of byte 71.
                                             r.dword[11] = 0xa1b2c3d4;
                                             r.internal_state = 1;
                                         }),
         {{64, 0xa1}, {65, 0xb2}, {66, 0xc3}, {67, 0xd4}, {71, 0x01}}},
    };
    expect_wires(cases);
}

TEST(GorlandWire, EmadDataPacksOnlyTheNextHopRecord)
{
    // The register data packs through the MPLS group's next-hop record: whatever the host
    // structure was filled through, only that record's fields reach bytes 20 to 51.
    std::vector<uint8_t> buff(gorland_access_register_for_icmd_SIZE, 0xff);
    // The record is reached through an owning pointer, so r.get() is what pack takes and the
    // storage is released at the end of the test.
    auto r = zeroed_record<gorland_access_register_for_icmd>();
    r->data.mpls.next_nhlfe.next_nhlfe = 0x123456;
    gorland_access_register_for_icmd_pack(r.get(), buff.data());
    // The 24-bit pointer 0x123456 occupies three bytes, high byte first, 17 bytes into the
    // register data, which begins at byte 20.
    EXPECT_EQ(buff[20 + 17], 0x12);
    EXPECT_EQ(buff[20 + 18], 0x34);
    EXPECT_EQ(buff[20 + 19], 0x56);
    for (size_t i = 20 + 32; i < buff.size(); i++) {
        // Everything past byte 51 must keep the 0xff it was filled with. The ASSERT stops at the
        // first wrong byte, so one overrun does not produce a failure for every byte behind it.
        ASSERT_EQ(buff[i], 0xff) << "byte " << i;
    }
}

TEST(GorlandWire, UnpackReadsNarrowElementsAtTheirBits)
{
    // The array starts zeroed, so elements whose bytes are not set below must come out as 0.
    uint8_t wire[gorland_icmd_kvd_hook_SIZE] = {};
    wire[4] = 0xa5;   // spill elements 0 and 1
    wire[12] = 0x81;  // IM elements 0 and 3
    gorland_icmd_kvd_hook r{};
    gorland_icmd_kvd_hook_unpack(&r, wire);
    EXPECT_EQ(r.spill_valid_status_all_pipes[0].spill, 0xa);
    EXPECT_EQ(r.spill_valid_status_all_pipes[1].spill, 0x5);
    EXPECT_EQ(r.spill_valid_status_all_pipes[2].spill, 0);
    EXPECT_EQ(r.im_valid_status_all_pipes[0].im, 2);
    // 0x81 is 10 00 00 01 in pairs. The zero here and the 1 in element 3 show that the pairs are
    // read from the top of the byte downwards.
    EXPECT_EQ(r.im_valid_status_all_pipes[1].im, 0);
    EXPECT_EQ(r.im_valid_status_all_pipes[3].im, 1);
}

TEST(GorlandWire, NarrowedFieldsAndShortArraysKeepTheirLimits)
{
    // Fields and arrays that the register set deliberately keeps smaller than the word or the
    // power of two around them: packing all ones must stop where they stop.
    std::vector<uint8_t> vlan(gorland_action_vlan_SIZE, 0);
    gorland_action_vlan v{};
    v.ethertype = 0xff;  // 3 bits at bits 69 to 71
    // The host field can hold more than its three wire bits. Bits 69 to 71 are the lowest three of
    // byte 8, so 0xff has to arrive as 0x07, with no spill into the five bits above.
    gorland_action_vlan_pack(&v, vlan.data());
    std::vector<uint8_t> only_ethertype(gorland_action_vlan_SIZE, 0);
    only_ethertype[8] = 0x07;
    // Comparing the whole image also covers the bytes that should not have been touched.
    EXPECT_EQ(vlan, only_ethertype);

    auto presets = zeroed_record<gorland_lane_const_sd_params_tx_preset_speed>();
    std::string text = zvl_test_capture(
        [&](FILE *fd) { gorland_lane_const_sd_params_tx_preset_speed_dump(presets.get(), fd); });
    // The newline in the pattern ties the match to labels at the start of a line. The first label
    // counts too, because the header line comes before it.
    EXPECT_EQ(count_of(text, "\nset_"), 31u);
    // 31 sets of 8 bytes make 248; rounding the array up to 32 would give 256 and fail here.
    EXPECT_EQ(gorland_lane_const_sd_params_tx_preset_speed_size(), 31u * 8);

    auto opamp = zeroed_record<gorland_port_opamp_calibration_results>();
    // sizeof does not evaluate its operand, so this reads the declared length of the host array
    // without touching the record.
    EXPECT_EQ(sizeof(opamp->opamp_data) / sizeof(opamp->opamp_data[0]), 302u);
    std::vector<uint8_t> wire(gorland_port_opamp_calibration_results_SIZE, 0xff);
    gorland_port_opamp_calibration_results_pack(opamp.get(), wire.data());
    // Four bytes per element put the end of element 301 at 302 * 4 - 1 = 1207. It is zero because
    // the zeroed record was packed over ones.
    EXPECT_EQ(wire[1207], 0x00);  // the last element's low byte
    // From 1208 on the image must keep its fill, which would fail if pack ran on to a larger
    // element count.
    for (size_t i = 1208; i < wire.size(); i++) {
        EXPECT_EQ(wire[i], 0xff) << "byte " << i << " belongs to no element";
    }
}

// --- what the ICMD wrappers and the thermal code use ----------------------------------------

TEST(GorlandCommands, SizesAndFieldsOfTheWrappedCommands)
{
    // These are wire sizes and need not equal the sum of a layout's registers, as the two rows
    // marked larger show. The 4-bit spill element reports 0 because it does not fill a byte. The
    // 196 bytes of the data command are a 4-byte header and 16 lines of 12.
    const std::vector<SizeCase> sizes = {
        {"thermal-protection answer (0xa099)", gorland_icmd_thermal_prot_en_size(), 4},
        {"PHY microcontroller data (0x6004)", gorland_icmd_phy_uc_set_get_data_size(), 196},
        {"PHY microcontroller array properties (0x6005)", gorland_icmd_phy_uc_get_array_prop_size(), 44},
        {"command area", gorland_icmd_cmd_size(), 1016},
        {"management group larger than its registers", gorland_misc_commands_small_size(), 268},
        {"MPLS group larger than its registers", gorland_Pellam_PRM_MPLS_Document_size(), 400},
        {"NVE group", gorland_Pellam_PRM_Tunneling_NVE_Document_size(), 332},
        {"IP-in-IP group", gorland_Pellam_PRM_Tunneling_IPinIP_Document_size(), 68},
        {"narrow element", gorland_spill_valid_status_all_pipes_size(), 0},
        {"family root", gorland_gorland_Nodes_size(), 32864},
    };
    expect_sizes(sizes);

    // The thermal code reads the answer's one word: 0x12345678 means the firmware reports temperatures.
    const uint8_t answer[gorland_icmd_thermal_prot_en_SIZE] = {0x12, 0x34, 0x56, 0x78};
    gorland_icmd_thermal_prot_en thermal{};
    // Bytes are taken high first, so 12 34 56 78 becomes 0x12345678 whatever the byte order of the
    // host.
    gorland_icmd_thermal_prot_en_unpack(&thermal, answer);
    EXPECT_EQ(thermal.val, 0x12345678u);

    // Line 15 of the data access is the last 12 bytes; its high half-word ends the block.
    std::vector<uint8_t> data(gorland_icmd_phy_uc_set_get_data_SIZE, 0);
    auto set = zeroed_record<gorland_icmd_phy_uc_set_get_data>();
    set->cluster = 0x1f;
    // num_of_lines is the high half of byte 0, so 0xf with a zero start address gives 0xf0.
    set->num_of_lines = 0xf;
    set->line[0].low = 0x01020304;
    // Index 15 lies outside a count of 15 lines, yet it is packed: the count does not limit the
    // loop over the lines.
    set->line[15].hi = 0xbeef;
    gorland_icmd_phy_uc_set_get_data_pack(set.get(), data.data());
    EXPECT_EQ(data[0], 0xf0);
    EXPECT_EQ(data[3], 0x1f);
    // Bytes 4 and 7 are the two ends of the first data word, enough to show its position and its
    // byte order.
    EXPECT_EQ(data[4], 0x01);
    EXPECT_EQ(data[7], 0x04);
    EXPECT_EQ(data[194], 0xbe);
    EXPECT_EQ(data[195], 0xef);

    std::vector<uint8_t> prop(gorland_icmd_phy_uc_get_array_prop_SIZE, 0);
    prop[3] = 0x1f;   // cluster
    prop[40] = 0xab;  // lane results address
    prop[41] = 0xcd;
    gorland_icmd_phy_uc_get_array_prop props{};
    gorland_icmd_phy_uc_get_array_prop_unpack(&props, prop.data());
    EXPECT_EQ(props.cluster, 0x1f);
    // Read high byte first from bytes 40 and 41, inside the last word of the 44-byte answer.
    EXPECT_EQ(props.lane_results_addr, 0xabcd);
}

}  // namespace
