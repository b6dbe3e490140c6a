// A simulated adapter with an NV store, for the tests of the NV transactions and of configurations
// on the device: a state directory of the test's own, the store's configuration lines, an open
// handle, and faults injected in process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "sim/sim_firmware.h"
#include "sim/sim_nv_store.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tests/support/temp_dir.h"

class SimNvTest : public testing::Test
{
  protected:
    static constexpr const char *kNode = "qd0_pciconf0";

    // One fifth-generation adapter taking register access by ICMD through cr-space, with the nv_*
    // lines given (their device label is adapter0).
    void load(const std::string &nvLines)
    {
        ASSERT_FALSE(dir.empty());
        std::string lines = std::string("device adapter0 model=Halvor5 pci=0000:03:00 vsec=0\n") + "node " +
                            kNode + " device=adapter0 fn=0\n" + nvLines;
        std::string error;
        ASSERT_TRUE(test_support::load_sim_config(dir + "/sim.conf",
                                                  test_support::sim_config(dir + "/state", lines), &error))
            << error;
        dev = plat_sim::setup().device(0);
        ASSERT_NE(dev, nullptr);
        store = sim::nv_store_of(*dev);
        ASSERT_NE(store, nullptr);
        mf = mopen(kNode);
        ASSERT_NE(mf, nullptr);
    }
    void TearDown() override
    {
        if (mf != nullptr) {
            mclose(mf);
        }
        plat_sim::load_config(nullptr);
    }

    sim::RegisterEngine &engine() { return sim::firmware_of(*dev)->registers(); }
    // The register answers the library status `status` once, after `skip` accesses it lets pass.
    void fault(uint16_t reg, unsigned status, unsigned skip = 0)
    {
        sim::NvFault f;
        f.reg_id = reg;
        f.status = status;
        f.skip = skip;
        ASSERT_TRUE(store->add_fault(f));
    }

    test_support::TempDir tmp{"/tmp/sormat-nv-XXXXXX"};
    std::string dir = tmp.path();
    sim::Device *dev = nullptr;
    sim::NvStore *store = nullptr;
    mfile *mf = nullptr;
};
