/*
 * Answers register-access frames in place: serve decodes and checks the headers, passes the
 * register data to answer and puts the status back into the frame. A forced status wins over a
 * handler, and a handler over the stored image. Images go through the device's blobs, while forced
 * statuses, handlers and the access log live in the engine object.
 */
#include "sim/sim_reg_engine.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "sim/sim_log.h"
#include "wire/reg_access_defs.h"

namespace
{

constexpr size_t kHeader = 20;  // OperationTlv and reg_tlv header

std::string blob_name(uint16_t reg_id)
{
    char name[16];
    snprintf(name, sizeof name, "reg-%04x", unsigned(reg_id));
    return name;
}

}  // namespace

namespace sim
{

std::vector<uint8_t> RegisterEngine::image(Device &dev, uint16_t reg_id)
{
    std::string blob;
    dev.load_blob(blob_name(reg_id), blob);
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

bool RegisterEngine::set_image(Device &dev, uint16_t reg_id, const std::vector<uint8_t> &bytes)
{
    return dev.save_blob(blob_name(reg_id), std::string(bytes.begin(), bytes.end()));
}

void RegisterEngine::force_status(uint16_t reg_id, uint8_t status)
{
    if (status)
        forced_[reg_id] = status & 0x7f;
    else
        forced_.erase(reg_id);
}

uint8_t RegisterEngine::answer(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t data_len)
{
    // A forced status leaves the data area and the image untouched, even for a set.
    auto forced = forced_.find(reg_id);
    if (forced != forced_.end())
        return forced->second;
    auto handler = handlers_.find(reg_id);
    if (handler != handlers_.end())
        return handler->second(dev, method, data, data_len);
    return answer_from_image(dev, reg_id, method, data, data_len);
}

RegisterEngine::Handler RegisterEngine::handler(uint16_t reg_id) const
{
    auto it = handlers_.find(reg_id);
    return it == handlers_.end() ? Handler() : it->second;
}

uint8_t RegisterEngine::answer_from_image(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data,
                                          size_t data_len)
{
    // A set replaces the whole image, so a shorter one also drops the old tail.
    if (method == REG_ACCESS_METHOD_SET)
        return set_image(dev, reg_id, std::vector<uint8_t>(data, data + data_len))
                   ? REG_STATUS_OK
                   : REG_STATUS_FW_INTERNAL_ERROR;
    std::vector<uint8_t> img = image(dev, reg_id);
    memset(data, 0, data_len);
    if (!img.empty())
        memcpy(data, img.data(), img.size() < data_len ? img.size() : data_len);
    return REG_STATUS_OK;
}

void RegisterEngine::serve(Device &dev, uint8_t *frame, size_t len)
{
    if (len < kHeader)
        return;
    uint8_t type = frame[0] >> 3;
    uint16_t op_len = uint16_t((frame[0] & 7) << 8 | frame[1]);
    uint16_t reg_id = uint16_t(frame[4] << 8 | frame[5]);
    uint8_t method = frame[6] & 0x7f;
    uint8_t cls = frame[7];
    uint8_t reg_type = frame[16] >> 3;
    size_t reg_len = size_t((frame[16] & 7) << 8 | frame[17]);
    // The length counts four-byte words including the reg_tlv header: 5 means 16 data bytes. Zero
    // is caught before the subtraction can wrap.
    size_t data_len = reg_len > 0 ? (reg_len - 1) * 4 : 0;
    // The announced length is cut to what the mailbox holds, so no handler or copy runs past the
    // frame.
    if (data_len > len - kHeader)
        data_len = len - kHeader;

    uint8_t status;
    if (type != 1 || op_len != 4 || reg_type != 3)
        status = REG_STATUS_UNKNOWN_TLV;
    else if (cls != 1)
        status = REG_STATUS_CLASS_NOT_SUPPORTED;
    else if (method != REG_ACCESS_METHOD_GET && method != REG_ACCESS_METHOD_SET)
        status = REG_STATUS_METHOD_NOT_SUPPORTED;
    else
        status = answer(dev, reg_id, method, frame + kHeader, data_len);
    // Only the low seven bits carry the status; the top bit stays as the requester sent it.
    frame[2] = uint8_t((frame[2] & 0x80) | (status & 0x7f));
    // Refused frames are logged too, with the length after the cut.
    unit_log_append(accesses_, Access{reg_id, method, status, data_len});
}

}  // namespace sim
