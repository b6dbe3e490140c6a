// The user configuration language: what each statement stores, what the scanner and the
// grammar refuse, the line numbers of syntax errors, and the loader's own failures.
#include "tracer/trc_config_db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "trc_test_util.h"

using trc_test::TempDir;

namespace
{

class TrcConfigDb : public testing::Test
{
  protected:
    // Loads the text as a file; null on failure with the last error kept.
    trc_config_db *load(const std::string &text)
    {
        std::string path = dir_.file("c.cfg");
        trc_test::write_file(path, text);
        trc_config_db *db = trc_config_db_load(path.c_str());
        error_ = trc_get_last_error();
        return db;
    }
    TempDir dir_;
    std::string error_;
};

TEST_F(TrcConfigDb, StatementsAreStoredInFileOrder)
{
    trc_config_db *db = load(
        "OP1 hv5 # the adapter\n"
        "OP2 x 010 OP2 y 0x1F OP2 z 4294967295\n"
        "OP3 0x1000 7 OP3 0x1000.4 7 OP3 0x1000:8 7 OP3 0x10.0x4:8 1 OP3 0x10.4:0x8 1\n"
        "OP3 0xffffffff.4:8 0xffffffff\n"
        "OP4 a|1 OP4 ev on OP4 ev 0 OP4 b 1#on\n"
        "OP4\nspread\n3\n"
        "OP5 f OP5 g a = 1 , b=0x10 OP5 f , a=1 OP5 u unit_id=4294967295, unit_en=0xffffffff\n");
    ASSERT_NE(db, nullptr) << error_;
    EXPECT_EQ(db->device_type, uint32_t{TRC_DEV_HV5});
    ASSERT_EQ(db->cfg_num, 3u);
    EXPECT_EQ(db->cfg[0].value, 8u);
    EXPECT_EQ(db->cfg[1].value, 31u);
    EXPECT_EQ(db->cfg[2].value, 0xffffffffu);
    ASSERT_EQ(db->crspace_num, 6u);
    const uint32_t fields[6][3] = {{0x1000, 0, 32}, {0x1000, 4, 28}, {0x1000, 0, 8},
                                   {0x10, 0, 32},   {0x10, 4, 0},    {0xffffffff, 4, 8}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(db->crspace[i].addr, fields[i][0]) << i;
        EXPECT_EQ(db->crspace[i].offset, fields[i][1]) << i;
        EXPECT_EQ(db->crspace[i].size, fields[i][2]) << i;
    }
    ASSERT_EQ(db->events_num, 5u);
    EXPECT_STREQ(db->events[0].name, "a");
    EXPECT_EQ(db->events[0].value, 1u);
    EXPECT_STREQ(db->events[1].enum_name, "on");
    EXPECT_EQ(db->events[1].value, 1u);
    EXPECT_EQ(db->events[2].value, 0u);
    EXPECT_STREQ(db->events[2].enum_name, "");
    EXPECT_STREQ(db->events[4].name, "spread");
    ASSERT_EQ(db->filters_num, 4u);
    EXPECT_EQ(db->filters[0].subfilters_num, 0u);
    EXPECT_EQ(db->filters[1].subfilters_num, 2u);
    EXPECT_EQ(db->filters[1].subfilters[1].value, 16u);
    EXPECT_STREQ(db->filters[2].name, "f");
    // The largest number a field holds is taken whole.
    EXPECT_EQ(db->crspace[5].value, 0xffffffffu);
    ASSERT_EQ(db->filters[3].subfilters_num, 2u);
    EXPECT_EQ(db->filters[3].subfilters[0].value, 0xffffffffu);
    EXPECT_EQ(db->filters[3].subfilters[1].value, 0xffffffffu);
    EXPECT_EQ(trc_config_db_destroy(db), TRC_RET_OK);
}

TEST_F(TrcConfigDb, RefusedFiles)
{
    struct Case {
        std::string text;
        const char *error;
    };
    const std::string long_name(128, 'n');
    const Case cases[] = {
        {"", "Unknown/Unsupported device in configuration file: unknown"},
        {"# only a comment\n", "Unknown/Unsupported device in configuration file: unknown"},
        {"OP1 hv99", "Unknown/Unsupported device in configuration file: unknown"},
        {"OP1 hv5 OP4 ev 1;", "Config file is not suitable"},
        {"OP1 hv5 OP5 f a=1 b=2", "Config file is not suitable"},
        {"OP1 hv5 OP5 f a=1,", "Config file is not suitable"},
        {"OP1 hv5 OP5 f ,, a=1", "Config file is not suitable"},
        {"OP1 hv5 OP3 4096.4 7", "Config file is not suitable"},
        {"OP1 hv5 OP4 ev -1", "Config file is not suitable"},
        {"OP1 hv5 OP4 ev \f1", "Config file is not suitable"},
        {"OP1 hv5 OP2 x 99999999999999999999", "Config file is not suitable"},
        // Every number is stored in 32 bits: one past them is refused, not cut to another.
        {"OP1 hv5 OP2 x 4294967296", "Config file is not suitable"},
        {"OP1 hv5 OP2 x 040000000000", "Config file is not suitable"},
        {"OP1 hv5 OP4 ev 0x100000001", "Config file is not suitable"},
        {"OP1 hv5 OP5 u unit_id=4294967296", "Config file is not suitable"},
        {"OP1 hv5 OP3 0x100000000 7", "Config file is not suitable"},
        {"OP1 hv5 OP3 0x1000 4294967296", "Config file is not suitable"},
        {"OP1 hv5 OP3 0x100001000.4:8 7", "Config file is not suitable"},
        {"OP1 hv5 OP3 0x1000.4294967296 7", "Config file is not suitable"},
        {"OP1 hv5 OP3 0x1000:4294967304 7", "Config file is not suitable"},
        {"OP1 hv5 OP3 0x1000.4:4294967304 7", "Config file is not suitable"},
        {"op1 hv5", "Config file is not suitable"},
        // Limits of the record: names and counts that do not fit are refused, not cut.
        {"OP1 hv5 OP4 " + long_name + " 1", "Config file is not suitable"},
        {"OP1 hv5 OP5 f " + std::string(34, 's') + "=1", "Config file is not suitable"},
        {"OP1 hv5 OP5 f a=1,b=1,c=1,d=1,e=1,f=1,g=1,h=1,i=1", "Config file is not suitable"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.text), nullptr) << c.text;
        EXPECT_EQ(error_, c.error) << c.text;
    }
    std::string many;
    for (int i = 0; i < 33; ++i) {
        many += "OP2 v 1\n";
    }
    EXPECT_EQ(load("OP1 hv5\n" + many), nullptr);
    EXPECT_EQ(error_, "Config file is not suitable");
    std::string filters;
    for (int i = 0; i < 17; ++i) {
        filters += "OP5 f a=1\n";
    }
    EXPECT_EQ(load("OP1 hv5\n" + filters), nullptr);
}

TEST_F(TrcConfigDb, SyntaxErrorsNameTheirLine)
{
    // The loader reports the plain refusal; the parser's message with the line is kept beside it.
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {";", "syntax error in line: 1 (or between lines: 0-1) - unexpected or illegal token: <;>"},
        {"OP1 hv5\n\nOP4 ev x y",
         "syntax error in line: 3 (or between lines: 2-3) - unexpected or illegal token: <y>"},
    };
    for (const Case &c : cases) {
        std::string path = dir_.file("s.cfg");
        trc_test::write_file(path, c.text);
        FILE *in = fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(trc_config_db_load_stream(in), nullptr);
        fclose(in);
        EXPECT_EQ(std::string(trc_get_last_error()), "Config file is not suitable");
        EXPECT_EQ(std::string(trc_config_db_syntax_error()), c.error);
    }
}

TEST_F(TrcConfigDb, LoaderFailures)
{
    EXPECT_EQ(trc_config_db_load(dir_.path().c_str()), nullptr);
    EXPECT_EQ(std::string(trc_get_last_error()),
              "The given configuration file path (" + dir_.path() + ") is direcoty, file path must be given");
    std::string missing = dir_.file("missing.cfg");
    EXPECT_EQ(trc_config_db_load(missing.c_str()), nullptr);
    EXPECT_EQ(std::string(trc_get_last_error()), "Failed to open the configuration file for reading: " +
                                                     missing + ", Reason: No such file or directory");
    EXPECT_EQ(trc_config_db_destroy(nullptr), TRC_RET_INVALID_OBJ_ERR);
    EXPECT_EQ(std::string(trc_get_last_error()), "Configuration file DB object was not allocated");
}

}  // namespace

namespace
{

// The read system calls the process has made so far, or -1 where the system does not say.
long read_calls()
{
    std::string io = trc_test::read_file("/proc/self/io");
    size_t at = io.find("syscr: ");
    return at == std::string::npos ? -1 : atol(io.c_str() + at + 7);
}

// A token longer than the scanner's buffer is scanned again from its start after each refill of
// it, so the refills of a long line must grow with the buffer: a few dozen reads for 4 MB, where
// reads of a fixed size made reading the line quadratic in its length.
TEST_F(TrcConfigDb, ALongLineIsReadInFewRefills)
{
    if (read_calls() < 0) {
        GTEST_SKIP() << "no read count in /proc/self/io";
    }
    const std::string blanks(4000000, ' ');
    const std::string comment = "#" + std::string(4000000, 'x');
    for (const std::string *line : {&blanks, &comment}) {
        std::string path = dir_.file("long.cfg");
        trc_test::write_file(path, "OP1 hv5\n" + *line + "\nOP2 x 7\n");
        long before = read_calls();
        trc_config_db *db = trc_config_db_load(path.c_str());
        long reads = read_calls() - before;
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->cfg_num, 1u);
        trc_config_db_destroy(db);
        EXPECT_LT(reads, 40) << (line == &blanks ? "blanks" : "comment");
    }
}

}  // namespace
