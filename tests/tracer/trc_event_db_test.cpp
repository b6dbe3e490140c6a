/*
 * Loads event databases from three CSV texts (events, enumerations, filters) and checks what is
 * built, what is refused and the exact message. The fixture writes the texts to a temporary folder
 * and loads them with validation on; refuse does the same for input that must fail. Rows with the
 * same event id merge into one event, whose layout nests as crspace variants, data-chooser
 * variants, esn variants and fields; a level an event doesn't use still has one entry at index 0.
 * Enumerations are read first, as events and filters refer to them by name. Many limits are tested
 * with one item too many, and the other columns are kept valid so that no earlier check answers.
 */
#include "tracer/trc_event_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "trc_test_texts.h"
#include "trc_test_util.h"

namespace
{

// Two enumerations that the default filters and many event rows refer to. A test with its own
// enumerations must replace kFilters too, because the filter there uses color.
const char kEnums[] = "Size,Enum,Value,Name,Value,Name\n3,color,0,red,1,green\n1,flag,0,off,1,on\n";
const char kFilters[] =
    "FilterName,FilterDescription,Name,Address,Offset,Len,Enum,Description\nF1,first,sub,0x100,4,2,color,a "
    "sub\n";
using trc_test::kEventsHeader;

// Writes the three texts and loads them for a device type, validation on.
class TrcEventDb : public testing::Test
{
  protected:
    // The log goes to the test's own folder, so run_log sees no lines from other tests.
    void SetUp() override { trc_run_log_init(dir_.file("trc_run.log").c_str()); }
    // db_ is null here when the test loaded nothing or its last load was refused.
    void TearDown() override { trc_event_db_destroy(db_); }
    trc_event_db *load(const std::string &events, const std::string &enums = kEnums,
                       const std::string &filters = kFilters, uint32_t type = 17)
    {
        // The previous database goes first, so pointers into it from an earlier load in the same
        // test are dead after this call.
        trc_event_db_destroy(db_);
        trc_test::write_file(dir_.file("e.csv"), events);
        trc_test::write_file(dir_.file("n.csv"), enums);
        trc_test::write_file(dir_.file("f.csv"), filters);
        db_ = trc_event_db_load_csv(type, dir_.file("e.csv").c_str(), dir_.file("n.csv").c_str(),
                                    dir_.file("f.csv").c_str(), 1);
        return db_;
    }
    // Loads and expects a refusal with this message.
    void refuse(const std::string &message, const std::string &events, const std::string &enums = kEnums,
                const std::string &filters = kFilters, uint32_t type = 17)
    {
        EXPECT_EQ(nullptr, load(events, enums, filters, type)) << message;
        // The whole text is compared, including the chain of reasons, so rewording a message at
        // any level breaks these tests.
        EXPECT_EQ(message, trc_get_last_error());
    }
    // The lines gathered so far, written out.
    std::string run_log() const
    {
        // Without the flush, lines still held in memory would be missing from the file.
        trc_run_log_flush();
        return trc_test::read_file(dir_.file("trc_run.log"));
    }
    trc_test::TempDir dir_;
    // Holds the result of the latest load; the next load or TearDown frees it. Tests must not
    // destroy it themselves.
    trc_event_db *db_ = nullptr;
};

// Every built-in set loads with every check on, and each type reads its own rows.
TEST_F(TrcEventDb, EveryBuiltInSetLoads)
{
    for (uint32_t type :
         {1u, 2u, 11u, 9u, 10u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u}) {
        // Null paths select the built-in set of the type instead of files.
        trc_event_db *db = trc_event_db_load_csv(type, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(nullptr, db) << trc_dev_type_to_str(type) << ": " << trc_get_last_error();
        uint32_t id = trc_event_db_find_event(db, "ICMD_START");
        // Not every built-in set has ICMD_START; the others are recognised by PKT_DROP.
        if (id == TRC_DB_NOT_FOUND) {
            id = trc_event_db_find_event(db, "PKT_DROP");
        }
        ASSERT_NE(TRC_DB_NOT_FOUND, id) << type;
        // For types with dynamic ids, the event found by name has bit 0x100 in its id, which puts
        // it above the first 256 ids; for the others that bit is clear.
        EXPECT_EQ(trc_is_dynamic_id_dev(type) ? 0x100u : 0u, id & 0x100u) << type;
        if (trc_is_dynamic_id_dev(type)) {
            EXPECT_EQ(40u, strlen(db->events[id]->hash)) << type;
            // In those sets the ITRACE events keep low fixed ids below the dynamic ones, so
            // ITRACE5 is id 5.
            EXPECT_EQ(5u, trc_event_db_find_event(db, "ITRACE5")) << type;
        }
        EXPECT_NE(nullptr, trc_event_db_find_filter(&db->filters, "UNIT_FILTER")) << type;
        trc_event_db_destroy(db);
    }
    // An empty log shows that no set gave a warning, such as the one for an event without fields.
    EXPECT_EQ("", run_log());

    // The old adapters share one set; each keeps the rows of its own mode.
    const struct {
        uint32_t type;
        const char *name_of_0x21;
        bool has_0x22;
    } legacy[] = {{1, "HV2_RX_PACKET", false}, {2, "RX_PACKET", false}, {11, "RX_PACKET", true}};
    for (const auto &l : legacy) {
        trc_event_db *db = trc_event_db_load_csv(l.type, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(nullptr, db);
        ASSERT_NE(nullptr, db->events[0x21]);
        EXPECT_STREQ(l.name_of_0x21, db->events[0x21]->names[0]);
        // A count of one proves that the row of the other mode was left out. Had both been read,
        // the id would carry two names.
        EXPECT_EQ(1, db->events[0x21]->names_num);
        EXPECT_EQ(l.has_0x22, db->events[0x22] != nullptr);
        trc_event_db_destroy(db);
    }
}

TEST_F(TrcEventDb, TypesWithoutASet)
{
    // All three numbers print as "unknown", so the messages are the same for a gap, for 0 and for
    // 27 itself.
    for (uint32_t type : {0u, 5u, 27u}) {
        EXPECT_EQ(nullptr, trc_event_db_load_csv(type, nullptr, nullptr, nullptr, 1));
        EXPECT_EQ(std::string("there is no internal DB for the given device: ") + trc_dev_type_to_str(type),
                  trc_get_last_error());
    }
}

TEST_F(TrcEventDb, ColumnsAreFoundByTitleInAnyOrder)
{
    const std::string events =
        std::string(kEventsHeader) + "0x10,EV_A,first,m,0x200;0x204,1;2,,,,,,,,,,,,,x,0,8,color,y,8,4,\n";
    ASSERT_NE(nullptr, load(events));
    const trc_db_event *a = db_->events[0x10];
    ASSERT_NE(nullptr, a);
    // Enable addresses and bit offsets are lists split at semicolons and paired by position: 0x200
    // with bit 1, 0x204 with bit 2. The first index of enablers is the name of the event, the
    // second the pair.
    ASSERT_EQ(2u, a->enablers_num[0]);
    EXPECT_EQ(0x204u, a->enablers[0][1].address);
    EXPECT_EQ(2u, a->enablers[0][1].offset);
    EXPECT_EQ(1u, a->enablers[0][1].valid);
    // The event uses no chooser, so its fields sit in entry 0 of every level.
    ASSERT_EQ(2, a->cr_cf[0].data_choosers[0].esns[0].fields_num);
    const trc_event_field &x = a->cr_cf[0].data_choosers[0].esns[0].fields[0];
    EXPECT_STREQ("x", x.name);
    EXPECT_STREQ("color", x.enum_type->name);
    // The length of "EV_A", the longest event name in the text.
    EXPECT_EQ(4u, db_->max_event_name_len);

    // The same tables with shuffled columns and blanks around the titles; groups that repeat keep
    // their stride.
    const std::string shuffled =
        "Mode, EventNum ,EnableBitAddr,EventName,EnableBitOffset, EnumType "
        ",Len,Offset,FieldName,EnumType,Len,Offset,"
        "FieldName\nm,0x10,0x200;0x204,EV_A,1;2,color,8,0,x,,4,8,y\n";
    // The field group now runs EnumType, Len, Offset, FieldName and repeats every four columns,
    // from column 5 and from column 9. The enumerations have their Name and Value columns swapped,
    // and the filter columns are reversed, so nothing may rely on a fixed position.
    ASSERT_NE(nullptr, load(shuffled,
                            " Enum , Size ,Name,Value,Name,Value\ncolor,3,red,0,green,1\nflag,1,off,0,on,1\n",
                            " Description ,Enum,Len,Offset,Address,Name,FilterDescription,FilterName\n"
                            "a sub,color,2,4,0x100,sub,first,F1\n"))
        << trc_get_last_error();
    const trc_db_event *b = db_->events[0x10];
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0x204u, b->enablers[0][1].address);
    EXPECT_EQ(2, b->cr_cf[0].data_choosers[0].esns[0].fields_num);
    EXPECT_STREQ("color", b->cr_cf[0].data_choosers[0].esns[0].fields[0].enum_type->name);
    EXPECT_EQ(2u, db_->enums.types[0].values_num);
    // The blanks around F1 in the search text are ignored too.
    const trc_subfilter *sub =
        trc_event_db_find_subfilter(trc_event_db_find_filter(&db_->filters, " F1 "), "sub");
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(0x100u, sub->address);
    EXPECT_STREQ("color", sub->enum_type->name);
}

TEST_F(TrcEventDb, EnumerationRules)
{
    const std::string events = std::string(kEventsHeader) + "0x10,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n";
    const std::string head = "Size,Enum,Value,Name,Value,Name\n";
    // The accepted values end below 2 to the power of size + 1: size 3 takes 15 and refuses 16,
    // size 0 takes 1 and refuses 2. Values must also fit 32 bits, which is why sizes 31 and 64
    // both take 0xffffffff and 0x100000000 is refused while reading the integer. Names are
    // compared trimmed, so " c " duplicates "c", but the message shows the text as given.
    const struct {
        std::string rows;
        std::string error; /* empty: loads */
    } cases[] = {
        {"3,c,0,red,1,green\n", ""},
        {"3,c,15,top\n", ""},
        {"3,c,16,over\n",
         "Failed to parse enums CSV, Reason: In enum CSV row[1] enum value overflow, enum size in bits is: 3 "
         "which "
         "means max: 16 but given value is: 16"},
        {"0,c,1,one\n", ""},
        {"0,c,2,two\n",
         "Failed to parse enums CSV, Reason: In enum CSV row[1] enum value overflow, enum size in bits is: 0 "
         "which "
         "means max: 2 but given value is: 2"},
        {"31,c,0xffffffff,all\n", ""},
        {"64,c,0xffffffff,all\n", ""},
        {"3,c,0x100000000,wide\n",
         "Failed to parse enums CSV, Reason: Enum CSV validation error, Reason: In row[1] column[2] (Value) "
         "error, Reason: Integer is out of (32 bit "
         "widtt)range : 0x100000000"},
        {"3,c,1,a,1,b\n", "Failed to parse enums CSV, Reason: In enum CSV row[1] duplicated value(1)"},
        {"3,c,1,a\n3, c ,2,b\n",
         "Failed to parse enums CSV, Reason: In enum CSV row[1] duplicated enum type( c ) also in row[0]"},
        {"3,c\n", "Failed to parse enums CSV, Reason: In enum CSV row[1] there are no values defined"},
        {",c,1,a\n",
         "Failed to parse enums CSV, Reason: Enum CSV validation error, Reason: In row[1] the Value of "
         "(Size) must be given."},
        {"3,,1,a\n",
         "Failed to parse enums CSV, Reason: Enum CSV validation error, Reason: In row[1] the Value of "
         "(Enum) must be given."},
        {"three,c,1,a\n",
         "Failed to parse enums CSV, Reason: Enum CSV validation error, Reason: In row[1] column[0] (Size) "
         "error, Reason: Bad integer string syntax: "
         "three"},
        {"3," + std::string(129, 'e') + ",1,a\n",
         "Failed to parse enums CSV, Reason: Enum CSV validation error, Reason: In row[1] column[1] (Enum) "
         "string length error. string length: 129 (" +
             std::string(129, 'e') + ") but allowed maximum length is: 128"},
    };
    // Row numbers in the messages have two bases. Most count the header as row 0, so the first
    // data row is row[1]; the message for a repeated enumeration counts data rows from 0 and calls
    // the second one row[1].
    for (const auto &c : cases) {
        // The filter text has only its header here. The default filter uses color, which these
        // enumeration texts lack, and would be refused.
        trc_event_db *db = load(events, head + c.rows,
                                "FilterName,FilterDescription,Name,Address,Offset,Len,Enum,"
                                "Description\n");
        if (c.error.empty()) {
            EXPECT_NE(nullptr, db) << c.rows << trc_get_last_error();
        } else {
            EXPECT_EQ(nullptr, db) << c.rows;
            EXPECT_EQ(c.error, trc_get_last_error()) << c.rows;
        }
    }
    // The default filters also name a missing enumeration here, yet the message is about the
    // enumerations, since these are parsed before the filters.
    refuse(
        "Failed to parse enums CSV, Reason: Failed to parse the header row of the ENUMS CSV, Reason: Can't "
        "find "
        "mandatory column with title (Size) in CSV",
        events, "Enum,Value,Name\nc,1,a\n");
}

TEST_F(TrcEventDb, FilterRules)
{
    const std::string events = std::string(kEventsHeader) + "0x10,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n";
    const std::string head =
        "FilterName,FilterDescription,Name,Address,Offset,Len,Enum,Description,Name,Address,"
        "Offset,Len,Enum,Description\n";
    // Two subfilters may share an address if they start at different bits, as in the first case
    // with bits 0 and 1 of 0x10. The same address and start bit are refused even when the lengths
    // differ. A blank address counts as a field not given, while a text such as "zero" is a syntax
    // error from the validation.
    const struct {
        std::string rows;
        std::string error;
    } cases[] = {
        {"F,d,a,0x10,0,1,,x,b,0x10,1,1,flag,y\n", ""},
        {"F,d,a,,0,1,,x\n",
         "Failed to parse filters CSV, Reason: In filter row[1] subfilter group(name=a) not all fields are "
         "given."},
        {"F,d,a,0x10,zero,1,,x\n",
         "Failed to parse filters CSV, Reason: Filters CSV validation error, Reason: In row[1] column[4] "
         "(Offset) error, Reason: Bad integer string "
         "syntax: zero"},
        {"F,d,a,0x10,0,1,shade,x\n",
         "Failed to parse filters CSV, Reason: In filter(F) row[1] is using undefined enum type (shade)"},
        {"F,d,a,0x10,0,1,,x,a,0x14,0,1,,y\n",
         "Failed to parse filters CSV, Reason: In filter CSV row[1] duplicated "
         "subfilter(a)"},
        {"F,d,a,0x10,0,1,,x,b,0x10,0,2,,y\n",
         "Failed to parse filters CSV, Reason: In filter CSV row[1] duplicated "
         "subfilter(b) address"},
        {"F,d\n", "Failed to parse filters CSV, Reason: In filter CSV row[1] there is no SUBFILTERS given"},
        {"F,d,a,0x10,0,1,,x\nF,e,b,0x10,0,1,,x\n",
         "Failed to parse filters CSV, Reason: In filter CSV row[1] duplicated filter(F) definition(also in "
         "row[0])"},
        {",d,a,0x10,0,1,,x\n",
         "Failed to parse filters CSV, Reason: Filters CSV validation error, Reason: In row[1] the Value of "
         "(FilterName) must be "
         "given."},
        {std::string(35, 'f') + ",d,a,0x10,0,1,,x\n",
         "Failed to parse filters CSV, Reason: Filters CSV validation error, Reason: In row[1] column[0] "
         "(FilterName) string length error. string length: "
         "35 (" +
             std::string(35, 'f') + ") but allowed maximum length is: 34"},
    };
    for (const auto &c : cases) {
        trc_event_db *db = load(events, kEnums, head + c.rows);
        // A case without an error must define filter F with two subfilters, of which b uses the
        // flag enumeration, because the checks below look for them.
        if (c.error.empty()) {
            ASSERT_NE(nullptr, db) << c.rows << trc_get_last_error();
            const trc_filter *f = trc_event_db_find_filter(&db->filters, "F");
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(2u, f->subfilters_num);
            EXPECT_STREQ("flag", trc_event_db_find_subfilter(f, "b")->enum_type->name);
            EXPECT_EQ(nullptr, trc_event_db_find_subfilter(f, "c"));
        } else {
            EXPECT_EQ(nullptr, db) << c.rows;
            EXPECT_EQ(c.error, trc_get_last_error()) << c.rows;
        }
    }
}

TEST_F(TrcEventDb, CrspaceChooserVariants)
{
    const std::string h = kEventsHeader;
    // Three rows describe one event. The chooser value picks the variant: 0 is A and 1 is B,
    // selected by 2 bits from bit 4 of 0x300. The third row leaves the event name blank and is
    // matched by its id.
    ASSERT_NE(nullptr, load(h + "0x10,EV,,m,,,A,0x300,4,2,0,,,,,,,,x,0,8,,,,,\n"
                                "0x10,EV,,m,,,B,0x300,4,2,1,,,,,,,,y,0,16,,,,,\n"
                                "0x10,,,m,,,A,0x300,4,2,0,,,,,,,,z,0,4,,,,,\n"))
        << trc_get_last_error();
    const trc_db_event *ev = db_->events[0x10];
    EXPECT_EQ(1u, ev->is_cr_cf);
    // Two variants from three rows, as the last row found A again instead of adding one.
    EXPECT_EQ(2u, ev->cr_cf_num);
    EXPECT_EQ(0x300u, ev->cr_cf_address);
    EXPECT_STREQ("B", ev->cr_cf[1].name);
    EXPECT_EQ(1u, ev->cr_cf[1].value);
    // The third row went back to variant A and replaced its fields.
    EXPECT_STREQ("z", ev->cr_cf[0].data_choosers[0].esns[0].fields[0].name);

    // Within an event a chooser value stands for one name; A and C both claim 0.
    refuse(
        "In EventId[0x10] cr-cf-value (0) was defined twice, once with the name: A and once with the name: C",
        h + "0x10,EV,,m,,,A,0x300,4,2,0,,,,,,,,x,0,8,,,,,\n0x10,EV,,m,,,C,0x300,4,2,0,,,,,,,,x,0,8,,,,,\n");
    // The first row fixes whether an event has a crspace chooser, and a later row cannot add one.
    refuse("In EventId[0x10] trying to add a cr-cf fields to an already defined row without cr-cf",
           h + "0x10,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n0x10,EV,,m,,,A,0x300,4,2,0,,,,,,,,x,0,8,,,,,\n");
    // All variants of an event are selected by the same bits, so a different address in the second
    // row is a conflict.
    refuse(
        "In EventId[0x10] crspace chooser field address defined twice differently: 0x300.4:2 & 0x304.4:2",
        h + "0x10,EV,,m,,,A,0x300,4,2,0,,,,,,,,x,0,8,,,,,\n0x10,EV,,m,,,B,0x304,4,2,1,,,,,,,,x,0,8,,,,,\n");
    // A chooser of 2 bits can hold 0 to 3, so 4 could never be read from it.
    refuse("In EventId[0x10] cr-space value(4) is out of range[0-3] (given cr-cf bit width=2)",
           h + "0x10,EV,,m,,,A,0x300,4,2,4,,,,,,,,x,0,8,,,,,\n");
    // 9 bits could hold 256, so it is the general limit of 255 that refuses this value and not the
    // width.
    refuse("In EventId[0x10] cr-space value(256) is out of the supported range[0-255]",
           h + "0x10,EV,,m,,,A,0x300,0,9,256,,,,,,,,x,0,8,,,,,\n");
    refuse("In EventId[0x10] crspace chooser field width (32) is out of range[0-31]",
           h + "0x10,EV,,m,,,A,0x300,0,32,1,,,,,,,,x,0,8,,,,,\n");
    // The name and address are there but the offset is blank. A chooser that has been started must
    // be complete.
    refuse(
        "In - EventId[0x10] Failed to read crspace chooser field, Reason: Bad integer string syntax: EMPTY "
        "STRING",
        h + "0x10,EV,,m,,,A,0x300,,2,1,,,,,,,,x,0,8,,,,,\n");
    // 17 variants, one more than allowed. The width of 5 bits admits values up to 31, so the range
    // check does not answer before the count does.
    std::string many;
    for (int v = 0; v < 17; v++) {
        many +=
            "0x10,EV,,m,,,V" + std::to_string(v) + ",0x300,0,5," + std::to_string(v) + ",,,,,,,,x,0,8,,,,,\n";
    }
    refuse("Too much cr-cf values is defined for event id 0x10 (max allowed 16)", h + many);
    // The chooser columns come as a group: a header with just the name and the address is refused,
    // whatever the rows hold.
    refuse(
        "Not all of the crspace chooser columns are given in the CSV file",
        "EventNum,EventName,Mode,EnableBitAddr,EnableBitOffset,CR-CF_Name,CR-CF_Addr\n0x10,EV,m,,,A,0x300\n");
    refuse("Not all of the data chooser columns are given in the CSV file",
           "EventNum,EventName,Mode,EnableBitAddr,EnableBitOffset,CF_Name,CF_Offset,CF_Len,CF_Val\n0x10,EV,m,"
           ",,A,0,1,"
           "0\n");
}

TEST_F(TrcEventDb, DataChooserAndEsnVariants)
{
    const std::string h = kEventsHeader;
    // The first two rows share D0 and differ in the esn value, so they become two esn variants
    // under one data chooser. The third has chooser value 1 and no esn, and becomes D1.
    ASSERT_NE(nullptr, load(h + "0x10,EV,,m,,,A,0x300,0,1,0,D0,40,8,0,0,4,1,x,0,8,,,,,\n"
                                "0x10,EV,,m,,,A,0x300,0,1,0,D0,40,8,0,0,4,2,y,0,8,,,,,\n"
                                "0x10,EV,,m,,,A,0x300,0,1,0,D1,40,8,1,,,,z,0,8,,,,,\n"))
        << trc_get_last_error();
    const trc_cr_cf &cv = db_->events[0x10]->cr_cf[0];
    EXPECT_EQ(1u, cv.has_data_chooser);
    EXPECT_EQ(2u, cv.data_chooser_num);
    EXPECT_EQ(40u, cv.data_chooser_offset);
    EXPECT_EQ(2u, cv.data_choosers[0].esn_num);
    EXPECT_EQ(2u, cv.data_choosers[0].esns[1].value);
    EXPECT_STREQ("y", cv.data_choosers[0].esns[1].fields[0].name);
    EXPECT_STREQ("D1", cv.data_choosers[1].name);
    // Whether esn is used is kept for each data chooser, so D1 can go without while D0 has two.
    EXPECT_EQ(0u, cv.data_choosers[1].has_esn);

    // Data-chooser variants under one crspace variant must read the same bits; D0 uses offset 40
    // and D1 offset 32.
    refuse(
        "In EventId[0x10] cr-cf-value (0)  data chooser field value (1) defined twice with different "
        "offset/len",
        h + "0x10,EV,,m,,,A,0x300,0,1,0,D0,40,8,0,,,,x,0,8,,,,,\n0x10,EV,,m,,,A,0x300,0,1,0,D1,32,8,1,,,,x,0,"
            "8,,,,,"
            "\n");
    // Unlike a repeated crspace variant, which has its fields replaced, a repeated esn value is an
    // error. The index 0 in the message is the entry that stands in for the unused data chooser.
    refuse("In EventId[0x10] in data chooser field(index: 0)  esn (1) appears twice",
           h + "0x10,EV,,m,,,,,,,,,,,,0,4,1,x,0,8,,,,,\n0x10,EV,,m,,,,,,,,,,,,0,4,1,y,0,8,,,,,\n");
    refuse("In EventId[0x10] data chooser number (300) is out of the supported range[0-255]",
           h + "0x10,EV,,m,,,A,0x300,0,1,0,D0,300,8,0,,,,x,0,8,,,,,\n");
    // 65 data variants with 8-bit values, so 0 to 64 all fit the width and only the limit of 64
    // can refuse them.
    std::string many;
    for (int v = 0; v < 65; v++) {
        many += "0x10,EV,,m,,,A,0x300,0,1,0,D" + std::to_string(v) + ",0,8," + std::to_string(v) +
                ",,,,x,0,8,,,,,\n";
    }
    refuse("Too much data-cf values is defined for event id 0x10 (max allowed 64)", h + many);
    many.clear();
    // The same approach for esn: 17 values fit easily into 8 bits, and the limit of 16 decides.
    for (int v = 0; v < 17; v++) {
        many += "0x10,EV,,m,,,,,,,,,,,,0,8," + std::to_string(v) + ",x,0,8,,,,,\n";
    }
    refuse("Too much esn values is defined for event id 0x10 (max allowed 16)", h + many);
}

TEST_F(TrcEventDb, NamesModesAndIds)
{
    const std::string h = kEventsHeader;
    // Rows that leave an event with two names keep only names and enablers.
    // The validation wants an id in every row.
    EXPECT_EQ(nullptr, load(h + "0x21,EV,first,m,0x10,1,,,,,,,,,,,,,x,0,8,,,,,\n"
                                "0x21,EV2,second,m,0x14;0x18,2;3,,,,,,,,,,,,,y,0,8,,,,,\n"
                                "  ,ignored,,m,,,,,,,,,,,,,,,,,,,,,,\n"));
    // An id made only of blanks counts as missing, even though other cells of the row are filled.
    EXPECT_EQ("Events CSV validation error, Reason: In row[3] the Value of (EventNum) must be given.",
              std::string(trc_get_last_error()));
    // Two events may both be called NA without being taken for a duplicate name. The two rows for
    // 0x21 give that event a second name instead.
    ASSERT_NE(nullptr, load(h + "0x1f,NA,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n"
                                "0x20,NA,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n"
                                "0x21,EV,first,m,0x10,1,,,,,,,,,,,,,x,0,8,,,,,\n"
                                "0x21,EV2,second,m,0x14;0x18,2;3,,,,,,,,,,,,,y,0,8,,,,,\n"))
        << trc_get_last_error();
    // A start value other than 0 shows that the lookup really writes the index.
    uint32_t index = 9;
    // An event called NA is found by E and its id as five upper-case hex digits: 0x1f is E0001F
    // and 0x20 is E00020. The lower-case form finds nothing, nor does E00021, since event 0x21 has
    // names of its own.
    EXPECT_EQ(0x1fu, trc_event_db_find_event_idx(db_, "E0001F", &index));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(0x20u, trc_event_db_find_event(db_, "E00020"));
    EXPECT_EQ(TRC_DB_NOT_FOUND, trc_event_db_find_event(db_, "E0001f"));
    EXPECT_EQ(TRC_DB_NOT_FOUND, trc_event_db_find_event(db_, "E00021"));
    // The plain name matches several events, and the first id wins.
    EXPECT_EQ(0x1fu, trc_event_db_find_event(db_, "NA"));
    EXPECT_EQ(0x21u, trc_event_db_find_event_idx(db_, " EV2 ", &index));
    // EV2 came from the second row for the id, so it has index 1; the same index leads to its
    // enablers.
    EXPECT_EQ(1u, index);
    const trc_db_event *ev = db_->events[0x21];
    EXPECT_EQ(2, ev->names_num);
    // The description is that of the later row, and each name keeps its own enablers. The fields
    // stay those of the first row, x and not y.
    EXPECT_STREQ("second", ev->description);
    EXPECT_EQ(2u, ev->enablers_num[1]);
    EXPECT_EQ(0x18u, ev->enablers[1][1].address);
    EXPECT_STREQ("x", ev->cr_cf[0].data_choosers[0].esns[0].fields[0].name);

    // A name must lead to one id, so the same name under a second id is refused, while a second
    // name under the same id was accepted above.
    refuse("In EventId[0x22], the event name(EV) is already defined for EventId[0x21]",
           h + "0x21,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n0x22,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n");
    // 0xfff is the highest id, so 0x1000 is the first one refused.
    refuse("In row[1] event id (0x1000) is out of the supported range[0-0xfff]",
           h + "0x1000,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n");
    // Pairing by position needs lists of equal length. The line break at the end belongs to the
    // message.
    refuse("In EventId[0x21] number of enable addresses (2) is different that bit offsets (1)\n",
           h + "0x21,EV,,m,0x10;0x14,1,,,,,,,,,,,,,x,0,8,,,,,\n");
    // A trailing semicolon makes the cell malformed; it is not read as a list with one address.
    refuse(
        "Events CSV validation error, Reason: In row[1] column[4] (EnableBitAddr) error, Reason: Bad integer "
        "string syntax: 0x10;",
        h + "0x21,EV,,m,0x10;,1,,,,,,,,,,,,,x,0,8,,,,,\n");
    refuse("In EventId[0x21] field (x) is using undefined enum type (shade)",
           h + "0x21,EV,,m,,,,,,,,,,,,,,,x,0,8,shade,,,,\n");
    refuse(
        "In EventId[0x21] Failed to read the (x) field's offset/len, Reason: Bad integer string syntax: "
        "EMPTY "
        "STRING",
        h + "0x21,EV,,m,,,,,,,,,,,,,,,x,,8,,,,,\n");
    // The offset and the length are each limited to 255; here the length of 256 breaks the rule.
    refuse("In EventId[0x21] field offset/len number (256) is out of the supported range[0-255]",
           h + "0x21,EV,,m,,,,,,,,,,,,,,,x,0,256,,,,,\n");
    refuse(
        "Failed to parse the header row of the EVENTS CSV, Reason: Can't find mandatory column with title "
        "(Mode) "
        "in CSV",
        "EventNum,EventName,EnableBitAddr,EnableBitOffset\n0x10,EV,,\n");
    // Type 18 has dynamic ids and needs a hash for its events, so the header that serves type 17
    // is refused for it.
    refuse("Event CSV doesn't contain hash column", h + "0x21,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n", kEnums,
           kFilters, 18);
}

TEST_F(TrcEventDb, ModeOfTheOldAdapters)
{
    // A mode cell is a list of words split by blanks, and one matching word is enough. Words are
    // compared whole: hv20 does not match hv2, and hv3plus does not match the hv3 of type 2, while
    // type 11 accepts both hv3 and hv3plus. Types 9 and 17 have no modes to match and take any
    // text, even a blank one, but the unknown type 27 is refused.
    const struct {
        uint32_t type;
        const char *mode;
        int valid;
    } cases[] = {
        {1, "hv2", 1},  {1, "hv2 hv3", 1},    {1, "hv3 hv2", 1},   {1, "hv20", 0},     {1, "hv3", 0},
        {2, "hv3", 1},  {2, "hv3plus", 0},    {2, "hv2 hv3 ", 1},  {11, "hv3plus", 1}, {11, "hv3", 1},
        {11, "hv2", 0}, {11, "x hv3plus", 1}, {17, "anything", 1}, {9, "", 1},         {27, "hv2", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.valid, trc_event_db_is_valid_mode(c.type, c.mode)) << c.type << " '" << c.mode << "'";
    }
}

TEST_F(TrcEventDb, AnEventWithoutFieldsGetsOneAndAWarning)
{
    ASSERT_NE(nullptr, load(std::string(kEventsHeader) + "0x21,BARE,,m,,,,,,,,,,,,,,,,,,,,,,\n"))
        << trc_get_last_error();
    // A row without fields is not refused: the event gets a single field called data that covers
    // bits 0 to 47, so later code finds at least one field.
    const trc_esn &esn = db_->events[0x21]->cr_cf[0].data_choosers[0].esns[0];
    ASSERT_EQ(1, esn.fields_num);
    EXPECT_STREQ("data", esn.fields[0].name);
    EXPECT_EQ(0u, esn.fields[0].offset);
    EXPECT_EQ(48u, esn.fields[0].len);
    EXPECT_EQ(nullptr, esn.fields[0].enum_type);
    // The log must hold this warning and nothing else.
    EXPECT_EQ("-W- [0   ]Event[0x21] Event Name: BARE, doesn't contain any field - setting default one...\n",
              run_log());
}

TEST_F(TrcEventDb, LookupsCompareTrimmed)
{
    ASSERT_NE(nullptr, load(std::string(kEventsHeader) + "0x21,EV,,m,,,,,,,,,,,,,,,x,0,8,,,,,\n"));
    // The blanks in the search text are ignored, but the rest must match: "colour" finds nothing.
    const trc_enum_type *color = trc_event_db_find_enum_type(&db_->enums, "  color ");
    ASSERT_NE(nullptr, color);
    EXPECT_EQ(3u, color->size);
    EXPECT_STREQ("green", trc_event_db_get_enum_name_of_val(color, 1)->name);
    // color defines only 0 and 1. A value without a name gives null, although 2 would fit into its
    // 3 bits, so callers must check the result before they use the name.
    EXPECT_EQ(nullptr, trc_event_db_get_enum_name_of_val(color, 2));
    EXPECT_EQ(nullptr, trc_event_db_find_enum_type(&db_->enums, "colour"));
    EXPECT_EQ(nullptr, trc_event_db_find_filter(&db_->filters, "F2"));
}

}  // namespace
