// ICMD: the firmware command interface of the newer adapters and switches. A command mailbox
// and a control word (opcode, status, go bit) guarded by a hardware semaphore; with VSEC they
// live in address space 3 and the semaphore in space 10, otherwise in plain cr-space.
//
// Results are me_status codes: 0, or 512..528 (and ME_BAD_PARAMS for a missing handle or a
// negative size). Data buffers hold big-endian 32-bit words; a command converts them in place
// for the mailbox and back: after a command that succeeds the buffer holds the answer (and,
// past a shorter answer, the rest of the request), after one that fails between the mailbox
// write and read the request with every word byte-swapped.
#ifndef DEVICE_ACCESS_ICMD_H
#define DEVICE_ACCESS_ICMD_H

#include <stdint.h>

#include "device_access/vdra.h"

// Word access in the ICMD space (3) and the semaphore space (10) when the device has VSEC.
int mread4_icmd(mfile *mf, unsigned int addr, uint32_t *value);
int mwrite4_icmd(mfile *mf, unsigned int addr, uint32_t value);
int mread4_semaphore(mfile *mf, unsigned int addr, uint32_t *value);
int mwrite4_semaphore(mfile *mf, unsigned int addr, uint32_t value);

// Learns where the interface lives; once per handle.
int icmd_open(mfile *mf);
int icmd_take_semaphore(mfile *mf, uint32_t ticket);
int icmd_take_semaphore_open(mfile *mf);
int icmd_release_semaphore(mfile *mf);
// Gives back a semaphore left taken (the open, then the release).
int icmd_clear_semaphore(mfile *mf);

// One command. `held`: the caller holds the semaphore (taken with icmd_take_semaphore_open).
int icmd_execute(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write, int held);
int icmd_send_command_sizes(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write);
int icmd_send_command(mfile *mf, int opcode, void *data, int size, int skip_write);
int icmd_send_command_held(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write);

// Gives back a semaphore still held and forgets the open; returns 0.
int icmd_close(mfile *mf);
void icmd_enable_dma(mfile *mf);
// Slow polling for every later command of the process: a 10 ms start and 10 ms more per poll.
void icmd_set_slow_poll(int flag);

// 1 when the device takes register access by ICMD.
int icmd_supported(mfile *mf);

#endif
