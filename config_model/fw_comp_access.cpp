#include "config_model/fw_comp_access.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "config_base/sormat_signals.h"
#include "config_model/fw_clock.h"
#include "device_access/mdev_pci_direct.h"
#include "device_access/mib_inband.h"
#include "device_access/mreg_access.h"
#include "device_services/reg_access.h"

namespace
{

// MCDA carries 32 data words after a 16-byte head; an access of the handle also needs the register
// frame around it, 140 bytes in all.
const uint32_t kMcdaOverhead = 140;
const uint32_t kMcdaMaxChunk = 128;
const int kMailboxBusyPolls = 3334;
const unsigned kMailboxPollMs = 6;

std::string progressText(bool write, const std::string &name)
{
    char text[128];
    snprintf(text, sizeof(text), "%s %s component", write ? "Writing" : "Reading", name.c_str());
    return text;
}

// Reports one step; false when the report asks to abort.
bool report(const FwProgress *progress, int percent, const std::string &text, int phase)
{
    return progress == nullptr || progress->report == nullptr ||
           progress->report(percent, text.c_str(), phase, progress->user) == 0;
}

uint32_t swap32(uint32_t w)
{
    return __builtin_bswap32(w);
}

}  // namespace

void AbstractComponentAccess::failRegister(int status)
{
    lastError = FwCompsMgr::mapRegStatus(status);
    lastRegStatus = status;
}

bool DirectComponentAccess::AccessComponent(uint32_t updateHandle, uint32_t offset, uint32_t size,
                                            uint32_t *data, bool write, const std::string &componentName,
                                            const FwProgress *progress)
{
    int limit = mget_max_reg_size(mf, write ? 2 : 1);
    if (limit <= static_cast<int>(kMcdaOverhead)) {
        // No room for data in one access: the transfer cannot be made through this handle.
        failRegister(ME_REG_ACCESS_REGISTER_TOO_LARGE);
        return false;
    }
    uint32_t chunk = std::min<uint32_t>(static_cast<uint32_t>(limit) - kMcdaOverhead, kMcdaMaxChunk);
    std::string text = progress != nullptr ? progressText(write, componentName) : std::string();
    uint32_t done = 0;
    // Signed: the full chunk is taken off the last, shorter one too, which ends the loop below zero.
    int64_t remaining = size;
    int lastPercent = -1;
    while (remaining > 0) {
        reg_access_hca_mcda_reg mcda{};
        mcda.update_handle = updateHandle;
        mcda.offset = offset + done;
        mcda.size = static_cast<uint16_t>(std::min<int64_t>(chunk, remaining));
        uint32_t words = mcda.size / 4;
        deferSignals(1);
        int rc;
        if (write) {
            memcpy(mcda.data, data + done / 4, words * 4);
            rc = reg_access_mcda(mf, 2, &mcda);
        } else {
            rc = reg_access_mcda(mf, 1, &mcda);
            if (rc == ME_OK) {
                memcpy(data + done / 4, mcda.data, words * 4);
            }
        }
        manager->leaveSignalDeferral();
        if (rc != ME_OK) {
            failRegister(rc);
            return false;
        }
        int percent = static_cast<int>(static_cast<uint64_t>(done) * 100 / size);
        if (percent > lastPercent && progress != nullptr) {
            if (!report(progress, percent, text, FW_PROGRESS_DATA)) {
                lastError = FWCOMPS_ABORTED;
                return false;
            }
            lastPercent = percent;
        }
        remaining -= chunk;
        fwCompsDebug("0x%x bytes left to burn", static_cast<uint32_t>(remaining));
        done += chunk;
    }
    if (progress != nullptr && !report(progress, 0, text, FW_PROGRESS_DONE)) {
        lastError = FWCOMPS_ABORTED;
        return false;
    }
    return true;
}

bool DMAComponentAccess::init()
{
    for (int i = 0; i < 3; i++) {
        uint64_t page[2] = {0, 0};
        if (mget_dma_page(mf, page) != 0) {
            return false;
        }
        pages[i].physical = page[0];
        pages[i].virt = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(page[1]));
        pageCount++;
    }
    return true;
}

bool DMAComponentAccess::AccessComponent(uint32_t updateHandle, uint32_t offset, uint32_t size,
                                         uint32_t *data, bool write, const std::string &componentName,
                                         const FwProgress *progress)
{
    fwCompsDebug("DMAComponentAccess::AccessComponent BEGIN size %d access %s\n", static_cast<int>(size),
                 write ? "WRITE" : "READ");
    try {
        std::string text = progress != nullptr ? progressText(write, componentName) : std::string();
        return transfer(updateHandle, offset, size, data, write, text.c_str(), progress);
    } catch (const std::exception &e) {
        fwCompsDebug("DMAComponentAccess::Exception occured %s\n", e.what());
        return false;
    }
}

// The request for the chunk at the transfer's position, on its current data page; a write's chunk
// is copied into the page big-endian.
void DMAComponentAccess::prepareChunk(Transfer &t)
{
    t.mcdd = tools_open_mcdd_reg{};
    t.mcdd.update_handle = t.updateHandle;
    t.mcdd.offset = t.offset + t.size - t.remaining;
    t.mcdd.size = static_cast<uint16_t>(std::min(t.remaining, kPageSize));
    t.mcdd.data_page_phys_addr_msb = static_cast<uint32_t>(pages[t.page].physical >> 32);
    t.mcdd.data_page_phys_addr_lsb = static_cast<uint32_t>(pages[t.page].physical);
    t.mcdd.mailbox_page_phys_addr_msb = static_cast<uint32_t>(pages[kMailboxPage].physical >> 32);
    t.mcdd.mailbox_page_phys_addr_lsb = static_cast<uint32_t>(pages[kMailboxPage].physical);
    if (t.write) {
        auto *out = reinterpret_cast<uint32_t *>(pages[t.page].virt);
        const uint32_t *in = t.data + (t.size - t.remaining) / 4;
        for (uint32_t i = 0; i < t.mcdd.size / 4u; i++) {
            out[i] = swap32(in[i]);
        }
    }
}

// Counts the chunk done and, while data is left, prepares the next one on the other data page.
void DMAComponentAccess::advance(Transfer &t, uint32_t chunkSize)
{
    t.remaining -= chunkSize;
    if (t.remaining > 0) {
        t.page ^= 1;
        prepareChunk(t);
    }
}

// Announces the prepared chunk to the firmware through MCDD, with a clear mailbox.
bool DMAComponentAccess::sendChunk(Transfer &t)
{
    memset(pages[kMailboxPage].virt, 0, tools_open_mcdd_descriptor_SIZE);
    deferSignals(1);
    int rc = reg_access_mcdd(mf, t.write ? 2 : 1, &t.mcdd);
    manager->leaveSignalDeferral();
    if (rc != ME_OK) {
        fwCompsDebug("CRITICAL : DMAComponentAccess::AccessComponent reg_access_mcdd ERROR: %#x\n", rc);
        failRegister(rc);
        return false;
    }
    return true;
}

// Waits for the firmware's answer in the mailbox: false when it reports a failure or stays busy.
bool DMAComponentAccess::awaitChunk(tools_open_mcdd_descriptor &desc)
{
    const uint8_t *mailbox = pages[kMailboxPage].virt;
    tools_open_mcdd_descriptor_unpack(&desc, mailbox);
    fwCompsDebug("AccessComponent1 status %d err %d reserved3 %d\n", desc.status, desc.error, desc.reserved3);
    // The firmware answers the request in its own time; it has not looked at it while status is 0.
    for (int spin = 0; desc.status == 0 && spin < kMailboxBusyPolls; spin++) {
        fwSleepMs(0);
        tools_open_mcdd_descriptor_unpack(&desc, mailbox);
    }
    fwSleepMs(kMailboxPollMs);
    tools_open_mcdd_descriptor_unpack(&desc, mailbox);
    fwCompsDebug("AccessComponent2 status %d err %d reserved3 %d\n", desc.status, desc.error, desc.reserved3);
    for (int polls = 0; desc.status == 0 || desc.status == 1; polls++) {
        if (polls == kMailboxBusyPolls) {
            lastError = FWCOMPS_ABORTED;
            return false;
        }
        fwSleepMs(kMailboxPollMs);
        tools_open_mcdd_descriptor_unpack(&desc, mailbox);
    }
    fwCompsDebug("AccessComponent3 status %d err %d reserved3 %d\n", desc.status, desc.error, desc.reserved3);
    if (desc.status == 3) {
        lastError = 256 + desc.error;
        fwCompsDebug("CRITICAL : DMAComponentAccess::AccessComponent status %d err %d FW ERROR: %#x\n",
                     desc.status, desc.error, lastError);
        return false;
    }
    return true;
}

// One chunk: a write prepares the next chunk while the firmware copies this one; a read copies the
// chunk out of its page, byte-swapped back, once the firmware has filled it.
bool DMAComponentAccess::moveChunk(Transfer &t)
{
    if (!sendChunk(t)) {
        return false;
    }
    uint32_t chunkSize = t.mcdd.size;
    int chunkPage = t.page;
    if (t.write) {
        advance(t, chunkSize);
    }
    tools_open_mcdd_descriptor desc{};
    if (!awaitChunk(desc)) {
        return false;
    }
    if (!t.write) {
        fwCompsDebug("READ mailboxVirtPtr->status = %d\r\n", desc.status);
        const auto *in = reinterpret_cast<const uint32_t *>(pages[chunkPage].virt);
        uint32_t *out = t.data + (t.size - t.remaining) / 4;
        for (uint32_t i = 0; i < chunkSize / 4; i++) {
            out[i] = swap32(in[i]);
        }
        advance(t, chunkSize);
    }
    return true;
}

bool DMAComponentAccess::transfer(uint32_t updateHandle, uint32_t offset, uint32_t size, uint32_t *data,
                                  bool write, const char *text, const FwProgress *progress)
{
    if (!write) {
        memset(data, 0, size);
    }
    Transfer t{.updateHandle = updateHandle,
               .offset = offset,
               .size = size,
               .data = data,
               .write = write,
               .remaining = size,
               .page = 0,
               .mcdd = {}};
    prepareChunk(t);
    int lastPercent = -1;
    while (t.remaining > 0) {
        if (!moveChunk(t)) {
            return false;
        }
        int percent = static_cast<int>(static_cast<uint64_t>(size - t.remaining) * 100 / size);
        if (percent > lastPercent && progress != nullptr) {
            if (!report(progress, percent, text, FW_PROGRESS_DATA)) {
                lastError = FWCOMPS_ABORTED;
                return false;
            }
            lastPercent = percent;
        }
    }
    if (progress != nullptr && !report(progress, 0, text, FW_PROGRESS_DONE)) {
        lastError = FWCOMPS_ABORTED;
        return false;
    }
    fwCompsDebug("DMAComponentAccess::AccessComponent END ");
    return true;
}

std::unique_ptr<AbstractComponentAccess> createComponentAccess(FwCompsMgr *manager, mfile *device,
                                                               bool dmaCaps)
{
    if (getenv("DISABLE_DMA_ACCESS") == nullptr && dmaCaps) {
        auto dma = std::make_unique<DMAComponentAccess>(device, manager);
        if (dma->init()) {
            return dma;
        }
    }
    return std::make_unique<DirectComponentAccess>(device, manager);
}

namespace
{

const uint16_t kAttrPortInfo = 0x15;
const uint16_t kAttrNodeInfo = 0x11;
// The vendor extended port information attribute; nothing in the programs reads it.
const uint16_t kAttrExtendedPortInfo = 0xff90;
const uint16_t kAttrGeneralInfo = 0xff17;

template <typename Record>
int smpAccess(mfile *device, int method, uint16_t attribute, uint32_t modifier, Record &record,
              void (*pack)(const Record *, uint8_t *), void (*unpack)(Record *, const uint8_t *))
{
    if (method != 1 && method != 2) {
        return 1;
    }
    uint8_t buffer[MIB_SMP_DATA_SIZE] = {};
    pack(&record, buffer);
    int rc = method == 1 ? mib_smp_get(device, buffer, attribute, modifier)
                         : mib_smp_set(device, buffer, attribute, modifier);
    unpack(&record, buffer);
    return rc;
}

}  // namespace

int smpPortInfo(mfile *device, int method, uint32_t modifier, tools_open_ib_port_info &record)
{
    return smpAccess(device, method, kAttrPortInfo, modifier, record, tools_open_ib_port_info_pack,
                     tools_open_ib_port_info_unpack);
}

int smpNodeInfo(mfile *device, int method, uint32_t modifier, tools_open_node_info &record)
{
    return smpAccess(device, method, kAttrNodeInfo, modifier, record, tools_open_node_info_pack,
                     tools_open_node_info_unpack);
}

int smpExtendedPortInfo(mfile *device, int method, uint32_t modifier,
                        tools_open_extended_ib_port_info &record)
{
    return smpAccess(device, method, kAttrExtendedPortInfo, modifier, record,
                     tools_open_extended_ib_port_info_pack, tools_open_extended_ib_port_info_unpack);
}

int smpGeneralInfo(mfile *device, int method, uint32_t modifier, tools_open_smp_vsp_general_info &record)
{
    return smpAccess(device, method, kAttrGeneralInfo, modifier, record, tools_open_smp_vsp_general_info_pack,
                     tools_open_smp_vsp_general_info_unpack);
}

int smpMgirHardwareInfo(mfile *device, reg_access_hca_mgir_hardware_info &record)
{
    return smpAccess(device, 1, kAttrGeneralInfo, 0, record, reg_access_hca_mgir_hardware_info_pack,
                     reg_access_hca_mgir_hardware_info_unpack);
}

int smpMgirFwInfo(mfile *device, reg_access_hca_mgir_fw_info &record)
{
    return smpAccess(device, 1, kAttrGeneralInfo, 1, record, reg_access_hca_mgir_fw_info_pack,
                     reg_access_hca_mgir_fw_info_unpack);
}

int smpMgirSwInfo(mfile *device, reg_access_hca_mgir_sw_info &record)
{
    return smpAccess(device, 1, kAttrGeneralInfo, 2, record, reg_access_hca_mgir_sw_info_pack,
                     reg_access_hca_mgir_sw_info_unpack);
}

const char *componentStatusText(int status)
{
    return merror_text(status);
}
