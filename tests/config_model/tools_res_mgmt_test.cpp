// The resource manager's device rows: the semaphore words and generation of every device type it
// knows, and the types it refuses.
#include "config_model/tools_res_mgmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device_services/devtype.h"

namespace
{

// One expected table row. With listed false the lookup must give null, and the addresses and
// generation are not compared.
struct RowCase {
    device_type_id type;
    bool listed;
    uint32_t main_addr;
    uint32_t second_addr;
    int new_generation;
};

}  // namespace

TEST(TrmDeviceRows, EveryTypeHasItsSemaphoresOrNoRow)
{
    // A zero address is not the same as no row: DeviceCalvexIV and DevicePellam are listed with
    // both addresses 0, so their lookup must still return a row. Of the listed types,
    // DeviceHalvor3 and DeviceHalvor3Plus alone have a second address.
    const std::vector<RowCase> cases = {
        {DeviceHalvor2, true, 0xf03bc, 0, 0},
        {DeviceHalvor3, true, 0xf03bc, 0xf03a0, 0},
        {DeviceHalvor3Plus, true, 0xf03bc, 0xf03a0, 0},
        {DeviceCalvexIV, true, 0, 0, 0},
        {DevicePellam, true, 0, 0, 0},
        {DeviceOrvik, true, 0xe27f8, 0, 1},
        {DeviceHalvor4, true, 0xe250c, 0, 1},
        {DeviceGorland, true, 0xa24f8, 0, 0},
        {DeviceMarlow, true, 0xa24f8, 0, 0},
        {DeviceHalvor4LE, true, 0xe250c, 0, 1},
        {DeviceGorland2, true, 0xa24f8, 0, 0},
        {DeviceHalvor5, true, 0xe74e0, 0, 1},
        {DeviceSevrin, true, 0xe74e0, 0, 1},
        {DeviceSevrin2, true, 0xe74e0, 0, 1},
        {DeviceDravon, true, 0xa68f8, 0, 0},
        {DeviceMarlow2, true, 0xa68f8, 0, 0},
        {DeviceHalvor6, true, 0xe74e0, 0, 1},
        {DeviceHalvor6VE, true, 0xe74e0, 0, 1},
        {DeviceHalvor6LE, true, 0xe74e0, 0, 1},
        {DeviceTeylaGearBox, true, 0xe74e0, 0, 1},
        {DeviceTeylaGearBoxManager, true, 0xe74e0, 0, 1},
        {DeviceMarlow3, true, 0xa68f8, 0, 0},
        // Types the resource manager refuses.
        {DeviceHalvor7, false, 0, 0, 0},
        {DeviceFpgaKeldar, false, 0, 0, 0},
        {DeviceDummy, false, 0, 0, 0},
        {DeviceUnknown, false, 0, 0, 0},
        {DeviceCableQSFP, false, 0, 0, 0},
        {DeviceOstrel, false, 0, 0, 0},
        {DeviceEndOfTable, false, 0, 0, 0},
    };
    for (const RowCase &c : cases) {
        const trm_device_row *row = trm_row_of(c.type);
        // A wrong presence ends the whole test here, since ASSERT_EQ returns from it. Past this
        // line a null row means a type that was expected to be refused.
        ASSERT_EQ(row != nullptr, c.listed) << c.type;
        // Refused types have nothing more to compare, and reading a field through the null pointer
        // would crash the test.
        if (!row)
            continue;
        // Guards against a lookup that returns a neighbour's row, which the other checks could
        // miss because many types share the same addresses and generation.
        EXPECT_EQ(row->type_id, c.type);
        EXPECT_EQ(row->main_addr, c.main_addr) << c.type;
        EXPECT_EQ(row->second_addr, c.second_addr) << c.type;
        EXPECT_EQ(row->new_generation, c.new_generation) << c.type;
    }
}
