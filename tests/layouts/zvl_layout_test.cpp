// Generated layouts: wire images and golden print output of every construct, on the test-only
// layouts and on layouts of the common register sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layouts/common/common_layouts.h"
#include "layouts/zvltest/zvltest_layouts.h"
#include "tests/layouts/zvl_test_capture.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Transfer lengths can be bounded at compile time.
static_assert(tools_trelvik_dump_header_dynamic_SIZE == 16448, "dump header size");
// The 24 bytes cover the fixed fields only. The data pointer takes no wire space, so a caller's
// payload starts at byte 24, as McqiLeavesItsDataToTheCaller relies on.
static_assert(reg_access_hca_mcqi_reg_SIZE == 24, "MCQI size");

// Both the print tests and the reserved-bit pack test start from this record. The 19 and 20
// character names sit on either side of the 20-column label width, so the golden text shows one
// padded by a single space and one with no padding.
zvltest_record sample_record()
{
    zvltest_record r{};
    r.mode = 1;
    r.count = 0xabc;
    r.top = 1;
    r.word = 0x1234;
    r.wide = 0x1122334455667788ull;
    r.status = 5;
    r.nineteen_chars_name = 0x19;
    r.twenty_char_name_abc = 0x20;
    // Non-zero on purpose: the golden output must show asterisks whatever the value, so a printed
    // digit would fail the comparison.
    r.secret = 0xdeadbeef;
    // Five bytes are copied so that the terminating NUL goes along with the four characters.
    memcpy(r.tag, "ABCD", 5);
    return r;
}

TEST(ZvlLayoutPrint, ScalarsEnumsMaskStringAndUnlimitedArrays)
{
    zvltest_record r = sample_record();
    // Enumerations print a name with the raw value in parentheses. The full-width members word,
    // wide and status keep their leading zeros, while narrower ones such as count do not.
    // Unlimited arrays print only their name, since their length is not known to the printer.
    const std::string golden =
        "======== zvltest_record ========\n"
        "mode                 : ON (0x1)\n"
        "count                : 0xabc\n"
        "top                  : 0x1\n"
        "word                 : 0x00001234\n"
        "wide                 : 0x1122334455667788\n"
        "status               : FIVE (0x00000005)\n"
        "nineteen_chars_name  : 0x19\n"
        "twenty_char_name_abc : 0x20\n"
        "secret               : ********\n"
        "tag                  : \"ABCD\"\n"
        "unlimited array: (tail)\n"
        "unlimited array subnode: (more)\n";
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_record_print(&r, fd, 0); }), golden);
    // The dump call takes no level and must match a print at level 0 exactly.
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_record_dump(&r, fd); }), golden);

    // At level 2 every line but the string's carries two tabs; unknown values print "unknown".
    r.mode = 7;
    r.status = 6;
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_record_print(&r, fd, 2); }),
              "\t\t======== zvltest_record ========\n"
              "\t\tmode                 : unknown (0x7)\n"
              "\t\tcount                : 0xabc\n"
              "\t\ttop                  : 0x1\n"
              "\t\tword                 : 0x00001234\n"
              "\t\twide                 : 0x1122334455667788\n"
              "\t\tstatus               : unknown (0x00000006)\n"
              "\t\tnineteen_chars_name  : 0x19\n"
              "\t\ttwenty_char_name_abc : 0x20\n"
              "\t\tsecret               : ********\n"
              "tag                  : \"ABCD\"\n"
              "\t\tunlimited array: (tail)\n"
              "\t\tunlimited array subnode: (more)\n");
}

TEST(ZvlLayoutPrint, TextStopsAtItsDeclaredLengthWithoutNul)
{
    zvltest_record r = sample_record();
    // The printer has to stop after four characters by itself: "WXYZQ" comes out as "WXYZ".
    // Reading on to a NUL would run past the member.
    memcpy(r.tag, "WXYZQ", 5);  // no NUL anywhere in the member
    std::string out = zvl_test_capture([&](FILE *fd) { zvltest_record_print(&r, fd, 0); });
    EXPECT_NE(out.find("tag                  : \"WXYZ\"\n"), std::string::npos) << out;
    // The explicit length carries the bytes behind the embedded NUL into the member, where a
    // string copy would stop at "AB". Printing must end at that NUL even though the declared
    // length is not used up.
    memcpy(r.tag, "AB\0CD", 5);
    out = zvl_test_capture([&](FILE *fd) { zvltest_record_print(&r, fd, 0); });
    EXPECT_NE(out.find("tag                  : \"AB\"\n"), std::string::npos) << out;
}

TEST(ZvlLayoutPrint, ArraysOfScalarsAndOfNarrowLayouts)
{
    zvltest_arrays a{};
    for (int i = 0; i < 4; i++) {
        a.data[i] = static_cast<uint8_t>(i + 1);
        a.rev[i] = static_cast<uint8_t>(i + 5);
    }
    a.supported_hw_id[0] = 0x100;
    a.supported_hw_id[1] = 0x200;
    for (int i = 0; i < 8; i++) {
        a.nib[i].nibble = static_cast<uint8_t>(i);
    }
    std::string golden =
        "======== zvltest_arrays ========\n"
        "data_000            : 0x1\n"
        "data_001            : 0x2\n"
        "data_002            : 0x3\n"
        "data_003            : 0x4\n"
        "rev_000             : 0x5\n"
        "rev_001             : 0x6\n"
        "rev_002             : 0x7\n"
        "rev_003             : 0x8\n"
        "supported_hw_id_000 : 0x100\n"
        "supported_hw_id_001 : 0x200\n";
    // Each element is a layout of its own, so it prints its banner and fields one tab deeper,
    // below the indexed label. Joining "nib_00" and "0x" with a decimal number works only because
    // the index stays below 10.
    for (int i = 0; i < 8; i++) {
        golden += "nib_00" + std::to_string(i) +
                  ":\n\t======== zvltest_element ========\n\tnibble               : 0x" + std::to_string(i) +
                  "\n";
    }
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_arrays_print(&a, fd, 0); }), golden);

    // Big-endian bytes in order, flag-clear bytes backwards within their word, nibbles sharing bytes.
    Bytes wire(zvltest_arrays_size(), 0);
    zvltest_arrays_pack(&a, wire.data());
    // The print above lists rev by index as 5, 6, 7, 8, but on the wire element 0 lands in the
    // last byte of its word, giving 8, 7, 6, 5. Eight nibbles fill four bytes, with the lower
    // index in the high half: nib[2] = 2 and nib[3] = 3 become 0x23.
    EXPECT_EQ(wire, (Bytes{1, 2, 3, 4, 8, 7, 6, 5, 0x01, 0x00, 0x02, 0x00, 0x01, 0x23, 0x45, 0x67}));
    zvltest_arrays back{};
    zvltest_arrays_unpack(&back, wire.data());
    // This compares whole host structures, so a field lost or moved by either pack or unpack shows
    // up here.
    EXPECT_EQ(memcmp(&back, &a, sizeof(a)), 0);
    // The size counts whole bytes, and a 4-bit element has none. It therefore cannot be used to
    // size a buffer or to step through the array.
    EXPECT_EQ(zvltest_element_size(), 0u);
}

TEST(ZvlLayoutPrint, NestedLayoutsUnionsAndAnotherFamily)
{
    zvltest_nest n{};
    n.inner = {0x11, 1};
    n.pair[0] = {0x22, 2};
    n.pair[1] = {0x33, 3};
    // The union's members share storage, so raw shows these two bytes as the host sees them. On a
    // little-endian host, low 0x44 comes first and high 0x55 second, which reads as 0x00005544.
    // The golden text depends on that byte order.
    n.choice.inner = {0x44, 0x55};
    // Setting one member of this union is enough: again prints the same 0xabc without being
    // assigned.
    n.words.as_u64 = 0xabc;
    memcpy(n.label, "LBL", 4);
    n.hdr.type = 0x1234;
    n.hdr.length = 32;
    const std::string golden =
        "\t======== zvltest_nest ========\n"
        "\tinner:\n"
        "\t\t======== zvltest_inner ========\n"
        "\t\tlow                  : 0x11\n"
        "\t\thigh                 : ONE (0x1)\n"
        "\tpair_000:\n"
        "\t\t======== zvltest_inner ========\n"
        "\t\tlow                  : 0x22\n"
        "\t\thigh                 : TWO (0x2)\n"
        "\tpair_001:\n"
        "\t\t======== zvltest_inner ========\n"
        "\t\tlow                  : 0x33\n"
        "\t\thigh                 : unknown (0x3)\n"
        "\tchoice:\n"
        "\t\t======== zvltest_choice ========\n"
        "\t\traw                  : 0x00005544\n"
        "\t\tinner:\n"
        "\t\t\t======== zvltest_inner ========\n"
        "\t\t\tlow                  : 0x44\n"
        "\t\t\thigh                 : unknown (0x55)\n"
        "\twords:\n"
        "\t\t======== zvltest_words ========\n"
        "\t\tas_u64               : 0x0000000000000abc\n"
        "\t\tagain                : 0x0000000000000abc\n"
        "\tlabel                : \"LBL\"\n"
        "\thdr:\n"
        "\t\t======== tools_open_nv_hdr ========\n"
        "\t\ttype                 : 0x1234\n"
        "\t\tlength               : 0x20\n"
        "\t\ttype_mod             : 0x0\n"
        "\t\tshadow               : 0x0\n"
        "\t\tpad_cnt              : 0x0\n"
        "\t\tversion              : 0x0\n";
    // Starting at level 1 puts a tab before the outermost banner, and each nested layout adds one
    // more. The label line is indented here, unlike the tag line of zvltest_record.
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_nest_print(&n, fd, 1); }), golden);

    Bytes wire(zvltest_nest_size(), 0);
    zvltest_nest_pack(&n, wire.data());
    // The choice takes bytes 12 to 15 as 55 00 00 44, which is the wire form of inner; raw would
    // have given 00 00 55 44. The header dword at bytes 32 to 35 is 0x00801234: type fills the low
    // 16 bits and length 32 is shifted up by 18, giving 0x800000.
    const Bytes expected = {0x01, 0,    0, 0x11, 0x02, 0,    0,    0x22, 0x03, 0,    0,   0x33, 0x55, 0,
                            0,    0x44, 0, 0,    0,    0,    0,    0,    0x0a, 0xbc, 'L', 'B',  'L',  0,
                            0,    0,    0, 0,    0x00, 0x80, 0x12, 0x34, 0,    0,    0,   0};
    EXPECT_EQ(wire, expected);
}

TEST(ZvlLayoutPrint, StructOfOnlyAnUnlimitedArray)
{
    zvltest_open open{};
    EXPECT_EQ(zvltest_open_size(), 0u);
    // With a layout size of zero, pack and unpack may not touch even this one byte. Its non-zero
    // value makes a stray clear visible.
    uint8_t byte = 0x5a;
    zvltest_open_pack(&open, &byte);
    zvltest_open_unpack(&open, &byte);
    EXPECT_EQ(byte, 0x5a);
    EXPECT_EQ(open.entries, nullptr);
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_open_print(&open, fd, 1); }),
              "\t======== zvltest_open ========\n\tunlimited array subnode: (entries)\n");
}

// An enumeration given another field's values prints that field's names; one with the same
// values under other names keeps its own.
TEST(ZvlLayoutPrint, EnumerationsOfTheSameValues)
{
    // The first row gives both fields the value 2 and expects different names, TWO and ONE, so the
    // two name tables must stay separate. The second row uses 3, which swapped has no name for.
    const struct {
        uint8_t again, swapped;
        const char *lines;
    } cases[] = {
        {2, 2, "again                : TWO (0x2)\nswapped              : ONE (0x2)\n"},
        {1, 3, "again                : ONE (0x1)\nswapped              : unknown (0x3)\n"},
    };
    for (const auto &c : cases) {
        zvltest_same_values v{};
        v.again = c.again;
        v.swapped = c.swapped;
        EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_same_values_print(&v, fd, 0); }),
                  std::string("======== zvltest_same_values ========\n") + c.lines);
    }
}

// A name that is a C++ keyword moves under a trailing underscore in the host structure only.
TEST(ZvlLayoutPrint, KeywordNamesKeepTheirLabel)
{
    zvltest_keywords k{};
    k.layout = 1;
    k.class_ = 2;
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvltest_keywords_print(&k, fd, 0); }),
              "======== zvltest_keywords ========\n"
              "layout               : 0x1\n"
              "class                : 0x2\n");
    Bytes wire(4, 0);
    zvltest_keywords_pack(&k, wire.data());
    // Two distinct values show that the renamed member still packs into its own place: layout in
    // the last byte, class in the one before it.
    EXPECT_EQ(wire, (Bytes{0, 0, 2, 1}));
}

TEST(ZvlLayoutPack, ReservedBitsKeepWhatTheBufferHeld)
{
    zvltest_record r = sample_record();
    // With the buffer all ones and the three fields zero, a bit that is still set after packing is
    // one that pack left alone. Callers who want zeros in reserved bits must clear the buffer
    // first.
    Bytes wire(zvltest_record_SIZE, 0xff);
    r.mode = 0;
    r.count = 0;
    r.top = 0;
    zvltest_record_pack(&r, wire.data());
    // top (bit 0), two reserved bits, count (bits 2..13), reserved bits 14..27, mode (28..31).
    EXPECT_EQ(wire[0], 0x40);
    // Bits are counted from the most significant bit of byte 0. The 0x40 before this is bit 1
    // alone, and 0x03 here is bits 14 and 15, just after the end of count.
    EXPECT_EQ(wire[1], 0x03);
    EXPECT_EQ(wire[2], 0xff);
    EXPECT_EQ(wire[3], 0xf0);
}

TEST(ZvlCommonLayouts, TraceDumpHeader)
{
    tools_trelvik_dump_header h{};
    memcpy(h.signature, "Qvr", 4);
    h.ver_major = 2;
    h.ver_minor = 8080;
    h.trc_mode = 1;
    h.mem_mode = 2;
    h.is_dynamic_db = 1;
    Bytes wire(tools_trelvik_dump_header_size(), 0);
    tools_trelvik_dump_header_pack(&h, wire.data());
    EXPECT_EQ(wire[0], 'Q');
    EXPECT_EQ(wire[3], 0);
    EXPECT_EQ(wire[19], 2);
    // 8080 is 0x1f90, stored big-endian in the last two bytes of its dword.
    EXPECT_EQ(wire[22], 0x1f);
    EXPECT_EQ(wire[23], 0x90);
    EXPECT_EQ(wire[50], 0x01);
    // The three mode fields share one dword. mem_mode 2 is the high nibble of this byte, and the
    // two ones in bytes 50 and 51 come from trc_mode and is_dynamic_db.
    EXPECT_EQ(wire[51], 0x21);

    // The two values take different paths: 5 has no name and falls back to "unknown", while 4 has
    // a name of its own that happens to contain UNKNOWN.
    h.trc_mode = 5;
    h.mem_mode = 4;
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { tools_trelvik_dump_header_print(&h, fd, 1); }),
              "\t======== tools_trelvik_dump_header ========\n"
              "signature            : \"Qvr\"\n"
              "\tver_major            : 0x00000002\n"
              "\tver_minor            : 0x00001f90\n"
              "\tdev_freq             : 0x00000000\n"
              "\tqvr_device_type      : 0x00000000\n"
              "\tevent_num            : 0x00000000\n"
              "\tchunk_size           : 0x00000000\n"
              "\tts_event_id          : 0x00000000\n"
              "\tis_cr_cf_included    : 0x00000000\n"
              "\ttrc_mode             : unknown (0x5)\n"
              "\tmem_mode             : TRC_MEM_ACCESS_UNKNOWN (0x4)\n"
              "\tis_dynamic_db        : 0x1\n");
}

TEST(ZvlCommonLayouts, DynamicDumpHeaderMovesEveryHash)
{
    auto dynamic = std::make_unique<tools_trelvik_dump_header_dynamic>();
    memset(dynamic.get(), 0, sizeof(*dynamic));
    memset(dynamic->events_mapping[255].hash, 'h', 64);  // exactly 64 characters, no NUL
    dynamic->common_header.event_num = 7;
    Bytes wire(tools_trelvik_dump_header_dynamic_SIZE, 0);
    tools_trelvik_dump_header_dynamic_pack(dynamic.get(), wire.data());
    // The common header takes 64 bytes and each hash 64 more, so entry 255 starts at 64 + 255 * 64
    // = 16384 and ends at 16447, the last byte of the layout. Byte 16383 belongs to entry 254 and
    // must stay zero.
    EXPECT_EQ(wire[16384], 'h');
    EXPECT_EQ(wire[16447], 'h');
    EXPECT_EQ(wire[16383], 0);
    EXPECT_EQ(wire[35], 7);

    auto back = std::make_unique<tools_trelvik_dump_header_dynamic>();
    tools_trelvik_dump_header_dynamic_unpack(back.get(), wire.data());
    // Building a string from the array reads up to a NUL, so the host member needs a terminator
    // after its 64 characters although the wire has no room for one.
    EXPECT_EQ(std::string(back->events_mapping[255].hash), std::string(64, 'h'));
    EXPECT_EQ(back->events_mapping[0].hash[0], 0);

    // The group union packs through the dynamic header.
    auto group = std::make_unique<tools_trelvik>();
    memset(group.get(), 0, sizeof(*group));
    group->dump_header_dynamic_db.common_header.chunk_size = 0x01020304;
    // The union is 1 MiB, far more than the 16448 bytes of its dynamic header, so the buffer is
    // sized by the union's own function.
    Bytes big(tools_trelvik_size(), 0);
    tools_trelvik_pack(group.get(), big.data());
    // The dynamic header starts at offset 0 of the union, which leaves chunk_size at bytes 36 to
    // 39, right behind the event_num checked above.
    EXPECT_EQ(Bytes(big.begin() + 36, big.begin() + 40), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(tools_trelvik_size(), 1048576u);
}

TEST(ZvlCommonLayouts, TlvTypeThroughItsRawDword)
{
    tools_open_per_port_type view{};
    view.param_class = 1;
    view.port = 2;
    view.param_idx = 0x10;
    Bytes dword(4, 0);
    tools_open_per_port_type_pack(&view, dword.data());
    EXPECT_EQ(dword, (Bytes{0x01, 0x02, 0x00, 0x10}));

    tools_open_nv_hdr_fifth_gen hdr{};
    // This is the same type as the view above, written as one number: class 1 in the top byte,
    // port 2 in the next and index 0x10 in the low half. Both routes must give the same four
    // bytes.
    hdr.type.tlv_type_dw.tlv_type_dw = 0x01020010;
    hdr.length = 0x1ff;
    hdr.writer_id = 31;
    Bytes wire(tools_open_nv_hdr_fifth_gen_SIZE, 0);
    tools_open_nv_hdr_fifth_gen_pack(&hdr, wire.data());
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 8), dword);
    EXPECT_EQ(wire[2], 0x01);
    EXPECT_EQ(wire[3], 0xff);
    std::string out = zvl_test_capture([&](FILE *fd) { tools_open_nv_hdr_fifth_gen_print(&hdr, fd, 0); });
    EXPECT_NE(out.find("writer_id            : NV_WRITER_ID_OTHER (0x1f)\n"), std::string::npos) << out;
    // 31 is the named catch-all, but it does not stand in for gaps in the table: 12 has no name
    // and prints as "unknown".
    hdr.writer_id = 12;
    out = zvl_test_capture([&](FILE *fd) { tools_open_nv_hdr_fifth_gen_print(&hdr, fd, 0); });
    EXPECT_NE(out.find("writer_id            : unknown (0xc)\n"), std::string::npos) << out;
}

TEST(ZvlCommonLayouts, McqiLeavesItsDataToTheCaller)
{
    reg_access_hca_mcqi_reg mcqi{};
    uint8_t caller_data[4] = {9, 9, 9, 9};
    mcqi.data = caller_data;
    mcqi.data_size = 4;
    // The four extra bytes stand where the payload would go. They must still hold 0xee after
    // packing, which shows that pack does not copy from caller_data despite data_size being 4.
    Bytes wire(reg_access_hca_mcqi_reg_SIZE + 4, 0xee);
    reg_access_hca_mcqi_reg_pack(&mcqi, wire.data());
    EXPECT_EQ(Bytes(wire.begin() + 24, wire.end()), (Bytes{0xee, 0xee, 0xee, 0xee}));
    reg_access_hca_mcqi_reg_unpack(&mcqi, wire.data());
    // Unpack must leave the pointer as the caller set it, since the caller owns the storage and
    // the wire holds no address to restore.
    EXPECT_EQ(mcqi.data, caller_data);
    std::string out = zvl_test_capture([&](FILE *fd) { reg_access_hca_mcqi_reg_print(&mcqi, fd, 0); });
    // The expected line is 24 characters long including its newline, so this checks that the
    // array's name comes last.
    EXPECT_EQ(out.substr(out.size() - 24), "unlimited array: (data)\n");
}

TEST(ZvlCommonLayouts, AutoUnionPacksThroughItsFirstMember)
{
    reg_access_hca_strs_stop_toggle_reg_per_type_modifier_auto modifier{};
    // All bits set leaves no field of the first member at zero, so one that the union's pack
    // skipped would differ from the direct pack below.
    memset(&modifier, 0xff, sizeof(modifier));
    Bytes wire(reg_access_hca_strs_stop_toggle_reg_per_type_modifier_auto_SIZE, 0);
    reg_access_hca_strs_stop_toggle_reg_per_type_modifier_auto_pack(&modifier, wire.data());
    Bytes member(reg_access_hca_rxb_hang_stop_toggle_modifier_SIZE, 0);
    reg_access_hca_rxb_hang_stop_toggle_modifier_pack(&modifier.rxb_hang_stop_toggle_modifier, member.data());
    // Both buffers start zeroed, so reserved bits agree. Vector equality also compares lengths, so
    // the union and its first member must have the same wire size.
    EXPECT_EQ(wire, member);
    EXPECT_EQ(reg_access_hca_rxb_hang_stop_toggle_modifier_size(), 32u);
}

}  // namespace
