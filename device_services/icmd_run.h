// The one path of every ICMD command wrapper: a zeroed mailbox of the layout's size, the
// request packed into it, the command sent, and the answer unpacked only when it succeeded.
// Shared by the family wrappers; not for callers.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include "device_access/icmd.h"
#include "device_services/icmd_status.h"

// pack(mailbox) fills the request; done(mailbox) takes the answer.
template <typename Pack, typename Done>
icmd_cmd_status icmd_run(mfile *mf, int opcode, uint32_t size, int skip_write, Pack pack, Done done)
{
    auto *buff = static_cast<uint8_t *>(icmd_zalloc(size));
    if (buff == nullptr) {
        return ICMD_STATUS_NO_MEMORY;
    }
    pack(buff);
    int rc = icmd_send_command(mf, opcode, buff, int(size), skip_write);
    if (rc == 0) {
        done(buff);
    }
    free(buff);
    return icmd_cmd_status_from_me(rc);
}

// A command whose record packs and unpacks whole.
template <typename T>
icmd_cmd_status icmd_run_record(mfile *mf, int opcode, T *record, uint32_t size,
                                void (*pack)(const T *, uint8_t *), void (*unpack)(T *, const uint8_t *))
{
    return icmd_run(
        mf, opcode, size, 0, [&](uint8_t *b) { pack(record, b); },
        [&](const uint8_t *b) { unpack(record, b); });
}

// A command with an input member: the input is packed, the whole command layout unpacked.
template <typename T, typename In>
icmd_cmd_status icmd_run_in_out(mfile *mf, int opcode, T *record, uint32_t size,
                                void (*pack_in)(const In *, uint8_t *), void (*unpack)(T *, const uint8_t *))
{
    return icmd_run(
        mf, opcode, size, 0, [&](uint8_t *b) { pack_in(&record->in, b); },
        [&](const uint8_t *b) { unpack(record, b); });
}
