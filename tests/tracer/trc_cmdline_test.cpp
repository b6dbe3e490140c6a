/*
 * Checks how command lines become a trc_cmdline_args and which input files they name. The
 * fixture's parse() builds an argv, runs trc_cmdline_parse_args with both output streams captured,
 * and leaves the result, the texts and a success flag in members that the tests compare and
 * TearDown uses to decide on freeing. The last test bypasses parse() and drives
 * trc_cmdline_each_input with a callback that gathers paths in a global list.
 */
#include "tracer/trc_cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Parses a vector of arguments with the program name "trelvik" in front.
class TrcCmdline : public testing::Test
{
  protected:
    // The words are copied into words_ before their addresses are taken, so argv_ stays valid
    // until the next call. An empty word still gives a valid pointer, to its terminator. The count
    // passed leaves out the closing null.
    trc_cmdline_result parse(std::vector<std::string> words)
    {
        words.insert(words.begin(), "trelvik");
        words_ = words;
        argv_.clear();
        for (std::string &w : words_) {
            argv_.push_back(&w[0]);
        }
        argv_.push_back(nullptr);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        trc_cmdline_result rc = trc_cmdline_parse_args(static_cast<int>(words_.size()), argv_.data(), &args_);
        // Both captures end before returning: GoogleTest allows one capture per stream at a time,
        // and a failing assertion must print to the real stream.
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        parsed_ = rc == TRC_CMDLINE_OK;
        return rc;
    }
    void TearDown() override
    {
        if (parsed_) {
            trc_cmdline_free(&args_);
        }
    }
    // Not initialized here, so tests read it only after a parse that returned TRC_CMDLINE_OK.
    trc_cmdline_args args_;
    std::string out_;
    std::string err_;

  private:
    std::vector<std::string> words_;
    std::vector<char *> argv_;
    bool parsed_ = false;
};

// A choice that was not given is -1. An _arg field may hold a default while its _orig field, the
// text as typed, stays null.
TEST_F(TrcCmdline, Defaults)
{
    ASSERT_EQ(TRC_CMDLINE_OK, parse({}));
    EXPECT_EQ(-1, args_.mode_arg);
    EXPECT_EQ(-1, args_.mem_access_arg);
    EXPECT_STREQ("trelvik.trc", args_.trc_file_arg);
    EXPECT_STREQ("trelvik.trc", args_.input_arg);
    EXPECT_STREQ("dec", args_.ts_format_arg);
    EXPECT_EQ(1, args_.buf_size_arg);
    EXPECT_EQ(0, args_.sample_delay_arg);
    EXPECT_EQ(nullptr, args_.device_arg);
    EXPECT_EQ(nullptr, args_.input_orig);
    EXPECT_EQ(0, args_.collect_mode_counter + args_.parse_mode_counter);
}

// Numbers take C prefixes: 0x10 is stored as 16 and 010 as 8. Choices store the full name, so "h"
// becomes "hex" while ts_format_orig keeps "h". "-Cn" sets two flags, and the stray word "junk" is
// passed over. Twelve options are given but the collect counter is 11, because --ts_format belongs
// to neither mode.
TEST_F(TrcCmdline, ValuesAsStored)
{
    ASSERT_EQ(TRC_CMDLINE_OK, parse({"-dqd0_pciconf0", "--mode", "M", "--mem=M", "-G", "0x20", "-s0x10",
                                     "--sample=010", "-Cn", "--ts_format", "h", "--enable", "junk", "-gS"}));
    EXPECT_STREQ("qd0_pciconf0", args_.device_arg);
    EXPECT_STREQ("qd0_pciconf0", args_.device_orig);
    EXPECT_EQ(TRC_CMDLINE_MODE_MEM, args_.mode_arg);
    EXPECT_STREQ("M", args_.mode_orig);
    EXPECT_EQ(TRC_CMDLINE_MEM_ACCESS_MEM, args_.mem_access_arg);
    EXPECT_EQ(0x20, args_.gvmi_arg);
    EXPECT_EQ(16, args_.buf_size_arg);
    EXPECT_STREQ("0x10", args_.buf_size_orig);
    EXPECT_EQ(8, args_.sample_delay_arg);
    EXPECT_EQ(1, args_.config_only_flag);
    EXPECT_EQ(1, args_.snapshot_flag);
    EXPECT_STREQ("hex", args_.ts_format_arg);
    EXPECT_STREQ("h", args_.ts_format_orig);
    EXPECT_EQ(1, args_.enable_limiting_every_chunk_flag);
    EXPECT_EQ(0, args_.enable_db_check_flag);
    EXPECT_EQ(1, args_.continuous_fill_flag);
    EXPECT_EQ(1, args_.stream_flag);
    EXPECT_EQ(11, args_.collect_mode_counter);
    EXPECT_EQ(0, args_.parse_mode_counter);
    EXPECT_EQ(1u, args_.device_given);
}

// Long names may be shortened, as --print_r is for print_raw_flag. The "-x" after "--" is no
// longer an option, so it raises no error.
TEST_F(TrcCmdline, ParseModeOptions)
{
    ASSERT_EQ(TRC_CMDLINE_OK,
              parse({"-p", "-i", "a.trc", "--csv", "--print_ts", "-r", "--print_r", "--print_d", "-f",
                     "out.txt", "--enable_db", "--ts_format=dec", "--", "-x"}));
    EXPECT_EQ(1, args_.parse_flag);
    EXPECT_STREQ("a.trc", args_.input_arg);
    EXPECT_EQ(1, args_.csv_mode_flag);
    EXPECT_EQ(1, args_.print_ts_flag);
    EXPECT_EQ(1, args_.real_ts_flag);
    EXPECT_EQ(1, args_.print_raw_flag);
    EXPECT_EQ(1, args_.print_delta_flag);
    EXPECT_STREQ("out.txt", args_.print_file_arg);
    EXPECT_EQ(1, args_.enable_db_check_flag);
    EXPECT_STREQ("dec", args_.ts_format_arg);
    EXPECT_EQ(0, args_.collect_mode_counter);
    EXPECT_EQ(1, args_.parse_mode_counter);
}

// "M" selects MEM, but "mem" fails on case, "MEMX" is longer than the name, and "" is refused
// although it begins every name. The numbers in error rows are not compared.
TEST_F(TrcCmdline, ChoicesMatchExactlyOrByOneUniquePrefix)
{
    const struct {
        std::vector<std::string> args;
        trc_cmdline_result rc;
        int mode;
        int mem_access;
    } cases[] = {
        {{"-m", "FIFO"}, TRC_CMDLINE_OK, 0, -1},
        {{"-m", "F"}, TRC_CMDLINE_OK, 0, -1},
        {{"-m", "MEM", "-a", "MEM"}, TRC_CMDLINE_OK, 1, 1},
        {{"-m", "M", "-a", "D"}, TRC_CMDLINE_OK, 1, 2},
        {{"-m", "M", "-a", "U"}, TRC_CMDLINE_OK, 1, 5},
        {{"-m", "M", "-a", "OB"}, TRC_CMDLINE_OK, 1, 0},
        {{"-m", "mem"}, TRC_CMDLINE_ERROR, 0, 0},
        {{"-m", ""}, TRC_CMDLINE_ERROR, 0, 0},
        {{"-a", "MEMX"}, TRC_CMDLINE_ERROR, 0, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.rc, parse(c.args)) << c.args[1];
        if (c.rc == TRC_CMDLINE_OK) {
            EXPECT_EQ(c.mode, args_.mode_arg) << c.args[1];
            EXPECT_EQ(c.mem_access, args_.mem_access_arg) << c.args[1];
            // Each successful row is released before the next parse refills args_. The last row
            // fails, so parsed_ ends false and TearDown frees nothing.
            trc_cmdline_free(&args_);
        }
    }
}

// Words are handled left to right: help given first hides the later bad option, and a bad option
// given first suppresses the help text.
TEST_F(TrcCmdline, HelpStopsAtItsPlace)
{
    EXPECT_EQ(TRC_CMDLINE_HELP, parse({"-p", "--he", "--bogus"}));
    EXPECT_EQ(0u, out_.find("Usage: trelvik [OPTION]...\nQuorvane HW Events Collector/Parser\n\n"));
    EXPECT_EQ("", err_);
    EXPECT_EQ(TRC_CMDLINE_ERROR, parse({"--bogus", "-h"}));
    EXPECT_EQ("", out_);
    EXPECT_EQ("trelvik: unrecognized option `--bogus'\n", err_);
}

TEST_F(TrcCmdline, FreeReleasesAndClears)
{
    ASSERT_EQ(TRC_CMDLINE_OK, parse({"-d", "dev", "-c", "x.cfg", "-o", "o.trc"}));
    trc_cmdline_free(&args_);
    EXPECT_EQ(nullptr, args_.device_arg);
    EXPECT_EQ(nullptr, args_.device_orig);
    EXPECT_EQ(nullptr, args_.trc_file_arg);
    EXPECT_EQ(nullptr, args_.input_arg);
    EXPECT_EQ(0u, args_.device_given + args_.cfg_given + args_.trc_file_given);
    EXPECT_EQ(0, args_.collect_mode_counter);
    // parsed_ is still true, so TearDown will free args_ again; this puts it back into its initial
    // state first.
    trc_cmdline_init(&args_);
}

}  // namespace

namespace
{

// Global because the callback receives only a path and no context pointer; cleared before each
// row.
std::vector<std::string> g_inputs;

void collect_input(const char *path)
{
    g_inputs.push_back(path);
}

}  // namespace

// The files a command line names for the run to read, found as the parse finds them (grouped
// letters, a value in the next word or after "=", a long name's prefix, a word that is another
// option's value), without a word on standard error and on past errors the parse stops at; the
// default input only for a parse that names none. Nothing after "--".
TEST_F(TrcCmdline, EachInputOfTheLineIsFoundWithoutAWord)
{
    // In "-pid.trc" the p stands alone and i takes the rest, "d.trc". In "-f -i" the second word
    // is the print file's name, so no input is found. The default appears only in rows with -p or
    // --parse and no -i.
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> inputs;
    } cases[] = {
        {{"-p", "-i", "d.trc"}, {"d.trc"}},
        {{"-pid.trc"}, {"d.trc"}},
        {{"--input=d.trc", "-p"}, {"d.trc"}},
        {{"--inp", "d.trc"}, {"d.trc"}},
        {{"-d", "dev", "-c", "c.cfg"}, {"c.cfg"}},
        {{"--cfg=c.cfg"}, {"c.cfg"}},
        {{"-p"}, {"trelvik.trc"}},
        {{"--parse", "-f", "out.txt"}, {"trelvik.trc"}},
        {{"-f", "-i"}, {}},
        {{"-d", "dev", "-o", "o.trc"}, {}},
        {{"--bogus", "-i", "d.trc", "-x", "-c", "c.cfg"}, {"d.trc", "c.cfg"}},
        {{"-i", "a.trc", "-i", "b.trc"}, {"a.trc", "b.trc"}},
        {{"--help", "-i", "d.trc"}, {"d.trc"}},
        {{"-i"}, {}},
        {{"--", "-i", "d.trc", "-p"}, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "trelvik");
        std::vector<char *> argv;
        for (std::string &w : words) {
            argv.push_back(&w[0]);
        }
        argv.push_back(nullptr);
        g_inputs.clear();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        trc_cmdline_each_input(static_cast<int>(words.size()), argv.data(), collect_input);
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        // Compares whole lists, so order and repeated options count: two -i options must report
        // both files.
        EXPECT_EQ(c.inputs, g_inputs) << testing::PrintToString(c.words);
    }
}
