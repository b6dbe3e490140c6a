// A cable plug-in of the tests: a cable memory and a chip memory of 64 words each. The port
// opened lands in the cable's word 0. QCABLES_TEST_LEFT is what its block entries answer
// (the bytes left unmoved) and QCABLES_TEST_CLOSE what its close answers.
#include <stdlib.h>
#include <string.h>

#include "device_access/vdra.h"

namespace
{

// The two memories are separate, so a chip entry can't touch cable words. Both keep their contents
// across opens, except for cable word 0.
uint32_t cable_mem[64], chip_mem[64];

// An unset variable and a text without a leading number both give 0. The environment is read at
// each call.
int env_int(const char *name)
{
    const char *v = getenv(name);
    return v ? atoi(v) : 0;
}

// Gives 0 for a word-aligned range inside the 256 bytes, else -1: offset 252 with 4 bytes passes,
// with 8 it fails. The length need not be a multiple of 4.
int word_at(unsigned int offset, int bytes)
{
    return offset % 4 == 0 && bytes >= 0 && offset + unsigned(bytes) <= sizeof cable_mem ? 0 : -1;
}

int block(uint32_t *mem, unsigned int offset, void *data, int bytes, bool write)
{
    if (word_at(offset, bytes) != 0)
        return -1;
    // With 16 bytes asked and 4 left, 12 are copied and 4 is returned. A value of 0, below 0, or
    // not below the length copies everything and is still returned as it is.
    int left = env_int("QCABLES_TEST_LEFT");
    int moved = left > 0 && left < bytes ? bytes - left : bytes;
    if (write)
        memcpy(reinterpret_cast<char *>(mem) + offset, data, size_t(moved));
    else
        memcpy(data, reinterpret_cast<char *>(mem) + offset, size_t(moved));
    return left;
}

}  // namespace

extern "C" {

int qcables_open(mfile *mf, int port)
{
    mf->dev_type = MDEV_CABLE;
    // Stored before the answer is read, so the port is in word 0 even when the open reports a
    // failure.
    cable_mem[0] = uint32_t(port);
    return env_int("QCABLES_TEST_OPEN");
}

int qcables_close(mfile *)
{
    return env_int("QCABLES_TEST_CLOSE");
}

int qcables_read4(mfile *, unsigned int offset, uint32_t *value)
{
    if (word_at(offset, 4) != 0)
        return -1;
    *value = cable_mem[offset / 4];
    return 0;
}

int qcables_write4(mfile *, unsigned int offset, uint32_t value)
{
    if (word_at(offset, 4) != 0)
        return -1;
    cable_mem[offset / 4] = value;
    return 0;
}

int qcables_read4_block(mfile *, unsigned int offset, void *data, int bytes)
{
    return block(cable_mem, offset, data, bytes, false);
}

int qcables_write4_block(mfile *, unsigned int offset, void *data, int bytes)
{
    return block(cable_mem, offset, data, bytes, true);
}

int qcables_chip_open(mfile *mf, int n, int m)
{
    mf->dev_type = MDEV_CABLE_CHIP;
    // Packs both arguments into one id: n 2 and m 3 give 35.
    mf->cable_chip_id = uint32_t(n * 16 + m);
    return env_int("QCABLES_TEST_CHIP_OPEN");
}

#ifndef QCABLES_NO_CHIP_CLOSE
// Defining QCABLES_NO_CHIP_CLOSE builds the plug-in without this symbol.
int qcables_chip_close(mfile *)
{
    return 0;
}
#endif

int qcables_chip_read4(mfile *, unsigned int offset, uint32_t *value)
{
    if (word_at(offset, 4) != 0)
        return -1;
    *value = chip_mem[offset / 4];
    return 0;
}

int qcables_chip_write4(mfile *, unsigned int offset, uint32_t value)
{
    if (word_at(offset, 4) != 0)
        return -1;
    chip_mem[offset / 4] = value;
    return 0;
}

int qcables_chip_read4_block(mfile *, unsigned int offset, void *data, int bytes)
{
    return block(chip_mem, offset, data, bytes, false);
}

int qcables_chip_write4_block(mfile *, unsigned int offset, void *data, int bytes)
{
    return block(chip_mem, offset, data, bytes, true);
}
}
