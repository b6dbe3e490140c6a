// A simulated set-up of the suite's own, in a private state directory, with helpers to open
// its nodes, seed cr-space words and make device reads fail.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "tests/support/temp_dir.h"

class SimFixture : public testing::Test
{
  protected:
    static void SetUpSuite(const char *config)
    {
        tmp_ = std::make_unique<test_support::TempDir>("/tmp/device_services_test.XXXXXX");
        dir_ = tmp_->path();
        ASSERT_FALSE(dir_.empty());
        std::string path = dir_ + "/sim.conf";
        std::ofstream(path) << "state_dir " << dir_ << "/state\n" << config;
        std::string err;
        ASSERT_TRUE(plat_sim::load_config(path.c_str(), &err)) << err;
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
    static sim::Device *device(const std::string &label)
    {
        const auto &devices = plat_sim::setup().config().devices;
        for (size_t i = 0; i < devices.size(); i++) {
            if (devices[i].label == label) {
                return plat_sim::setup().device(i);
            }
        }
        return nullptr;
    }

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
