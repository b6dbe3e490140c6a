#include "config_tool/commander.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "config_base/qvrcfg_exception.h"
#include "config_tool/generic_commander.h"
#include "tests/config_model/model_test_support.h"
#include "tests/config_tool/sormat_test_support.h"

using sormat_test::SimSetup;
using sormat_test::TempDir;

namespace
{

int openDescriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr) {
        count++;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

}  // namespace

TEST(Commander, DatabasePathFromTheConfFile)
{
    struct Case {
        const char *conf;
        std::string host;
        std::string switches;
    };
    const Case cases[] = {
        {"qtk_prefix_location=/opt/quorvane\nsormat_dbs=/db\n", "/opt/quorvane/db/sormat_host.db",
         "/opt/quorvane/db/sormat_switch.db"},
        // Keys are found anywhere in a line, comments included; values are trimmed; the last line wins.
        {"# sormat_dbs= /old\nsormat_dbs =  /db \t\n  qtk_prefix_location = /p\n", "/p/db/sormat_host.db",
         "/p/db/sormat_switch.db"},
        {"sormat_dbs=/a\nsormat_dbs=/b\nqtk_prefix_location=/p\n", "/p/b/sormat_host.db",
         "/p/b/sormat_switch.db"},
        // A line without "=" is skipped; a line naming both keys counts for the database folder only.
        {"qtk_prefix_location=/p\nsormat_dbs\nsormat_dbs=/d qtk_prefix_location=/q\n",
         "/p/d qtk_prefix_location=/q/sormat_host.db", "/p/d qtk_prefix_location=/q/sormat_switch.db"},
        {"qtk_prefix_location=/p\n", "", ""},
        {"sormat_dbs=/db\n", "", ""},
        {"", "", ""},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::string conf = dir.file("qtk.conf");
        sormat_test::writeFile(conf, c.conf);
        EXPECT_EQ(databasePathFromConf(conf, false), c.host) << c.conf;
        EXPECT_EQ(databasePathFromConf(conf, true), c.switches) << c.conf;
    }
    std::string missing = dir.file("none.conf");
    EXPECT_EQ(outcome([&] { databasePathFromConf(missing, false); }),
              "Failed to open conf file : " + missing + "\n");
}

TEST(Commander, WithoutDbTheConfFileIsRead)
{
    struct stat info;
    if (stat(kQtkConfPath, &info) == 0) {
        GTEST_SKIP() << kQtkConfPath << " exists on this host";
    }
    SimSetup setup("");
    EXPECT_EQ(outcome([] { createCommander("qd0_pciconf0", ""); }),
              std::string("Failed to open conf file : ") + kQtkConfPath + "\n");
    EXPECT_EQ(outcome([] { GenericCommander files(nullptr, ""); }),
              std::string("Failed to open conf file : ") + kQtkConfPath + "\n");
}

// Refusals of the factory; none of them leaves the device open.
TEST(Commander, FactoryRefusals)
{
    SimSetup setup(
        "device fish model=Halvor5 pci=0000:04:00 pci_id=0x020d\n"
        "node qd2_pciconf0 device=fish fn=0\n"
        "device old model=Halvor3 pci=0000:05:00\n"
        "node qd3_pciconf0 device=old fn=0\n"
        "device pellam model=Pellam pci=0000:06:00\n"
        "node qd4_pciconf0 device=pellam fn=0\n");
    TestDatabases databases;
    std::string db = sormat_test::hostDatabase(databases);
    struct Case {
        const char *device;
        std::string message;
    };
    const Case cases[] = {
        {"qd9_pciconf0", "Failed to open the device"},
        {"qd2_pciconf0", "Device in Livefish mode is not supported"},
        {"qd3_pciconf0", "ok"},
        {"qd4_pciconf0", "Unsupported device"},
        {"qd0_pciconf0", "ok"},
        {"qd1_pciconf0", "ok"},
    };
    for (const Case &c : cases) {
        // The first use of a simulated device opens its state files for good; the second is counted.
        EXPECT_EQ(outcome([&] { createCommander(c.device, db); }), c.message) << c.device;
        int before = openDescriptors();
        EXPECT_EQ(outcome([&] { createCommander(c.device, db); }), c.message) << c.device;
        EXPECT_EQ(openDescriptors(), before) << c.device;
    }
    // The given database is opened as it is named.
    EXPECT_EQ(outcome([&] { createCommander("qd0_pciconf0", setup.dir.file("none.db")); }),
              "Database file " + setup.dir.file("none.db") + " does not exist");
}
