// FwCompsMgr: reading components back and gathering firmware information (versions, MGIR, MQIS texts,
// the base MAC and GUID TLVs) and asking the firmware to re-activate its image.
#include <algorithm>
#include <cstring>

#include "config_base/sormat_signals.h"
#include "config_model/fw_clock.h"
#include "config_model/fw_comp_access.h"
#include "config_model/fw_comps_mgr.h"
#include "device_services/reg_access.h"

namespace
{

const int kMqisChunk = 8;
const unsigned kMircPollMs = 50;
const int kMircPolls = 600;
const uint32_t kTlvBaseMacGuid = 2;
const uint32_t kTlvMacGuidCap = 3;

uint8_t romTypeCode(uint8_t type)
{
    static const uint8_t codes[] = {0, 16, 17, 18, 19, 33};
    return type >= 1 && type <= 5 ? codes[type] : type;
}

uint64_t join64(const uint32_t halves[2])
{
    return (static_cast<uint64_t>(halves[0]) << 32) | halves[1];
}

uint32_t romVersion(const reg_access_hca_rom_version &v)
{
    return (static_cast<uint32_t>(v.major) << 24) | (static_cast<uint32_t>(v.minor) << 16) | v.build;
}

template <size_t N>
void copyText(char (&field)[N], const std::vector<uint8_t> &bytes)
{
    size_t n = std::min(bytes.size(), N - 1);
    memcpy(field, bytes.data(), n);
    field[n] = '\0';
}

}  // namespace

bool FwCompsMgr::readComponent(uint32_t identifier, FwComponent &out, bool readPending,
                               const FwProgress *progress)
{
    if (!ensureComponents()) {
        return false;
    }
    if (identifier >= kDescriptors) {
        lastError = FWCOMPS_COMP_NOT_SUPPORTED;
        return false;
    }
    const FwCompDescriptor &d = descriptors[identifier];
    currentComponentIndex = d.status.component_index;
    if (!d.caps.rd_en) {
        lastError = FWCOMPS_READ_NOT_SUPPORTED;
        return false;
    }
    uint32_t size = d.caps.component_size;
    std::vector<uint32_t> words((size + 3) / 4, 0);
    if (!controlFsm(MCC_LOCK_UPDATE_HANDLE, MCC_STATE_LOCKED, 0, MCC_STATE_ANY, nullptr)) {
        return false;
    }
    if (!controlFsm(readPending ? MCC_READ_PENDING_COMPONENT : MCC_READ_COMPONENT, MCC_STATE_UPLOAD, 0,
                    MCC_STATE_ANY, nullptr)) {
        (void)controlFsm(MCC_RELEASE_UPDATE_HANDLE, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr);
        return false;
    }
    currentComponentName = componentName(identifier);
    if (!accessComponent(0, size, words.data(), false, progress)) {
        return false;
    }
    bool released = controlFsm(MCC_RELEASE_UPDATE_HANDLE, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr);
    if (!released) {
        return false;
    }
    std::vector<uint8_t> bytes(size);
    memcpy(bytes.data(), words.data(), size);
    out.init(bytes, size, identifier, currentComponentIndex);
    return released;
}

bool FwCompsMgr::readAllComponents(std::vector<FwComponent> &out, bool readData)
{
    if (!ensureComponents()) {
        return false;
    }
    for (uint32_t id = 0; id < kDescriptors; id++) {
        if (!descriptors[id].valid) {
            continue;
        }
        FwComponent component;
        component.type = id;
        component.deviceIndex = -1;
        component.status = descriptors[id].status.component_status;
        if (readData && !readComponent(id, component, false, nullptr)) {
            return false;
        }
        component.size = descriptors[id].caps.component_size;
        out.push_back(component);
    }
    return true;
}

bool FwCompsMgr::readComponentData(uint32_t identifier, uint32_t offset, uint32_t length,
                                   std::vector<uint8_t> &out)
{
    if (!ensureComponents()) {
        return false;
    }
    if (identifier >= kDescriptors) {
        lastError = FWCOMPS_COMP_NOT_SUPPORTED;
        return false;
    }
    const FwCompDescriptor &d = descriptors[identifier];
    currentComponentIndex = d.status.component_index;
    if (static_cast<uint64_t>(offset) + length > d.caps.component_size) {
        lastError = FWCOMPS_READ_OUTSIDE;
        return false;
    }
    if (!d.caps.rd_en) {
        lastError = FWCOMPS_READ_NOT_SUPPORTED;
        return false;
    }
    out.assign(length, 0);
    if (!controlFsm(MCC_LOCK_UPDATE_HANDLE, MCC_STATE_LOCKED, 0, MCC_STATE_ANY, nullptr)) {
        return false;
    }
    if (!controlFsm(MCC_READ_PENDING_COMPONENT, MCC_STATE_UPLOAD, 0, MCC_STATE_ANY, nullptr) &&
        !controlFsm(MCC_READ_COMPONENT, MCC_STATE_UPLOAD, 0, MCC_STATE_ANY, nullptr)) {
        lastError = FWCOMPS_READ_COMP_FAILED;
        return false;
    }
    std::vector<uint32_t> words((length + 3) / 4, 0);
    if (!accessComponent(offset, length, words.data(), false, nullptr)) {
        return false;
    }
    memcpy(out.data(), words.data(), length);
    return controlFsm(MCC_RELEASE_UPDATE_HANDLE, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr);
}

bool FwCompsMgr::readComponentInfo(uint32_t identifier, int infoType, std::vector<uint32_t> &out,
                                   bool readPending)
{
    if (!ensureComponents()) {
        return false;
    }
    if (identifier >= kDescriptors) {
        lastError = FWCOMPS_COMP_NOT_SUPPORTED;
        return false;
    }
    const FwCompDescriptor &d = descriptors[identifier];
    currentComponentIndex = d.status.component_index;
    if (!queryComponentInfo(currentComponentIndex, readPending ? 1 : 0, infoType, 0, nullptr)) {
        return false;
    }
    if (infoType < 0 || infoType > 31 || !((d.caps.supported_info_bitmask >> infoType) & 1)) {
        lastError = FWCOMPS_INFO_TYPE_NOT_SUPPORTED;
        return false;
    }
    uint32_t size = infoSize;
    out.assign((size + 3) / 4, 0);
    return queryComponentInfo(currentComponentIndex, readPending ? 1 : 0, infoType, size,
                              reinterpret_cast<uint8_t *>(out.data()));
}

bool FwCompsMgr::queryComponentVersion(uint32_t identifier, bool readPending, FwCompVersion *out)
{
    if (out == nullptr) {
        lastError = FWCOMPS_BAD_PARAM;
        return false;
    }
    std::vector<uint32_t> words;
    if (!readComponentInfo(identifier, 1, words, readPending)) {
        return false;
    }
    std::vector<uint8_t> record(reg_access_hca_mcqi_version_SIZE, 0);
    memcpy(record.data(), words.data(), std::min(record.size(), words.size() * 4));
    reg_access_hca_mcqi_version v{};
    reg_access_hca_mcqi_version_unpack(&v, record.data());
    *out = FwCompVersion{};
    out->version_string_length = v.version_string_length;
    out->user_defined_time_valid = v.user_defined_time_valid;
    out->build_time_valid = v.build_time_valid;
    out->version = v.version;
    out->build_time = v.build_time;
    out->user_defined_time = v.user_defined_time;
    out->build_tool_version = v.build_tool_version;
    memcpy(out->version_string, v.version_string, sizeof(out->version_string));
    if (out->version_string_length != 0) {
        size_t n = std::min<size_t>(out->version_string_length, sizeof(out->version_string));
        version.assign(reinterpret_cast<const char *>(out->version_string), n);
        out->version_string[0] = 0;
    }
    return true;
}

int FwCompsMgr::queryMgir(mfile *device, reg_access_hca_mgir &record)
{
    // Over management datagrams MGIR comes in the vendor SMP attributes' pieces.
    mdev_access_info access = {};
    (void)mget_access_info(device, &access);
    deferSignals(1);
    int rc;
    if ((access.traits & MDEV_TRAIT_MAD) != 0) {
        rc = smpMgirHardwareInfo(device, record.hw_info);
        if (rc == ME_OK) {
            rc = smpMgirFwInfo(device, record.fw_info);
        }
        if (rc == ME_OK) {
            rc = smpMgirSwInfo(device, record.sw_info);
        }
    } else {
        rc = reg_access_mgir(device, 1, &record);
    }
    leaveSignalDeferral();
    return rc;
}

bool FwCompsMgr::queryMqisString(int infoType, std::vector<uint8_t> &out)
{
    if (mf == nullptr || infoType < 1 || infoType > 5) {
        return false;
    }
    auto read = [&](uint16_t offset, uint16_t length, reg_access_hca_mqis_reg &mqis) {
        mqis = reg_access_hca_mqis_reg{};
        mqis.info_type = static_cast<uint8_t>(infoType);
        mqis.read_offset = offset;
        mqis.read_length = length;
        deferSignals(1);
        int rc = reg_access_mqis(mf, 1, &mqis);
        leaveSignalDeferral();
        return rc == ME_OK;
    };
    reg_access_hca_mqis_reg mqis{};
    if (!read(0, kMqisChunk, mqis) || mqis.info_length == 0) {
        return false;
    }
    uint16_t total = mqis.info_length;
    out.assign(total + 1u, 0);
    uint16_t got = std::min<uint16_t>(std::min<uint16_t>(mqis.read_length, kMqisChunk), total);
    memcpy(out.data(), mqis.info_string, got);
    int remaining = total - got;
    while (remaining > 0) {
        uint16_t offset = static_cast<uint16_t>(total - remaining);
        if (!read(offset, static_cast<uint16_t>(std::min(remaining, kMqisChunk)), mqis)) {
            return false;
        }
        got = std::min<uint16_t>(std::min<uint16_t>(mqis.read_length, kMqisChunk),
                                 static_cast<uint16_t>(remaining));
        // A reply without bytes would never finish the text.
        if (got == 0) {
            return false;
        }
        memcpy(out.data() + offset, mqis.info_string, got);
        remaining -= got;
    }
    return true;
}

bool FwCompsMgr::queryFwInfo(FwInfo *out, bool quick)
{
    if (out == nullptr) {
        lastError = FWCOMPS_BAD_PARAM;
        return false;
    }
    *out = FwInfo{};
    if (queryComponentVersion(FW_COMP_BOOT_IMG, true, &out->pendingVersion)) {
        out->pendingVersionValid = 1;
    }
    if (!queryComponentVersion(FW_COMP_BOOT_IMG, false, &out->runningVersion)) {
        return false;
    }
    reg_access_hca_mgir mgir{};
    if (!quick && out->runningVersion.version_string_length >= 1 &&
        out->runningVersion.version_string_length <= 16) {
        size_t n = std::min(version.size(), sizeof(out->versionText) - 1);
        memcpy(out->versionText, version.data(), n);
    }
    if (queryMgir(mf, mgir) != ME_OK) {
        lastError = FWCOMPS_MGIR_QUERY_FAILED;
        return false;
    }
    out->deviceId = mgir.hw_info.device_id;
    out->hwDevId = mgir.hw_info.hw_dev_id;
    out->hwRevision = mgir.hw_info.device_hw_revision;
    if (quick) {
        return true;
    }
    out->secured = mgir.fw_info.secured;
    out->signedFw = mgir.fw_info.signed_fw;
    out->debugFw = mgir.fw_info.debug;
    out->devFw = mgir.fw_info.dev;
    memcpy(out->psid, mgir.fw_info.psid, sizeof(mgir.fw_info.psid));
    out->manufacturingBaseMac = (static_cast<uint64_t>(mgir.hw_info.manufacturing_base_mac_47_32) << 32) |
                                mgir.hw_info.manufacturing_base_mac_31_0;
    out->secureBoot = mgir.fw_info.sec_boot != 0;
    out->lifeCycle = mgir.fw_info.life_cycle;
    out->signedUpdatesOnly = descriptors[FW_COMP_BOOT_IMG].caps.signed_updates_only;
    (void)queryMacGuid(out);
    const reg_access_hca_mgir_sw_info &sw = mgir.sw_info;
    const struct {
        uint8_t type, arch;
        const reg_access_hca_rom_version &version;
    } roms[] = {{sw.rom3_type, sw.rom3_arch, sw.rom3_version},
                {sw.rom2_type, sw.rom2_arch, sw.rom2_version},
                {sw.rom1_type, sw.rom1_arch, sw.rom1_version},
                {sw.rom0_type, sw.rom0_arch, sw.rom0_version}};
    for (const auto &rom : roms) {
        if (rom.type != 0) {
            FwRomInfo &entry = out->roms[out->romCount++];
            entry.type = romTypeCode(rom.type);
            entry.arch = rom.arch;
            entry.version = romVersion(rom.version);
        }
    }
    std::vector<uint8_t> text;
    if (queryMqisString(1, text)) {
        copyText(out->modelName, text);
    }
    if (queryMqisString(2, text)) {
        copyText(out->modelDescription, text);
    }
    if (queryMqisString(3, text)) {
        copyText(out->imageVsd, text);
    }
    if (queryMqisString(4, text)) {
        copyText(out->deviceVsd, text);
    }
    return true;
}

bool FwCompsMgr::nvAccess(std::vector<uint8_t> &bytes, uint32_t length, uint32_t typeWord, int method,
                          bool defaultValue)
{
    tools_open_nvda nvda{};
    nvda.nv_hdr.length = static_cast<uint16_t>(length);
    nvda.nv_hdr.default_ = defaultValue ? 1 : 0;
    nvda.nv_hdr.type.tlv_type_dw.tlv_type_dw = typeWord;
    if (method == 2) {
        memcpy(nvda.data, bytes.data(), std::min<size_t>({length, sizeof(nvda.data), bytes.size()}));
    }
    deferSignals(1);
    int rc = reg_access_nvda(mf, method, &nvda);
    leaveSignalDeferral();
    if (rc != ME_OK) {
        lastError = mapRegStatus(rc);
        lastRegStatus = rc;
        return false;
    }
    size_t n = std::min<size_t>(nvda.nv_hdr.length, sizeof(nvda.data));
    if (bytes.size() < n) {
        bytes.resize(n);
    }
    memcpy(bytes.data(), nvda.data, n);
    return true;
}

bool FwCompsMgr::queryMacGuid(FwInfo *out)
{
    std::vector<uint8_t> current(64), defaults(64), capsCurrent(64), capsDefault(64);
    if (!nvAccess(current, 64, kTlvBaseMacGuid, 1, false) ||
        !nvAccess(defaults, 64, kTlvBaseMacGuid, 1, true) ||
        !nvAccess(capsCurrent, 64, kTlvMacGuidCap, 1, false) ||
        !nvAccess(capsDefault, 64, kTlvMacGuidCap, 1, true)) {
        return false;
    }
    current.resize(std::max<size_t>(current.size(), 64));
    defaults.resize(std::max<size_t>(defaults.size(), 64));
    capsCurrent.resize(std::max<size_t>(capsCurrent.size(), 64));
    capsDefault.resize(std::max<size_t>(capsDefault.size(), 64));
    tools_open_nv_base_mac_guid now{}, def{};
    tools_open_nv_base_mac_guid_unpack(&now, current.data());
    tools_open_nv_base_mac_guid_unpack(&def, defaults.data());
    tools_open_nv_base_mac_guid_cap capNow{}, capDef{};
    tools_open_nv_base_mac_guid_cap_unpack(&capNow, capsCurrent.data());
    tools_open_nv_base_mac_guid_cap_unpack(&capDef, capsDefault.data());
    out->baseMac = join64(now.base_mac);
    out->baseGuid = join64(now.base_guid);
    out->defaultBaseGuid = join64(def.base_guid);
    out->macCount = static_cast<uint8_t>(capNow.num_of_allocated_macs);
    out->guidCount = static_cast<uint8_t>(capNow.num_of_allocated_guids);
    out->defaultMacCount = static_cast<uint8_t>(capDef.num_of_allocated_macs);
    out->defaultGuidCount = static_cast<uint8_t>(capDef.num_of_allocated_guids);
    return true;
}

bool FwCompsMgr::writeMacGuid(uint64_t mac, uint64_t guid)
{
    // Element 0 is the high half, as the read side takes it.
    tools_open_nv_base_mac_guid record{};
    record.base_mac[0] = static_cast<uint32_t>(mac >> 32);
    record.base_mac[1] = static_cast<uint32_t>(mac);
    record.base_guid[0] = static_cast<uint32_t>(guid >> 32);
    record.base_guid[1] = static_cast<uint32_t>(guid);
    std::vector<uint8_t> bytes(tools_open_nv_base_mac_guid_SIZE);
    tools_open_nv_base_mac_guid_pack(&record, bytes.data());
    return nvAccess(bytes, tools_open_nv_base_mac_guid_SIZE, kTlvBaseMacGuid, 2, false);
}

bool FwCompsMgr::reactivateImage()
{
    if (!mircCaps) {
        lastError = FWCOMPS_MIRC_NOT_SUPPORTED;
        lastRegStatus = ME_REG_ACCESS_NOT_SUPPORTED;
        return false;
    }
    auto access = [&](int method, tools_open_mirc_reg &mirc) {
        deferSignals(1);
        int rc = reg_access_mirc(mf, method, &mirc);
        leaveSignalDeferral();
        return rc;
    };
    tools_open_mirc_reg mirc{};
    int rc = access(2, mirc);
    if (rc != ME_OK) {
        fwCompsDebug("1 reg_access_mirc failed rc = %d\n", rc);
        lastError = mapRegStatus(rc);
        lastRegStatus = rc;
        return false;
    }
    fwSleepMs(kMircPollMs);
    mirc = tools_open_mirc_reg{};
    rc = access(1, mirc);
    if (rc != ME_OK) {
        fwCompsDebug("2 reg_access_mirc failed rc = %d\n", rc);
        lastError = mapRegStatus(rc);
        return false;
    }
    fwCompsDebug("1 mirc.status_code = %d\n", mirc.status_code);
    for (int poll = 0; mirc.status_code == 1; poll++) {
        if (poll == kMircPolls) {
            lastError = FWCOMPS_MIRC_TIMEOUT;
            return false;
        }
        fwSleepMs(kMircPollMs);
        rc = access(1, mirc);
        if (rc != ME_OK) {
            fwCompsDebug("3 reg_access_mirc failed rc = %d\n", rc);
            lastError = mapRegStatus(rc);
            lastRegStatus = rc;
            return false;
        }
        fwCompsDebug("2 iteration %d mirc.status_code = %d\n", poll, mirc.status_code);
    }
    if (mirc.status_code == 0) {
        return true;
    }
    lastError =
        mirc.status_code <= 9 ? FWCOMPS_MIRC_STATUS_BASE + mirc.status_code : FWCOMPS_MIRC_UNKNOWN_STATUS;
    return false;
}
