// Which of trelvik's outputs reach the disk before the run calls them saved, seen in the system
// calls the run makes (strace): the dump, also when it is written through a descriptor of the
// program's own, and not the listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "output_faults.h"
#include "small_dump.h"
#include "tests/support/start_program.h"

using namespace output_faults;

namespace
{

// Syncs of the file at `path` in strace's log of the run.
int syncsOf(const std::string &log, const std::string &path)
{
    int count = 0;
    for (size_t at = 0; (at = log.find("<" + path + ">", at)) != std::string::npos; ++at) {
        size_t line = log.rfind('\n', at);
        size_t start = line == std::string::npos ? 0 : line + 1;
        std::string call = log.substr(start, at - start);
        count += call.find("fsync(") != std::string::npos || call.find("fdatasync(") != std::string::npos;
    }
    return count;
}

TEST(OutputSync, DumpsAreSyncedListingsAreNot)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    output_tests::writeSmallDump(box.file("in.trc"));
    const std::string trelvik = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
    const std::string collect =
        trelvik + " -d qd0_pciconf0 -m FIFO -c " + QTK_SOURCE_DIR + "/tracer/examples/sim_adapter.cfg -o ";
    const std::string target = box.file("target");
    const struct {
        const char *name;
        std::string command;  // run with its output at `target`
        bool synced;
    } cases[] = {
        {"dump", collect + target, true},
        {"dump through descriptor 3", "exec 3>" + target + "; exec $STRACE " + collect + "/dev/fd/3", true},
        {"listing", trelvik + " -p -i " + box.file("in.trc") + " -f " + target, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(target.c_str());
        const std::string strace = "strace -f -y -e trace=fsync,fdatasync -o " + box.file("syscalls");
        std::string command = c.command;
        size_t at = command.find("$STRACE");
        command = at != std::string::npos ? command.replace(at, 7, strace) : strace + " " + command;
        test_support::Spawn s;
        s.argv = {"/bin/bash", "-c", command};
        s.cwd = box.dir;
        s.out_path = box.file("run.out");
        // The leak check of a sanitizer build cannot run under strace's ptrace.
        const char *asan = getenv("ASAN_OPTIONS");
        s.env = {{"NKVT_SIM_STATE_DIR", box.file("state")},
                 {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
        test_support::Ran ran = test_support::run_program(s);
        ASSERT_EQ(0, ran.exit_code) << ran.out;
        ASSERT_FALSE(readFile(target).empty());
        EXPECT_EQ(c.synced ? 1 : 0, syncsOf(readFile(box.file("syscalls")), target))
            << readFile(box.file("syscalls"));
    }
}

}  // namespace
