#include "device_access/ttrace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_access/out_file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace
{

const ttrace_class kTracerClasses[] = {
    {"TRC_INFO", 8},   {"TRC_INFO1", 9},   {"TRC_INFO2", 10},  {"TRC_INFO3", 11},
    {"TRC_MEM", 12},   {"TRC_MEM1", 13},   {"TRC_MEM2", 14},   {"TRC_MEM3", 15},
    {"TRC_DEBUG", 16}, {"TRC_DEBUG1", 17}, {"TRC_DEBUG2", 18}, {"TRC_DEBUG3", 19},
};
const ttrace_class kVdraClasses[] = {{"CR_READ", 8}, {"CR_WRITE", 9}};

enum : uint16_t { TRACER = 1, VDRA = 2, TRC_DEBUG = 16 };

// 07/03/24 12:00:05 UTC; the microseconds are set per case.
long g_usec = 42;
int fixed_clock(struct timeval *now)
{
    now->tv_sec = 1709812805;
    now->tv_usec = g_usec;
    return 0;
}

// A death test's child runs the test again from the start and ends in the assertion, past
// TearDown: it works in its parent's folder, which the environment hands down.
const char kInheritedDir[] = "QTK_TTRACE_TEST_DIR";

class TtraceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const char *inherited = getenv(kInheritedDir)) {
            dir_ = inherited;
        } else {
            owned_ = std::make_unique<test_support::TempDir>(testing::TempDir() + "ttrace_test.XXXXXX");
            dir_ = owned_->path();
            ASSERT_FALSE(dir_.empty());
            setenv(kInheritedDir, dir_.c_str(), 1);
        }
        setenv("TZ", "UTC", 1);
        unsetenv("TTRACE_CFG");
        unsetenv("TTRACE_HELP");
        g_usec = 42;
        ttrace_set_clock(fixed_clock);
    }

    void TearDown() override
    {
        ttrace_destroy_context();
        ttrace_set_clock(nullptr);
        ttrace_set_stop_requested(nullptr);
        if (owned_) {
            owned_.reset();
            unsetenv(kInheritedDir);
        }
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    void write_file(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string read_file(const std::string &name) const
    {
        fflush(nullptr);  // ttrace never flushes its stream itself
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Writes the ini file and points TTRACE_CFG at it.
    void use_config(const std::string &text) const
    {
        write_file("cfg.ini", text);
        setenv("TTRACE_CFG", path("cfg.ini").c_str(), 1);
    }

    // Creates the context and registers the tracer's two modules, as the tracer does.
    void start()
    {
        ctx_ = ttrace_create_context();
        ASSERT_EQ(ttrace_register_module(ctx_, "TRACER", kTracerClasses, 12), TRACER);
        ASSERT_EQ(ttrace_register_module(ctx_, "VDRA", kVdraClasses, 2), VDRA);
    }

    // Restarts with a fresh context, for table cases run in one test.
    void restart()
    {
        ttrace_destroy_context();
        start();
    }

    std::string dir_;
    std::unique_ptr<test_support::TempDir> owned_;
    ttrace_context *ctx_ = nullptr;
};

TEST_F(TtraceTest, WithoutConfigIdsAreGivenAndNothingIsLogged)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    start();
    // A second registration keeps the first id; its class table is not looked at.
    EXPECT_EQ(ttrace_register_module(ctx_, "TRACER", nullptr, 0), TRACER);
    EXPECT_EQ(ttrace_register_module(ctx_, "TRACE", kVdraClasses, 2), 3);
    // The module table grows to 10 slots, then by 8/5: ids 10, 16 and 25 each need a growth.
    EXPECT_EQ(ttrace_modules_capacity(ctx_), 10u);
    static std::vector<std::string> names;
    names.clear();
    names.reserve(30);
    const struct {
        uint16_t id;
        uint32_t capacity;
    } growth[] = {{9, 10}, {10, 16}, {15, 16}, {16, 25}, {25, 40}};
    for (const auto &g : growth) {
        while (names.size() + 3 < g.id) {
            names.push_back("M" + std::to_string(names.size() + 4));
            ASSERT_EQ(ttrace_register_module(ctx_, names.back().c_str(), nullptr, 0), names.size() + 3);
        }
        EXPECT_EQ(ttrace_modules_capacity(ctx_), g.capacity) << g.id;
    }
    for (uint16_t cls = 0; cls < 20; cls++)
        ttrace_log(TRACER, cls, "class %u\n", cls);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TtraceTest, LineHasTimestampMicrosecondsModuleAndClass)
{
    struct Case {
        const char *format_line;  // TIMESTAMP_FORMAT line of the ini file, or none
        long usec;
        const char *expected;
    };
    const std::string x45(45, 'x');
    const std::string format_45 = "TIMESTAMP_FORMAT = " + x45 + "\n";
    const std::string cut_39 = std::string(39, 'x') + ".42\tTRACER.TRC_DEBUG: value 7\n";
    const std::vector<Case> cases = {
        {"", 42, "07/03/24 12:00:05.42\tTRACER.TRC_DEBUG: value 7\n"},
        {"TIMESTAMP_FORMAT = \"%H:%M:%S\"\n", 0, "12:00:05.0\tTRACER.TRC_DEBUG: value 7\n"},
        {"TIMESTAMP_FORMAT = '%Y-%m-%d'\n", 999999, "2024-03-07.999999\tTRACER.TRC_DEBUG: value 7\n"},
        {"TIMESTAMP_FORMAT = %H:%M ; a comment\n", 5, "12:00.5\tTRACER.TRC_DEBUG: value 7\n"},
        // 39 characters of result fit, 40 do not.
        {"TIMESTAMP_FORMAT = \"%Y-%m-%d %H:%M:%S %Y-%m-%d %H:%M:%S\"\n", 1,
         "2024-03-07 12:00:05 2024-03-07 12:00:05.1\tTRACER.TRC_DEBUG: value 7\n"},
        {"TIMESTAMP_FORMAT = \"%Y-%m-%d %H:%M:%S %Y-%m-%d %H:%M:%S!\"\n", 1,
         "TIME_ERR\tTRACER.TRC_DEBUG: value 7\n"},
        {"TIMESTAMP_FORMAT = \"\"\n", 1, "TIME_ERR\tTRACER.TRC_DEBUG: value 7\n"},
        // The format itself is cut to 39 characters.
        {format_45.c_str(), 42, cut_39.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format_line);
        use_config(std::string("LOG_FILE = ") + path("log.txt") + "\n" + c.format_line +
                   "[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
        g_usec = c.usec;
        restart();
        ttrace_log(TRACER, TRC_DEBUG, "value %d\n", 7);
        EXPECT_EQ(read_file("log.txt"), c.expected);
    }
}

TEST_F(TtraceTest, LogFileSelectsStandardStreams)
{
    struct Case {
        const char *log_file_line;
        bool to_stdout;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"LOG_FILE = stderr\n", false},
        {"LOG_FILE = StdErr\n", false},
        {"LOG_FILE = STDOUT\n", true},
        {"LOG_FILE = \"stdout\"\n", true},
    };
    const std::string line = "07/03/24 12:00:05.42\tTRACER.TRC_DEBUG: x\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log_file_line);
        // A size limit does not apply to the standard streams.
        use_config(std::string(c.log_file_line) + "MAX_SIZE = 10\n[VERBOSITY.TRACER]\nTRC_DEBUG = 1\n");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        restart();
        for (int i = 0; i < 3; i++)
            ttrace_log(TRACER, TRC_DEBUG, "x\n");
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.to_stdout ? out : err, line + line + line);
        EXPECT_EQ(c.to_stdout ? err : out, "");
    }
}

// Each case registers TRACER and VDRA under one ini text and logs one line of one class.
TEST_F(TtraceTest, VerbosityIsPerModuleAndClassAndCaseSensitive)
{
    struct Case {
        const char *ini;
        uint16_t module;
        uint16_t cls;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n", TRACER, 16, true},
        {"[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n", TRACER, 17, false},
        {"[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n", VDRA, 8, false},
        {"[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n", TRACER, 1, false},
        {"[verbosity.TRACER]\nTRC_DEBUG = yes\n", TRACER, 16, false},
        {"[VERBOSITY.tracer]\nTRC_DEBUG = yes\n", TRACER, 16, false},
        {"[VERBOSITY.TRACER]\ntrc_debug = yes\n", TRACER, 16, false},
        {"  [ VERBOSITY.TRACER ]  ; blanks and a comment\n  TRC_DEBUG   =   Y  \n", TRACER, 16, true},
        {"[VERBOSITY]\nDEBUG = Yes\n", TRACER, 1, true},
        {"[VERBOSITY]\nDEBUG = Yes\n", VDRA, 1, true},
        {"[VERBOSITY]\nDEBUG = Yes\n", TRACER, 16, false},
        {"[VERBOSITY]\nCRITICAL = 1\nTRACE = t\n", VDRA, 0, true},
        {"[VERBOSITY]\ndebug = Yes\n", TRACER, 1, false},
        // Default classes only through the general section, table classes only through their own.
        {"[VERBOSITY.VDRA]\nDEBUG = yes\n", VDRA, 1, false},
        {"[VERBOSITY]\nTRC_DEBUG = yes\n", TRACER, 16, false},
        {"[VERBOSITY.VDRA]\nCR_WRITE = 1\n", VDRA, 9, true},
        {"[VERBOSITY.VDRA]\nCR_WRITE = 1\n", TRACER, 9, false},
        // A key before any section is in the empty section.
        {"DEBUG = yes\n", TRACER, 1, false},
        // Booleans go by their first character; a later key replaces an earlier one.
        {"[VERBOSITY.TRACER]\nTRC_INFO = True\n", TRACER, 8, true},
        {"[VERBOSITY.TRACER]\nTRC_INFO = '1'\n", TRACER, 8, true},
        {"[VERBOSITY.TRACER]\nTRC_INFO = No\n", TRACER, 8, false},
        {"[VERBOSITY.TRACER]\nTRC_INFO = 0\n", TRACER, 8, false},
        {"[VERBOSITY.TRACER]\nTRC_INFO = maybe\n", TRACER, 8, false},
        {"[VERBOSITY.TRACER]\nTRC_INFO =\n", TRACER, 8, false},
        {"[VERBOSITY.TRACER]\nTRC_INFO = \" yes\"\n", TRACER, 8, false},
        {"[VERBOSITY.TRACER]\nTRC_INFO = yes\nTRC_INFO = no\n", TRACER, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ini << "module " << c.module << " class " << c.cls);
        remove(path("log.txt").c_str());
        use_config("LOG_FILE = " + path("log.txt") + "\n" + c.ini);
        restart();
        ttrace_log(c.module, c.cls, "line\n");
        EXPECT_EQ(read_file("log.txt").empty(), !c.logged);
    }
}

TEST_F(TtraceTest, IdsOutsideTheModulesTablesLogNothing)
{
    static const ttrace_class kSmall[] = {{"SMALL", 3}};
    struct Case {
        uint16_t module;
        uint16_t cls;
        bool logged;
    };
    // Module 3 has 8 class slots (ids 0..7), TRACER 20 (ids 0..19).
    const std::vector<Case> cases = {
        {0, 0, false},           {4, 0, false},       {0xffff, 0, false},
        {TRACER, 19, true},      {TRACER, 20, false}, {TRACER, 255, false},
        {TRACER, 0xffff, false}, {3, 3, true},        {3, 7, false},
        {3, 8, false},           {3, 0, true},
    };
    use_config(
        "LOG_FILE = " + path("log.txt") +
        "\n[VERBOSITY]\nTRACE = y\n[VERBOSITY.TRACER]\nTRC_DEBUG3 = y\n[VERBOSITY.SMALL]\nSMALL = y\n");
    start();
    ASSERT_EQ(ttrace_register_module(ctx_, "SMALL", kSmall, 1), 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "module " << c.module << " class " << c.cls);
        size_t before = read_file("log.txt").size();
        ttrace_log(c.module, c.cls, "line\n");
        EXPECT_EQ(read_file("log.txt").size() > before, c.logged);
    }
}

// Lines of 90, 40 and 35 bytes into a log file, with an optional existing file of 20 bytes.
TEST_F(TtraceTest, SizeLimitRewindsOrStartsANewFile)
{
    struct Case {
        const char *settings;
        bool existing;
        // The file afterwards: o = the old 20 bytes, A B C = the whole lines, a = the tail of A
        // that C written over its start leaves.
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"MAX_SIZE = 100\nLOG_FULL = WRAPAROUND\n", false, "CaB"},
        {"MAX_SIZE = 0x64\nLOG_FULL = wraparound\n", false, "CaB"},
        {"MAX_SIZE = 0144\nLOG_FULL = WrapAround\n", false, "CaB"},
        {"MAX_SIZE = 100\n", false, "C"},
        {"MAX_SIZE = 100\nLOG_FULL = bogus\n", false, "C"},
        {"MAX_SIZE = 0\nLOG_FULL = WRAPAROUND\n", false, "ABC"},
        {"MAX_SIZE = -5\nLOG_FULL = WRAPAROUND\n", false, "ABC"},
        {"MAX_SIZE = abc\nLOG_FULL = WRAPAROUND\n", false, "ABC"},
        {"MAX_SIZE = 200\n", false, "ABC"},
        // An existing file is truncated unless appended to; its size counts toward the limit.
        {"", true, "ABC"},
        {"LOG_EXIST = bogus\n", true, "ABC"},
        {"LOG_EXIST = append\n", true, "oABC"},
        {"LOG_EXIST = APPEND\nMAX_SIZE = 100\n", true, "BC"},
        // Appending, a rewind still writes at the end; only the count restarts.
        {"LOG_EXIST = APPEND\nMAX_SIZE = 100\nLOG_FULL = WRAPAROUND\n", true, "oABC"},
    };
    // "12:00:05.42\tTRACER.TRC_DEBUG: " is 30 bytes.
    auto line = [](char c, size_t size) {
        return "12:00:05.42\tTRACER.TRC_DEBUG: " + std::string(size - 31, c) + "\n";
    };
    const std::string old = std::string(19, 'o') + "\n";
    const std::string a = line('A', 90), b = line('B', 40), c35 = line('C', 35);
    const std::map<char, std::string> pieces = {
        {'o', old}, {'A', a}, {'B', b}, {'C', c35}, {'a', a.substr(c35.size())}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        remove(path("log.txt").c_str());
        if (c.existing)
            write_file("log.txt", old);
        use_config("LOG_FILE = " + path("log.txt") + "\n" + c.settings +
                   "TIMESTAMP_FORMAT = %H:%M:%S\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
        restart();
        for (const std::string *text : {&a, &b, &c35})
            ttrace_log(TRACER, TRC_DEBUG, "%s", text->c_str() + 30);
        std::string expected;
        for (char piece : std::string(c.expected))
            expected += pieces.at(piece);
        EXPECT_EQ(read_file("log.txt"), expected);
    }
}

TEST_F(TtraceTest, UnusableConfigurationOrLogFileDisablesLogging)
{
    struct Case {
        const char *what;
        std::string cfg_path;  // TTRACE_CFG
        std::string ini;       // written to cfg.ini
        std::string message;
    };
    const std::string enable = "[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n";
    const std::string cfg = path("cfg.ini"), log = path("log.txt");
    const std::vector<Case> cases = {
        {"missing ini", path("none.ini"), "",
         "viradodud: Failed to load ini file " + path("none.ini") + ": No such file or directory\n"},
        {"ini is a directory", dir_, "", "viradodud: Failed to load ini file " + dir_ + ": Is a directory\n"},
        {"line without =", cfg, "LOG_FILE " + log + "\n" + enable,
         "viradodud: Failed to load ini file " + cfg + ": Invalid argument\n"},
        {"unclosed section", cfg, "[VERBOSITY.TRACER\nTRC_DEBUG = yes\n",
         "viradodud: Failed to load ini file " + cfg + ": Invalid argument\n"},
        {"unclosed quote", cfg, "LOG_FILE = \"" + log + "\n" + enable,
         "viradodud: Failed to load ini file " + cfg + ": Invalid argument\n"},
        {"empty key", cfg, " = x\n" + enable,
         "viradodud: Failed to load ini file " + cfg + ": Invalid argument\n"},
        {"log in a missing folder", cfg, "LOG_FILE = " + path("no/log.txt") + "\n" + enable,
         "viradodud: Failed to open log file " + path("no/log.txt") + ": No such file or directory\n"},
        {"log is a directory", cfg, "LOG_FILE = " + dir_ + "\n" + enable,
         "viradodud: Failed to open log file " + dir_ + ": Is a directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("cfg.ini", c.ini);
        setenv("TTRACE_CFG", c.cfg_path.c_str(), 1);
        testing::internal::CaptureStderr();
        restart();
        ttrace_log(TRACER, TRC_DEBUG, "line\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

// An ini file named by a descriptor is read through it only when the program was started with
// it: one it opened later fails as a missing file does, the same one given turns logging on.
TEST_F(TtraceTest, AnIniFileNamedByADescriptorIsAGivenOne)
{
    write_file("cfg.ini", "LOG_FILE = " + path("log.txt") + "\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
    out_file_note_start();  // what earlier tests noted is forgotten
    int fd = open(path("cfg.ini").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    setenv("TTRACE_CFG", name.c_str(), 1);
    testing::internal::CaptureStderr();
    restart();
    ttrace_log(TRACER, TRC_DEBUG, "line\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "viradodud: Failed to load ini file " + name + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(path("log.txt")));
    // Given as a caller gives a program a descriptor at its start.
    out_file_note_start();
    restart();
    ttrace_log(TRACER, TRC_DEBUG, "line\n");
    ttrace_destroy_context();
    EXPECT_NE(read_file("log.txt").find("TRACER.TRC_DEBUG: line\n"), std::string::npos);
    close(fd);
}

// The log's path is opened as any file the user names: a link there leads to its target, which
// takes the lines (truncated, or added to with APPEND), and the link stays.
TEST_F(TtraceTest, ALinkAtTheLogPathIsFollowed)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "APPEND" : "OVERWRITE");
        write_file("target.txt", "earlier\n");
        remove(path("link.txt").c_str());
        ASSERT_EQ(symlink(path("target.txt").c_str(), path("link.txt").c_str()), 0);
        use_config("LOG_FILE = " + path("link.txt") + "\n" + (append ? "LOG_EXIST = APPEND\n" : "") +
                   "TIMESTAMP_FORMAT = %H:%M:%S\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
        restart();
        ttrace_log(TRACER, TRC_DEBUG, "line\n");
        EXPECT_EQ(read_file("target.txt"),
                  std::string(append ? "earlier\n" : "") + "12:00:05.42\tTRACER.TRC_DEBUG: line\n");
        EXPECT_TRUE(std::filesystem::is_symlink(path("link.txt")));
    }
}

// A name of a descriptor the program writes is that descriptor, as the standard streams are:
// written where it stands, never cut and never reopened at the size limit. A descriptor open only
// for reading names no output: its file is opened by path, cut, and started anew at the limit.
TEST_F(TtraceTest, ADescriptorsNameIsWrittenThroughIt)
{
    struct Case {
        const char *folder;
        int flags;
        bool through;
    };
    const std::vector<Case> cases = {
        {"/dev/fd/", O_WRONLY | O_APPEND, true},
        {"/proc/self/fd/", O_WRONLY, true},
        {"/dev/fd/", O_RDONLY, false},
    };
    const std::string line = "07/03/24 12:00:05.42\tTRACER.TRC_DEBUG: x\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.flags == O_RDONLY ? " read-only" : " for writing"));
        write_file("target.txt", "earlier\n");
        int fd = open(path("target.txt").c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Given as a caller gives a program a descriptor at its start.
        out_file_note_start();
        if ((c.flags & O_APPEND) == 0 && c.flags != O_RDONLY) {
            ASSERT_EQ(lseek(fd, 0, SEEK_END), 8);
        }
        use_config("LOG_FILE = " + std::string(c.folder) + std::to_string(fd) +
                   "\nMAX_SIZE = 10\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
        restart();
        for (int i = 0; i < 3; i++)
            ttrace_log(TRACER, TRC_DEBUG, "x\n");
        ttrace_destroy_context();
        EXPECT_EQ(read_file("target.txt"), c.through ? "earlier\n" + line + line + line : line);
        // The program's own descriptor stays open after the log is closed.
        EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
        close(fd);
    }
}

int stop_asked_already()
{
    return 1;
}

// The program asked to stop before the load: an ini file on a FIFO that a writer fills is still
// loaded whole, and the load was not cut; one whose writer never writes fails after the grace with
// its failed-read line, and a FIFO log without a reader is not waited for: both say the stop cut
// the load. A regular file loads as ever.
TEST_F(TtraceTest, AStopCutsOnlyALoadThatWaits)
{
    const std::string fifo = path("cfg.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkfifo(path("log.fifo").c_str(), 0600));
    const std::string enable = "\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n";
    const std::string logged = "LOG_FILE = " + path("log.txt") + enable;
    const struct {
        const char *what;
        std::string cfg;     // TTRACE_CFG
        std::string ini;     // cfg.ini
        std::string writes;  // what the FIFO's writer gives; empty: no writer
        std::string message;
        bool stopped;
    } cases[] = {
        {"a FIFO written", fifo, "", logged, "", false},
        {"a FIFO never written", fifo, "", "",
         "viradodud: Failed to read ini file " + fifo + ": Interrupted system call\n", true},
        {"a FIFO log without a reader", path("cfg.ini"), "LOG_FILE = " + path("log.fifo") + enable, "",
         "viradodud: Failed to open log file " + path("log.fifo") + ": Interrupted system call\n", true},
        {"a regular file", path("cfg.ini"), logged, "", "", false},
    };
    ttrace_set_stop_requested(stop_asked_already);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("cfg.ini", c.ini);
        setenv("TTRACE_CFG", c.cfg.c_str(), 1);
        std::thread writer;
        if (!c.writes.empty()) {
            writer = std::thread([&] {
                int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_EQ(ssize_t(c.writes.size()),
                          fd >= 0 ? write(fd, c.writes.data(), c.writes.size()) : -1);
                close(fd);
            });
        }
        testing::internal::CaptureStderr();
        restart();
        ttrace_log(TRACER, TRC_DEBUG, "line\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(c.stopped ? 1 : 0, ttrace_stopped());
        if (writer.joinable()) {
            writer.join();
        }
        ttrace_destroy_context();
        EXPECT_EQ(!c.stopped, read_file("log.txt").find("TRACER.TRC_DEBUG: line\n") != std::string::npos);
        std::filesystem::remove(path("log.txt"));
    }
}

// A file the program holds open itself (the run log, a dump it reads), under its name, a hard link
// or a symlink, is no log: refused with its reason before anything cuts it, and logging is off. The
// opposite: a file the program does not hold is cut, or added to with APPEND, and takes the line.
TEST_F(TtraceTest, AFileTheProgramHoldsIsNoLog)
{
    out_file_note_start();  // what the program was started with; the held file is its own
    write_file("held.txt", "earlier\n");
    int fd = open(path("held.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(link(path("held.txt").c_str(), path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("held.txt", path("soft.txt").c_str()), 0);
    const std::string line = "07/03/24 12:00:05.42\tTRACER.TRC_DEBUG: x\n";
    for (bool append : {false, true}) {
        for (const char *name : {"held.txt", "hard.txt", "soft.txt", "free.txt"}) {
            SCOPED_TRACE(std::string(name) + (append ? ", APPEND" : ", OVERWRITE"));
            const bool held = std::string(name) != "free.txt";
            if (!held)
                write_file(name, "earlier\n");
            use_config("LOG_FILE = " + path(name) + "\n" + (append ? "LOG_EXIST = APPEND\n" : "") +
                       "[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
            testing::internal::CaptureStderr();
            restart();
            ttrace_log(TRACER, TRC_DEBUG, "x\n");
            ttrace_destroy_context();
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      held ? "viradodud: Failed to open log file " + path(name) +
                                 ": The file is one the program holds open itself\n"
                           : "");
            EXPECT_EQ(read_file(name), held ? "earlier\n" : (append ? "earlier\n" : "") + line);
        }
    }
    close(fd);
}

TEST_F(TtraceTest, FailedReopenAtTheLimitStopsLogging)
{
    use_config("LOG_FILE = " + path("log.txt") + "\nMAX_SIZE = 10\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
    start();
    ttrace_log(TRACER, TRC_DEBUG, "first\n");
    // A folder in place of the log: the re-open fails, and nothing more is logged.
    ASSERT_EQ(rename(path("log.txt").c_str(), path("old.txt").c_str()), 0);
    ASSERT_EQ(mkdir(path("log.txt").c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    ttrace_log(TRACER, TRC_DEBUG, "second\n");
    ttrace_log(TRACER, TRC_DEBUG, "third\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "viradodud: Failed to re-open log file: Is a directory\n");
    rmdir(path("log.txt").c_str());
    EXPECT_EQ(read_file("old.txt"), "07/03/24 12:00:05.42\tTRACER.TRC_DEBUG: first\n");
}

const char kHelpTemplate[] =
    "\n"
    "<--------------------- INI FILE STARTS HERE ------------------------------->\n"
    "\n"
    "# config file for ViraDodud 0.1a\n"
    "# note that section and key names are CASE-SENSITIVE\n"
    "\n"
    "# Name of file to log to\n"
    "# Use stdout/stderr for standard output and standard error, respectively\n"
    "LOG_FILE = stderr\n"
    "\n"
    "# Maximum allowable file size for log file, in characters\n"
    "# Use 0 for unlimited\n"
    "MAX_SIZE = 0\n"
    "\n"
    "# What to do if log file already exists.\n"
    "# Options are: APPEND or OVERWRITE\n"
    "LOG_EXIST = OVERWRITE\n"
    "\n"
    "# What to do when log file reaches MAX_SIZE\n"
    "# Options are: OVERWRITE to dump the file and start over,\n"
    "#              or WRAPAROUND to keep file contents and write over them,\n"
    "#              starting at the beginning of the file\n"
    "LOG_FULL = OVERWRITE\n"
    "\n"
    "# The string for formatting timestamp values in the log file, in the format\n"
    "# accepted by strftime. This does not include microseconds, which are\n"
    "# always printed following a separating period after the rest of the timestamp.\n"
    "# Note that the size of the formatted string must not exceed 40 characters.\n"
    "TIMESTAMP_FORMAT = \"%d/%m/%y %H:%M:%S\"\n"
    "\n"
    "# Verbosity settings global to all modules\n"
    "# All supported verbosity options are listed. Use YES or NO.\n"
    "# Omitted keys default to NO\n"
    "[VERBOSITY]\n"
    "TRACE = NO\n"
    "DEBUG = NO\n"
    "INFO = NO\n"
    "WARN = NO\n"
    "ERROR = NO\n"
    "CRITICAL = NO\n"
    "\n"
    "# Per-module verbosity settings. Each section name is of the form\n"
    "# [VERBOSITY.<modulename>]. Keys work the same as for the\n"
    "# general section\n"
    "\n"
    "[VERBOSITY.TRACER]\n"
    "TRC_INFO = NO\n"
    "TRC_INFO1 = NO\n"
    "TRC_INFO2 = NO\n"
    "TRC_INFO3 = NO\n"
    "TRC_MEM = NO\n"
    "TRC_MEM1 = NO\n"
    "TRC_MEM2 = NO\n"
    "TRC_MEM3 = NO\n"
    "TRC_DEBUG = NO\n"
    "TRC_DEBUG1 = NO\n"
    "TRC_DEBUG2 = NO\n"
    "TRC_DEBUG3 = NO\n"
    "\n"
    "[VERBOSITY.VDRA]\n"
    "CR_READ = NO\n"
    "CR_WRITE = NO\n"
    "\n"
    "<---------------------- INI FILE ENDS HERE -------------------------------->\n"
    "\n"
    "You are seeing this help message because the TTRACE_HELP environment\n"
    "variable is set. Unset this environment variable and run the application\n"
    "again to return to normal operation.\n";

TEST_F(TtraceTest, HelpPrintsTheTemplateByteForByte)
{
    setenv("TTRACE_HELP", "", 1);
    start();
    ttrace_register_module(ctx_, "TRACER", kVdraClasses, 2);  // the first table stays
    testing::internal::CaptureStdout();
    EXPECT_EQ(ttrace_help(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kHelpTemplate);
}

TEST_F(TtraceTest, HelpWithoutTheVariableFreesTheDictionaryOnly)
{
    use_config("LOG_FILE = " + path("log.txt") + "\n[VERBOSITY]\nDEBUG = yes\n");
    start();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ttrace_help(), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A module registered after the help step finds no dictionary and has nothing enabled.
    ASSERT_EQ(ttrace_register_module(ctx_, "LATE", nullptr, 0), 3);
    ttrace_log(3, 1, "late\n");
    ttrace_log(VDRA, 1, "early\n");
    EXPECT_EQ(read_file("log.txt"), "07/03/24 12:00:05.42\tVDRA.DEBUG: early\n");
}

TEST_F(TtraceTest, MisusedContextIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start();
    EXPECT_DEATH(ttrace_create_context(), "Assertion `0' failed");
    EXPECT_DEATH(ttrace_register_module(nullptr, "X", nullptr, 0), "Assertion `context' failed");
    char other;
    EXPECT_DEATH(ttrace_register_module(reinterpret_cast<ttrace_context *>(&other), "X", nullptr, 0),
                 "Assertion `0' failed");
}

}  // namespace
