// The usbfs requests of the USB dongle's device file (claim and release an interface, bulk
// transfers). On this build no real dongle is reached: the requests go to the handler a test
// or the simulated dongle installs, and without one they fail with ENODEV.
#ifndef PLATFORM_PLAT_USB_H
#define PLATFORM_PLAT_USB_H

#include <stdint.h>

#define PLAT_USBFS_CLAIM_INTERFACE 0x8004550FUL
#define PLAT_USBFS_RELEASE_INTERFACE 0x80045510UL
#define PLAT_USBFS_BULK 0xC0185502UL

// The usbfs bulk record.
typedef struct plat_usb_bulk {
    uint32_t ep;
    uint32_t len;
    uint32_t timeout;  // milliseconds
    void *data;
} plat_usb_bulk;

typedef int (*plat_usb_handler)(int fd, unsigned long request, void *arg);

// As ioctl: the request's result (a bulk transfer's byte count), or -1 with errno.
int plat_usb_ioctl(int fd, unsigned long request, void *arg);
void plat_usb_set_handler(plat_usb_handler handler);

#endif
