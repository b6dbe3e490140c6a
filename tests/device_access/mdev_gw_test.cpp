// The gateway module's small helpers; the gateway's transfers are tested with the I2C master.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_access/mdev_i2c.h"

namespace
{

TEST(GatewayHelpers, StoreParseAndWait)
{
    uint32_t word = 0;
    EXPECT_EQ(store_u32(&word, 0xdeadbeef), 0);
    EXPECT_EQ(word, 0xdeadbeefu);

    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {{"42", 42}, {"-7 left", -7}, {"x1", 0}, {"", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(parse_int(c.text), c.value) << c.text;
    }

    // The no-op leaves the system's wait(2) to its callers: a child's status still arrives.
    wait();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(wait(&status), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
