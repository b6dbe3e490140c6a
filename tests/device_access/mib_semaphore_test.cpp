#include "device_access/mib_semaphore.h"

#include <gtest/gtest.h>

#include <vector>

#include "fw_env.h"

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(VsMadSemaphore, RecordLayout)
{
    const vs_mad_semaphore sem = {1, 0x12, 0x34, VS_MAD_SEM_RELEASE, 0xabcd, 0xdeadbeef};
    Bytes data(64, 0);
    vs_mad_semaphore_pack(&sem, data.data());
    Bytes expected(64, 0);
    const uint8_t head[12] = {0x80, 0x12, 0, 0x34, 0, 0x03, 0xab, 0xcd, 0xde, 0xad, 0xbe, 0xef};
    std::copy(head, head + 12, expected.begin());
    EXPECT_EQ(data, expected);

    vs_mad_semaphore back = {};
    vs_mad_semaphore_unpack(&back, data.data());
    EXPECT_EQ(back.lease, 1);
    EXPECT_EQ(back.lease_time_exp, 0x12);
    EXPECT_EQ(back.max_semaphore_address, 0x34);
    EXPECT_EQ(back.operation, VS_MAD_SEM_RELEASE);
    EXPECT_EQ(back.semaphore_address, 0xabcd);
    EXPECT_EQ(back.lock_key, 0xdeadbeefu);
}

class VsMadSemaphoreTest : public fw_env::FwTest
{
};

// A handle that is not in-band has no MAD port: the query says no and an operation is refused
// as a bad parameter (the in-band tests take the semaphore over MADs).
TEST_F(VsMadSemaphoreTest, HandleWithoutInbandPortIsRefused)
{
    fw_env::Handle h = open(fw_env::ICMD_NODE);
    EXPECT_EQ(mib_semaphore_query(h.get()), 0);
    uint32_t key = 1;
    EXPECT_EQ(mib_semaphore_op(h.get(), VS_MAD_SEM_LOCK, 0, 0, &key, nullptr, nullptr, 1), ME_BAD_PARAMS);
    EXPECT_EQ(key, 0u);
}

}  // namespace
