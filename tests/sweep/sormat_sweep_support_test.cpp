// The sormat sweeps' judgement of a run's output: what a success may show beside the fault-free
// run's output.
#include "tests/sweep/sormat_sweep_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A table row as the query table prints it: the name and its columns of 16, starred as a row whose
// next-boot value differs from its default or current one.
std::string row(const std::string &name, const std::vector<std::string> &values, bool starred = false)
{
    auto padded = [](const std::string &text, size_t width) {
        return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
    };
    std::string text = (starred ? "*" : " ") + std::string(8, ' ') + padded(name, 36);
    for (const std::string &value : values) {
        text += padded(value, 16);
    }
    return text + "\n";
}

// The fourth-generation sweep's tolerance of a success whose output differs from the fault-free
// run's: a parameter whose read failed shows N/A where the device's value stands (a set's current
// value beside the new one, a query's only value), or is left out; nothing else may differ.
TEST(SormatSweepTolerance, OnlyTheValueTheDeviceHoldsMayBeUnread)
{
    const std::string header = "\nDevice #1:\n----------\n\nDevice type:    Halvor3         \n\n";
    const std::string setHead = "Configurations:                              Next Boot       New\n";
    const std::string queryHead = "Configurations:                              Next Boot\n";
    const std::string set = header + setHead + row("NUM_OF_VFS", {"8", "12"}) +
                            row("BOOT_RETRY_CNT_P1", {"0", "5"}) + "-I- Please reboot machine.\n";
    const std::string query = header + queryHead + row("NUM_OF_VFS", {"8"}) + row("LINK_TYPE_P2", {"ETH(2)"});
    const std::string verboseSetHead =
        "Configurations:                              Default         Next Boot       New\n";
    const std::string verboseQueryHead =
        "Configurations:                              Default         Next Boot\n";
    const std::string verboseSet = header + verboseSetHead + row("NUM_OF_VFS", {"8", "8", "12"}) +
                                   row("BOOT_RETRY_CNT_P1", {"0", "5", "6"}, true);
    const std::string verboseQuery =
        header + verboseQueryHead + row("NUM_OF_VFS", {"8", "8"}) + row("BOOT_PKEY_P1", {"N/A", "5"}, true);
    const struct {
        const char *what;
        std::string clean, out;
        bool tolerated;
    } cases[] = {
        {"a set's current value", set,
         header + setHead + row("NUM_OF_VFS", {"N/A", "12"}) + row("BOOT_RETRY_CNT_P1", {"0", "5"}) +
             "-I- Please reboot machine.\n",
         true},
        {"a query's value", query,
         header + queryHead + row("NUM_OF_VFS", {"8"}) + row("LINK_TYPE_P2", {"N/A"}), true},
        {"a query's row left out", query, header + queryHead + row("LINK_TYPE_P2", {"ETH(2)"}), true},
        {"a set's new value", set, header + setHead + row("NUM_OF_VFS", {"8", "N/A"}), false},
        {"a set's both values", set, header + setHead + row("NUM_OF_VFS", {"N/A", "N/A"}), false},
        {"a set's current value and another new one", set,
         header + setHead + row("NUM_OF_VFS", {"N/A", "13"}), false},
        {"a row's name", query, header + queryHead + row("N/A", {"8"}), false},
        {"a query row of another value", query, header + queryHead + row("NUM_OF_VFS", {"9"}), false},
        {"a line that is no row", query, "Device type:    N/A\n" + queryHead + row("NUM_OF_VFS", {"8"}),
         false},
        {"a message", set, header + setHead + "-I- Please reboot machine. N/A\n", false},
        // With the default column a row whose next-boot value differs is starred, and an unread
        // one differs from any value read: the star comes and goes with it.
        {"a set's current value that stars its row", verboseSet,
         header + verboseSetHead + row("NUM_OF_VFS", {"8", "N/A", "12"}, true) +
             row("BOOT_RETRY_CNT_P1", {"0", "5", "6"}, true),
         true},
        {"a starred set row's current value", verboseSet,
         header + verboseSetHead + row("NUM_OF_VFS", {"8", "8", "12"}) +
             row("BOOT_RETRY_CNT_P1", {"0", "N/A", "6"}, true),
         true},
        {"a query's value that stars its row", verboseQuery,
         header + verboseQueryHead + row("NUM_OF_VFS", {"8", "N/A"}, true) +
             row("BOOT_PKEY_P1", {"N/A", "5"}, true),
         true},
        {"a query's value that drops the star", verboseQuery,
         header + verboseQueryHead + row("NUM_OF_VFS", {"8", "8"}) + row("BOOT_PKEY_P1", {"N/A", "N/A"}),
         true},
        {"a star alone", verboseSet, header + verboseSetHead + row("NUM_OF_VFS", {"8", "8", "12"}, true),
         false},
        {"a starred row's default value", verboseSet,
         header + verboseSetHead + row("BOOT_RETRY_CNT_P1", {"N/A", "5", "6"}, true), false},
        {"a starred row's current value and another new one", verboseSet,
         header + verboseSetHead + row("NUM_OF_VFS", {"8", "N/A", "13"}, true), false},
        {"a starred row's name", verboseSet, header + verboseSetHead + row("N/A", {"8", "N/A", "12"}, true),
         false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sormat_sweep::onlyUnreadParameters(c.out, c.clean), c.tolerated) << c.what << "\n" << c.out;
    }
}

}  // namespace
