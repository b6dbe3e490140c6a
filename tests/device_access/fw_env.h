// Shared by the firmware command tests: a set-up with one device per command path, the
// firmware of each simulated device, handles that close themselves, and a sleep that only
// records what the library asked for.
#ifndef TESTS_DEVICE_ACCESS_FW_ENV_H
#define TESTS_DEVICE_ACCESS_FW_ENV_H

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "device_access/mdev_sleep.h"
#include "device_access/vdra.h"
#include "sim/sim_firmware.h"
#include "sim_env.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"

namespace fw_env
{

struct Closer {
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

// Node names by command path.
constexpr const char *ICMD_NODE = "qd0_pciconf0";       // fifth generation, cr-space mailbox
constexpr const char *ICMD_VSEC_NODE = "qd1_pciconf0";  // fifth generation, VSEC mailbox
constexpr const char *HCR_NODE = "qd2_pciconf0";        // fourth generation and older, tools HCR
constexpr const char *SWITCH_NODE = "qd3_pciconf0";     // switch, cr-space mailbox
constexpr const char *NO_FW_NODE = "qd4_pciconf0";      // no command interface at all
constexpr const char *PPC_NODE = "qd5_ppc0";

inline std::string config(const std::string &state_dir)
{
    return test_support::sim_config(state_dir,
                                    "device h5 model=Halvor5 pci=0000:03:00 vsec=0\n"
                                    "node qd0_pciconf0 device=h5\n"
                                    "node qd5_ppc0 device=h5\n"
                                    "device h5v model=Halvor5 pci=0000:04:00 vsec=1\n"
                                    "node qd1_pciconf0 device=h5v\n"
                                    "device h3 model=Halvor3 pci=0000:05:00\n"
                                    "node qd2_pciconf0 device=h3\n"
                                    "node qd2_pci_cr0 device=h3\n"
                                    "device sw model=Dravon pci=0000:07:00 vsec=0\n"
                                    "node qd3_pciconf0 device=sw\n"
                                    "device h2 model=Halvor2 pci=0000:08:00\n"
                                    "node qd4_pciconf0 device=h2\n");
}

inline std::vector<uint64_t> &sleeps()
{
    static std::vector<uint64_t> recorded;
    return recorded;
}

inline void record_sleep(uint64_t usec)
{
    sleeps().push_back(usec);
}

class FwTest : public test_env::SimTest
{
  protected:
    void SetUp() override
    {
        fresh();
        mdev_set_sleep_hook(record_sleep);
    }
    void TearDown() override
    {
        mdev_set_sleep_hook(nullptr);
        test_env::SimTest::TearDown();
    }
    // A new set-up in a new state directory: devices as they come from the factory.
    void fresh()
    {
        load(config(dir.file("state" + std::to_string(generation_++))));
        plat_sim::trace(false);
        sleeps().clear();
    }
    Handle open(const char *node)
    {
        Handle h(mopen(node));
        EXPECT_NE(h, nullptr) << node << ": " << strerror(errno);
        return h;
    }
    sim::Device &device(const std::string &label)
    {
        if (sim::Device *dev = test_support::sim_device(label))
            return *dev;
        ADD_FAILURE() << "no device " << label;
        return *plat_sim::setup().device(0);
    }
    sim::Firmware &firmware(const std::string &label) { return *sim::firmware_of(device(label)); }

  private:
    int generation_ = 0;
};

}  // namespace fw_env

#endif
