// The common register sets: golden print of the constructs they add (32-bit enumeration elements,
// shared value names), where their fields land on the wire, and how far their unions pack.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layouts/common/common_layouts.h"
#include "layouts/switch_icmd/switch_icmd_layouts.h"
#include "tests/layouts/zvl_test_capture.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// The cases below size their buffers from these constants and look at fixed offsets in them. The
// last ICSR data word, for one, is read at byte 1036 and fills the block up to exactly 1040, so a
// changed size shows here at build time.
static_assert(marlow_icmd_mdio_test_SIZE == 32, "MDIO test command block");
static_assert(ovkfw_register_mfai_SIZE == 16, "MFAI");
static_assert(reg_access_switch_icsr_ext_SIZE == 1040, "ICSR");

// The label of the nested structure stays at the outer indent, while its banner and fields move
// one tab to the right. The whole text is compared, so spacing, field order and the hexadecimal
// form are all part of what is held.
TEST(CommonSetsPrint, MgpirNestsItsHardwareInfoOneLevelDeeper)
{
    tools_mgpir mgpir{};
    mgpir.hw_info.num_of_devices = 2;
    mgpir.hw_info.devices_per_flash = 1;
    mgpir.hw_info.device_type = 0xa;
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { tools_mgpir_print(&mgpir, fd, 0); }),
              "======== tools_mgpir ========\n"
              "hw_info:\n"
              "\t======== tools_mgpir_hw_info ========\n"
              "\tnum_of_devices       : 0x2\n"
              "\tdevices_per_flash    : 0x1\n"
              "\tdevice_type          : 0xa\n");
}

TEST(CommonSetsPrint, ArrayOfWordEnumerationsNamesSingleBitsOnly)
{
    reg_access_switch_icam_reg_ext icam{};
    // The first array prints a name only on an exact match with one table value. 0x10 is IEDR and
    // 0x20000 is IICR, but 0x12 has two bits set and prints as unknown, as does the word left at
    // zero. The raw value follows in eight digits either way.
    icam.infr_access_reg_cap_mask[0] = 0x10;
    icam.infr_access_reg_cap_mask[1] = 0x12;
    icam.infr_access_reg_cap_mask[2] = 0x20000;
    // The feature mask has no value names, so its words print as bare eight-digit numbers, even
    // with just the top bit set.
    icam.infr_feature_cap_mask[3] = 0x80000000u;
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { reg_access_switch_icam_reg_ext_print(&icam, fd, 0); }),
              "======== reg_access_switch_icam_reg_ext ========\n"
              "access_reg_group     : 0x0\n"
              "feature_group        : 0x0\n"
              "infr_access_reg_cap_mask_000 : IEDR (0x00000010)\n"
              "infr_access_reg_cap_mask_001 : unknown (0x00000012)\n"
              "infr_access_reg_cap_mask_002 : IICR (0x00020000)\n"
              "infr_access_reg_cap_mask_003 : unknown (0x00000000)\n"
              "infr_feature_cap_mask_000 : 0x00000000\n"
              "infr_feature_cap_mask_001 : 0x00000000\n"
              "infr_feature_cap_mask_002 : 0x00000000\n"
              "infr_feature_cap_mask_003 : 0x80000000\n");
}

// Four structures carry an opcode field, and each must print the same name for the same number.
// The cases mix decimal and hexadecimal input while the print is in hexadecimal: 29 comes out as
// 0x1d. 22 and 31 have no name and must still show their value.
TEST(CommonSetsPrint, OpcodesShareOneValueTable)
{
    struct Case {
        uint8_t opcode;
        const char *line;
    };
    const std::vector<Case> cases = {
        {10, "opcode               : send (0xa)\n"},          {0x1a, "opcode               : ack (0x1a)\n"},
        {29, "opcode               : fastinitsend (0x1d)\n"}, {22, "opcode               : unknown (0x16)\n"},
        {31, "opcode               : unknown (0x1f)\n"},
    };
    for (const Case &c : cases) {
        tools_ctrlsegment ctrl{};
        tools_qvrctrlsegment qvr{};
        tools_fcctrlsegment fc{};
        tools_commoncqelastsegment cqe{};
        // One chained assignment gives all four structures the same opcode, and their other fields
        // stay zero from the initialisers above.
        ctrl.opcode = qvr.opcode = fc.opcode = cqe.opcode = c.opcode;
        const std::vector<std::string> outs = {
            zvl_test_capture([&](FILE *fd) { tools_ctrlsegment_print(&ctrl, fd, 0); }),
            zvl_test_capture([&](FILE *fd) { tools_qvrctrlsegment_print(&qvr, fd, 0); }),
            zvl_test_capture([&](FILE *fd) { tools_fcctrlsegment_print(&fc, fd, 0); }),
            zvl_test_capture([&](FILE *fd) { tools_commoncqelastsegment_print(&cqe, fd, 0); }),
        };
        for (const std::string &out : outs) {
            // The search is for the opcode line alone, since the banners and the other fields
            // differ between the structures. A failure prints the whole captured text.
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
}

// The wire image of a `T` filled by `fill`, packed into `size` bytes of `background`.
template <typename T, typename Fill>
Bytes packed(void (*pack)(const T *, uint8_t *), uint32_t size, Fill fill, uint8_t background = 0)
{
    // The structure is cleared byte by byte before the fill runs, so a field that a case leaves
    // out packs as zero and the expected bytes can say so. This needs a `T` that is plain data.
    auto host = std::make_unique<T>();
    memset(host.get(), 0, sizeof(T));
    fill(*host);
    // The pack function writes into a buffer that already holds the background. Bits it does not
    // own keep that value, so a background other than zero shows which bits were left alone, where
    // a zero one could not tell them from fields packed as zero.
    Bytes wire(size, background);
    pack(host.get(), wire.data());
    return wire;
}

// One expected window of a packed image: `expect` is compared with the bytes of `wire` that start
// at offset `at`. Bytes outside the window are not compared, so a case may set fields that its own
// window does not show.
struct WireCase {
    const char *what;
    Bytes wire;
    size_t at;
    Bytes expect;
};

// Building the table already packs every image, and the loop at the end only compares. Numbers
// wider than a byte are expected with the high byte first, whatever the byte order of the host.
TEST(CommonSetsWire, FieldsLandWhereTheDevicesExpectThem)
{
    const std::vector<WireCase> cases = {
        {"ctrl segment",
         packed(tools_ctrlsegment_pack, tools_ctrlsegment_SIZE,
                [](tools_ctrlsegment &s) {
                    // The owner flag is the top bit of byte 0, the opcode is in byte 3 and the ds
                    // count in byte 7.
                    s.opcode = 10;
                    s.owner = 1;
                    s.ds = 3;
                }),
         0,
         {0x80, 0, 0, 0x0a, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"pointer segment",
         packed(tools_pointersegment_pack, tools_pointersegment_SIZE,
                [](tools_pointersegment &s) {
                    s.byte_count = 0x40;
                    s.lkey = 0x1234;
                    // The high half of the address goes first: 1 lands in bytes 8 to 11 and 0x2000
                    // in bytes 12 to 15, which together read as one 64-bit number with the high
                    // byte first.
                    s.local_address_63_32 = 1;
                    s.local_address_31_0 = 0x2000;
                }),
         0,
         {0, 0, 0, 0x40, 0, 0, 0x12, 0x34, 0, 0, 0, 0x01, 0, 0, 0x20, 0}},
        {"completion last segment",
         packed(tools_commoncqelastsegment_pack, tools_commoncqelastsegment_SIZE,
                [](tools_commoncqelastsegment &s) {
                    s.byte_cnt = 0x100;
                    s.wqe_counter = 7;
                    // Opcode and owner share the last byte: 0x1a with the owner flag 0x80 above it
                    // gives 0x9a.
                    s.opcode = 0x1a;
                    s.owner = 1;
                }),
         0,
         {0, 0, 0x01, 0, 0, 0x07, 0, 0, 0, 0, 0, 0x9a}},
        {"event entry owner",
         packed(tools_eqe_pack, tools_eqe_SIZE, [](tools_eqe &s) { s.owner = 1; }),
         30,
         {0, 0x80}},
        {"local route header",
         packed(tools_ib_pkt_hdr_lrh_pack, tools_ib_pkt_hdr_lrh_SIZE,
                [](tools_ib_pkt_hdr_lrh &s) {
                    // The service level and the lnh value share byte 1, one in each nibble, hence
                    // 0x32. The three numbers after it take two bytes each, in the order dlid,
                    // packet length, slid.
                    s.sl = 3;
                    s.lnh = 2;
                    s.dlid = 0x12;
                    s.packet_length = 0x10;
                    s.slid = 0x34;
                }),
         0,
         {0x00, 0x32, 0x00, 0x12, 0x00, 0x10, 0x00, 0x34}},
        {"base transport header",
         packed(tools_ib_pkt_hdr_bth_pack, tools_ib_pkt_hdr_bth_SIZE,
                [](tools_ib_pkt_hdr_bth &s) {
                    s.opcode = 0x04;
                    // This flag is bit 6 of byte 1, hence 0x40. The queue pair and the sequence
                    // number each sit at the low end of their dword, and `a` is the top bit of the
                    // byte before the sequence number.
                    s.migreq = 1;
                    s.pkey = 0xffff;
                    s.dest_qp = 0x123;
                    s.a = 1;
                    s.psn = 0x456;
                }),
         0,
         {0x04, 0x40, 0xff, 0xff, 0, 0, 0x01, 0x23, 0x80, 0, 0x04, 0x56}},
        {"masked compare-swap words",
         packed(tools_ib_pkt_hdr_masked_cmp_swap_8b_pack, tools_ib_pkt_hdr_masked_cmp_swap_8b_SIZE,
                [](tools_ib_pkt_hdr_masked_cmp_swap_8b &s) {
                    s.swap_data[0] = 0x11;
                    s.swap_data[1] = 0x22;
                    // The first compare mask word starts at byte 24, so 16 bytes lie between it
                    // and the end of the two swap words. They belong to fields not set here and
                    // must be zero.
                    s.compare_mask[0] = 0xff;
                }),
         0,
         {0, 0, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0,    0, 0, 0, 0,
          0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0xff, 0, 0, 0, 0}},
        {"last word of the widest masked operands",
         packed(tools_ib_pkt_hdr_masked_cmp_swap_256b_pack, tools_ib_pkt_hdr_masked_cmp_swap_256b_SIZE,
                [](tools_ib_pkt_hdr_masked_cmp_swap_256b &s) { s.compare_mask[63] = 0x01020304; }),
         1020,
         {1, 2, 3, 4}},
        {"MFAI",
         packed(ovkfw_register_mfai_pack, ovkfw_register_mfai_SIZE,
                [](ovkfw_register_mfai &s) {
                    s.address = 0x123456;
                    // The flag is bit 6 of byte 0, and the address fills the three bytes behind
                    // it: 0x40, then 0x12, 0x34, 0x56. The next case sets the two other flags of
                    // that byte, which give 0xa0 together.
                    s.use_address = 1;
                    s.image_id = 3;
                }),
         0,
         {0x40, 0x12, 0x34, 0x56, 0, 0, 0, 0x03}},
        {"MFAI image id and permanent bits",
         packed(ovkfw_register_mfai_pack, ovkfw_register_mfai_SIZE,
                [](ovkfw_register_mfai &s) {
                    s.use_image_id = 1;
                    s.permanent = 1;
                }),
         0,
         {0xa0}},
        {"MDIO test command",
         packed(
             marlow_icmd_mdio_test_pack, marlow_icmd_mdio_test_SIZE,
             [](marlow_icmd_mdio_test &s) {
                 // The background of 0xee shows that the pack merges bits into shared bytes. Byte
                 // 2 becomes 0xe5: the opcode replaces the low nibble and the high one stays. Byte
                 // 3 becomes 0xaf: status takes the high nibble, and busy sets bit 0 of the
                 // remaining 0xe. Bytes 4, 5 and 16 are not touched at all.
                 s.busy = 1;
                 s.status = 0xa;
                 s.opcode = 0x5;
                 s.die = 0x0102;
                 s.address = 0x03040506;
                 s.data = 0x0708090a;
             },
             0xee),
         2,
         {0xe5, 0xaf, 0xee, 0xee, 0x01, 0x02, 3, 4, 5, 6, 7, 8, 9, 0x0a, 0xee}},
        {"ICSR read count across two bytes",
         packed(reg_access_switch_icsr_ext_pack, reg_access_switch_icsr_ext_SIZE,
                [](reg_access_switch_icsr_ext &s) {
                    // 0x1ff needs nine bits, so its top bit must carry into byte 10 while byte 11
                    // holds 0xff. The data word set with it lies outside this window and has a
                    // case of its own at byte 1036, which is 16 + 255 * 4.
                    s.num_reads = 0x1ff;
                    s.data[255] = 0xa0b0c0d0;
                }),
         10,
         {0x01, 0xff}},
        {"ICSR last data word",
         packed(reg_access_switch_icsr_ext_pack, reg_access_switch_icsr_ext_SIZE,
                [](reg_access_switch_icsr_ext &s) { s.data[255] = 0xa0b0c0d0; }),
         1036,
         {0xa0, 0xb0, 0xc0, 0xd0}},
        {"ICAM mask words",
         packed(reg_access_switch_icam_reg_ext_pack, reg_access_switch_icam_reg_ext_SIZE,
                [](reg_access_switch_icam_reg_ext &s) {
                    // The last word of the first array and the first word of the second are set,
                    // so the window holds the end of one, the start of the other and the zero
                    // bytes between them. Word 3 at byte 20 puts word 0 at byte 8.
                    s.infr_access_reg_cap_mask[3] = 0x11223344;
                    s.infr_feature_cap_mask[0] = 0x55667788;
                }),
         20,
         {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0x66, 0x77, 0x88}},
        {"JTAG transactions, one per byte",
         packed(tools_mjtag_pack, tools_mjtag_SIZE,
                [](tools_mjtag &s) {
                    // Each transaction has its own byte, from byte 4 on, so entry 39 is at byte
                    // 43. Within the byte tms is 0x01, tdi is 0x02 and tdo is 0x08.
                    s.jtag_transaction_set[0].tms = 1;
                    s.jtag_transaction_set[1].tdi = 1;
                    s.jtag_transaction_set[39].tdo = 1;
                }),
         4,
         {0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08}},
        {"cable information words fill from the low end",
         packed(tools_cable_info_addr_128_167_pack, tools_cable_info_addr_128_167_SIZE,
                [](tools_cable_info_addr_128_167 &s) {
                    s.Identifier = 0x0d;
                    s.SpecCompliance0 = 0x80;
                }),
         0,
         {0x0d, 0, 0, 0x80}},
        {"cable vendor texts and options",
         packed(tools_cable_info_addr_168_211_pack, tools_cable_info_addr_168_211_SIZE,
                [](tools_cable_info_addr_168_211 &s) {
                    // The texts are copied without a terminator and keep their order on the wire,
                    // unlike the register strings further down. The part number letters fall
                    // outside the window, whose first two bytes must stay zero just before the
                    // revision.
                    memcpy(s.VendorPN, "PN", 2);
                    memcpy(s.VendorRev, "A1", 2);
                    s.Wavelength = 0x0102;
                    s.Options[3] = 0x44;
                    memcpy(s.VendorSN, "SN", 2);
                }),
         14,
         {0, 0, 'A', '1', 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x44, 'S', 'N'}},
        {"device info sections",
         packed(ovkfw_device_info_pack, ovkfw_device_info_SIZE,
                [](ovkfw_device_info &s) {
                    s.guids.macs[1].num_allocated = 0x33;
                    memcpy(s.vsd, "V", 1);
                    s.keys[0].key = 0x0102030405060708ull;
                }),
         83,
         {0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'V'}},
        {"device info keys",
         packed(ovkfw_device_info_pack, ovkfw_device_info_SIZE,
                [](ovkfw_device_info &s) { s.keys[3].key = 0x0102030405060708ull; }),
         408,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"image info hardware ids and texts",
         packed(ovkfw_image_info_pack, ovkfw_image_info_SIZE,
                [](ovkfw_image_info &s) {
                    memcpy(s.psid, "P", 1);
                    // Word 3 at byte 292 puts the start of the array at byte 280. The psid set
                    // beside it is looked at by the next case.
                    s.supported_hw_id[3] = 0x0a0b0c0d;
                    memcpy(s.prs_name, "R", 1);
                }),
         292,
         {0x0a, 0x0b, 0x0c, 0x0d}},
        {"image info psid",
         packed(ovkfw_image_info_pack, ovkfw_image_info_SIZE,
                [](ovkfw_image_info &s) { memcpy(s.psid, "PQ", 2); }),
         35,
         {0, 'P', 'Q', 0}},
        {"image info PRS name",
         packed(tools_open_image_info_pack, tools_open_image_info_SIZE,
                [](tools_open_image_info &s) {
                    memcpy(s.name, "N", 1);
                    // The 96 letters must not run up to the name: byte 831, just before the 'N',
                    // is still expected to be zero.
                    memset(s.prs_name, 'R', 96);
                }),
         831,
         {0, 'N'}},
        {"manufacturing PRS name",
         packed(tools_open_mfg_info_pack, tools_open_mfg_info_SIZE,
                [](tools_open_mfg_info &s) { memcpy(s.orig_prs_name, "OP", 2); }),
         95,
         {0, 'O', 'P'}},
        {"PortInfo lids and capability mask",
         packed(tools_open_ib_port_info_pack, tools_open_ib_port_info_SIZE,
                [](tools_open_ib_port_info &s) {
                    s.lid = 0x0102;
                    s.master_sm_lid = 0x0304;
                    // The capability mask is the dword at byte 20, and this flag is its bit 1, so
                    // only the last byte shows 0x02.
                    s.cap_mask.is_sm = 1;
                }),
         16,
         {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0x02}},
        {"NodeInfo vendor id behind the local port",
         packed(tools_open_node_info_pack, tools_open_node_info_SIZE,
                [](tools_open_node_info &s) {
                    s.local_port_num = 0x09;
                    // The vendor id has 24 bits and shares its dword with the port number, which
                    // takes the top byte at 36.
                    s.vendor_id = 0x0002c9;
                }),
         36,
         {0x09, 0x00, 0x02, 0xc9}},
        {"component transfer descriptor tail",
         packed(tools_open_mcdd_descriptor_pack, tools_open_mcdd_descriptor_SIZE,
                [](tools_open_mcdd_descriptor &s) {
                    s.mailbox_page_phys_addr_lsb = 0x11223344;
                    // A reserved field is packed like any other: its two bytes come between the
                    // address and the error byte.
                    s.reserved3 = 0x5566;
                    s.error = 0x77;
                    s.status = 0x88;
                }),
         28,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"auxiliary TLV data behind its header",
         packed(tools_open_aux_tlv_pack, tools_open_aux_tlv_SIZE,
                [](tools_open_aux_tlv &s) {
                    // This is the last dword of the header, at bytes 16 to 19, so the data begins
                    // at byte 20 with nothing between. The last data byte is set as well but lies
                    // outside the window.
                    s.aux_tlv_header.reserved1 = 0x01020304;
                    s.data[0] = 0xaa;
                    s.data[127] = 0xbb;
                }),
         16,
         {1, 2, 3, 4, 0xaa}},
        {"one 64-bit number",
         packed(tools_open_uint64_pack, tools_open_uint64_SIZE,
                [](tools_open_uint64 &s) { s.uint64 = 0x0102030405060708ull; }),
         0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"per-port defaults boot vlan",
         packed(tools_open_query_def_params_per_port_pack, tools_open_query_def_params_per_port_SIZE,
                [](tools_open_query_def_params_per_port &s) { s.default_boot_vlan = 0xfff; }),
         4,
         {0, 0, 0x0f, 0xff}},
        {"system name bytes run backwards in each word",
         packed(register_access_sys_name_pack, register_access_sys_name_SIZE,
                [](register_access_sys_name &s) {
                    // Element i lands at byte i ^ 3, which turns the order round within each
                    // dword: 'a' to 'd' come out as "dcba", and element 63 lands at byte 60. The
                    // part number case below follows the same rule, with element 19 at byte 16.
                    for (int i = 0; i < 8; i++) {
                        s.Byte[i].val = static_cast<uint8_t>('a' + i);
                    }
                    s.Byte[63].val = 'z';
                }),
         0,
         {'d', 'c', 'b', 'a', 'h', 'g', 'f', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0,
          0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0,
          0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 'z', 0, 0, 0}},
        {"date bytes never touch byte 0",
         packed(
             register_access_sys_date_pack, register_access_sys_date_SIZE,
             [](register_access_sys_date &s) {
                 // The three elements fill bytes 3, 2 and 1 in that order. Byte 0 of the dword
                 // belongs to none of them, so it must keep the background.
                 s.Byte[0].val = 1;
                 s.Byte[1].val = 2;
                 s.Byte[2].val = 3;
             },
             0xee),
         0,
         {0xee, 3, 2, 1}},
        {"part number element 19",
         packed(register_access_sys_part_num_pack, register_access_sys_part_num_SIZE,
                [](register_access_sys_part_num &s) { s.Byte[19].val = 0x19; }),
         16,
         {0x19, 0, 0, 0}},
        {"system information strings in place",
         packed(register_access_msgi_pack, register_access_msgi_SIZE,
                [](register_access_msgi &s) {
                    // The strings keep the reversed order inside the larger register. Element 0 of
                    // the part number is at byte 35, the last byte of the dword at 32. For the
                    // same reason element 0 of the date and element 3 of the product name are
                    // neighbours: one ends its dword and the other begins the next.
                    s.part_number.Byte[0].val = 'p';
                    s.revision.Byte[0].val = 'r';
                    s.manufacturing_date.Byte[0].val = 'd';
                    s.product_name.Byte[3].val = 'n';
                }),
         35,
         {'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'r', 0, 0, 0, 'd', 'n'}},
        {"module lanes",
         packed(register_access_pmlp_code_style_pack, register_access_pmlp_code_style_SIZE,
                [](register_access_pmlp_code_style &s) {
                    // Each lane takes one dword and lane 1 is at byte 8, which puts lane 0 at byte
                    // 4. The lane number is in the second byte of the dword and the module number
                    // in the fourth.
                    s.local_lane[1].module_num = 0x21;
                    s.local_lane[1].module_lane = 3;
                }),
         8,
         {0, 0x03, 0, 0x21}},
        {"module data words",
         packed(register_access_mcia_pack, register_access_mcia_SIZE,
                [](register_access_mcia &s) {
                    s.dword[0] = 0x01020304;
                    // Word 11 is at 16 + 11 * 4 = 60, so the window runs from the first data word
                    // to the last one set and expects zeros between.
                    s.dword[11] = 0x0a0b0c0d;
                }),
         16,
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0x0b, 0x0c, 0x0d}},
        {"flash data words",
         packed(register_access_mfba_pack, register_access_mfba_SIZE,
                [](register_access_mfba &s) {
                    s.data[0] = 0x01020304;
                    // Word 63 is at byte 264, which puts word 0 at byte 12.
                    s.data[63] = 0x0a0b0c0d;
                }),
         264,
         {0x0a, 0x0b, 0x0c, 0x0d}},
        {"tap settings",
         packed(register_access_pgmp_pack, register_access_pgmp_SIZE,
                [](register_access_pgmp &s) { s.ffe_tap_setting[8].min = 0x5a; }),
         40,
         {0, 0, 0, 0x5a}},
        {"switch MGIR parts",
         packed(register_access_gld_mgir_pack, register_access_gld_mgir_SIZE,
                [](register_access_gld_mgir &s) {
                    // Read with the high byte first, this number is the letters "PSID", so a text
                    // kept in dwords comes out in reading order. The branch tag has its own case
                    // at byte 152.
                    s.FWInfo.PSID.PS_ID[0] = 0x50534944;
                    s.DEVInfo.dev_branch_tag[6] = 0x01020304;
                }),
         48,
         {'P', 'S', 'I', 'D'}},
        {"switch MGIR branch tag",
         packed(register_access_gld_mgir_pack, register_access_gld_mgir_SIZE,
                [](register_access_gld_mgir &s) { s.DEVInfo.dev_branch_tag[6] = 0x01020304; }),
         152,
         {1, 2, 3, 4, 0}},
    };
    for (const WireCase &c : cases) {
        // A window past the end of the image would make the iterators below invalid, so this check
        // has to stop the test, while a mismatch in the next one only reports the case and goes
        // on.
        ASSERT_LE(c.at + c.expect.size(), c.wire.size()) << c.what;
        EXPECT_EQ(Bytes(c.wire.begin() + c.at, c.wire.begin() + c.at + c.expect.size()), c.expect) << c.what;
    }
}

// The same register is declared once with an array of lanes and once with a numbered field for
// each lane. Equal values must give equal images, and comparing the vectors also compares the two
// sizes.
TEST(CommonSetsWire, BothLaneFormsGiveTheSameBytes)
{
    register_access_pmlp_code_style code{};
    register_access_pmlp_prm_style prm{};
    code.width = prm.width = 4;
    code.local_port = prm.local_port = 0x11;
    // Every module and lane number is different, so two swapped lanes, or a module swapped with
    // its lane, would show.
    const uint8_t modules[4] = {7, 8, 9, 10};
    const uint8_t lanes[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; i++) {
        code.local_lane[i].module_num = modules[i];
        code.local_lane[i].module_lane = lanes[i];
    }
    prm.module0 = modules[0], prm.lane0 = lanes[0];
    prm.module1 = modules[1], prm.lane1 = lanes[1];
    prm.module2 = modules[2], prm.lane2 = lanes[2];
    prm.module3 = modules[3], prm.lane3 = lanes[3];
    Bytes a(register_access_pmlp_code_style_SIZE, 0);
    Bytes b(register_access_pmlp_prm_style_SIZE, 0);
    register_access_pmlp_code_style_pack(&code, a.data());
    register_access_pmlp_prm_style_pack(&prm, b.data());
    EXPECT_EQ(a, b);

    // Two headers with the same values and different names.
    tools_ib_pkt_hdr_grh grh{};
    tools_ib_pkt_hdr_ipv6 ipv6{};
    // Values are set at both ends of the headers' address fields, the lowest dword of the source
    // and the highest of the destination, so a different dword order in one form would show.
    grh.flow_label = ipv6.flow_label = 0xabcde;
    grh.hop_limit = ipv6.hop_limit = 0x40;
    grh.sgid_31_0 = ipv6.sip_31_0 = 0x01020304;
    grh.dgid_127_96 = ipv6.dip_127_96 = 0x05060708;
    Bytes g(tools_ib_pkt_hdr_grh_SIZE, 0);
    Bytes v(tools_ib_pkt_hdr_ipv6_SIZE, 0);
    tools_ib_pkt_hdr_grh_pack(&grh, g.data());
    tools_ib_pkt_hdr_ipv6_pack(&ipv6, v.data());
    EXPECT_EQ(g, v);
}

// Packs `T` with every host bit set into a zero-filled buffer: what its pack reaches.
template <typename T>
Bytes pack_all_ones(void (*pack)(const T *, uint8_t *), uint32_t size)
{
    auto host = std::make_unique<T>();
    // With every host bit set, each field that the pack function writes leaves ones in the zeroed
    // buffer. What remains zero is either not reached or cut off by the width of the field.
    memset(host.get(), 0xff, sizeof(T));
    Bytes wire(size, 0);
    pack(host.get(), wire.data());
    return wire;
}

// Gives the index of the last non-zero byte plus one, or 0 for an image of zeros. The loop counts
// down to 1 and reads at `i - 1`, as an unsigned index cannot go below zero. Gaps before that last
// byte are not seen here.
size_t written_extent(const Bytes &wire)
{
    for (size_t i = wire.size(); i > 0; i--) {
        if (wire[i - 1] != 0) {
            return i;
        }
    }
    return 0;
}

// The extent found after packing all ones tells how far a root or group really writes, which can
// be much less than its declared size: the work-queue group stops at byte 80 of 96, and the packet
// headers at byte 4 of 4096.
TEST(CommonSetsWire, UnionsPackOnlyThroughTheirNamedMember)
{
    struct Case {
        const char *what;
        Bytes wire;
        size_t extent;  // bytes up to the last one written
    };
    const std::vector<Case> cases = {
        {"work-queue group", pack_all_ones(tools_valdis_wqe_pack, tools_valdis_wqe_SIZE), 80},
        {"packet header group",
         pack_all_ones(tools_infiniband_packet_headers_pack, tools_infiniband_packet_headers_SIZE), 4},
        {"tools root", pack_all_ones(tools_tools_pack, tools_tools_SIZE), 24},
        {"tools_open root", pack_all_ones(tools_open_tools_open_pack, tools_open_tools_open_SIZE), 36},
        {"firmware archive records", pack_all_ones(tools_open_qfa2_pack, tools_open_qfa2_SIZE), 8},
        {"image family root", pack_all_ones(ovkfw_ovkfw_Nodes_pack, ovkfw_ovkfw_Nodes_SIZE), 1024},
        {"port register root",
         pack_all_ones(register_access_register_access_Nodes_pack,
                       register_access_register_access_Nodes_SIZE),
         128},
        {"management datagram group", pack_all_ones(tools_open_IbMads_pack, tools_open_IbMads_SIZE), 20},
        {"general information views",
         pack_all_ones(tools_open_smp_vsp_general_info_pack, tools_open_smp_vsp_general_info_SIZE), 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(written_extent(c.wire), c.extent) << c.what;
    }
    // The size functions report the whole layout, not the packed extent, so a buffer of that size
    // has room for members that the pack of the group does not write.
    EXPECT_EQ(tools_valdis_wqe_size(), 96u);
    EXPECT_EQ(tools_infiniband_packet_headers_size(), 4096u);
    EXPECT_EQ(tools_open_tools_open_size(), 1048576u);
    EXPECT_EQ(tools_open_extended_ib_port_info_size(), 60u);

    // The general information reply moves only the capability bits: 15 bits of the first dword.
    Bytes info = pack_all_ones(tools_open_smp_vsp_general_info_pack, tools_open_smp_vsp_general_info_SIZE);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), (Bytes{0, 0, 0x7f, 0xff}));

    // Router counters: a struct of two register halves, each counter set packing 160 of its 240 bytes.
    Bytes counters = pack_all_ones(tools_router_counters_pack, tools_router_counters_SIZE);
    // Each half is 256 bytes with its counters from byte 8 on, so 160 packed bytes end at byte
    // 167. The 88 bytes from there to 255 must stay zero, a gap the extent alone would not show.
    EXPECT_NE(counters[8 + 159], 0);
    EXPECT_EQ(Bytes(counters.begin() + 168, counters.begin() + 256), Bytes(88, 0));
    EXPECT_NE(counters[256 + 8], 0);
    // The second half repeats the pattern from byte 256, so the last written byte is 423 and the
    // extent 424.
    EXPECT_EQ(written_extent(counters), 256u + 168u);
}

}  // namespace
