// Plays the USB dongle: each answer on its bulk IN endpoint is a length byte and then that many
// bytes of the input (as far as it goes; a length of 0 is no answer at all). A handle of the
// dongle kind runs its word, block and I2C reads and the bus scan on whatever comes back; any
// answer must fail cleanly or fill only what was asked.
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "device_access/mdev_i2c.h"
#include "device_access/mdev_sleep.h"
#include "device_access/mdev_usb.h"
#include "platform/plat_usb.h"
#include "tests/support/handle_of_kind.h"

namespace
{

const uint8_t *g_data;
size_t g_size, g_at;

int serve(int, unsigned long request, void *arg)
{
    if (request != PLAT_USBFS_BULK)
        return 0;
    auto *b = static_cast<plat_usb_bulk *>(arg);
    if (b->ep == 2)
        return int(b->len);
    size_t n = g_at < g_size ? g_data[g_at++] : 0;
    n = n < b->len ? n : b->len;
    n = n < g_size - g_at ? n : g_size - g_at;
    if (n == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    memcpy(b->data, g_data + g_at, n);
    g_at += n;
    return int(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_data = data;
    g_size = size;
    g_at = 0;
    plat_usb_set_handler(serve);
    mdev_set_sleep_hook([](uint64_t) {});
    test_support::HandleOf dongle = {.kind = MDEV_USB_I2C2,
                                     .fd = 3,
                                     .i2c_secondary = 0x50,
                                     .i2c_addr_width = I2C_ADDR_2_BYTES,
                                     .tries = 1};
    test_support::KindHandle mf = test_support::handle_of(dongle);
    dongle.kind = MDEV_USB_I2C;
    test_support::KindHandle first = test_support::handle_of(dongle);
    if (!mf || !first)
        return 0;
    uint8_t found[128], block[I2C_BLOCK_MAX];
    uint32_t words[32], value;
    mi2c_scan(mf.get(), found);
    mread4(mf.get(), 0x10, &value);
    mread4_block(mf.get(), 0x100, words, sizeof words);
    i2c_read_block(mf.get(), 0x51, 2, 0x20, block, sizeof block);
    mi2c_scan(first.get(), found);
    plat_usb_set_handler(nullptr);
    return 0;
}
