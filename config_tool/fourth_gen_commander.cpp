#include "config_tool/fourth_gen_commander.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "config_base/cfg_utils.h"
#include "config_base/nv_access.h"
#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_signals.h"
#include "config_model/tcmd.h"
#include "config_tool/fourth_gen_codes.h"
#include "device_access/tools_hcr.h"
#include "device_services/devtype.h"
#include "device_services/reg_access.h"
#include "wire/dev_hw_ids.h"

namespace
{

std::vector<std::string> buildParamNames()
{
    std::vector<std::string> names;
    for (const FourthGenParam &row : kFourthGenParams) {
        names.push_back(row.name);
    }
    return names;
}

// The thirteen groups are numbered by their place; a parameter that none carries has this group id.
const int kNoGroup = 13;
const int kDevCapOffset = 192;

const int kParamCount = FG_PARAM_COUNT;

// The journal's type of a group's TLV carries its port above the 16 bits of the type, since the
// fourth generation addresses a TLV by both.
uint32_t journalType(uint32_t tlvType, int port)
{
    return (static_cast<uint32_t>(port) << 16) | (tlvType & 0xffff);
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

int invalidateTlv(mfile *mf, uint32_t tlvType, int port)
{
    tools_open_mnvi mnvi;
    memset(&mnvi, 0, sizeof(mnvi));
    mnvi.nv_hdr.type = static_cast<uint16_t>(tlvType);
    mnvi.nv_hdr.type_mod = static_cast<uint8_t>(port);
    return guardedAccess([&] { return reg_access_mnvi(mf, REG_ACCESS_SET, &mnvi); });
}

// Whether the TLV holds what the journal saved: still absent, or the same data. One that cannot be
// read does not.
bool holdsSaved(mfile *mf, const JournalTlv &entry, uint32_t type, int port)
{
    std::vector<uint8_t> now(entry.image.data.size(), 0);
    int status = mnvaAccess(mf, now.data(), static_cast<uint32_t>(now.size()), type, REG_ACCESS_GET,
                            static_cast<uint8_t>(port));
    if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        return !entry.present;
    }
    return status == ME_OK && entry.present && now == entry.image.data;
}

int paramIdOfName(const std::string &name)
{
    for (int id = 0; id < kParamCount; id++) {
        if (fourthGenParamNames[static_cast<size_t>(id)] == name) {
            return id;
        }
    }
    return -1;
}

}  // namespace

const std::vector<std::string> fourthGenParamNames = buildParamNames();

// A number in C notation that 32 bits hold (not the no-value word) or, with value names, a name in any
// case. A number past 32 bits is refused, not cut to its low bits.
bool parseValueText(const ParamInfo4thGen &info, const std::string &text, uint32_t &value)
{
    if (strToNum32(text, value, 0) && value != kNoValue) {
        return true;
    }
    for (const auto &name : info.valueNames) {
        if (strcasecmp(name.first.c_str(), text.c_str()) == 0) {
            value = name.second;
            return true;
        }
    }
    return false;
}

std::string valueText4thGen(const ParamInfo4thGen &info, uint32_t value)
{
    if (value == kNoValue) {
        return "QVRCFG_UNKNOWN";
    }
    if (info.valueNames.empty()) {
        return std::to_string(value);
    }
    for (const auto &name : info.valueNames) {
        if (name.second == value) {
            return name.first;
        }
    }
    return std::string();
}

FourthGenCommander::FourthGenCommander(mfile *device, const std::string &name)
    : Commander(device), ErrMsg(fourthGenCommanderCodes()), deviceName(name)
{
    buildParamInfos4thGen(paramInfos);
    createGroups();
    if (queryDeviceInfo() != 0 || readGroupDefaults() != 0) {
        deleteGroups();
        throw QvrcfgException("Failed to open device: %s. %s", deviceName.c_str(),
                              getLastErrorText().c_str());
    }
}

FourthGenCommander::~FourthGenCommander()
{
    deleteGroups();
}

void FourthGenCommander::createGroups()
{
    std::vector<std::unique_ptr<CfgParams>> groups = makeFourthGenGroups();
    for (const FourthGenParam &row : kFourthGenParams) {
        paramToGroup[row.id] = kNoGroup;
        for (size_t groupId = 0; groupId < groups.size(); groupId++) {
            if (groups[groupId]->carries(row)) {
                paramToGroup[row.id] = static_cast<int>(groupId);
            }
        }
    }
    for (size_t groupId = 0; groupId < groups.size(); groupId++) {
        paramGroups[static_cast<int>(groupId)] = std::move(groups[groupId]);
    }
}

void FourthGenCommander::deleteGroups()
{
    paramGroups.clear();
}

int FourthGenCommander::queryDeviceInfo()
{
    uint32_t word = 0;
    if (mread4(mf, HW_ID_ADDR, &word) != 4) {
        return setErrorByCode(FG_ERR_CR_ERROR);
    }
    uint16_t hwId = static_cast<uint16_t>(word & 0xffff);
    if (hwId != devtype_get_hw_id(DeviceHalvor3) && hwId != devtype_get_hw_id(DeviceHalvor3Plus)) {
        return setErrorByCode(FG_ERR_DEVICE_NOT_SUPPORTED);
    }
    // The tools HCR commands need the function's own memory or configuration node.
    mdev_access_info access;
    if (mget_access_info(mf, &access) != 0 || (access.traits & MDEV_TRAIT_PCI_NODE) == 0) {
        return setErrorByCode(FG_ERR_PCI_ONLY);
    }
    int status = guardedAccess([&] { return tcmd_query_dev_cap(mf, kDevCapOffset, devCaps); });
    switch (status) {
        case ME_OK:
            return 0;
        case ME_TOOLS_HCR_BUSY:
        case ME_TOOLS_HCR_TIMEOUT:
        case ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED:
            return setErrorByCode(FG_ERR_UNSUPPORTED_FW);
        case ME_TOOLS_HCR_BAD_SYSTEM_STATUS:
            return setErrorByCode(FG_ERR_DRIVER_DOWN);
        default:
            return setErrorCode(FG_ERR_GENERAL_FAILURE, "general Error, %s", tcmd_err_str(status));
    }
}

int FourthGenCommander::readGroupDefaults()
{
    for (auto &entry : paramGroups) {
        CfgParams &group = *entry.second;
        group.setDevCaps(devCaps);
        if (!group.isSupported(mf, kParamCount)) {
            continue;
        }
        int result = group.readDefaults(mf);
        if (result != 0 && result != FG_ERR_NOT_IMPLEMENTED && result != FG_ERR_DEFAULTS_FAILED) {
            return setErrorCode(result, group);
        }
    }
    return 0;
}

// What the group read before the prompt may be stale by the time the set holds the lock: another
// run, or the play-back of a journal, may have changed its TLV since. Its defaults are read again,
// which makes them its values as at its construction, and then the device's values over them, so
// the parameters the set does not name are written back as the device holds them now.
int FourthGenCommander::reloadGroup(int groupId)
{
    CfgParams &group = *paramGroups[groupId];
    group.forgetDeviceValues();
    int result = group.readDefaults(mf);
    if (result != 0 && result != FG_ERR_NOT_IMPLEMENTED && result != FG_ERR_DEFAULTS_FAILED) {
        return setErrorCode(result, group);
    }
    result = group.readFromDevice(mf);
    return result != 0 ? setErrorCode(result, group) : 0;
}

bool FourthGenCommander::isValidParamId(int id)
{
    if (id >= 0 && id < kParamCount) {
        return true;
    }
    setError("illegal configuration parameter");
    return false;
}

bool FourthGenCommander::hasGroup(int groupId)
{
    if (paramGroups.count(groupId) != 0) {
        return true;
    }
    setError("illegal configuration");
    return false;
}

int FourthGenCommander::groupOfParam(int id) const
{
    auto it = paramToGroup.find(id);
    return it == paramToGroup.end() ? kNoGroup : it->second;
}

bool FourthGenCommander::isParamSupported(int id)
{
    return isValidParamId(id) && hasGroup(groupOfParam(id)) &&
           paramGroups[groupOfParam(id)]->isSupported(mf, id);
}

int FourthGenCommander::getParamValue4thGen(int id, uint32_t &value, bool defaultWanted)
{
    if (!isValidParamId(id)) {
        return FG_ERR_BAD_PARAMS;
    }
    if (!isParamSupported(id)) {
        return setErrorByCode(FG_ERR_CONF_NOT_SUPPORTED);
    }
    CfgParams &group = *paramGroups[groupOfParam(id)];
    if (defaultWanted) {
        value = group.getDefaultParam(id);
        return 0;
    }
    int result = group.readFromDevice(mf);
    if (result != 0) {
        return setErrorCode(result, group);
    }
    value = group.getParam(id);
    return 0;
}

const ParamInfo4thGen *FourthGenCommander::paramInfoById(int id) const
{
    for (const ParamGroupInfo4thGen &group : paramInfos) {
        auto it = group.params.find(id);
        if (it != group.params.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

const ParamInfo4thGen *FourthGenCommander::findParamInfo(const std::string &name) const
{
    for (const ParamGroupInfo4thGen &group : paramInfos) {
        for (const auto &entry : group.params) {
            if (entry.second.name == name) {
                return &entry.second;
            }
        }
    }
    return nullptr;
}

void FourthGenCommander::fillEntry(ParamEntry &entry, int id, int kind)
{
    const std::string &name = fourthGenParamNames[static_cast<size_t>(id)];
    uint32_t value = kNoValue;
    if (getParamValue4thGen(id, value, kind == NV_READ_DEFAULT) != 0) {
        throw QvrcfgException("Failed to query device %s configuration",
                              kind == NV_READ_DEFAULT ? "default" : "current");
    }
    const ParamInfo4thGen *info = paramInfoById(id);
    if (info == nullptr) {
        throw QvrcfgException("Cannot parse parameter %s", name.c_str());
    }
    entry.name = name;
    entry.value = value;
    entry.valueText = valueText4thGen(*info, value);
    entry.valueNames = info->valueNames;
}

void FourthGenCommander::queryParams(std::vector<ParamEntry> &entries, int kind, bool requestedOnly)
{
    for (int id = 0; id < kParamCount; id++) {
        const std::string &name = fourthGenParamNames[static_cast<size_t>(id)];
        ParamEntry *target = nullptr;
        if (requestedOnly) {
            for (ParamEntry &entry : entries) {
                if (entry.name == name) {
                    target = &entry;
                    break;
                }
            }
            if (target == nullptr) {
                continue;
            }
        }
        if (!isParamSupported(id)) {
            if (requestedOnly) {
                throw QvrcfgException("Device doesn't support %s configuration", name.c_str());
            }
            continue;
        }
        if (target != nullptr) {
            fillEntry(*target, id, kind);
        } else {
            ParamEntry entry;
            fillEntry(entry, id, kind);
            entries.push_back(entry);
        }
    }
}

void FourthGenCommander::printConfs(std::ostream &out)
{
    printParamInfos4thGen(paramInfos, out);
}

void FourthGenCommander::queryParamsByName(std::vector<ParamEntry> &entries, int kind)
{
    for (const ParamEntry &entry : entries) {
        if (paramIdOfName(entry.name) < 0) {
            throw QvrcfgException("Unknown Parameter: %s", entry.name.c_str());
        }
    }
    queryParams(entries, kind, true);
}

void FourthGenCommander::queryAll(std::vector<ParamEntry> &entries, std::vector<std::string> &, int kind)
{
    queryParams(entries, kind, false);
}

void FourthGenCommander::getCfg(ParamEntry &entry, int kind)
{
    int id = paramIdOfName(entry.name);
    if (id < 0) {
        throw QvrcfgException("Parameter %s was not found", entry.name.c_str());
    }
    if (!isParamSupported(id)) {
        throw QvrcfgException("Device doesn't support %s configuration", entry.name.c_str());
    }
    fillEntry(entry, id, kind);
}

void FourthGenCommander::updateParamValue(ParamEntry &entry, const std::string &text)
{
    const ParamInfo4thGen *info = findParamInfo(entry.name);
    if (info == nullptr) {
        throw QvrcfgException("Unknown Parameter: %s", entry.name.c_str());
    }
    uint32_t value = 0;
    if (!parseValueText(*info, text, value)) {
        throw QvrcfgException("Failed to parse %s=%s", entry.name.c_str(), text.c_str());
    }
    const ParamInfo4thGen *byId = paramInfoById(info->id);
    if (byId == nullptr) {
        throw QvrcfgException("Cannot parse parameter %s",
                              fourthGenParamNames[static_cast<size_t>(info->id)].c_str());
    }
    entry.value = value;
    entry.valueText = valueText4thGen(*byId, value);
}

void FourthGenCommander::setForceFlag(bool force)
{
    for (auto &entry : paramGroups) {
        entry.second->force = force;
    }
}

int FourthGenCommander::setParams(const std::vector<std::pair<int, uint32_t>> &pairs, int &failedId,
                                  int &signal)
{
    // Each group is written once, in group id order.
    std::set<int> touched;
    for (const auto &pair : pairs) {
        int id = pair.first;
        if (!isValidParamId(id)) {
            return FG_ERR_BAD_PARAMS;
        }
        if (!isParamSupported(id)) {
            failedId = id;
            return setErrorByCode(FG_ERR_CONF_NOT_SUPPORTED);
        }
        int groupId = groupOfParam(id);
        if (touched.count(groupId) == 0) {
            int result = reloadGroup(groupId);
            if (result != 0) {
                return result;
            }
        }
        paramGroups[groupId]->setParam(id, pair.second);
        touched.insert(groupId);
    }
    return writeGroups(std::vector<int>(touched.begin(), touched.end()), signal);
}

// Signals are held back until the writes end, and a failure or a signal after some of them puts
// the TLVs written back as they were, so the device holds either the old configuration or the new
// one. A failure before anything was written keeps its plain message.
int FourthGenCommander::writeGroups(const std::vector<int> &groupIds, int &signal)
{
    std::vector<JournalTlv> saved;
    int result = saveTlvs(groupIds, saved);
    if (result != 0) {
        return result;
    }
    deferSignals(1);
    size_t written = writeEach(groupIds, result);
    signal = getDeferredSignal();
    if (signal == 0 && (result == 0 || written == 0)) {
        journal.discard();
        raiseDeferredSignal();
        return result;
    }
    std::string report = restoreWritten(saved, written);
    if (signal != 0) {
        printf("\n-E- Interrupted by signal %d while writing the configuration. %s\n", signal,
               report.c_str());
        fflush(stdout);
        raiseDeferredSignal();
        return setError("Interrupted by signal %d. %s", signal, report.c_str());
    }
    raiseDeferredSignal();
    std::string text = getLastErrorText();
    return setErrorCode(result, "%s. %s", text.c_str(), report.c_str());
}

int FourthGenCommander::saveTlvs(const std::vector<int> &groupIds, std::vector<JournalTlv> &saved)
{
    for (int groupId : groupIds) {
        const CfgParams &group = *paramGroups[groupId];
        JournalTlv entry;
        entry.name = group.getTlvName();
        entry.image.type = journalType(group.getTlvType(), group.getPort());
        entry.image.data.assign(group.getTlvSize(), 0);
        int status = mnvaAccess(mf, entry.image.data.data(), group.getTlvSize(), group.getTlvType(),
                                REG_ACCESS_GET, static_cast<uint8_t>(group.getPort()));
        if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
            entry.present = false;
        } else if (status != ME_OK) {
            return setError("Failed to get %s settings: %s", entry.name.c_str(), merror_text(status));
        }
        saved.push_back(entry);
    }
    try {
        journal.save(saved);
    } catch (const QvrcfgException &e) {
        return setError("%s", e.what());
    }
    return 0;
}

size_t FourthGenCommander::writeEach(const std::vector<int> &groupIds, int &result)
{
    size_t written = 0;
    result = 0;
    for (int groupId : groupIds) {
        if (getDeferredSignal() != 0) {
            break;
        }
        CfgParams &group = *paramGroups[groupId];
        result = group.writeToDevice(mf, false);
        if (result != 0) {
            setErrorCode(result, group);
            break;
        }
        written++;
    }
    return written;
}

std::string FourthGenCommander::restoreWritten(const std::vector<JournalTlv> &saved, size_t written)
{
    std::vector<std::string> restored;
    std::vector<std::string> changed;
    restoreSaved(saved, written, UndoScope::WRITTEN, restored, changed);
    if (changed.empty()) {
        journal.discard();
    }
    if (written == 0) {
        return "No TLV was written.";
    }
    if (changed.empty()) {
        return "The TLVs written were restored: " + joinNames(restored) + ".";
    }
    std::string report = "Restoring failed, these TLVs are left changed: " + joinNames(changed) + ".";
    return report + (restored.empty() ? "" : " Restored: " + joinNames(restored) + ".");
}

// The fourth generation reaches a TLV by its type and port; one the device did not hold is taken
// back to its default.
void FourthGenCommander::restoreSaved(const std::vector<JournalTlv> &tlvs, size_t count, UndoScope scope,
                                      std::vector<std::string> &restored, std::vector<std::string> &changed)
{
    for (size_t i = count; i-- > 0;) {
        const JournalTlv &entry = tlvs[i];
        uint32_t type = entry.image.type & 0xffff;
        int port = static_cast<int>(entry.image.type >> 16);
        if (scope == UndoScope::CHANGED && holdsSaved(mf, entry, type, port)) {
            continue;
        }
        std::vector<uint8_t> data = entry.image.data;
        int status = entry.present ? mnvaAccess(mf, data.data(), static_cast<uint32_t>(data.size()), type,
                                                REG_ACCESS_SET, static_cast<uint8_t>(port))
                                   : invalidateTlv(mf, type, port);
        (status == ME_OK ? restored : changed).push_back(entry.name);
    }
}

void FourthGenCommander::setCfg(const std::vector<ParamEntry> &entries, bool force)
{
    std::vector<std::pair<int, uint32_t>> pairs;
    for (const ParamEntry &entry : entries) {
        int id = paramIdOfName(entry.name);
        if (id >= 0) {
            pairs.emplace_back(id, entry.value);
        }
    }
    setForceFlag(force);
    int failedId = -1;
    int signal = 0;
    int result = setParams(pairs, failedId, signal);
    if (signal != 0) {
        throw QvrcfgException("%s", getLastErrorText().c_str());
    }
    if (result == FG_ERR_CONF_NOT_SUPPORTED && failedId >= 0) {
        throw QvrcfgException("Unsupported Configuration: %s",
                              fourthGenParamNames[static_cast<size_t>(failedId)].c_str());
    }
    if (result != 0) {
        throw QvrcfgException("Failed to set configuration: %s", getLastErrorText().c_str());
    }
}

void FourthGenCommander::clearSemaphore()
{
    int status = tools_hcr_release_semaphore(mf);
    if (status != ME_OK) {
        throw QvrcfgException("Failed to unlock semaphore, %s.", merror_text(status));
    }
}

void FourthGenCommander::invalidateCfgs()
{
    tools_open_mnvia mnvia;
    memset(&mnvia, 0, sizeof(mnvia));
    int status = guardedAccess([&] { return reg_access_mnvia(mf, REG_ACCESS_SET, &mnvia); });
    if (status != ME_OK) {
        throw QvrcfgException("Failed to invalidate configurations: %s", merror_text(status));
    }
}

const char *FourthGenCommander::getRebootMsg()
{
    return "Please reboot machine to load new configurations.";
}

void FourthGenCommander::setRawCfg(const std::vector<uint32_t> &)
{
    throw QvrcfgException("set_raw command is not supported for this device\n");
}

void FourthGenCommander::dumpRawCfg(const std::vector<uint32_t> &, std::string &)
{
    throw QvrcfgException("set_raw command is not supported for this device\n");
}

void FourthGenCommander::backupCfgs(std::vector<RawTlvRecord> &)
{
    throw QvrcfgException("backup command is not supported for this device\n");
}
