/*
 * Checks what a configuration does without a device: it is built from a database row, finds and
 * changes its parameters, packs them into bytes and works out its type value. The tests start from
 * a good row, replace or drop columns, and build either a bare TlvConfig or a fixture to which
 * parameters are added. Failures are compared as exact message texts through outcome(), which
 * gives "ok" when nothing was thrown. The order of calls matters in two places: attributes are set
 * before the type value is asked for, and parameters are updated before they are packed.
 */
#include "config_model/tlv_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "model_test_support.h"

// A dropped column is not the same as a null one: cap, description and sormat_name may be null but
// must be present, while a null name counts as not initialized.
TEST(TlvConfig, RowColumns)
{
    struct Case {
        const char *what;
        Row row;
        const char *result;
    };
    // With several columns missing only one is named: id before port, version before size, and
    // name when there are none. Sizes must be multiples of 4 from 0 to 508, so 512 fails for its
    // amount alone and 6 for its remainder alone. 65540 is 65536 + 4 and would pass as 4 if it
    // were cut to 16 bits before the check. Class 2 can be built; it fails only when a type value
    // is needed.
    const Case cases[] = {
        {"complete", tlvRow(), "ok"},
        {"cap null", tlvRow().set("cap", nullptr), "ok"},
        {"description and sormat_name null", tlvRow().set("description", nullptr).set("sormat_name", nullptr),
         "ok"},
        {"no id nor port", tlvRow().drop("port").drop("id"), "The TLVConf field id was not initialized"},
        {"no version nor size", tlvRow().drop("size").drop("version"),
         "The TLVConf field version was not initialized"},
        {"no cap", tlvRow().drop("cap"), "The TLVConf field cap was not initialized"},
        {"no sormat_name", tlvRow().drop("sormat_name"), "The TLVConf field sormat_name was not initialized"},
        {"name null", tlvRow().set("name", nullptr), "The TLVConf field name was not initialized"},
        {"no columns", Row({}), "The TLVConf field name was not initialized"},
        {"unknown target", tlvRow().set("target", "nic"), "Unknown target 'nic'"},
        {"class 4", tlvRow().set("class", "4"), "Unknown TLV class 4"},
        {"class 9", tlvRow().set("class", "9"), "Unknown TLV class 9"},
        {"class 4", tlvRow().set("class", "4"), "Unknown TLV class 4"},
        {"class 2", tlvRow().set("class", "2"), "ok"},
        {"size 272", tlvRow().set("size", "272"), "ok"},
        {"size 0", tlvRow().set("size", "0"), "ok"},
        {"size 508", tlvRow().set("size", "508"), "ok"},
        {"size 6", tlvRow().set("size", "6"),
         "The TLV t has an invalid size 6: it must be a multiple of 4 of at most 508 bytes"},
        {"size 512", tlvRow().set("size", "512"),
         "The TLV t has an invalid size 512: it must be a multiple of 4 of at most 508 bytes"},
        {"size 65540", tlvRow().set("size", "65540"),
         "The TLV t has an invalid size 65540: it must be a multiple of 4 of at most 508 bytes"},
        {"size -4", tlvRow().set("size", "-4"),
         "The TLV t has an invalid size -4: it must be a multiple of 4 of at most 508 bytes"},
    };
    for (const Case &c : cases) {
        // Known columns must print nothing, also when the row is refused. GoogleTest allows one
        // capture of stdout at a time, so the text has to be fetched before the next case starts
        // its own.
        testing::internal::CaptureStdout();
        EXPECT_EQ(outcome([&] { c.row.build<TlvConfig>(); }), c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    }
}

// The columns come in an unusual order, which shows that they are matched by name and not by
// position. The id is the largest 32-bit number, and the data buffer starts as size bytes of zero.
TEST(TlvConfig, ColumnValues)
{
    Row reordered({{"port", "1"},
                   {"size", "12"},
                   {"sormat_name", nullptr},
                   {"description", nullptr},
                   {"version", "3"},
                   {"class", "1"},
                   {"target", "EXP_ROM"},
                   {"cap", nullptr},
                   {"id", "4294967295"},
                   {"name", "boot"}});
    TlvConfig tlv = reordered.build<TlvConfig>();
    EXPECT_EQ(tlv.name, "boot");
    EXPECT_EQ(tlv.id, 4294967295u);
    EXPECT_EQ(tlv.port, 1u);
    EXPECT_EQ(tlv.size, 12u);
    EXPECT_EQ(tlv.data, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(tlv.version, 3u);
    EXPECT_EQ(tlv.target, TARGET_EXP_ROM);
    EXPECT_EQ(tlv.tlvClass, 1u);
    EXPECT_FALSE(tlv.cap);
    EXPECT_EQ(tlv.description, "");
    EXPECT_EQ(tlv.sormat_name, "");
    EXPECT_EQ(tlv.fwVersion, 0u);

    // The texts stand in the order of the TlvTarget enumerators, since the index is cast to the
    // enum; a new target must keep both in step.
    const char *targets[] = {"NIC", "EXP_ROM", "NIC-internal", "SWITCH"};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(tlvTargetFromText(targets[i]), static_cast<TlvTarget>(i));
    }
    // The column is a number but the field a flag: 2 gives true, null gives false as seen above.
    EXPECT_TRUE(tlvRow().set("cap", "2").build<TlvConfig>().cap);
}

// Numeric columns hold decimal numbers that fit them: text, signs, other bases and numbers past the
// column's width are refused with the column and the row, never read as 0 or cut short.
TEST(TlvConfig, BadNumericColumnsAreRefused)
{
    struct Case {
        const char *column;
        const char *text;
        const char *max;
    };
    // Numbers past the width are chosen so that cutting them would give a plausible value: 257 in
    // 8 bits is 1, a usable port, and 4294967296 in 32 bits is 0. The third text is the upper
    // bound quoted in the message; cap has the full 32-bit range although it ends up as a flag.
    const Case cases[] = {
        {"class", "global", "4294967295"}, {"id", "0x10", "4294967295"}, {"id", "4294967296", "4294967295"},
        {"version", " 3x", "4294967295"},  {"port", "257", "255"},       {"cap", "-1", "4294967295"},
        {"id", "", "4294967295"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome([&] { tlvRow().set(c.column, c.text).build<TlvConfig>(); }),
                  std::string("Bad row of the TLV t in the database: column ") + c.column + " holds '" +
                      c.text + "', not a decimal number from 0 to " + c.max)
            << c.column << " " << c.text;
    }
}

// A database with additional columns still loads: each unknown column is printed with its value, a
// null one as NULL, and the row is built from the rest.
TEST(TlvConfig, UnknownColumnIsPrintedAndIgnored)
{
    testing::internal::CaptureStdout();
    TlvConfig tlv = tlvRow().set("comment", "x").set("extra", nullptr).build<TlvConfig>();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "UNKNOWN - comment = x\nUNKNOWN - extra = NULL\n");
    EXPECT_EQ(tlv.name, "t");
}

// The class decides which attributes exist: class 1 adds port, class 3 adds host and function, the
// other classes listed have just the three common ones.
TEST(TlvConfig, Attributes)
{
    struct Case {
        const char *tlvClass;
        const char *port;
        std::vector<std::string> keys;
        const char *portAttribute;
    };
    // The keys are listed alphabetically, the order in which the attributes are iterated. A class
    // 1 row with port 0 gets the port attribute 2.
    const Case cases[] = {
        {"0", "0", {"ovr_en", "rd_en", "writer_id"}, ""},
        {"1", "1", {"ovr_en", "port", "rd_en", "writer_id"}, "1"},
        {"1", "2", {"ovr_en", "port", "rd_en", "writer_id"}, "2"},
        {"1", "0", {"ovr_en", "port", "rd_en", "writer_id"}, "2"},
        {"3", "0", {"function", "host", "ovr_en", "rd_en", "writer_id"}, ""},
        {"7", "0", {"ovr_en", "rd_en", "writer_id"}, ""},
    };
    for (const Case &c : cases) {
        TlvConfig tlv = tlvRow().set("class", c.tlvClass).set("port", c.port).build<TlvConfig>();
        std::vector<std::string> keys;
        for (const auto &attribute : tlv.getAttributes()) {
            keys.push_back(attribute.first);
        }
        EXPECT_EQ(keys, c.keys) << c.tlvClass;
        // Reading an attribute that does not apply gives an empty text, whereas setting one
        // throws, as the end of this test shows.
        EXPECT_EQ(tlv.getAttribute("port"), c.portAttribute);
        EXPECT_EQ(tlv.getAttribute("writer_id"), "0");
        EXPECT_EQ(tlv.getAttribute("ovr_en"), "1");
        EXPECT_EQ(tlv.getAttribute("rd_en"), "1");
    }

    TlvConfig perHost = tlvRow().set("class", "3").build<TlvConfig>();
    perHost.setAttribute("host", "2");
    EXPECT_EQ(perHost.getAttribute("host"), "2");
    TlvConfig global = tlvRow().build<TlvConfig>();
    EXPECT_EQ(outcome([&] { global.setAttribute("host", "2"); }), "host attribute does not apply to tlv t");
}

// Follows values from the lookups through the updates to the packed bytes and back, then goes
// through the messages for unknown names and bad values.
TEST(TlvConfig, LookupsAndUpdates)
{
    TlvFixture f(tlvRow().set("size", "16"));
    f.add(paramRow("en", "EN").set("type", "BOOL").set("offset", "0x0.31").set("size", "0x0.1"));
    f.add(paramRow("speed", "SPEED").set("valid_bit", "en").set("offset", "0x0.8"));
    f.add(paramRow("internal", ""));
    f.add(paramRow("name", "NAME").set("type", "STRING").set("offset", "0x4").set("array_length", "8"));

    // Names and tool names are looked up separately and by exact case, and a failed lookup gives a
    // null pointer that the caller must check.
    EXPECT_EQ(f.tlv.findParamByName("speed"), f.params[1].get());
    EXPECT_EQ(f.tlv.findParamByToolName("SPEED"), f.params[1].get());
    EXPECT_EQ(f.tlv.findParamByName("SPEED"), nullptr);
    EXPECT_TRUE(f.tlv.hasToolParams());
    EXPECT_TRUE(f.tlv.isStringParam("name"));
    EXPECT_FALSE(f.tlv.isStringParam("en"));

    // A parameter without a valid bit is always in force; one with a valid bit when the bit is set.
    EXPECT_TRUE(f.tlv.isParamValid(*f.params[0]));
    EXPECT_FALSE(f.tlv.isParamValid(*f.params[1]));
    // Updating speed also sets its valid bit en, so the value comes into force without a separate
    // update of en.
    f.tlv.updateParamByToolName("SPEED", "12");
    EXPECT_TRUE(f.tlv.isParamValid(*f.params[1]));
    EXPECT_EQ(f.tlv.getParamValue("speed"), 12u);
    EXPECT_EQ(f.tlv.getParamValue("en"), 1u);
    // Clearing en first shows that an update by name sets the valid bit too: en is 1 again after
    // speed changed. The order counts, since clearing en after speed would leave it cleared.
    f.tlv.updateParamByName("en", "False");
    f.tlv.updateParamByName("speed", "7");
    EXPECT_EQ(f.tlv.getParamValue("en"), 1u);
    f.tlv.updateParamByName("name", "host-a");

    // The number and the canonical text come back through the references; for a BOOL "true" gives
    // 1 and the spelling "True".
    uint32_t number = 0;
    std::string canonical;
    f.tlv.parseParamValue("EN", "true", number, canonical, 0);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(canonical, "True");

    // Bit 31 of the first 4 bytes is the top bit of byte 0, so en gives 0x80, and bits 8 to 15 are
    // byte 2, which holds speed 7. The name starts at byte 4, and its unused bytes are zero.
    f.tlv.packParams(f.tlv.data);
    EXPECT_EQ(f.tlv.data,
              (std::vector<uint8_t>{0x80, 0, 0x07, 0, 'h', 'o', 's', 't', '-', 'a', 0, 0, 0, 0, 0, 0}));
    // A second configuration that describes only en and speed reads them from the same 16 bytes;
    // the rest of the buffer is no obstacle.
    TlvFixture g(tlvRow().set("size", "16"));
    g.add(paramRow("en", "EN").set("type", "BOOL").set("offset", "0x0.31").set("size", "0x0.1"));
    g.add(paramRow("speed", "SPEED").set("offset", "0x0.8"));
    g.tlv.unpackParams(f.tlv.data);
    EXPECT_EQ(g.tlv.getParamValue("speed"), 7u);
    EXPECT_EQ(g.tlv.getParamValue("en"), 1u);

    struct Failure {
        std::function<void()> call;
        const char *message;
    };
    // The wording depends on the method that was called, down to the capital letter in "Unknown
    // Parameter X" and the two spaces after "valid,", so these texts must not be unified without
    // changing the test. 300 needs 9 bits and speed has 8. A text parameter has no number, so
    // asking for one fails although its name is known.
    const Failure failures[] = {
        {[&] { f.tlv.updateParamByName("x", "1"); }, "Unknown parameter x of the configuration t"},
        {[&] { f.tlv.updateArrayParamByName("x", {}); }, "Unknown parameter x of the configuration t"},
        {[&] { f.tlv.isStringParam("x"); }, "Unknown parameter x of the configuration t"},
        {[&] { f.tlv.updateParamByToolName("X", "1"); }, "Unknown parameter: X"},
        {[&] { f.tlv.updateParamAtIndex("X", "1", 3); }, "Unknown parameter: X"},
        {[&] { f.tlv.parseParamValue("X", "1", number, canonical, 0); }, "Unknown Parameter X"},
        {[&] { f.tlv.getParamValue("x"); }, "The parameter x was not found"},
        {[&] { f.tlv.getParamValue("name"); }, "Operation is not supported"},
        {[&] { f.tlv.updateParamByName("speed", "300"); },
         "Cannot set the value 300 for the parameter speed(SPEED): The value 300 is not valid,  as its size "
         "is 8 bits"},
    };
    for (const Failure &failure : failures) {
        EXPECT_EQ(outcome(failure.call), failure.message);
    }
}

// A bad valid bit does not stop the parameter from being added. It shows when the validity is
// asked for or when an update tries to set the bit.
TEST(TlvConfig, ValidBitFailures)
{
    TlvFixture f(tlvRow());
    TlvParam &missing = f.add(paramRow("a", "A").set("valid_bit", "nothing"));
    TlvParam &stringBit = f.add(paramRow("b", "B").set("valid_bit", "text"));
    f.add(paramRow("text", "").set("type", "STRING").set("array_length", "4").set("offset", "0x4"));
    TlvParam &enumBit = f.add(paramRow("c", "C").set("valid_bit", "mode"));
    // Setting a valid bit stores 1 in it, but this enumeration knows only 0 and 2, so the update
    // of C fails on the bit and not on its own value 9.
    f.add(paramRow("mode", "").set("type", "ENUM").set("textual_values", "X=0,Y=2"));

    EXPECT_EQ(outcome([&] { f.tlv.isParamValid(missing); }),
              "The valid bit nothing in the tlv t was not found\n");
    EXPECT_EQ(outcome([&] { f.tlv.isParamValid(stringBit); }), "The valid bit text is of invalid type");
    // The value is stored before the valid bit is set, so it stays changed when setting the bit fails.
    EXPECT_EQ(outcome([&] { f.tlv.updateParamByToolName("C", "9"); }), "Unknown value 1");
    // A caller that catches the exception must therefore not assume that the parameter still has
    // its old value.
    EXPECT_EQ(enumBit.getValue().getNumber(), 9u);
    EXPECT_EQ(outcome([&] { f.tlv.updateParamByToolName("A", "9"); }),
              "The valid bit nothing in the tlv t was not found\n");
}

// A long array may be split over parameters whose tool names end in the first and last element,
// counted from 1, while the index passed in counts from 0. Index 40 is element 41, so it goes to
// ARR_33_64 at position 40 - 32 = 8.
TEST(TlvConfig, ArrayChunks)
{
    TlvFixture chunks(tlvRow().set("size", "64"));
    TlvParam &first = chunks.add(paramRow("arr_1_32", "ARR_1_32")
                                     .set("size", "0x20.0")
                                     .set("array_length", "32")
                                     .set("offset", "0x0"));
    TlvParam &second = chunks.add(paramRow("arr_33_64", "ARR_33_64")
                                      .set("size", "0x20.0")
                                      .set("array_length", "32")
                                      .set("offset", "0x20"));
    chunks.tlv.updateParamAtIndex("ARR", "5", 40);
    EXPECT_EQ(second.getValueTextAt(8), "5");
    chunks.tlv.updateParamAtIndex("ARR", "6", 1);
    EXPECT_EQ(first.getValueTextAt(1), "6");
    uint32_t number = 0;
    std::string canonical;
    // Index 63 is the last element of the second chunk. Values may be written in hexadecimal,
    // unlike the numeric columns of a row: 0x11 is 17.
    chunks.tlv.parseParamValue("ARR", "0x11", number, canonical, 63);
    EXPECT_EQ(number, 17u);

    TlvFixture direct(tlvRow().set("size", "64"));
    TlvParam &whole = direct.add(
        paramRow("arr", "ARR").set("size", "0x20.0").set("array_length", "32").set("offset", "0x0"));
    // Here a parameter is named ARR itself, without a range. The index 33 lies past its 32
    // elements and lands at 33 - 32 = 1.
    direct.tlv.updateParamAtIndex("ARR", "9", 33);
    EXPECT_EQ(whole.getValueTextAt(1), "9");
    // Replaces the array as a whole, with one text for each of its 32 elements.
    direct.tlv.updateArrayParamByName("arr", std::vector<std::string>(32, "3"));
    EXPECT_EQ(whole.getValueTextAt(31), "3");
}

// The record lists only parameters with a tool name. With just the unnamed one the list is empty
// and hasToolParams() is false; after B is added the list has one entry, although the
// configuration has two parameters.
TEST(TlvConfig, InfoRecord)
{
    TlvFixture f(tlvRow().set("class", "1").set("description", "Ports"));
    f.add(paramRow("a", ""));
    TlvInfoRecord empty;
    f.tlv.getInfo(empty);
    EXPECT_EQ(empty.name, "T");
    EXPECT_EQ(empty.description, "Ports");
    EXPECT_EQ(empty.tlvClass, 1u);
    EXPECT_TRUE(empty.params.empty());
    EXPECT_FALSE(f.tlv.hasToolParams());

    f.add(paramRow("b", "B").set("offset", "0x0.8"));
    TlvInfoRecord info;
    f.tlv.getInfo(info);
    ASSERT_EQ(info.params.size(), 1u);
    EXPECT_EQ(info.params[0].toolName, "B");
}

// The type value has the class in its top byte and the id in the low bits, with port, or host and
// function, between them. An id too wide for its field loses its upper bits without an error.
TEST(TlvConfig, TypeValues)
{
    struct Case {
        const char *what;
        Row row;
        std::vector<std::pair<const char *, const char *>> attributes;
        uint32_t type;
    };
    // For class 1 the port starts at bit 16: port 2 and id 70000 (0x11170) give 0x01021170. For
    // class 3 the function starts at bit 10 and the host at bit 18: host 3, function 1 and id 16
    // are 0xc0000 + 0x400 + 0x10, so 0x030c0410. "all" sets bit 31 for ports or hosts and bit 30
    // for functions, and leaves the field 0. Host "010" is read as octal 8, and an empty text as
    // 0. The port attribute 7 leaves the row's port 2 in the value.
    const Case cases[] = {
        {"global", tlvRow().set("id", "1193046"), {}, 0x00123456},
        {"class 6", tlvRow().set("class", "6").set("id", "5"), {}, 0x06000005},
        {"class 8", tlvRow().set("class", "8").set("id", "16777217"), {}, 0x08000001},
        {"per port", tlvRow().set("class", "1").set("port", "2").set("id", "0"), {}, 0x01020000},
        {"per port, id", tlvRow().set("class", "1").set("port", "2").set("id", "70000"), {}, 0x01021170},
        {"all ports", tlvRow().set("class", "1").set("port", "2"), {{"port", "all"}}, 0x81000010},
        {"port attribute", tlvRow().set("class", "1").set("port", "2"), {{"port", "7"}}, 0x01020010},
        {"per host", tlvRow().set("class", "3"), {{"host", "0x3"}, {"function", "1"}}, 0x030c0410},
        {"all hosts", tlvRow().set("class", "3"), {{"host", "all"}, {"function", "2"}}, 0x83000810},
        {"all functions", tlvRow().set("class", "3"), {{"host", "010"}, {"function", "all"}}, 0x43200010},
        {"all of both", tlvRow().set("class", "3"), {{"host", "all"}, {"function", "all"}}, 0xc3000010},
        {"empty host", tlvRow().set("class", "3"), {{"host", ""}, {"function", ""}}, 0x03000010},
        {"host class", tlvRow().set("class", "7").set("id", "262145"), {}, 0x07000001},
    };
    for (const Case &c : cases) {
        TlvConfig tlv = c.row.build<TlvConfig>();
        // The attributes are set after the build, since the type value is worked out from what
        // they hold when it is asked for.
        for (const auto &attribute : c.attributes) {
            tlv.setAttribute(attribute.first, attribute.second);
        }
        EXPECT_EQ(tlv.getTlvType(), c.type) << c.what;
    }

    struct Refused {
        const char *tlvClass;
        const char *host;
        const char *function;
        const char *message;
    };
    // The host is checked before the function, so with both bad only the host is named. "all" is
    // recognised in lower case only. Class 2 has no type value at all, so its case needs no
    // attributes.
    const Refused refused[] = {
        {"3", "3a", "1", "host attribute value 3a is not valid"},
        {"3", "3a", "x", "host attribute value 3a is not valid"},
        {"3", "all", "x", "function attribute value x is not valid"},
        {"3", "ALL", "0", "host attribute value ALL is not valid"},
        {"2", nullptr, nullptr, "The tlv t has unknown class 2"},
    };
    for (const Refused &r : refused) {
        TlvConfig tlv = tlvRow().set("class", r.tlvClass).build<TlvConfig>();
        if (r.host != nullptr) {
            // These calls stand outside outcome(), so setAttribute must accept the bad texts; they
            // are refused only when the type value is worked out.
            tlv.setAttribute("host", r.host);
            tlv.setAttribute("function", r.function);
        }
        EXPECT_EQ(outcome([&] { tlv.getTlvType(); }), r.message);
    }
}
