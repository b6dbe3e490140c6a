// Inside the device access library: the USB dongle transport. Each operation is one command on
// the bulk OUT endpoint and one answer from the bulk IN endpoint of the dongle's device file.
#ifndef DEVICE_ACCESS_MDEV_USB_H
#define DEVICE_ACCESS_MDEV_USB_H

#include <stdint.h>

#include "device_access/vdra.h"

#define USB_REQUEST_SIZE 264
#define USB_REQUEST_DATA 12  // register address bytes, then data; the answer lands here too
#define USB_SCAN_LIMIT 128   // the most answer bytes a bus scan takes

// 0, a positive error number, -1, or 200 + the device's status byte.
int usb_transfer(int fd, int out_len, int in_len, const uint8_t *out, uint8_t *in, int *short_len);
// The request: byte 1 the 8-bit bus address, bytes 8-11 the number of address bytes (0-4).
int usb_i2c_read_xfer(int fd, uint8_t *request, int len);
int usb_i2c_write_xfer(int fd, uint8_t *request, int len);
int usb_i2c_scan_xfer(int fd, uint8_t *buf, int size, int *got);
int usb_query_byte(int fd);
// Retry as many times as the handle's try count (its `i2c_gw_addr` word).
int usb_i2c_read(mfile *mf, int fd, uint8_t *request, int len);
int usb_i2c_write(mfile *mf, int fd, uint8_t *request, int len);
int usb_i2c_scan(mfile *mf, int fd, uint8_t *buf, int size, int *got);
// A zero-filled request to the handle's secondary at the register offset, encoded in the
// handle's address-width mode; returns the number of address bytes placed.
int usb_i2c_request(const mfile *mf, unsigned int offset, uint8_t *request);

#endif
