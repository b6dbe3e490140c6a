// Where a PCI function's BAR0 lies, for the window: the function's sysfs resource file, or its
// line in /proc/bus/pci/devices.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "device_access/mdev_pci_direct.h"

// Finds the physical start of BAR0 from either of two text sources, accepting only a window of the
// expected size. The sysfs reader takes the first line of the resource file and wants end = start
// + 0xfffff, which is 1 MiB. The /proc reader searches for the function's line and signals failure
// with all ones instead of a return code. Both set errno when no usable window is found.
int pci_resource0_start(const char *path, uint64_t *start)
{
    char line[256];
    unsigned long long s, e, f;
    if (sysfs_read_line(path, line, sizeof line) < 0)
        return -1;
    if (sscanf(line, "0x%llx 0x%llx 0x%llx", &s, &e, &f) != 3 || e != s + 0xfffff || s == ~0ull) {
        errno = ENOENT;
        return -1;
    }
    *start = s;
    return 0;
}

uint64_t proc_bar0_parse(const char *path, unsigned bus, unsigned dev, unsigned func)
{
    FILE *f = fopen(path, "re");
    errno = ENXIO;
    if (!f) {
        errno = ENXIO;
        return ~0ull;
    }
    uint64_t result = ~0ull;
    char line[DIRECT_PATH_MAX];
    while (fgets(line, sizeof line, f)) {
        // slot packs the bus above an eight-bit device and function: 03:00.1 appears as 0301.
        unsigned slot, ids, irq;
        unsigned long long v[14] = {};
        int n = sscanf(line, "%x %x %x %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx",
                       &slot, &ids, &irq, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                       &v[9], &v[10], &v[11], &v[12], &v[13]);
        if (n != 9 && n != 10 && n != 17) {
            int len = int(strcspn(line, "\n"));
            fprintf(stderr, "proc: parse error (read only %d items)\n", n);
            fprintf(stderr, "the offending line in /proc/bus/pci/devices is \"%.*s\"\n", len, line);
            break;
        }
        if ((slot & 0xff) != ((dev << 3) | func) || (slot >> 8) != bus)
            continue;
        // v[0] to v[6] are bases and v[7] to v[13] their sizes, so only a 17-item line can prove
        // the window's size. Base f7a0000c with upper half 38 gives 0x38f7a00000, the mask
        // dropping the low 20 bits.
        if (n == 17 && v[7] == DIRECT_WINDOW && v[8] == 0)
            result = (uint64_t(v[1]) << 32) + (v[0] & ~0xfffffull);
        break;
    }
    fclose(f);
    if (result == ~0ull)
        errno = ENXIO;
    return result;
}

uint64_t proc_bar0_address(unsigned bus, unsigned dev, unsigned func)
{
    return proc_bar0_parse("/proc/bus/pci/devices", bus, dev, func);
}
