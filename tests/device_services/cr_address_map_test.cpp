/*
 * Checks how address map text becomes named bit fields, how names are formatted and looked up, and
 * how the fields are read and written in simulated devices. The parser tests fill a map held in a
 * local struct and need no device. The lookup and access tests share handles opened once for the
 * suite, and put the register words they need into the simulator first. A found entry supplies the
 * address, offset and width that the read and write calls use, either directly or moved relative
 * to a base entry.
 */
#include "device_services/cr_address_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "sim_fixture.h"
#include "wire/dev_hw_ids.h"

namespace
{

// Each device gets one node. Tests use the node name to open a handle and the device name with
// set_word, so both must stay in step with the strings used below.
const char kConfig[] =
    "device orvik model=Orvik pci=0000:03:00\n"
    "node qd0_pciconf0 device=orvik fn=0\n"
    "device pellam model=Pellam pci=0000:04:00\n"
    "node qd1_pciconf0 device=pellam fn=0\n"
    "device h3plus model=Halvor3Plus pci=0000:05:00\n"
    "node qd2_pciconf0 device=h3plus fn=0\n"
    "device h4 model=Halvor4 pci=0000:06:00\n"
    "node qd3_pciconf0 device=h4 fn=0\n";

// Maps are kept per handle until exit, so the handles stay open for the whole suite: a
// handle closed and reopened at the same address would find the first one's map.
class CrAddressMapTest : public SimFixture
{
  protected:
    // Runs once before the first test of the suite, so the maps and caches built on these handles
    // carry over from one test to the next.
    static void SetUpTestSuite()
    {
        SimFixture::SetUpSuite(kConfig);
        orvik_ = open_node("qd0_pciconf0");
        pellam_ = open_node("qd1_pciconf0");
        h3plus_ = open_node("qd2_pciconf0");
        h4_ = open_node("qd3_pciconf0");
    }
    static void TearDownTestSuite()
    {
        // The handles are closed while the simulator's suite setup is still in place.
        for (mfile *mf : {orvik_, pellam_, h3plus_, h4_}) {
            mclose(mf);
        }
        SimFixture::TearDownSuite();
    }
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the four
    // handles without checking them again.
    void SetUp() override { ASSERT_TRUE(orvik_ && pellam_ && h3plus_ && h4_); }

    static mfile *orvik_, *pellam_, *h3plus_, *h4_;
};

mfile *CrAddressMapTest::orvik_;
mfile *CrAddressMapTest::pellam_;
mfile *CrAddressMapTest::h3plus_;
mfile *CrAddressMapTest::h4_;

// Owns a map that belongs to no handle, so a parser test starts with empty lists and releases the
// entries when it goes out of scope.
struct Map {
    cr_address_map map;
    explicit Map(device_type_id type)
    {
        memset(&map, 0, sizeof(map));
        map.type = type;
        // The name has its own allocation and is reached through the entry, so it must be freed
        // before the entry.
        list_init(&map.fields, [](void *data) {
            free(static_cast<cr_address_map_entry *>(data)->name);
            free(data);
        });
        list_init(&map.lookup_cache, nullptr);
    }
    ~Map() { list_destroy(&map.fields); }
    // The parser takes a writable, NUL-terminated buffer, so the text is copied first. The buffer
    // is gone on return, and the entries checked afterwards must not point into it.
    int parse(const std::string &text)
    {
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back('\0');
        return cr_address_map_parse(buf.data(), &map);
    }
};

}  // namespace

TEST(CrAddressMapParse, LinesOfBothFormsAndTheirErrors)
{
    const struct {
        const char *line;
        // The offset is the bit number after the dot, and is 0 when there is no dot: "0x5e010.31
        // 1" is bit 31, while "0x100 32" is the whole word.
        uint32_t address, offset, width;
    } good[] = {
        {"a.b 0x5e010.31 1", 0x5e010, 31, 1},
        {"a.b 0x100 32", 0x100, 0, 32},
        {"  lane[0].x   0xf0014.16   8", 0xf0014, 16, 8},
        {"a.b 0x0 0", 0, 0, 0},
    };
    for (const auto &g : good) {
        SCOPED_TRACE(g.line);
        Map m(DeviceOrvik);
        ASSERT_EQ(0, m.parse(g.line));
        ASSERT_EQ(1, list_size(&m.map.fields));
        auto *e = static_cast<cr_address_map_entry *>(list_data(list_head(&m.map.fields)));
        std::string path = g.line;
        // Drops the leading blanks and cuts at the next one, so "  lane[0].x   0xf0014.16   8" is
        // expected under the name CR_ORVIK->lane[0].x.
        path = path.substr(path.find_first_not_of(' '));
        EXPECT_EQ("CR_ORVIK->" + path.substr(0, path.find(' ')), e->name);
        EXPECT_EQ(g.address, e->address);
        EXPECT_EQ(g.offset, e->offset);
        EXPECT_EQ(g.width, e->width);
    }

    // Hexadecimal addresses only; a bit range must fit a 32-bit word.
    for (const char *bad : {"a.b 256 32", "a.b", "a.b 0x100", "a.b 0x100 33", "a.b 0x100.32 1",
                            "a.b 0x100.-1 1", "a.b 0x100.3 -1", "   "}) {
        SCOPED_TRACE(bad);
        Map m(DeviceOrvik);
        testing::internal::CaptureStderr();
        // The good line in front shows that one bad line fails the whole parse. A line of blanks
        // counts as bad, although an empty line does not.
        EXPECT_EQ(1, m.parse(std::string("ok 0x4 1\n") + bad + "\n"));
        EXPECT_EQ(std::string("Failed to parse device mapping file line (") + bad + ")\n",
                  testing::internal::GetCapturedStderr());
    }
}

TEST(CrAddressMapParse, EmptyLinesAreSkippedAndNewestComesFirst)
{
    Map m(DevicePellam);
    ASSERT_EQ(0, m.parse("\n\nfirst 0x10 4\n\nsecond 0x14.4 4\n"));
    ASSERT_EQ(2, list_size(&m.map.fields));
    // The head of the list is the line parsed last, so code that walks the fields meets them in
    // reverse file order.
    EXPECT_STREQ("CR_PELLAM->second",
                 static_cast<cr_address_map_entry *>(list_data(list_head(&m.map.fields)))->name);
    Map empty(DevicePellam);
    EXPECT_EQ(0, empty.parse(""));
    EXPECT_EQ(0, list_size(&empty.map.fields));

    Map unsupported(DeviceHalvor3Plus);
    testing::internal::CaptureStderr();
    // The line itself is well formed; the parse fails because of the map's type.
    EXPECT_EQ(1, unsupported.parse("a 0x0 1"));
    EXPECT_EQ("Unsupported device: Halvor3Plus\n", testing::internal::GetCapturedStderr());
}

TEST(CrAddressMapFormat, IndexPlaceholdersAreFilledInOrder)
{
    const struct {
        const char *format;
        // How many of the two indexes to use. Both are passed in every case, and an index without
        // a placeholder, such as the 9 for "p[idx].q", has no effect.
        int count;
        int a, b;
        const char *name;
    } cases[] = {
        {"x[i].y[j]", 2, 3, 4, "x[3].y[4]"},
        {"CR_PELLAM->SMA.ScratchPad.module.num[i].m2l.tx.lane[0].local_port", 1, 17, 0,
         "CR_PELLAM->SMA.ScratchPad.module.num[17].m2l.tx.lane[0].local_port"},
        {"p[idx].q", 2, -1, 9, "p[-1].q"},
        // More placeholders than indexes, or an open bracket: left as written.
        {"x[i].y[j]", 1, 5, 0, "x[5].y[j]"},
        {"x[i", 1, 5, 0, "x[i"},
        {"100%[n]", 1, 2, 0, "100%[2]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const char *name = cr_address_map_format_name(c.format, c.count, c.a, c.b);
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(c.name, name);
    }
    const char *format = "x[i]";
    // Compares pointers, not text: with no indexes the format itself comes back, so the result
    // lives only as long as the caller's string.
    EXPECT_EQ(format, cr_address_map_format_name(format, 0));
}

TEST(CrAddressMapFormat, TheNewestNamesOutliveTheTrim)
{
    // Holds pointers, not copies. Names before the last eight may have been released by the trim,
    // so the loop below reads only 292 to 299.
    std::vector<const char *> names;
    for (int i = 0; i < 300; i++) {
        names.push_back(cr_address_map_format_name("n[i]", 1, i));
        ASSERT_NE(nullptr, names.back());
    }
    // However many names were made, the few newest are still there to use.
    for (int i = 292; i < 300; i++) {
        EXPECT_EQ("n[" + std::to_string(i) + "]", names[i]);
    }
}

TEST_F(CrAddressMapTest, NamesResolveOnceAndComeFromTheCacheAfterwards)
{
    mfile *mf = orvik_;
    const char *name = cr_address_map_format_name("CR_ORVIK->port.physical.serdespll.pll[i].lock", 1, 2);
    const cr_address_map_entry *lock = cr_address_map_find(mf, name);
    ASSERT_NE(nullptr, lock);
    EXPECT_STREQ("CR_ORVIK->port.physical.serdespll.pll[2].lock", lock->name);
    EXPECT_EQ(0x5e210u, lock->address);
    EXPECT_EQ(31u, lock->offset);
    EXPECT_EQ(1u, lock->width);

    // Later lookups, of this name or another, touch neither the device nor the map text.
    plat_sim::clear_calls();
    // Tracing covers just the two lookups, so the first lookup, which may load the map, is not
    // counted.
    plat_sim::trace(true);
    // The name is a different string object with the same text, yet the very same entry comes
    // back: the match is by content.
    EXPECT_EQ(lock, cr_address_map_find(mf, "CR_ORVIK->port.physical.serdespll.pll[2].lock"));
    const cr_address_map_entry *source =
        cr_address_map_find(mf, "CR_ORVIK->px.pxdp.pxp.serdespll.serdes_pll_center.refclk_source1");
    plat_sim::trace(false);
    EXPECT_TRUE(plat_sim::calls().empty());
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(0x6c400u, source->address);
    EXPECT_EQ(2u, source->offset);
    EXPECT_EQ(2u, source->width);

    ASSERT_TRUE(set_word("orvik", 0x5e210, 0x80000000));
    // Bits 2 and 3 are set, so the field at offset 2 with width 2 reads 3.
    ASSERT_TRUE(set_word("orvik", 0x6c400, 0x0000000c));
    uint32_t value = 7;
    EXPECT_EQ(0, cr_address_map_read(mf, lock, &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(0, cr_address_map_read(mf, source, &value));
    EXPECT_EQ(3u, value);
}

TEST_F(CrAddressMapTest, FailuresAreReportedToTheCaller)
{
    mfile *orvik = orvik_;
    mfile *h3plus = h3plus_;
    const struct {
        const char *what;
        mfile *mf;
        const char *name;
        const char *err;
    } cases[] = {
        {"unknown name", orvik, "CR_ORVIK->no.such.field",
         "FATAL - Can't find the path CR_ORVIK->no.such.field\n"},
        {"other family's name", orvik, "CR_PELLAM->MISC.led.data0",
         "FATAL - Can't find the path CR_PELLAM->MISC.led.data0\n"},
        {"no map for the type", h3plus, "CR_HALVOR3PLUS->x", "Unsupported device: Halvor3Plus\n"},
        {"no handle", nullptr, "x", "FATAL - NULL argument"},
        {"no name", orvik, nullptr, "FATAL - NULL argument"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(nullptr, cr_address_map_find(c.mf, c.name));
        EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    }
    // The process goes on, and a good name still resolves.
    EXPECT_NE(nullptr, cr_address_map_find(orvik, "CR_ORVIK->device_id.hw_dev_id"));
    // A null entry, as a failed lookup returns, makes the read return 1 and leaves the value at 5.
    uint32_t value = 5;
    EXPECT_EQ(1, cr_address_map_read(orvik, nullptr, &value));
    EXPECT_EQ(5u, value);
}

TEST_F(CrAddressMapTest, PellamPortFieldsReadRelativeToTheirTable)
{
    mfile *mf = pellam_;
    const uint32_t db = 0x90000;
    // The table's address is itself stored in a device word. It is read through the map first and
    // then serves as the base for the port fields.
    ASSERT_TRUE(set_word("pellam", 0x7ff00, db));
    ASSERT_TRUE(set_word("pellam", db + 3 * 16, 0x00000572));  // port 3: swid 0x57, type 2
    ASSERT_TRUE(set_word("pellam", db + 3 * 16 + 4, 0x21));    // port 3: ib_port_num

    uint32_t ptr = 0;
    ASSERT_EQ(
        0,
        cr_address_map_read(
            mf, cr_address_map_find(mf, "CR_PELLAM->SMA.ScratchPad.constant_address.local_port_database_ptr"),
            &ptr));
    EXPECT_EQ(db, ptr);
    // The entry the port fields are measured from: the access goes to ptr plus the distance
    // between the field's address and this one. With 16 bytes per port, port 3 starts at 0x90030.
    const cr_address_map_entry *base = cr_address_map_find(mf, "CR_PELLAM->SMA.ScratchPad.lcl");
    const struct {
        const char *field;
        uint32_t value;
    } fields[] = {{"port_type", 2}, {"swid", 0x57}, {"ib_port_num", 0x21}, {"eth.system_port", 0}};
    for (const auto &f : fields) {
        SCOPED_TRACE(f.field);
        std::string format = std::string("CR_PELLAM->SMA.ScratchPad.lcl.port[i].") + f.field;
        const cr_address_map_entry *e =
            cr_address_map_find(mf, cr_address_map_format_name(format.c_str(), 1, 3));
        // A start value that no field expects, so a read that reports success without storing
        // anything fails, even where 0 is expected.
        uint32_t value = 0xdead;
        ASSERT_EQ(0, cr_address_map_read_at(mf, e, base, ptr, &value));
        EXPECT_EQ(f.value, value);
    }
    ASSERT_EQ(
        0, cr_address_map_write_at(mf, cr_address_map_find(mf, "CR_PELLAM->SMA.ScratchPad.lcl.port[3].swid"),
                                   base, ptr, 0x1ff));
    uint32_t word = 0;
    ASSERT_EQ(4, mread4(mf, db + 3 * 16, &word));
    // The field is 8 bits wide at offset 4, so 0x1ff is cut to 0xff and the port type 2 in the low
    // bits survives: 0xff2.
    EXPECT_EQ(0x00000ff2u, word);
}

TEST_F(CrAddressMapTest, FieldReadsAndWrites)
{
    mfile *mf = orvik_;
    const uint32_t addr = 0x1000;
    const struct {
        // A range running past bit 31 gives the bits that exist: offset 28 with width 8 yields
        // 0xa. Width 0 succeeds and yields 0.
        uint32_t offset, width, value;
    } reads[] = {
        {0, 32, 0xabcdef12}, {28, 4, 0xa}, {0, 4, 0x2}, {4, 8, 0xf1}, {31, 1, 1}, {0, 0, 0}, {28, 8, 0xa},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(std::to_string(r.offset) + "/" + std::to_string(r.width));
        ASSERT_TRUE(set_word("orvik", addr, 0xabcdef12));
        uint32_t value = 0xdead;
        EXPECT_EQ(0, cr_field_read(mf, addr, r.offset, r.width, &value));
        EXPECT_EQ(r.value, value);
    }

    // A write changes the field's bits only.
    const struct {
        // Excess value bits are dropped: 0x1ff at offset 4, width 8 turns ...f12 into ...ff2.
        // Width 0 leaves the word as it was.
        uint32_t offset, width, value, word;
    } writes[] = {
        {0, 32, 0x12345678, 0x12345678},
        {28, 4, 0x5, 0x5bcdef12},
        {4, 8, 0x1ff, 0xabcdeff2},
        {0, 0, 0xffffffff, 0xabcdef12},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(std::to_string(w.offset) + "/" + std::to_string(w.width));
        ASSERT_TRUE(set_word("orvik", addr, 0xabcdef12));
        EXPECT_EQ(0, cr_field_write(mf, addr, w.offset, w.width, w.value));
        uint32_t word = 0;
        ASSERT_EQ(4, mread4(mf, addr, &word));
        EXPECT_EQ(w.word, word);
    }

    // A failed read, or a bit range outside the word, leaves the out value alone.
    uint32_t value = 0xdead;
    fail_next_reads();
    EXPECT_EQ(1, cr_field_read(mf, addr, 0, 8, &value));
    plat_sim::clear_faults();
    fail_next_reads();
    // The write needs the word's current content to keep the bits outside the field, so a failed
    // read makes it fail too.
    EXPECT_EQ(1, cr_field_write(mf, addr, 0, 8, 1));
    plat_sim::clear_faults();
    EXPECT_EQ(1, cr_field_read(mf, addr, 32, 1, &value));
    EXPECT_EQ(1, cr_field_read(mf, addr, 0, 33, &value));
    EXPECT_EQ(0xdeadu, value);
}

// The failing lookup has to come before any successful one on this handle, because a map once
// loaded is kept and the file would no longer be looked for.
TEST_F(CrAddressMapTest, PreProductionSiliconUsesAnExternalMap)
{
    mfile *h4 = h4_;
    mfile *orvik = orvik_;
    // The revision sits in the top byte, above the hardware id; 0x11 there selects the directory
    // v11.
    ASSERT_TRUE(set_word("h4", 0xf0014, HW_ID_HALVOR4 | 0x11u << 24));
    ASSERT_TRUE(set_word("orvik", 0xf0014, HW_ID_ORVIK | 0x11u << 24));
    const std::string expected = std::string(QTK_CR_MAP_DIR_HALVOR4) + "/v11/address_map.db";
    char *path = cr_address_map_file_path(h4, DeviceHalvor4);
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(expected, path);
    // The path is allocated for the caller, who must free it.
    free(path);
    // The same revision on this type gives no path, so the choice depends on the device type as
    // well as on the revision.
    EXPECT_EQ(nullptr, cr_address_map_file_path(orvik, DeviceOrvik));

    // Without the file the lookup fails with the reason, and the map is not kept.
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, cr_address_map_find(h4, "CR_HALVOR4->device_id.hw_dev_id"));
    EXPECT_EQ("Failed to open address map file (" + expected + "): No such file or directory\n",
              testing::internal::GetCapturedStderr());
    // With revision 0 there is no external path, and the same handle now resolves names from the
    // built-in map.
    ASSERT_TRUE(set_word("h4", 0xf0014, HW_ID_HALVOR4));
    EXPECT_EQ(nullptr, cr_address_map_file_path(h4, DeviceHalvor4));
    EXPECT_NE(nullptr, cr_address_map_find(h4, "CR_HALVOR4->device_id.rtl_revision"));

    fail_next_reads();
    testing::internal::CaptureStderr();
    // A null path also means that the revision could not be read; only the message tells the two
    // cases apart.
    EXPECT_EQ(nullptr, cr_address_map_file_path(h4, DeviceHalvor4));
    EXPECT_EQ("Failed to read RTL revision\n", testing::internal::GetCapturedStderr());
}
