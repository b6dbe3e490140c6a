// Positioned access to PCI configuration-space files (the sysfs config file and the procfs PCI
// files). A path that names the configuration file of a simulated function with a
// configuration space (a pci_config line of the set-up) reaches that simulated space and never
// the host's file; any other path is the host's own file.
#ifndef PLATFORM_PLAT_PCI_H
#define PLATFORM_PLAT_PCI_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// open(2), pread(2), pwrite(2) and close(2) of such files, with their results and errno.
int plat_pci_open(const char *path, int flags, mode_t mode);
ssize_t plat_pci_pread(int fd, void *buf, size_t bytes, off_t offset);
ssize_t plat_pci_pwrite(int fd, const void *buf, size_t bytes, off_t offset);
int plat_pci_close(int fd);

#ifdef __cplusplus
}
#endif

#endif
