// The outer halvor6ve layouts as the device and the ICMD wrappers see them: golden prints of one
// layout of each construct and of the print exceptions, wire positions that the descriptions
// derive, and the sizes and key fields of the steering commands that the wrappers send.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "layouts/halvor6ve/halvor6ve_layouts.h"
#include "tests/layouts/layout_test_support.h"

namespace
{

TEST(Halvor6veRootPrint, OneLayoutOfEachConstruct)
{
    const std::vector<GoldenCase> cases = {
        {"enumerations by name and unknown, scalars in register order",
         printed<halvor6ve_icmd_dump_me_now>(halvor6ve_icmd_dump_me_now_print,
                                             [](halvor6ve_icmd_dump_me_now &r) {
                                                 r.gvmi = 0x12;
                                                 r.res_num = 0xabcdef;
                                                 r.dump_type = 1;  // its name begins with a blank
                                                 r.cre_type = 0xf;
                                             }),
         "======== halvor6ve_icmd_dump_me_now ========\n"
         "gvmi                 : 0x12\n"
         "res_num              : 0xabcdef\n"
         "dump_type            :  DUMP_TYPE_QP_INFO (0x1)\n"
         "cre_type             : 0xf\n"},
        {"64-bit and 32-bit array elements, labels one column short",
         printed<halvor6ve_vf_pages_list>(halvor6ve_vf_pages_list_print,
                                          [](halvor6ve_vf_pages_list &r) {
                                              for (unsigned i = 0; i < 8; i++) {
                                                  r.pages[i] = 0x1000ull * i;
                                              }
                                              r.pages[7] = 0x0123456789abcdefull;
                                          }),
         "======== halvor6ve_vf_pages_list ========\n"
         "pages_000           : 0x0000000000000000\n"
         "pages_001           : 0x0000000000001000\n"
         "pages_002           : 0x0000000000002000\n"
         "pages_003           : 0x0000000000003000\n"
         "pages_004           : 0x0000000000004000\n"
         "pages_005           : 0x0000000000005000\n"
         "pages_006           : 0x0000000000006000\n"
         "pages_007           : 0x0123456789abcdef\n"},
        {"nested layouts and an array of nested layouts one level deeper",
         printed<halvor6ve_wqe_extended_atomic_fetch_add_8byte>(
             halvor6ve_wqe_extended_atomic_fetch_add_8byte_print,
             [](halvor6ve_wqe_extended_atomic_fetch_add_8byte &r) {
                 r.add_data[1].add_data = 0x11223344;
                 r.field_boundary[0].field_boundary = 0x80000000;
             },
             1),
         "\t======== halvor6ve_wqe_extended_atomic_fetch_add_8byte ========\n"
         "\tadd_data_000:\n"
         "\t\t======== halvor6ve_add_data ========\n"
         "\t\tadd_data             : 0x00000000\n"
         "\tadd_data_001:\n"
         "\t\t======== halvor6ve_add_data ========\n"
         "\t\tadd_data             : 0x11223344\n"
         "\tfield_boundary_000:\n"
         "\t\t======== halvor6ve_field_boundary ========\n"
         "\t\tfield_boundary       : 0x80000000\n"
         "\tfield_boundary_001:\n"
         "\t\t======== halvor6ve_field_boundary ========\n"
         "\t\tfield_boundary       : 0x00000000\n"},
        {"a layout of 0 bytes prints its header and its two subnode lines at the same level",
         printed<halvor6ve_flow_list>(halvor6ve_flow_list_print, nothing<halvor6ve_flow_list>, 1),
         "\t======== halvor6ve_flow_list ========\n"
         "\tunlimited array subnode: (basic)\n"
         "\tunlimited array subnode: (extended)\n"},
        {"fields followed by a subnode line; names of exactly 20 characters meet the colon",
         printed<halvor6ve_diagnostic_params_context>(
             halvor6ve_diagnostic_params_context_print,
             [](halvor6ve_diagnostic_params_context &r) {
                 r.enable = 1;
                 r.log_num_of_samples = 3;
             },
             2),
         "\t\t======== halvor6ve_diagnostic_params_context ========\n"
         "\t\tlog_num_of_samples   : 0x3\n"
         "\t\tnum_of_counters      : 0x0\n"
         "\t\tlog_sample_period    : 0x0\n"
         "\t\ttracer_dump          : 0x0\n"
         "\t\tenable               : Enable (0x1)\n"
         "\t\ton_demand            : 0x0\n"
         "\t\tclear                : 0x0\n"
         "\t\tsync                 : 0x0\n"
         "\t\trepetitive           : 0x0\n"
         "\t\tsingle               : 0x0\n"
         "\t\tunlimited array subnode: (counter_id)\n"},
        {"elements narrower than a byte print through their own layout",
         printed<halvor6ve_hot_plug_ini_st>(halvor6ve_hot_plug_ini_st_print,
                                            [](halvor6ve_hot_plug_ini_st &r) {
                                                r.num_of_slots = 2;
                                                r.pcore[1].direct_indirect = 1;
                                            }),
         "======== halvor6ve_hot_plug_ini_st ========\n"
         "automatic_insertion_en : 0x0\n"
         "is_hpl_bf_supported  : 0x0\n"
         "gpios_width_per_slot : 0x0\n"
         "num_of_slots         : 0x2\n"
         "pcore_000:\n"
         "\t======== halvor6ve_pcore_st ========\n"
         "\tdirect_indirect      : 0x0\n"
         "pcore_001:\n"
         "\t======== halvor6ve_pcore_st ========\n"
         "\tdirect_indirect      : 0x1\n"},
        {"a layout without fields prints its header only",
         printed<halvor6ve_phy_uc_shared_data>(halvor6ve_phy_uc_shared_data_print,
                                               nothing<halvor6ve_phy_uc_shared_data>, 1),
         "\t======== halvor6ve_phy_uc_shared_data ========\n"},
    };
    expect_goldens(cases);
}

TEST(Halvor6veRootPrint, UnionMembersShareOneStorage)
{
    // The request's `gvmi` and the answer's first fields are the same host bytes; the answer's
    // 63 resource types follow its count.
    std::string text = printed<halvor6ve_icmd_get_ste_resources_list>(
        halvor6ve_icmd_get_ste_resources_list_print,
        [](halvor6ve_icmd_get_ste_resources_list &r) { r.in.gvmi = 0x7; })();
    const std::string head =
        "======== halvor6ve_icmd_get_ste_resources_list ========\n"
        "in:\n"
        "\t======== halvor6ve_icmd_get_ste_resources_list_in ========\n"
        "\tgvmi                 : 0x7\n"
        "out:\n"
        "\t======== halvor6ve_icmd_get_ste_resources_list_out ========\n"
        "\tresources_count      : ";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_EQ(count_of(text, "\tresource_type_"), 63u);
}

TEST(Halvor6veRootPrint, ExceptionsOfTheLayouts)
{
    using ctrl = halvor6ve_icmd_ctrl;
    auto opcode = [](uint16_t op) {
        return printed<ctrl>(halvor6ve_icmd_ctrl_print, [op](ctrl &r) { r.opcode = op; });
    };
    auto ctx_type = [](uint16_t t) {
        return printed<halvor6ve_icmd_access_icm_ctx>(
            halvor6ve_icmd_access_icm_ctx_print, [t](halvor6ve_icmd_access_icm_ctx &r) { r.ctx_type = t; });
    };
    auto hang = [](uint8_t op) {
        return printed<halvor6ve_icmd_hang_sensor>(halvor6ve_icmd_hang_sensor_print,
                                                   [op](halvor6ve_icmd_hang_sensor &r) { r.opcode = op; });
    };
    auto gpio = [](uint8_t f) {
        return printed<halvor6ve_icmd_gpio_func>(halvor6ve_icmd_gpio_func_print,
                                                 [f](halvor6ve_icmd_gpio_func &r) { r.gpio_func_name = f; });
    };
    const std::vector<LineCase> cases = {
        {"opcode 0 has no leading blank", opcode(0), "opcode", "opcode               : ICMD_NONE (0x0)"},
        {"the steering open-resources query", opcode(0x8306), "opcode",
         "opcode               :  GET_STE_OPEN_RESOURCES (0x8306)"},
        {"the steering-root access", opcode(0xf016), "opcode",
         "opcode               :  ACCESS_STEERING_ROOT (0xf016)"},
        {"an opcode between the names", opcode(0x1009), "opcode", "opcode               : unknown (0x1009)"},
        {"context type with a leading blank", ctx_type(0x5f), "ctx_type",
         "ctx_type             :  MTT (0x5f)"},
        {"context type 0 is unnamed", ctx_type(0), "ctx_type", "ctx_type             : unknown (0x0)"},
        {"a 16-bit context type is not cut to its low byte", ctx_type(0x15f), "ctx_type",
         "ctx_type             : unknown (0x15f)"},
        {"hang sensor names begin with 13 blanks", hang(1), "opcode",
         "opcode               :              ICMD_HANG_SENSOR_OPCODE_CONFIG_SET (0x1)"},
        {"the last GPIO function", gpio(122), "gpio_func_name", "gpio_func_name       :  FAN_ON_AUX (0x7a)"},
        {"a gap in the GPIO functions", gpio(76), "gpio_func_name", "gpio_func_name       : unknown (0x4c)"},
        {"the wake-on-LAN password prints as a mask",
         printed<halvor6ve_host_management>(
             halvor6ve_host_management_print,
             [](halvor6ve_host_management &r) { r.secure_wol_password = 0x12345678; }, 1),
         "secure_wol_password", "\tsecure_wol_password  : ********"},
        {"the PSID string starts in the first column at any level",
         printed<halvor6ve_mfg_info>(
             halvor6ve_mfg_info_print, [](halvor6ve_mfg_info &r) { memcpy(r.psid, "QRV0000000042", 14); }, 2),
         "psid", "psid                 : \"QRV0000000042\""},
        {"the line after a string is indented again",
         printed<halvor6ve_mfg_info>(halvor6ve_mfg_info_print, nothing<halvor6ve_mfg_info>, 2),
         "guids_override_en", "\t\tguids_override_en    : 0x0"},
        {"the challenge's PSID bytes print as numbers, not as text",
         printed<halvor6ve_icmd_get_frc_challenge_out>(
             halvor6ve_icmd_get_frc_challenge_out_print,
             [](halvor6ve_icmd_get_frc_challenge_out &r) { r.psid[15] = 0x41; }),
         "psid_015", "psid_015            : 0x41"},
        {"a projection over the wake mode prints single bits by name",
         printed<halvor6ve_icmd_set_wol_rol_in>(halvor6ve_icmd_set_wol_rol_in_print,
                                                [](halvor6ve_icmd_set_wol_rol_in &r) { r.wol_mode = 0x40; }),
         "wol_mode", "wol_mode             : wake_on_unicast_packet (0x40)"},
        {"and two bits at once as unknown",
         printed<halvor6ve_icmd_set_wol_rol_in>(halvor6ve_icmd_set_wol_rol_in_print,
                                                [](halvor6ve_icmd_set_wol_rol_in &r) { r.wol_mode = 0x42; }),
         "wol_mode", "wol_mode             : unknown (0x42)"},
        {"a port register's own enumeration",
         printed<halvor6ve_ptys_reg>(halvor6ve_ptys_reg_print,
                                     [](halvor6ve_ptys_reg &r) { r.proto_mask = 4; }),
         "proto_mask", "proto_mask           : Ethernet (0x4)"},
        {"a set of two protocols is no name",
         printed<halvor6ve_ptys_reg>(halvor6ve_ptys_reg_print,
                                     [](halvor6ve_ptys_reg &r) { r.proto_mask = 3; }),
         "proto_mask", "proto_mask           : unknown (0x3)"},
    };
    expect_lines(cases, LineTabs::kept);  // the whole line, indentation included
}

TEST(Halvor6veRootPrint, ContainersShowEveryMember)
{
    const std::vector<CountCase> cases = {
        {"every command of the ICMD command union",
         printed<halvor6ve_icmd_cmd>(halvor6ve_icmd_cmd_print, nothing<halvor6ve_icmd_cmd>),
         ":\n\t======== ", 231},
        {"the nine members of the family root",
         printed<halvor6ve_halvor6ve_Nodes>(halvor6ve_halvor6ve_Nodes_print,
                                            nothing<halvor6ve_halvor6ve_Nodes>),
         ":\n\t======== ", 9},
        {"every access register of the register data union",
         printed<halvor6ve_access_register_data_layout>(halvor6ve_access_register_data_layout_print,
                                                        nothing<halvor6ve_access_register_data_layout>),
         ":\n\t======== ", 116},
        {"32 destination slots, each with the element's two subnode lines",
         printed<halvor6ve_icmd_get_fte_out>(halvor6ve_icmd_get_fte_out_print,
                                             nothing<halvor6ve_icmd_get_fte_out>),
         "\tunlimited array subnode: (extended)\n", 32},
        {"128 header lines of the 128-byte compare-and-swap segment",
         printed<halvor6ve_wqe_extended_atomic_cmp_swap_128byte>(
             halvor6ve_wqe_extended_atomic_cmp_swap_128byte_print,
             nothing<halvor6ve_wqe_extended_atomic_cmp_swap_128byte>),
         ":\n\t======== halvor6ve_", 128},
    };
    expect_counts(cases);
}

// --- wire positions -------------------------------------------------------------------------

WireBytes zeros(size_t first, size_t last)
{
    return bytes_from(first, std::vector<uint8_t>(last - first + 1, 0));
}

TEST(Halvor6veRootWire, FieldsLandWhereTheDeviceExpectsThem)
{
    using fetch4 = halvor6ve_wqe_extended_atomic_fetch_add_4byte;
    const std::vector<WireCase> cases = {
        {"a 4-bit enumeration in the second word",
         halvor6ve_pfcc_reg_SIZE,
         0,
         packing<halvor6ve_pfcc_reg>(halvor6ve_pfcc_reg_pack, [](halvor6ve_pfcc_reg &r) { r.ppan = 1; }),
         {{4, 0x10}}},
        {"a 64-bit GUID moves as eight big-endian bytes", halvor6ve_pguid_reg_SIZE, 0,
         packing<halvor6ve_pguid_reg>(halvor6ve_pguid_reg_pack,
                                      [](halvor6ve_pguid_reg &r) { r.port_guid = 0x0102030405060708ull; }),
         bytes_from(40, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"a low nibble of the last word",
         halvor6ve_pvlc_reg_SIZE,
         0,
         packing<halvor6ve_pvlc_reg>(halvor6ve_pvlc_reg_pack,
                                     [](halvor6ve_pvlc_reg &r) { r.vl_operational = 0xf; }),
         {{15, 0x0f}}},
        {"state and lock share byte 23 of the page manager",
         halvor6ve_icm_page_manager_SIZE,
         0,
         packing<halvor6ve_icm_page_manager>(halvor6ve_icm_page_manager_pack,
                                             [](halvor6ve_icm_page_manager &r) {
                                                 r.state = 3;
                                                 r.lock = 1;
                                             }),
         {{23, 0x19}}},
        {"a value wider than its field is cut to it",
         halvor6ve_nodnic_params_SIZE,
         0,
         packing<halvor6ve_nodnic_params>(halvor6ve_nodnic_params_pack,
                                          [](halvor6ve_nodnic_params &r) { r.mac_filters_en = 0x3f; }),
         {{3, 0x7c}}},
        {"2-bit elements from bit 64 on, element 0 in the top bits",
         halvor6ve_yu_shift_register_init_SIZE,
         0,
         packing<halvor6ve_yu_shift_register_init>(halvor6ve_yu_shift_register_init_pack,
                                                   [](halvor6ve_yu_shift_register_init &r) {
                                                       r.bit_type[0].bit_type = 3;
                                                       r.bit_type[3].bit_type = 1;
                                                       r.bit_type[31].bit_type = 2;
                                                   }),
         {{8, 0xc1}, {15, 0x02}}},
        {"1-bit elements at bits 3 and 4",
         halvor6ve_hot_plug_ini_st_SIZE,
         0,
         packing<halvor6ve_hot_plug_ini_st>(halvor6ve_hot_plug_ini_st_pack,
                                            [](halvor6ve_hot_plug_ini_st &r) {
                                                r.pcore[0].direct_indirect = 1;
                                                r.pcore[1].direct_indirect = 1;
                                            }),
         {{0, 0x18}}},
        {"8-bit elements whose array starts at register address 1624",
         halvor6ve_management_SIZE,
         0,
         packing<halvor6ve_management>(halvor6ve_management_pack,
                                       [](halvor6ve_management &r) {
                                           r.valid_i2c_address[0] = 0xa0;
                                           r.valid_i2c_address[7] = 0xa7;
                                       }),
         {{200, 0xa0}, {207, 0xa7}}},
        {"the second compare word of an 8-byte compare-and-swap",
         halvor6ve_wqe_extended_atomic_cmp_swap_8byte_SIZE, 0,
         packing<halvor6ve_wqe_extended_atomic_cmp_swap_8byte>(
             halvor6ve_wqe_extended_atomic_cmp_swap_8byte_pack,
             [](halvor6ve_wqe_extended_atomic_cmp_swap_8byte &r) {
                 r.compare_data[1].compare_data = 0x11223344;
             }),
         bytes_from(12, {0x11, 0x22, 0x33, 0x44})},
        {"the 4-byte fetch-and-add writes its two words only",
         halvor6ve_wqe_extended_atomic_fetch_add_4byte_SIZE, 0xff,
         packing<fetch4>(halvor6ve_wqe_extended_atomic_fetch_add_4byte_pack, nothing<fetch4>), zeros(0, 7)},
        {"the mailbox's control block at byte 992: opcode and busy bit",
         halvor6ve_icmd_SIZE,
         0,
         packing<halvor6ve_icmd>(halvor6ve_icmd_pack,
                                 [](halvor6ve_icmd &r) {
                                     r.ctrl.opcode = 0x8306;
                                     r.ctrl.busy = 1;
                                 }),
         {{1020, 0x83}, {1021, 0x06}, {1023, 0x01}}},
    };
    expect_wires(cases, WireMatch::every_difference);
}

TEST(Halvor6veRootWire, UnionsAndFieldlessLayoutsWriteOnlyWhatTheyCover)
{
    struct Untouched {
        const char *what;
        size_t size;
        std::function<void(uint8_t *)> pack;
        size_t first, last;  // bytes that keep the buffer's 0xff
    };
    const std::vector<Untouched> cases = {
        {"the completion union packs through its 64-byte last member", halvor6ve_sw_cqe_SIZE,
         packing<halvor6ve_sw_cqe>(halvor6ve_sw_cqe_pack, nothing<halvor6ve_sw_cqe>), 64, 127},
        {"the register data union packs through its 112-byte last member",
         halvor6ve_access_register_data_layout_SIZE,
         packing<halvor6ve_access_register_data_layout>(halvor6ve_access_register_data_layout_pack,
                                                        nothing<halvor6ve_access_register_data_layout>),
         112, 263},
        {"the destination slots of a flow entry are print-only", halvor6ve_icmd_get_fte_out_SIZE,
         packing<halvor6ve_icmd_get_fte_out>(halvor6ve_icmd_get_fte_out_pack,
                                             nothing<halvor6ve_icmd_get_fte_out>),
         256, 767},
        {"the debug capabilities hold fields in bytes 0 to 7 only", halvor6ve_debug_cap_SIZE,
         packing<halvor6ve_debug_cap>(halvor6ve_debug_cap_pack, nothing<halvor6ve_debug_cap>), 8, 63},
        {"a layout without fields writes nothing", halvor6ve_phy_uc_shared_data_SIZE,
         packing<halvor6ve_phy_uc_shared_data>(halvor6ve_phy_uc_shared_data_pack,
                                               nothing<halvor6ve_phy_uc_shared_data>),
         0, 959},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> buff(c.size, 0xff);
        c.pack(buff.data());
        size_t kept = 0;
        for (size_t i = c.first; i <= c.last; i++) {
            kept += buff[i] == 0xff;
        }
        EXPECT_EQ(kept, c.last - c.first + 1) << c.what;
    }
}

// --- the steering commands of the ICMD wrappers ------------------------------------------------

TEST(Halvor6veRootSteering, CommandSizesTheWrappersSend)
{
    const std::vector<SizeCase> cases = {
        {"open-resources query", halvor6ve_icmd_get_ste_open_resources_size(), 768},
        {"open-resources request", halvor6ve_icmd_get_ste_open_resources_in_size(), 16},
        {"resources-list query", halvor6ve_icmd_get_ste_resources_list_size(), 256},
        {"resources-list request", halvor6ve_icmd_get_ste_resources_list_in_size(), 16},
        {"steering entry access", halvor6ve_icmd_access_ste_size(), 80},
        {"steering root access", halvor6ve_icmd_access_steering_root_size(), 68},
        {"the command area", halvor6ve_icmd_cmd_size(), 768},
        {"the mailbox", halvor6ve_icmd_size(), 1024},
        {"the family root", halvor6ve_halvor6ve_Nodes_size(), 33554432},
        {"a slot layout has no bytes of its own", halvor6ve_flow_list_size(), 0},
    };
    expect_sizes(cases);
}

TEST(Halvor6veRootSteering, AnswersUnpackFromTheirWirePositions)
{
    // Answers as the device writes them; each wrapper unpacks the whole block into its record.
    std::vector<uint8_t> list(halvor6ve_icmd_get_ste_resources_list_SIZE, 0);
    list[3] = 2;           // resources_count
    list[4] = 0x80;        // resource_type_000: locked
    list[7] = 0x21;        // resource_type_000: type
    list[252 + 1] = 0xab;  // resource_type_062: type in bytes 253 to 255
    list[252 + 2] = 0xcd;
    list[252 + 3] = 0xef;
    halvor6ve_icmd_get_ste_resources_list answer{};
    halvor6ve_icmd_get_ste_resources_list_unpack(&answer, list.data());
    EXPECT_EQ(answer.out.resources_count, 2u);
    EXPECT_EQ(answer.out.resource_type[0].locked, 1u);
    EXPECT_EQ(answer.out.resource_type[0].type, 0x21u);
    EXPECT_EQ(answer.out.resource_type[62].type, 0xabcdefu);

    std::vector<uint8_t> open(halvor6ve_icmd_get_ste_open_resources_SIZE, 0);
    open[3] = 0x01;  // more
    for (size_t i = 0; i < 8; i++) {
        open[24 + i] = static_cast<uint8_t>(i + 1);  // opened_resource_001.index
    }
    open[515] = 0x5a;  // opened_resource_031.length, the last record's second word
    auto o = zeroed_record<halvor6ve_icmd_get_ste_open_resources>();
    halvor6ve_icmd_get_ste_open_resources_unpack(o.get(), open.data());
    EXPECT_EQ(o->out.more, 1u);
    EXPECT_EQ(o->out.opened_resource[1].index, 0x0102030405060708ull);
    EXPECT_EQ(o->out.opened_resource[31].length, 0x5au);

    std::vector<uint8_t> ste(halvor6ve_icmd_access_ste_SIZE, 0);
    halvor6ve_icmd_access_ste req{};
    req.index = 0x01020304;
    req.gvmi = 0xbeef;
    req.write = 1;
    halvor6ve_icmd_access_ste_pack(&req, ste.data());
    const WireBytes expected = {{64, 0x01}, {65, 0x02}, {66, 0x03}, {67, 0x04},
                                {68, 0x40}, {70, 0xbe}, {71, 0xef}};
    EXPECT_EQ(differing(ste, 0), expected);
}

}  // namespace
