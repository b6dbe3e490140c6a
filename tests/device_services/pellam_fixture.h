// The board services' set-up: a Pellam, whose fans and power bus the tests drive through its
// configuration node (opened for each test), and a fifth-generation adapter that has neither.
#pragma once

#include <gtest/gtest.h>

#include "device_access/vdra.h"
#include "sim_fixture.h"

class PellamFixture : public SimFixture
{
  protected:
    static void SetUpTestSuite()
    {
        SimFixture::SetUpSuite(
            "device pellam model=Pellam pci=0000:03:00\n"
            "node qd0_pciconf0 device=pellam fn=0\n"
            "device adapter model=Halvor5 pci=0000:04:00 vsec=1\n"
            "node qd1_pciconf0 device=adapter fn=0\n");
    }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }

    void SetUp() override
    {
        mf_ = open_node("qd0_pciconf0");
        ASSERT_NE(nullptr, mf_);
    }
    void TearDown() override
    {
        mclose(mf_);
        SimFixture::TearDown();
    }

    mfile *mf_ = nullptr;
};
