// A simulated set-up of the suite's own, in a private state directory, with helpers to open
// its nodes, seed cr-space words and make device reads fail.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tests/support/temp_dir.h"

class SimFixture : public testing::Test
{
  protected:
    static void SetUpSuite(const char *config)
    {
        tmp_ = std::make_unique<test_support::TempDir>("/tmp/device_services_test.XXXXXX");
        dir_ = tmp_->path();
        ASSERT_FALSE(dir_.empty());
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(dir_ + "/sim.conf",
                                                  test_support::sim_config(dir_ + "/state", config), &err))
            << err;
    }

    static void TearDownSuite()
    {
        plat_sim::load_config(nullptr);
        tmp_.reset();
    }

    static mfile *open_node(const char *node)
    {
        mfile *mf = mopen(node);
        EXPECT_NE(nullptr, mf) << node;
        return mf;
    }

    // The simulated device of a label in the set-up; null when there is none.
    static sim::Device *device(const std::string &label) { return test_support::sim_device(label); }

    // Writes a word of a device's plain cr-space, as the hardware would hold it.
    static bool set_word(const std::string &label, uint32_t address, uint32_t value)
    {
        sim::Device *dev = device(label);
        return dev != nullptr && dev->raw_write(sim::SPACE_CR, address, value);
    }

    // The driver answers the next word read (either road of a configuration node) with an
    // I/O error; the test clears the faults afterwards.
    static void fail_next_reads()
    {
        plat_sim::fault_status("NKVTManagementInterface", 20, 3);
        plat_sim::fault_status("NKVTManagementInterface", 25, 3);
    }

    void TearDown() override { plat_sim::clear_faults(); }

    static std::unique_ptr<test_support::TempDir> tmp_;
    static std::string dir_;
};

inline std::unique_ptr<test_support::TempDir> SimFixture::tmp_;
inline std::string SimFixture::dir_;
