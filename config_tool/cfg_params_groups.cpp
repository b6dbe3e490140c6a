// The fourth-generation parameter groups, one TLV each: which fields of its layout hold the group's
// values, where its firmware defaults come from, when the device supports it and the limits its
// values must keep.
#include <cstring>

#include "config_base/sormat_signals.h"
#include "config_model/tcmd.h"
#include "config_tool/cfg_params.h"
#include "config_tool/fourth_gen_codes.h"

namespace
{

// The PCI BAR space that SR-IOV and the BAR size share, in units of 2^(log2 BAR size).
const uint32_t kTotalBarSpace = 512;

uint32_t log2Floor(uint32_t value)
{
    uint32_t result = 0;
    while (value > 1) {
        value >>= 1;
        result++;
    }
    return result;
}

// 2^exponent, saturated so that an unset exponent cannot shift past the word.
uint64_t powerOfTwo(uint32_t exponent)
{
    return exponent < 40 ? uint64_t(1) << exponent : uint64_t(1) << 40;
}

}  // namespace

// SR-IOV

bool SriovParams4thGen::isSupported(mfile *, int)
{
    return capBit(0);
}

void SriovParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_sriov record;
    tools_open_sriov_unpack(&record, data);
    values[FG_FIELD_SRIOV_EN] = record.sriov_en;
    values[FG_FIELD_NUM_OF_VFS] = record.total_vfs;
}

void SriovParams4thGen::packTlv(uint8_t *data)
{
    tools_open_sriov record{};
    record.sriov_en = static_cast<uint8_t>(values[FG_FIELD_SRIOV_EN]);
    record.total_vfs = static_cast<uint16_t>(values[FG_FIELD_NUM_OF_VFS]);
    tools_open_sriov_pack(&record, data);
}

int SriovParams4thGen::readDefaults(mfile *mf)
{
    int result = queryDevCaps(mf);
    if (result != 0) {
        return result;
    }
    tools_open_query_def_params_global answer;
    if (readDefaultAnswer(mf, answer) != 0) {
        return FG_ERR_DEFAULTS_FAILED;
    }
    takeDefault(FG_FIELD_SRIOV_EN, answer.sriov_en);
    takeDefault(FG_FIELD_NUM_OF_VFS, answer.num_vfs);
    return 0;
}

int SriovParams4thGen::queryDevCaps(mfile *mf)
{
    uint32_t words[2] = {0, 0};
    int status = guardedAccess([&] { return tcmd_query_dev_cap(mf, 56, words); });
    if (status != ME_OK) {
        return setError("failed to query device capabilities: %s", tcmd_err_str(status));
    }
    uint32_t low = words[0] & 0xff;
    maxVfs = low == 0 ? 127 : low - 1;
    return 0;
}

bool SriovParams4thGen::hardLimitsCheck()
{
    if (maxVfs < values[FG_FIELD_NUM_OF_VFS]) {
        setError("Number of VFs exceeds limit (%d).", static_cast<int>(maxVfs));
        return false;
    }
    if (values[FG_FIELD_SRIOV_EN] >= 2) {
        setError("illegal SRIOV_EN parameter value. (should be 0 or 1)");
        return false;
    }
    return true;
}

bool SriovParams4thGen::softLimitsCheck(mfile *mf)
{
    if (mf == nullptr) {
        return false;
    }
    BarSzParams4thGen barSize;
    barSize.setDevCaps(devCaps);
    if (barSize.getDefaultAndCurrent(mf) != 0) {
        return false;
    }
    if (values[FG_FIELD_SRIOV_EN] == 0) {
        return true;
    }
    uint32_t logBar = barSize.getParam(FG_LOG_BAR_SIZE);
    if (!isSet(logBar)) {
        setError("Failed to get the bar size from device");
        return true;
    }
    if ((uint64_t(values[FG_FIELD_NUM_OF_VFS]) + 1) * powerOfTwo(logBar) > kTotalBarSpace) {
        uint64_t fit = kTotalBarSpace / powerOfTwo(logBar);
        uint64_t limit = fit > 0 ? fit - 1 : 0;
        setError("illegal SRIOV parameter value. Maximal number of VFs: %d",
                 static_cast<int>(limit < maxVfs ? limit : maxVfs));
        return false;
    }
    return true;
}

// Wake on LAN

bool WolParams::hardLimitsCheck()
{
    if (values[FG_FIELD_WOL_MAGIC_EN] >= 2) {
        setError("illegal WOL parameter value. can be either 0 or 1.");
        return false;
    }
    return true;
}

bool WolParams4thGen::isSupported(mfile *, int)
{
    return capBit(port == 2 ? 2 : 1);
}

void WolParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_wol record;
    tools_open_wol_unpack(&record, data);
    values[FG_FIELD_WOL_MAGIC_EN] = record.en_wol_magic;
}

void WolParams4thGen::packTlv(uint8_t *data)
{
    // The other wake-on-LAN kinds are not configurable here and are written as 0.
    tools_open_wol record{};
    record.en_wol_magic = static_cast<uint8_t>(values[FG_FIELD_WOL_MAGIC_EN]);
    tools_open_wol_pack(&record, data);
}

int WolParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (readDefaultAnswer(mf, answer) != 0) {
        return FG_ERR_DEFAULTS_FAILED;
    }
    takeDefault(FG_FIELD_WOL_MAGIC_EN, answer.default_en_wol_magic);
    return 0;
}

// VPI

bool VpiParams4thGen::queryForceModeSupport(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    bool ok = getDefaultParamsPerPort(mf, port, answer) == 0;
    forceModeSupported = ok && answer.nv_config_vpi_force_mode != 0;
    return forceModeSupported;
}

bool VpiParams4thGen::isSupported(mfile *mf, int paramId)
{
    int field = fieldOf(paramId);
    if (field == FG_FIELD_PHY_TYPE || field == FG_FIELD_XFI_MODE || field == FG_FIELD_FORCE_MODE) {
        return queryForceModeSupport(mf);
    }
    linkTypeSupported = capBit(port == 2 ? 4 : 3);
    if (linkTypeSupported) {
        return true;
    }
    return paramId == FG_PARAM_COUNT && queryForceModeSupport(mf);
}

void VpiParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_vpi_settings record;
    tools_open_vpi_settings_unpack(&record, data);
    values[FG_FIELD_LINK_TYPE] = record.network_link_type;
    values[FG_FIELD_DEFAULT_LINK_TYPE] = record.default_link_type;
    values[FG_FIELD_PHY_TYPE] = record.phy_type;
    values[FG_FIELD_XFI_MODE] = record.xfi_mode;
    values[FG_FIELD_FORCE_MODE] = record.force_mode;
}

void VpiParams4thGen::packTlv(uint8_t *data)
{
    tools_open_vpi_settings record{};
    record.network_link_type = static_cast<uint8_t>(values[FG_FIELD_LINK_TYPE]);
    record.default_link_type = static_cast<uint8_t>(values[FG_FIELD_DEFAULT_LINK_TYPE]);
    record.phy_type = static_cast<uint8_t>(values[FG_FIELD_PHY_TYPE]);
    record.xfi_mode = static_cast<uint8_t>(values[FG_FIELD_XFI_MODE]);
    record.force_mode = static_cast<uint8_t>(values[FG_FIELD_FORCE_MODE]);
    tools_open_vpi_settings_pack(&record, data);
}

const char *VpiParams4thGen::missingValues() const
{
    if (linkTypeSupported &&
        (!isSet(values[FG_FIELD_LINK_TYPE]) || !isSet(values[FG_FIELD_DEFAULT_LINK_TYPE]))) {
        return " please specify all the parameters for VPI settings.";
    }
    if (forceModeSupported && (!isSet(values[FG_FIELD_PHY_TYPE]) || !isSet(values[FG_FIELD_XFI_MODE]) ||
                               !isSet(values[FG_FIELD_FORCE_MODE]))) {
        return form.incomplete;
    }
    return nullptr;
}

int VpiParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (readDefaultAnswer(mf, answer) != 0) {
        return FG_ERR_DEFAULTS_FAILED;
    }
    if (answer.default_network_link_type != 0) {
        takeDefault(FG_FIELD_LINK_TYPE, answer.default_network_link_type);
    }
    takeDefault(FG_FIELD_DEFAULT_LINK_TYPE, 0);
    takeDefault(FG_FIELD_PHY_TYPE, answer.default_vpi_phy_type);
    takeDefault(FG_FIELD_XFI_MODE, answer.default_vpi_xfi_mode);
    takeDefault(FG_FIELD_FORCE_MODE, answer.default_vpi_force_mode);
    return 0;
}

bool VpiParams4thGen::hardLimitsCheck()
{
    uint32_t linkType = values[FG_FIELD_LINK_TYPE];
    uint32_t phyType = values[FG_FIELD_PHY_TYPE];
    if (linkTypeSupported && (linkType < 1 || linkType > 3)) {
        setError("illegal VPI link type (should be 1|2|3).");
        return false;
    }
    if (forceModeSupported && (phyType < 1 || phyType > 3)) {
        setError("illegal Phy Type value (shold be 1|2|3)");
        return false;
    }
    if (values[FG_FIELD_XFI_MODE] > 2) {
        setError("illegal Xfi Mode value (should be 0|1|2)");
        return false;
    }
    if (values[FG_FIELD_FORCE_MODE] >= 2) {
        setError("illegal Force Mode value (should be 0|1)");
        return false;
    }
    return true;
}

// BAR size

bool BarSzParams::hardLimitsCheck()
{
    if (maxLogBarSize < values[FG_FIELD_LOG_BAR_SIZE]) {
        setError("given bar size is too large, max allowed log2 bar size: 0x%x", maxLogBarSize);
        return false;
    }
    return true;
}

bool BarSzParams4thGen::isSupported(mfile *, int)
{
    return capBit(5);
}

void BarSzParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_bar_size record;
    tools_open_bar_size_unpack(&record, data);
    values[FG_FIELD_LOG_BAR_SIZE] = record.log_uar_bar_size;
}

void BarSzParams4thGen::packTlv(uint8_t *data)
{
    tools_open_bar_size record{};
    record.log_uar_bar_size = values[FG_FIELD_LOG_BAR_SIZE];
    tools_open_bar_size_pack(&record, data);
}

int BarSzParams4thGen::readDefaults(mfile *mf)
{
    // The global answer carries no BAR size this group uses; the capabilities do.
    tools_open_query_def_params_global answer;
    (void)getDefaultParamsGlobal(mf, answer);
    return queryDevCaps(mf);
}

int BarSzParams4thGen::queryDevCaps(mfile *mf)
{
    uint32_t limits[2] = {0, 0};
    uint32_t defaultWords[2] = {0, 0};
    int status = guardedAccess([&] { return tcmd_query_dev_cap(mf, 200, limits); });
    if (status == ME_OK) {
        status = guardedAccess([&] { return tcmd_query_dev_cap(mf, 72, defaultWords); });
    }
    if (status != ME_OK) {
        return setErrorCode(FG_ERR_REQUEST_FAILED, "Failed to query device capabilities. %s",
                            tcmd_err_str(status));
    }
    maxLogBarSize = limits[0] >> 3 & 0x3f;
    takeDefault(FG_FIELD_LOG_BAR_SIZE, (defaultWords[0] >> 16 & 0x3f) + 1);
    return 0;
}

bool BarSzParams4thGen::softLimitsCheck(mfile *mf)
{
    if (mf == nullptr) {
        return false;
    }
    SriovParams4thGen sriov;
    sriov.setDevCaps(devCaps);
    if (sriov.getDefaultAndCurrent(mf) != 0) {
        setError("Failed to get SRIOV parameters from device: %s", sriov.getLastErrorText().c_str());
        return false;
    }
    uint32_t numOfVfs = sriov.getParam(FG_NUM_OF_VFS);
    if (!isSet(numOfVfs)) {
        setError("Illegal SRIOV parameters values");
        return false;
    }
    uint64_t vfs = uint64_t(numOfVfs) + 1;
    if (sriov.getParam(FG_SRIOV_EN) != 0 &&
        vfs * powerOfTwo(values[FG_FIELD_LOG_BAR_SIZE]) > kTotalBarSpace) {
        uint32_t limit = log2Floor(static_cast<uint32_t>(kTotalBarSpace / vfs));
        setError("illegal Bar Size parameter value. Maximal allowed bar size: %d",
                 static_cast<int>(limit < maxLogBarSize ? limit : maxLogBarSize));
        return false;
    }
    return true;
}

// Infiniband boot settings

bool InfinibandBootSettingsParams4thGen::isSupported(mfile *mf, int)
{
    tools_open_query_def_params_per_port answer;
    return getDefaultParamsPerPort(mf, port, answer) == 0 && answer.nv_config_infiniband_boot_settings != 0;
}

void InfinibandBootSettingsParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_infiniband_boot_settings record;
    tools_open_infiniband_boot_settings_unpack(&record, data);
    values[FG_FIELD_BOOT_PKEY] = record.boot_pkey;
}

void InfinibandBootSettingsParams4thGen::packTlv(uint8_t *data)
{
    tools_open_infiniband_boot_settings record{};
    record.boot_pkey = static_cast<uint16_t>(values[FG_FIELD_BOOT_PKEY]);
    tools_open_infiniband_boot_settings_pack(&record, data);
}

int InfinibandBootSettingsParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (readDefaultAnswer(mf, answer) != 0) {
        return FG_ERR_DEFAULTS_FAILED;
    }
    takeDefault(FG_FIELD_BOOT_PKEY, answer.default_boot_pkey);
    return 0;
}

bool InfinibandBootSettingsParams4thGen::hardLimitsCheck()
{
    if (values[FG_FIELD_BOOT_PKEY] >= 0x10000) {
        setError("Illegal BOOT_PKEY_P%d parameter value, valid values: [0..65535]", port);
        return false;
    }
    return true;
}

// Preboot boot settings

bool PrebootBootSettingsParams4thGen::isSupported(mfile *mf, int)
{
    tools_open_query_def_params_per_port answer;
    return getDefaultParamsPerPort(mf, port, answer) == 0;
}

void PrebootBootSettingsParams4thGen::fillLayout(tools_open_preboot_boot_settings &record)
{
    record.boot_option_rom_en = static_cast<uint8_t>(values[FG_FIELD_BOOT_OPTION_ROM_EN]);
    record.boot_vlan_en = static_cast<uint8_t>(values[FG_FIELD_BOOT_VLAN_EN]);
    record.boot_retry_count = static_cast<uint8_t>(values[FG_FIELD_BOOT_RETRY_CNT]);
    record.legacy_boot_protocol = static_cast<uint8_t>(values[FG_FIELD_LEGACY_BOOT_PROTOCOL]);
    record.boot_vlan = static_cast<uint16_t>(values[FG_FIELD_BOOT_VLAN]);
}

void PrebootBootSettingsParams4thGen::loadFromLayout(const tools_open_preboot_boot_settings &record)
{
    values[FG_FIELD_BOOT_OPTION_ROM_EN] = record.boot_option_rom_en;
    values[FG_FIELD_BOOT_VLAN_EN] = record.boot_vlan_en;
    values[FG_FIELD_BOOT_RETRY_CNT] = record.boot_retry_count;
    values[FG_FIELD_LEGACY_BOOT_PROTOCOL] = record.legacy_boot_protocol;
    values[FG_FIELD_BOOT_VLAN] = record.boot_vlan;
}

void PrebootBootSettingsParams4thGen::loadDefaultsFromLayout(const tools_open_preboot_boot_settings &record)
{
    defaults[FG_FIELD_BOOT_OPTION_ROM_EN] = record.boot_option_rom_en;
    defaults[FG_FIELD_BOOT_VLAN_EN] = record.boot_vlan_en;
    defaults[FG_FIELD_BOOT_RETRY_CNT] = record.boot_retry_count;
    defaults[FG_FIELD_LEGACY_BOOT_PROTOCOL] = record.legacy_boot_protocol;
    defaults[FG_FIELD_BOOT_VLAN] = record.boot_vlan;
}

void PrebootBootSettingsParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_preboot_boot_settings record;
    tools_open_preboot_boot_settings_unpack(&record, data);
    loadFromLayout(record);
}

void PrebootBootSettingsParams4thGen::packTlv(uint8_t *data)
{
    tools_open_preboot_boot_settings record;
    tools_open_preboot_boot_settings_unpack(&record, data);
    fillLayout(record);
    tools_open_preboot_boot_settings_pack(&record, data);
}

int PrebootBootSettingsParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (readDefaultAnswer(mf, answer) != 0) {
        return FG_ERR_DEFAULTS_FAILED;
    }
    takeDefault(FG_FIELD_BOOT_OPTION_ROM_EN, answer.default_boot_option_rom_en);
    takeDefault(FG_FIELD_BOOT_VLAN_EN, answer.default_boot_vlan_en);
    takeDefault(FG_FIELD_BOOT_RETRY_CNT, answer.default_boot_retry_cnt);
    takeDefault(FG_FIELD_LEGACY_BOOT_PROTOCOL, answer.default_boot_protocol);
    takeDefault(FG_FIELD_BOOT_VLAN, answer.default_boot_vlan);
    return 0;
}

bool PrebootBootSettingsParams4thGen::hardLimitsCheck()
{
    if (values[FG_FIELD_BOOT_OPTION_ROM_EN] >= 2) {
        setError("Illegal BOOT_OPTION_ROM_EN_P%d parameter value, valid values: 0 or 1", port);
    } else if (values[FG_FIELD_BOOT_VLAN_EN] >= 2) {
        setError("Illegal BOOT_VLAN_EN_P%d parameter value, valid values: 0 or 1", port);
    } else if (values[FG_FIELD_BOOT_RETRY_CNT] > 7) {
        setError("Illegal BOOT_RETRY_CNT_P%d parameter value, valid values: [0..7]", port);
    } else if (values[FG_FIELD_LEGACY_BOOT_PROTOCOL] >= 4) {
        setError("Illegal LEGACY_BOOT_PROTOCOL_P%d parameter value, valid values: [0..3]", port);
    } else if (values[FG_FIELD_BOOT_VLAN] >= 4096) {
        setError("Illegal BOOT_VLAN_P%d parameter value, valid values: [0..4095]", port);
    } else {
        return true;
    }
    return false;
}

// Boot settings extras

bool BootSettingsExtParams::hardLimitsCheck()
{
    if (values[FG_FIELD_IP_VER] >= 4) {
        setError("illegal IP Ver parameter value. can be 0..3");
        return false;
    }
    return true;
}

bool BootSettingsExtParams4thGen::isSupported(mfile *mf, int)
{
    tools_open_query_def_params_global answer;
    return getDefaultParamsGlobal(mf, answer) == 0 && answer.boot_ip_ver != 0;
}

int BootSettingsExtParams4thGen::fieldOf(int paramId) const
{
    const FourthGenParam *row = fourthGenParam(paramId);
    return row != nullptr && row->tlv == tlvType ? row->field : FG_FIELD_NONE;
}

void BootSettingsExtParams4thGen::loadTlv(const uint8_t *data)
{
    tools_open_boot_settings_ext record;
    tools_open_boot_settings_ext_unpack(&record, data);
    values[FG_FIELD_IP_VER] = record.ip_ver;
}

void BootSettingsExtParams4thGen::packTlv(uint8_t *data)
{
    tools_open_boot_settings_ext record{};
    record.ip_ver = static_cast<uint8_t>(values[FG_FIELD_IP_VER]);
    tools_open_boot_settings_ext_pack(&record, data);
}

int BootSettingsExtParams4thGen::readDefaults(mfile *mf)
{
    // Without the per-port answer the value stays unset; it is no reason to refuse the device.
    tools_open_query_def_params_per_port answer;
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return 0;
    }
    takeDefault(FG_FIELD_IP_VER, answer.boot_ip_ver);
    return 0;
}

// HV3 global configuration

bool HV3GlobalConfParams::isSupported(mfile *mf, int paramId)
{
    int field = fieldOf(paramId);
    if (field == FG_FIELD_NONE && paramId != FG_PARAM_COUNT) {
        return false;
    }
    tools_open_query_def_params_global answer;
    if (getDefaultParamsGlobal(mf, answer) != 0) {
        return false;
    }
    bool cq = answer.nv_cq_timestamp_supported != 0;
    bool steer = answer.nv_steer_force_vlan_supported != 0;
    return field == FG_FIELD_CQ_TIMESTAMP ? cq : field == FG_FIELD_STEER_FORCE_VLAN ? steer : cq || steer;
}

void HV3GlobalConfParams::loadTlv(const uint8_t *data)
{
    tools_open_nv_hv3_global_conf record;
    tools_open_nv_hv3_global_conf_unpack(&record, data);
    values[FG_FIELD_CQ_TIMESTAMP] = record.cq_timestamp;
    values[FG_FIELD_STEER_FORCE_VLAN] = record.steer_force_vlan;
}

void HV3GlobalConfParams::packTlv(uint8_t *data)
{
    tools_open_nv_hv3_global_conf record{};
    record.cq_timestamp = static_cast<uint8_t>(values[FG_FIELD_CQ_TIMESTAMP]);
    record.steer_force_vlan = static_cast<uint8_t>(values[FG_FIELD_STEER_FORCE_VLAN]);
    tools_open_nv_hv3_global_conf_pack(&record, data);
}

int HV3GlobalConfParams::readDefaults(mfile *mf)
{
    tools_open_query_def_params_global answer;
    if (readDefaultAnswer(mf, answer) != 0) {
        return FG_ERR_DEFAULTS_FAILED;
    }
    takeDefault(FG_FIELD_CQ_TIMESTAMP, answer.default_cq_timestamp);
    takeDefault(FG_FIELD_STEER_FORCE_VLAN, answer.default_steer_force_vlan);
    return 0;
}

bool HV3GlobalConfParams::hardLimitsCheck()
{
    if (values[FG_FIELD_CQ_TIMESTAMP] > 1) {
        setError("illegal CQ_TIMESTAMP parameter value. (should be 0 or 1)");
        return false;
    }
    if (values[FG_FIELD_STEER_FORCE_VLAN] >= 2) {
        setError("illegal STEER_FORCE_VLAN parameter value. (should be 0 or 1)");
        return false;
    }
    return true;
}
