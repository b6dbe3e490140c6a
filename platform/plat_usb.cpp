/*
 * Passes requests to one process-wide handler, which starts null; installing null again brings the
 * ENODEV failure back.
 */
#include "platform/plat_usb.h"

#include <errno.h>

namespace
{

plat_usb_handler g_handler;

}  // namespace

int plat_usb_ioctl(int fd, unsigned long request, void *arg)
{
    if (!g_handler) {
        errno = ENODEV;
        return -1;
    }
    return g_handler(fd, request, arg);
}

void plat_usb_set_handler(plat_usb_handler handler)
{
    g_handler = handler;
}
