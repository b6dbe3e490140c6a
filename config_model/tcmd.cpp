#include "config_model/tcmd.h"

#include <arpa/inet.h>

#include <cstring>

#include "device_access/tools_hcr.h"

namespace
{

uint32_t mailboxModifier(uint32_t address, uint8_t space)
{
    return static_cast<uint32_t>(space) << 24 | (address & 0xffffff);
}

}  // namespace

int tcmd_query_dev_cap(mfile *mf, int offset, uint32_t words[2])
{
    uint32_t reply[2] = {0, 0};
    int status =
        tools_hcr_send_mailbox_cmd(mf, 0, TCMD_OPCODE_QUERY_DEV_CAP, 0, offset, reply, sizeof(reply), 1);
    if (status == ME_OK) {
        words[0] = ntohl(reply[0]);
        words[1] = ntohl(reply[1]);
    }
    return status;
}

int tcmd_query_def_params_global(mfile *mf, tools_open_query_def_params_global *answer)
{
    uint8_t reply[tools_open_query_def_params_global_SIZE] = {};
    int status =
        tools_hcr_send_mailbox_cmd(mf, 0, TCMD_OPCODE_QUERY_DEF_PARAMS, 0, 0, reply, sizeof(reply), 0);
    if (status == ME_OK) {
        tools_open_query_def_params_global_unpack(answer, reply);
    }
    return status;
}

int tcmd_query_def_params_per_port(mfile *mf, int port, tools_open_query_def_params_per_port *answer)
{
    uint8_t reply[tools_open_query_def_params_per_port_SIZE] = {};
    int status = tools_hcr_send_mailbox_cmd(mf, 0, TCMD_OPCODE_QUERY_DEF_PARAMS, static_cast<uint8_t>(port),
                                            0, reply, sizeof(reply), 0);
    if (status == ME_OK) {
        tools_open_query_def_params_per_port_unpack(answer, reply);
    }
    return status;
}

int tcmd_mailbox_read(mfile *mf, uint32_t address, uint8_t space, void *data, int size)
{
    return tools_hcr_send_mailbox_cmd(mf, mailboxModifier(address, space), TCMD_OPCODE_MAILBOX_READ, 0, 0,
                                      data, size, 1);
}

int tcmd_mailbox_write(mfile *mf, uint32_t address, uint8_t space, void *data, int size)
{
    return tools_hcr_send_mailbox_cmd(mf, mailboxModifier(address, space), TCMD_OPCODE_MAILBOX_WRITE, 0, 0,
                                      data, size, 0);
}

int tcmd_send_cmd96(mfile *mf, uint64_t input, uint8_t opcodeModifier)
{
    return tools_hcr_send_cmd(mf, input, nullptr, 0, TCMD_OPCODE_SEND_CMD96, opcodeModifier);
}

int tcmd_is_supported(mfile *mf)
{
    return tools_hcr_probe(mf);
}

const char *tcmd_err_str(int status)
{
    return merror_text(status);
}
