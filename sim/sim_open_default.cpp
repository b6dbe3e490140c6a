// Opens the first PCI function of the simulated set-up through the device access library, as
// the programs do, and reports what it is.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "device_access/vdra.h"
#include "wire/dev_hw_ids.h"

int main(int argc, char **argv)
{
    char name[512] = "";
    if (argc > 1) {
        snprintf(name, sizeof name, "%s", argv[1]);
    } else {
        int count = 0;
        mdev_info *devs = mdevices_info(DEVF_PCI_CR, &count);
        if (devs && count > 0)
            snprintf(name, sizeof name, "%s", devs[0].conf_name[0] ? devs[0].conf_name : devs[0].name);
        mdevices_info_free(devs, count);
    }
    if (!name[0]) {
        fprintf(stderr, "-E- No device found\n");
        return 1;
    }
    mfile *mf = mopen(name);
    if (!mf) {
        fprintf(stderr, "-E- Failed to open device %s: %s\n", name, strerror(errno));
        return 1;
    }
    uint32_t word = 0;
    int rc = mread4(mf, HW_ID_ADDR, &word);
    int err = errno;
    mclose(mf);
    if (rc != 4) {
        fprintf(stderr, "-E- Failed to read the device id of %s: %s\n", name, strerror(err));
        return 1;
    }
    printf("-I- Opened %s: hardware id 0x%04x, revision 0x%02x\n", name, word & 0xffff, (word >> 16) & 0xff);
    return 0;
}
