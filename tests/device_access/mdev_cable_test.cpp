#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cables_dir.h"
#include "device_access/mdev_env.h"
#include "sim_env.h"

namespace
{

using test_env::Capture;

class CableTest : public test_env::SimTest
{
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        for (const char *n : {"qd0_pciconf0_cable_2", "qd0_pciconf0_cable_lx3_1", "qd0_pciconf0_cable_1_lx2"})
            test_env::write_file(cables + "/" + n, "");
        setenv("QCABLES_PATH", QCABLES_TEST_PLUGIN, 1);
    }
    void TearDown() override
    {
        for (const char *v : {"QCABLES_PATH", "QCABLES_TEST_LEFT", "QCABLES_TEST_CLOSE", "QCABLES_TEST_OPEN",
                              "QCABLES_TEST_CHIP_OPEN", "QTK_DEBUG"})
            unsetenv(v);
        mdev_env_reload();
        SimTest::TearDown();
    }
    test_env::CablesDir cables_dir{dir.file("cables")};
    std::string cables = cables_dir.path();
};

TEST_F(CableTest, CableHandleReachesThePluginAndClosesIt)
{
    mfile *mf = mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr) << strerror(errno);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_CABLE));
    ASSERT_NE(mf->cable_plugin, nullptr);
    uint32_t v = 0;
    EXPECT_EQ(mread4(mf, 0, &v), 4);
    EXPECT_EQ(v, 2u);  // the port from the name
    EXPECT_EQ(mwrite4(mf, 8, 0xa5a5), 4);
    EXPECT_EQ(mread4(mf, 8, &v), 4);
    EXPECT_EQ(v, 0xa5a5u);
    EXPECT_EQ(mread4(mf, 4096, &v), -1);  // the plug-in refused
    EXPECT_EQ(mclose(mf), 0);
    // The public open refuses the kind after the plug-in opened it.
    errno = 0;
    EXPECT_EQ(mopen("qd0_pciconf0_cable_2"), nullptr);
    EXPECT_EQ(errno, EPERM);
}

// The plug-in answers the bytes it left; a negative answer or one beyond the run is a failure.
TEST_F(CableTest, BlockResultsAreTheBytesMoved)
{
    mfile *mf = mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr) << strerror(errno);
    const struct {
        const char *left;
        int result;
    } cases[] = {{"0", 64}, {"8", 56}, {"64", 0}, {"-1", -1}, {"65", -1}};
    uint32_t buf[16] = {};
    for (const auto &c : cases) {
        setenv("QCABLES_TEST_LEFT", c.left, 1);
        EXPECT_EQ(mread4_block(mf, 0, buf, 64), c.result) << c.left;
        EXPECT_EQ(mwrite4_block(mf, 0, buf, 64), c.result) << c.left;
    }
    EXPECT_EQ(mclose(mf), 0);
}

TEST_F(CableTest, ChipHandleAndBoth)
{
    mfile *mf = mopen_ext("qd0_pciconf0_cable_lx3_1", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr) << strerror(errno);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_CABLE_CHIP));
    EXPECT_EQ(mf->cable_chip_id, 3u * 16 + 1);
    EXPECT_EQ(mclose(mf), 0);

    mf = mopen_ext("qd0_pciconf0_cable_1_lx2", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr) << strerror(errno);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_CABLE_CHIP));
    EXPECT_EQ(mf->cable_chip_id, 2u * 16);
    uint32_t v = 5;
    EXPECT_EQ(mread4(mf, 0, &v), 4);
    EXPECT_EQ(v, 0u);  // the chip's memory, not the cable's (which holds the port)
    EXPECT_EQ(mwrite4(mf, 4, 7), 4);
    EXPECT_EQ(mread4(mf, 4, &v), 4);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(mclose(mf), 0);

    setenv("QCABLES_TEST_CHIP_OPEN", "1", 1);
    Capture out(1);
    EXPECT_EQ(mopen_ext("qd0_pciconf0_cable_lx3_1", I2C_ADDR_4_BYTES), nullptr);
    EXPECT_EQ(mopen_ext("qd0_pciconf0_cable_1_lx2", I2C_ADDR_4_BYTES), nullptr);
    EXPECT_EQ(out.text(), "failed to call qcables_chip_open\nfailed to call qcables_chip_open\n");
}

TEST_F(CableTest, FailingOpenAndCloseOfThePlugin)
{
    setenv("QCABLES_TEST_OPEN", "3", 1);
    EXPECT_EQ(mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES), nullptr);
    unsetenv("QCABLES_TEST_OPEN");
    // A close the plug-in fails keeps the plug-in loaded; the handle still goes.
    mfile *mf = mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr);
    setenv("QCABLES_TEST_CLOSE", "-1", 1);
    EXPECT_EQ(mclose(mf), 0);
    unsetenv("QCABLES_TEST_CLOSE");
    // Without a plug-in table there is no close to call: the handle stays open, whole.
    mf = mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr);
    void *table = mf->cable_plugin;
    mf->cable_plugin = nullptr;
    errno = 0;
    EXPECT_EQ(mclose(mf), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_CABLE));
    mf->cable_plugin = table;
    EXPECT_EQ(mclose(mf), 0);
}

TEST_F(CableTest, DebugTraceNamesEachCall)
{
    mfile *mf = mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr);
    setenv("QTK_DEBUG", "1", 1);
    mdev_env_reload();
    Capture out(1);
    uint32_t v;
    uint32_t buf[4] = {};
    mread4(mf, 0, &v);
    mread4_block(mf, 0, buf, 16);
    mclose(mf);
    EXPECT_EQ(out.text(),
              "-D- Calling qcables_read4\n-D- qcables_read4 return: 0\n"
              "-D- Calling qcables_read4_block\n-D- qcables_read4_block return: 0\n"
              "-D- Calling qcables_close\n-D- qcables_close return: 0\n");
}

TEST_F(CableTest, MissingEntryPointFailsTheLoad)
{
    setenv("QCABLES_PATH", QCABLES_TEST_PLUGIN_NO_CHIP_CLOSE, 1);
    Capture err(2);
    EXPECT_EQ(mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES), nullptr);
    std::string text = err.text();
    const std::string message = "Failed to load the function: qcables_chip_close, error: ";
    ASSERT_NE(text.find(message), std::string::npos);
    EXPECT_EQ(text.find(message, text.find(message) + 1), std::string::npos);  // one load, one message
}

// Root runs the plug-in: a file or folder that others may write, or that root does not own,
// is refused, and there is no fall-back to a shared folder.
TEST_F(CableTest, UnsafePluginIsNotLoaded)
{
    unsetenv("QCABLES_PATH");
    errno = 0;
    EXPECT_EQ(mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES), nullptr);  // nothing at the default path
    EXPECT_EQ(errno, ENOENT);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own the plug-in";
    std::string plugdir = dir.file("plug"), copy = plugdir + "/qcables.so";
    mkdir(plugdir.c_str(), 0755);
    ASSERT_EQ(system(("cp '" QCABLES_TEST_PLUGIN "' '" + copy + "'").c_str()), 0);
    setenv("QCABLES_PATH", copy.c_str(), 1);
    const struct {
        mode_t dir_mode, file_mode;
        uid_t owner;
        bool loads;
    } cases[] = {
        {0755, 0755, 0, true},   {0755, 0757, 0, false}, {0777, 0755, 0, false},
        {01777, 0755, 0, false}, {0755, 0755, 1, false},
    };
    for (const auto &c : cases) {
        chmod(plugdir.c_str(), c.dir_mode);
        ASSERT_EQ(chown(copy.c_str(), c.owner, 0), 0);
        chmod(copy.c_str(), c.file_mode);
        Capture err(2);
        mfile *mf = mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES);
        int open_errno = errno;
        std::string text = err.text();
        EXPECT_EQ(mf != nullptr, c.loads) << c.dir_mode << " " << c.file_mode << " " << c.owner;
        if (!c.loads) {
            EXPECT_NE(text.find("-E- The cable plug-in"), std::string::npos);
            EXPECT_EQ(open_errno, EPERM);
        }
        mclose(mf);
    }
    // A link at the plug-in's name is not followed.
    std::string link = dir.file("plug/link.so");
    chmod(plugdir.c_str(), 0755);
    ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(symlink(copy.c_str(), link.c_str()), 0);
    setenv("QCABLES_PATH", link.c_str(), 1);
    EXPECT_EQ(mopen_ext("qd0_pciconf0_cable_2", I2C_ADDR_4_BYTES), nullptr);
}

}  // namespace
