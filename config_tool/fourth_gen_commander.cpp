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
    std::vector<std::string> names = {"SRIOV_EN",
                                      "NUM_OF_VFS",
                                      "WOL_MAGIC_EN_P1",
                                      "WOL_MAGIC_EN_P2",
                                      "LINK_TYPE_P1",
                                      "PHY_TYPE_P1",
                                      "XFI_MODE_P1",
                                      "FORCE_MODE_P1",
                                      "LINK_TYPE_P2",
                                      "PHY_TYPE_P2",
                                      "XFI_MODE_P2",
                                      "FORCE_MODE_P2",
                                      "LOG_BAR_SIZE",
                                      "INT_LOG_MAX_PAYLOAD_SIZE",
                                      "BOOT_PKEY_P1",
                                      "BOOT_PKEY_P2",
                                      "LOG_DCR_HASH_TABLE_SIZE",
                                      "DCR_LIFO_SIZE",
                                      "ROCE_NEXT_PROTOCOL",
                                      "ROCE_CC_ALGORITHM_P1",
                                      "ROCE_CC_PRIO_MASK_P1",
                                      "ROCE_CC_ALGORITHM_P2",
                                      "ROCE_CC_PRIO_MASK_P2"};
    const char *const congestion[] = {"CLAMP_TGT_RATE",
                                      "CLAMP_TGT_RATE_AFTER_TIME_INC",
                                      "RPG_TIME_RESET",
                                      "RPG_BYTE_RESET",
                                      "RPG_THRESHOLD",
                                      "RPG_MAX_RATE",
                                      "RPG_AI_RATE",
                                      "RPG_HAI_RATE",
                                      "RPG_GD",
                                      "RPG_MIN_DEC_FAC",
                                      "RPG_MIN_RATE",
                                      "RATE_TO_SET_ON_FIRST_CNP",
                                      "DCE_TCP_G",
                                      "DCE_TCP_RTT",
                                      "RATE_REDUCE_MONITOR_PERIOD",
                                      "INITIAL_ALPHA_VALUE",
                                      "MIN_TIME_BETWEEN_CNPS",
                                      "CNP_DSCP",
                                      "CNP_802P_PRIO"};
    const char *const preboot[] = {"BOOT_OPTION_ROM_EN", "BOOT_VLAN_EN", "BOOT_RETRY_CNT",
                                   "LEGACY_BOOT_PROTOCOL", "BOOT_VLAN"};
    for (const char *suffix : {"_P1", "_P2"}) {
        for (const char *name : congestion) {
            names.push_back(std::string(name) + suffix);
        }
    }
    for (const char *suffix : {"_P1", "_P2"}) {
        for (const char *name : preboot) {
            names.push_back(std::string(name) + suffix);
        }
    }
    for (const char *name : {"PORT_OWNER", "ALLOW_RD_COUNTERS", "IP_VER", "IP_VER_P1", "IP_VER_P2",
                             "CQ_TIMESTAMP", "STEER_FORCE_VLAN"}) {
        names.push_back(name);
    }
    return names;
}

// A parameter without a group.
const int kNoGroup = 13;
const int kDevCapOffset = 192;

const int kParamCount = FG_PARAM_COUNT;

// Group ids, classes, TLV types and ports of the thirteen groups, with the ids each one carries.
// The group's TLV by the name a restore report gives it, and its data size.
struct GroupEntry {
    int groupId;
    std::vector<int> params;
    const char *tlvName;
    uint32_t tlvSize;
};

const GroupEntry kGroupTable[] = {
    {0, {FG_SRIOV_EN, FG_NUM_OF_VFS}, "SRIOV", tools_open_sriov_SIZE},
    {1, {FG_WOL_MAGIC_EN_P1}, "WOL_P1", tools_open_wol_SIZE},
    {2, {FG_WOL_MAGIC_EN_P2}, "WOL_P2", tools_open_wol_SIZE},
    {3,
     {FG_LINK_TYPE_P1, FG_PHY_TYPE_P1, FG_XFI_MODE_P1, FG_FORCE_MODE_P1},
     "VPI_P1",
     tools_open_vpi_settings_SIZE},
    {4,
     {FG_LINK_TYPE_P2, FG_PHY_TYPE_P2, FG_XFI_MODE_P2, FG_FORCE_MODE_P2},
     "VPI_P2",
     tools_open_vpi_settings_SIZE},
    {5, {FG_LOG_BAR_SIZE}, "BAR_SIZE", tools_open_bar_size_SIZE},
    {6, {FG_BOOT_PKEY_P1}, "INFINIBAND_BOOT_SETTINGS_P1", tools_open_infiniband_boot_settings_SIZE},
    {7, {FG_BOOT_PKEY_P2}, "INFINIBAND_BOOT_SETTINGS_P2", tools_open_infiniband_boot_settings_SIZE},
    {8, {61, 62, 63, 64, 65}, "PREBOOT_BOOT_SETTINGS_P1", tools_open_preboot_boot_settings_SIZE},
    {9, {66, 67, 68, 69, 70}, "PREBOOT_BOOT_SETTINGS_P2", tools_open_preboot_boot_settings_SIZE},
    {10, {FG_IP_VER_P1}, "BOOT_SETTINGS_EXT_P1", tools_open_boot_settings_ext_SIZE},
    {11, {FG_IP_VER_P2}, "BOOT_SETTINGS_EXT_P2", tools_open_boot_settings_ext_SIZE},
    {12, {FG_CQ_TIMESTAMP, FG_STEER_FORCE_VLAN}, "HV3_GLOBAL_CONF", tools_open_nv_hv3_global_conf_SIZE},
};

const GroupEntry &entryOf(int groupId)
{
    return kGroupTable[groupId];
}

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

std::unique_ptr<CfgParams> makeGroup(int groupId)
{
    switch (groupId) {
        case 0:
            return std::make_unique<SriovParams4thGen>();
        case 1:
        case 2:
            return std::make_unique<WolParams4thGen>(groupId);
        case 3:
        case 4:
            return std::make_unique<VpiParams4thGen>(groupId - 2);
        case 5:
            return std::make_unique<BarSzParams4thGen>();
        case 6:
        case 7:
            return std::make_unique<InfinibandBootSettingsParams4thGen>(groupId - 5);
        case 8:
        case 9:
            return std::make_unique<PrebootBootSettingsParams4thGen>(groupId - 7);
        case 10:
        case 11:
            return std::make_unique<BootSettingsExtParams4thGen>(groupId - 9);
        default:
            return std::make_unique<HV3GlobalConfParams>();
    }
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
    for (int id = 0; id < kParamCount; id++) {
        paramToGroup[id] = kNoGroup;
    }
    for (const GroupEntry &entry : kGroupTable) {
        paramGroups[entry.groupId] = makeGroup(entry.groupId);
        for (int id : entry.params) {
            paramToGroup[id] = entry.groupId;
        }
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
    for (int groupId : groupIds) {
        const CfgParams &group = *paramGroups[groupId];
        JournalTlv entry;
        entry.name = entryOf(groupId).tlvName;
        entry.image.type = journalType(group.getTlvType(), group.getPort());
        entry.image.data.assign(entryOf(groupId).tlvSize, 0);
        int status = mnvaAccess(mf, entry.image.data.data(), entryOf(groupId).tlvSize, group.getTlvType(),
                                REG_ACCESS_GET, static_cast<uint8_t>(group.getPort()));
        if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
            entry.present = false;
        } else if (status != ME_OK) {
            return setError("Failed to get %s settings: %s", entryOf(groupId).tlvName, merror_text(status));
        }
        saved.push_back(entry);
    }
    try {
        journal.save(saved);
    } catch (const QvrcfgException &e) {
        return setError("%s", e.what());
    }
    deferSignals(1);
    size_t written = 0;
    int result = 0;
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
    signal = getDeferredSignal();
    if (signal == 0 && (result == 0 || written == 0)) {
        journal.discard();
        raiseDeferredSignal();
        return result;
    }
    std::vector<std::string> restored;
    std::vector<std::string> changed;
    restoreSaved(saved, written, restored, changed);
    if (changed.empty()) {
        journal.discard();
    }
    std::string report = "No TLV was written.";
    if (written > 0 && changed.empty()) {
        report = "The TLVs written were restored: " + joinNames(restored) + ".";
    } else if (written > 0) {
        report = "Restoring failed, these TLVs are left changed: " + joinNames(changed) + ".";
        report += restored.empty() ? "" : " Restored: " + joinNames(restored) + ".";
    }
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

// The fourth generation reaches a TLV by its type and port; one the device did not hold is taken
// back to its default.
void FourthGenCommander::restoreSaved(const std::vector<JournalTlv> &tlvs, size_t count,
                                      std::vector<std::string> &restored, std::vector<std::string> &changed)
{
    for (size_t i = count; i-- > 0;) {
        const JournalTlv &entry = tlvs[i];
        uint32_t type = entry.image.type & 0xffff;
        int port = static_cast<int>(entry.image.type >> 16);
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
