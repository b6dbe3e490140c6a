// GenericCommander: set, reset, semaphore, reboot message, raw TLVs and backup.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "config_base/cfg_utils.h"
#include "config_base/nv_access.h"
#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_signals.h"
#include "config_tool/generic_commander.h"
#include "config_tool/raw_cfg_params.h"
#include "device_access/icmd.h"
#include "device_services/devtype.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"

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
        throw QvrcfgException(
            "Failed to backup configurations: cannot read the %u data bytes of TLV 0x%08x: %s.",
            unsigned(length), type, merror_text(status));
    }
    if (memcmp(data, mnvgn.nv_data, sizeof(mnvgn.nv_data)) != 0) {
        throw QvrcfgException("Failed to backup configurations: TLV 0x%08x changed while it was read.", type);
    }
    record.bytes.resize(tools_open_nv_hdr_fifth_gen_SIZE);
    record.bytes.insert(record.bytes.end(), data, data + length);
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
    std::vector<NamedTlvType> named;
    for (TlvConfig *tlv : tlvs) {
        named.push_back(NamedTlvType{tlv->name, tlv->getTlvType(), uint16_t(tlv->size)});
    }
    writeAllOrNothing(mf, journal, named, [&](size_t i) { tlvs[i]->setOnDevice(mf); });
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
            throw QvrcfgException(
                "Failed to backup configurations: the device's list of TLVs loops back "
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
