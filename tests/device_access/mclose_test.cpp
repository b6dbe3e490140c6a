#include <errno.h>
#include <gtest/gtest.h>

#include "device_access/nkvt.h"
#include "device_access/vdra.h"
#include "sim_env.h"

namespace
{

using test_env::SimTest;

TEST(Mclose, NullHandleIsDone)
{
    EXPECT_EQ(mclose(nullptr), 0);
}

class MCloseTest : public SimTest
{
};

TEST_F(MCloseTest, ClosesEveryDescriptorTheOpenMade)
{
    for (const char *name :
         {"qd0_pciconf0", "qd0_pci_cr0", "qd3_livefish0", "qd3_mif0", "qd3_ppc0", "Pqdusb0"}) {
        plat_sim::clear_calls();
        mfile *mf = mopen(name);
        ASSERT_NE(mf, nullptr) << name;
        EXPECT_EQ(mclose(mf), 0) << name;
        EXPECT_EQ(calls_of(NKVT_CB_OPEN).size(), calls_of(NKVT_CB_CLOSE).size()) << name;
    }
}

TEST_F(MCloseTest, RestoredKindClosesAsAConfigurationNode)
{
    mfile *mf = mopen_ext("qd0_pciconf0_fpga", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr);
    ASSERT_EQ(mf->dev_type, uint32_t(MDEV_FPGA));
    plat_sim::clear_calls();
    EXPECT_EQ(mclose(mf), 0);
    EXPECT_EQ(calls_of(NKVT_CB_CLOSE).size(), 1u);
}

TEST_F(MCloseTest, FailedDriverCloseStillReleasesTheHandle)
{
    mfile *mf = mopen("qd0_pciconf0");
    ASSERT_NE(mf, nullptr);
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_CLOSE, 2);
    errno = 0;
    EXPECT_EQ(mclose(mf), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
