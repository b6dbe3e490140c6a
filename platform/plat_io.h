// I/O privilege and port access of LPC devices. On this build the ports belong to the
// simulated device of the set-up's LPC node, so no real port is ever touched.
#ifndef PLATFORM_PLAT_IO_H
#define PLATFORM_PLAT_IO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the process's I/O privilege level (0 or 3); 0, or -1 with errno set.
int plat_iopl(int level);

uint8_t plat_inb(uint16_t port);
uint16_t plat_inw(uint16_t port);
uint32_t plat_inl(uint16_t port);
void plat_outb(uint8_t value, uint16_t port);
void plat_outw(uint16_t value, uint16_t port);
void plat_outl(uint32_t value, uint16_t port);

#ifdef __cplusplus
}
#endif

#endif
