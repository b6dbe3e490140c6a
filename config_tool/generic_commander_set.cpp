// GenericCommander: set, reset, semaphore, reboot message, raw TLVs and backup.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "config_base/cfg_utils.h"
#include "config_tool/generic_commander.h"
#include "config_base/nv_access.h"
#include "config_base/qvrcfg_exception.h"
#include "config_tool/raw_cfg_params.h"
#include "config_base/sormat_signals.h"
#include "device_access/icmd.h"
#include "device_services/devtype.h"
#include "layouts/common/common_layouts.h"
#include "device_services/reg_access.h"

namespace
{

const char kRebootMsg[] = "Please reboot machine to load new configurations.";
const char kPowerCycleMsg[] = "Please power cycle machine to load new configurations.";
// MFRL reset level 6: the firmware can reset the device on its own.
const uint8_t kResetLevel6 = 0x40;
// Register status of a device that does not know the register.
const int kRegStatusNotSupported = 4;

// The header as the device gave it, packed again, and as many data bytes as one answer carries. The
// rest of a longer TLV is read by readTlvRest.
RawTlvRecord backupRecord(const tools_open_mnvgn &mnvgn)
{
    RawTlvRecord record;
    record.typeWord = mnvgn.nv_hdr.type.tlv_type_dw.tlv_type_dw;
    record.writerId = mnvgn.nv_hdr.writer_id;
    record.writerHostId = mnvgn.nv_hdr.writer_host_id;
    size_t length = std::min<size_t>(mnvgn.nv_hdr.length, sizeof(mnvgn.nv_data));
    record.bytes.resize(tools_open_nv_hdr_fifth_gen_SIZE + length);
    tools_open_nv_hdr_fifth_gen_pack(&mnvgn.nv_hdr, record.bytes.data());
    memcpy(record.bytes.data() + tools_open_nv_hdr_fifth_gen_SIZE, mnvgn.nv_data, length);
    return record;
}

void readTlvRest(mfile *mf, const tools_open_mnvgn &mnvgn, RawTlvRecord &record)
{
    // One walk answer carries the first bytes of a TLV only; the whole TLV is its next-boot data, read
    // by type. The part both reads hold must agree, or the TLV changed under the walk.
    uint32_t type = record.typeWord;
    uint16_t length = mnvgn.nv_hdr.length;
    uint8_t data[kNvdaDataSize];
    memset(data, 0, sizeof(data));
    int status = length <= kNvdaDataSize ? nvAccessData(mf, data, length, type, REG_ACCESS_GET, NV_READ_NEXT)
                                         : ME_BAD_PARAMS;
    if (status != ME_OK) {
        throw QvrcfgException("Failed to backup configurations: cannot read the %u data bytes of TLV 0x%08x: %s.",
                              unsigned(length), type, merror_text(status));
    }
    if (memcmp(data, mnvgn.nv_data, sizeof(mnvgn.nv_data)) != 0) {
        throw QvrcfgException("Failed to backup configurations: TLV 0x%08x changed while it was read.", type);
    }
    record.bytes.resize(tools_open_nv_hdr_fifth_gen_SIZE);
    record.bytes.insert(record.bytes.end(), data, data + length);
}

// The next-boot data of a TLV as it was before a set, to write back when the set cannot finish.
// Without any (nothing written and no default) the TLV is taken back to its default instead.
struct SavedTlv {
    TlvConfig *tlv = nullptr;
    bool present = true;
    std::vector<uint8_t> data;
};

std::vector<SavedTlv> saveNextBoot(mfile *mf, const std::vector<TlvConfig *> &tlvs)
{
    std::vector<SavedTlv> saved;
    for (TlvConfig *tlv : tlvs) {
        SavedTlv entry;
        entry.tlv = tlv;
        entry.data.assign(tlv->size, 0);
        int status = nvAccessData(mf, entry.data.data(), tlv->size, tlv->getTlvType(), REG_ACCESS_GET, NV_READ_NEXT);
        if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
            entry.present = false;
        } else if (status != ME_OK) {
            throw QvrcfgException("Failed to get %s settings %s", tlv->name.c_str(), merror_text(status));
        }
        saved.push_back(entry);
    }
    return saved;
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Writes the saved data of the first `count` TLVs back, the last written first; says which TLVs
// were restored and which are left changed.
std::string restoreTlvs(mfile *mf, std::vector<SavedTlv> &saved, size_t count)
{
    std::vector<std::string> restored;
    std::vector<std::string> changed;
    for (size_t i = count; i-- > 0;) {
        SavedTlv &entry = saved[i];
        uint32_t type = entry.tlv->getTlvType();
        int status = entry.present ? nvAccessData(mf, entry.data.data(), entry.tlv->size, type, REG_ACCESS_SET,
                                                  NV_READ_NEXT)
                                   : nvInvalidate(mf, type);
        (status == ME_OK ? restored : changed).push_back(entry.tlv->name);
    }
    if (count == 0) {
        return "No TLV was written.";
    }
    if (changed.empty()) {
        return "The TLVs written were restored: " + joinNames(restored) + ".";
    }
    std::string text = "Restoring failed, these TLVs are left changed: " + joinNames(changed) + ".";
    return restored.empty() ? text : text + " Restored: " + joinNames(restored) + ".";
}

// Whether a TLV whose write failed holds other next-boot data than before: a write can fail after
// the device took it (its answer lost on the way). Unreadable counts as changed.
bool changedSinceSaved(mfile *mf, const SavedTlv &entry)
{
    std::vector<uint8_t> now(entry.tlv->size, 0);
    int status = nvAccessData(mf, now.data(), entry.tlv->size, entry.tlv->getTlvType(), REG_ACCESS_GET, NV_READ_NEXT);
    if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        return entry.present;
    }
    return status != ME_OK || !entry.present || now != entry.data;
}

// The writes of a set as one step: signals are held back until it ends, and a failure or a signal
// after some of the writes puts the written TLVs back to their earlier next-boot data, so the
// device holds either the old configuration or the new one. The TLV whose write failed goes back
// too when the write landed after all.
void writeTlvs(mfile *mf, const std::vector<TlvConfig *> &tlvs)
{
    std::vector<SavedTlv> saved = saveNextBoot(mf, tlvs);
    deferSignals(1);
    size_t written = 0;
    std::string failure;
    for (TlvConfig *tlv : tlvs) {
        if (getDeferredSignal() != 0) {
            break;
        }
        try {
            tlv->setOnDevice(mf);
        } catch (const QvrcfgException &e) {
            failure = e.what();
            break;
        } catch (const std::exception &e) {
            // Memory exhausted halfway is a failure like any other: the written TLVs go back.
            failure = e.what();
            break;
        }
        written++;
    }
    int sig = getDeferredSignal();
    if (failure.empty() && sig == 0) {
        raiseDeferredSignal();
        return;
    }
    if (!failure.empty() && changedSinceSaved(mf, saved[written])) {
        written++;
    }
    std::string report = restoreTlvs(mf, saved, written);
    if (sig != 0) {
        printf("\n-E- Interrupted by signal %d while writing the configuration. %s\n", sig, report.c_str());
        fflush(stdout);
        raiseDeferredSignal();
        throw QvrcfgException("Interrupted by signal %d. %s", sig, report.c_str());
    }
    raiseDeferredSignal();
    throw QvrcfgException("%s. %s", failure.c_str(), report.c_str());
}

}  // namespace

void GenericCommander::updateParamValue(ParamEntry &entry, const std::string &text)
{
    EntryName split = splitEntryName(entry.name);
    TlvConfig *tlv = entryTlv(split);
    tlv->parseParamValue(split.base, text, entry.value, entry.valueText, split.index);
    const TlvParam *param = split.indexed ? nullptr : tlv->findParamByToolName(split.base);
    if (param != nullptr && !param->isArray()) {
        pendingValues[{tlv, param->name}] = entry.value;
    }
}

void GenericCommander::setCfg(const std::vector<ParamEntry> &entries, bool force)
{
    std::vector<TlvConfig *> tlvs;
    for (const ParamEntry &entry : entries) {
        EntryName split = splitEntryName(entry.name);
        TlvConfig *tlv = entryTlv(split);
        addOnce(tlvs, tlv);
        if (split.indexed) {
            tlv->updateParamAtIndex(split.base, entry.requestedText, split.index);
        } else {
            tlv->updateParamByToolName(split.base, entry.requestedText);
        }
    }
    if (entries.empty() && !force) {
        return;
    }
    if (!force) {
        for (TlvConfig *tlv : tlvs) {
            checkConstraints(*tlv, tlvs);
        }
    }
    writeTlvs(mf, tlvs);
}

void GenericCommander::checkConstraints(TlvConfig &tlv, const std::vector<TlvConfig *> &beingSet)
{
    std::vector<std::string> names;
    for (const TlvParam *param : tlv.params) {
        param->getReferencedTlvs(names);
    }
    std::vector<TlvConfig *> ruleTlvs;
    for (const std::string &name : names) {
        TlvConfig *ruleTlv = database->getTlv(name, tlv.port);
        if (std::find(ruleTlvs.begin(), ruleTlvs.end(), ruleTlv) != ruleTlvs.end()) {
            continue;
        }
        if (!ruleTlv->isFwSupported(mf, false)) {
            throw QvrcfgException("The Rule TLV configuration %s is not supported by FW", name.c_str());
        }
        // A TLV that is being set is checked with its new values; reading it again would replace them
        // by the device's and write those back.
        if (std::find(beingSet.begin(), beingSet.end(), ruleTlv) == beingSet.end()) {
            ruleTlv->query(mf, NV_READ_NEXT);
        }
        ruleTlvs.push_back(ruleTlv);
    }
    tlv.checkConstraints(ruleTlvs);
}

void GenericCommander::invalidateCfgs()
{
    tools_open_nvia nvia;
    memset(&nvia, 0, sizeof(nvia));
    int status = guardedAccess([&] { return reg_access_nvia(mf, REG_ACCESS_SET, &nvia); });
    if (status != ME_OK) {
        throw QvrcfgException("Failed to invalidate configurations: %s.", merror_text(status));
    }
}

void GenericCommander::clearSemaphore()
{
    // Held back as every register access is: the clear takes the semaphore before releasing it.
    deferSignals(1);
    int status = icmd_clear_semaphore(mf);
    raiseDeferredSignal();
    if (status != ME_OK) {
        throw QvrcfgException("Failed to unlock semaphore: %s.", merror_text(status));
    }
}

const char *GenericCommander::getRebootMsg()
{
    device_type_id type = DeviceUnknown;
    uint32_t hwId = 0;
    uint32_t revision = 0;
    if (devtype_detect(mf, &type, &hwId, &revision) != 0) {
        throw QvrcfgException("Failed to identify the device");
    }
    if (!devtype_is_new_adapter(type)) {
        return kRebootMsg;
    }
    reg_access_hca_mfrl_reg_ext mfrl;
    memset(&mfrl, 0, sizeof(mfrl));
    mfrl.reset_level = kResetLevel6;
    int status = guardedAccess([&] { return reg_access_mfrl(mf, REG_ACCESS_SET, &mfrl); });
    return status == ME_OK ? kRebootMsg : kPowerCycleMsg;
}

void GenericCommander::setRawCfg(const std::vector<uint32_t> &words)
{
    RawCfgParams5thGen raw;
    if (raw.setRawData(words) != 0 || raw.setOnDevice(mf) != 0) {
        throw QvrcfgException("%s", raw.getLastErrorText().c_str());
    }
}

void GenericCommander::dumpRawCfg(const std::vector<uint32_t> &words, std::string &text)
{
    RawCfgParams5thGen raw;
    if (raw.setRawData(words) != 0) {
        throw QvrcfgException("%s", raw.getLastErrorText().c_str());
    }
    text = raw.dumpText();
}

void GenericCommander::backupCfgs(std::vector<RawTlvRecord> &records)
{
    // Each answer carries the TLV at the pointer asked for and the pointer of the next one. A next
    // pointer asked for before means the device's list loops, and what was read cannot be trusted
    // to be the whole configuration.
    std::set<uint32_t> requested;
    uint32_t pointer = 0;
    for (;;) {
        if (requested.size() >= backupLimit) {
            throw QvrcfgException("Failed to backup configurations: the device lists more than %zu TLVs.",
                                  backupLimit);
        }
        requested.insert(pointer);
        tools_open_mnvgn mnvgn;
        memset(&mnvgn, 0, sizeof(mnvgn));
        mnvgn.nv_pointer = pointer;
        int regStatus = 0;
        int status = guardedAccess([&] { return reg_access_mnvgn(mf, REG_ACCESS_GET, &mnvgn, &regStatus); });
        if (status != ME_OK) {
            if (regStatus == kRegStatusNotSupported) {
                throw QvrcfgException("Firmware does not support backup command");
            }
            if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
                throw QvrcfgException("NV data area may be empty, nothing to backup.");
            }
            throw QvrcfgException("Failed to backup configurations: %s.", merror_text(status));
        }
        if (mnvgn.nv_pointer == 0) {
            return;
        }
        if (requested.count(mnvgn.nv_pointer) != 0) {
            throw QvrcfgException("Failed to backup configurations: the device's list of TLVs loops back "
                                  "to pointer 0x%x after %zu TLVs.",
                                  mnvgn.nv_pointer, records.size() + 1);
        }
        RawTlvRecord record = backupRecord(mnvgn);
        if (mnvgn.nv_hdr.length > sizeof(mnvgn.nv_data)) {
            readTlvRest(mf, mnvgn, record);
        }
        records.push_back(record);
        pointer = mnvgn.nv_pointer;
    }
}
