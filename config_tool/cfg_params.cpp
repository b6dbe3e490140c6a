#include "config_tool/cfg_params.h"

#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <string>

#include "config_base/nv_access.h"
#include "config_base/sormat_signals.h"
#include "config_model/tcmd.h"
#include "config_tool/fourth_gen_codes.h"
#include "device_services/reg_access.h"

namespace
{

const uint32_t kMnvaDataMax = sizeof(tools_open_mnva::data);
// The PCI BAR space that SR-IOV and the BAR size share, in units of 2^(log2 BAR size).
const uint32_t kTotalBarSpace = 512;

bool isSet(uint32_t value)
{
    return value != kUnsetValue;
}

// The unset value when the group does not know the id.
uint32_t pick(bool known, uint32_t value)
{
    return known ? value : kUnsetValue;
}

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

std::string text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = formatAlloc(format, args);
    va_end(args);
    return result;
}

}  // namespace

int mnvaAccess(mfile *mf, uint8_t *data, uint32_t length, uint32_t tlvType, int method, uint8_t typeMod)
{
    tools_open_mnva mnva;
    memset(&mnva, 0, sizeof(mnva));
    uint32_t size = length < kMnvaDataMax ? length : kMnvaDataMax;
    mnva.nv_hdr.type = static_cast<uint16_t>(tlvType);
    mnva.nv_hdr.length = static_cast<uint16_t>(size / 4);
    mnva.nv_hdr.type_mod = typeMod;
    memcpy(mnva.data, data, size);
    int status = guardedAccess([&] { return reg_access_mnva(mf, method, &mnva); });
    if (status == ME_OK) {
        memcpy(data, mnva.data, size);
    }
    return status;
}

// CfgParams

CfgParams::CfgParams(uint32_t type, int portNumber)
    : ErrMsg(fourthGenGroupCodes()), tlvType(type), port(portNumber)
{
}

CfgParams::~CfgParams() = default;

int CfgParams::getDefaultAndCurrent(mfile *mf)
{
    int result = readDefaults(mf);
    return result == 0 ? readFromDevice(mf) : result;
}

bool CfgParams::checkParams(mfile *mf)
{
    if (!hardLimitsCheck()) {
        return false;
    }
    return force || softLimitsCheck(mf);
}

bool CfgParams::softLimitsCheck(mfile *)
{
    return true;
}

void CfgParams::fillLayout(tools_open_preboot_boot_settings &)
{
    throw std::logic_error("Function Not Implemented");
}

void CfgParams::loadFromLayout(const tools_open_preboot_boot_settings &)
{
    throw std::logic_error("Function Not Implemented");
}

void CfgParams::loadDefaultsFromLayout(const tools_open_preboot_boot_settings &)
{
    throw std::logic_error("Function Not Implemented");
}

void CfgParams::setDevCaps(const uint32_t caps[2])
{
    devCaps[0] = caps[0];
    devCaps[1] = caps[1];
}

int CfgParams::getDefaultParamsGlobal(mfile *mf, tools_open_query_def_params_global &answer)
{
    memset(&answer, 0, sizeof(answer));
    int status = guardedAccess([&] { return tcmd_query_def_params_global(mf, &answer); });
    if (status != ME_OK) {
        return setErrorCode(FG_ERR_REQUEST_FAILED, "Failed to get default parameters: %s",
                            tcmd_err_str(status));
    }
    return 0;
}

int CfgParams::getDefaultParamsPerPort(mfile *mf, int portNumber,
                                       tools_open_query_def_params_per_port &answer)
{
    memset(&answer, 0, sizeof(answer));
    int status = guardedAccess([&] { return tcmd_query_def_params_per_port(mf, portNumber, &answer); });
    if (status != ME_OK) {
        return setErrorCode(FG_ERR_REQUEST_FAILED, "Failed to get default parameters: %s",
                            tcmd_err_str(status));
    }
    return 0;
}

int CfgParams::readTlv(mfile *mf, uint8_t *data, uint32_t size, bool &found, int errorCode,
                       const char *message)
{
    found = false;
    int status = mnvaAccess(mf, data, size, tlvType, REG_ACCESS_GET, static_cast<uint8_t>(port));
    if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        return 0;
    }
    if (status != ME_OK) {
        return setErrorCode(errorCode, "%s%s", message, merror_text(status));
    }
    found = true;
    readDone = true;
    return 0;
}

int CfgParams::writeTlv(mfile *mf, bool skipChecks, uint8_t *data, uint32_t size, bool complete,
                        const char *incomplete, const char *message)
{
    if (!complete) {
        std::string previous = getLastErrorText();
        return setErrorCode(FG_ERR_GENERAL_FAILURE, "%s%s", previous.c_str(), incomplete);
    }
    if (!skipChecks && !checkParams(mf)) {
        return setErrorCode(FG_ERR_BAD_PARAMS, "%s", getLastErrorText().c_str());
    }
    int status = mnvaAccess(mf, data, size, tlvType, REG_ACCESS_SET, static_cast<uint8_t>(port));
    if (status != ME_OK) {
        return setErrorCode(FG_ERR_GENERAL_FAILURE, "%s%s", message, merror_text(status));
    }
    readDone = false;
    return 0;
}

// SR-IOV

bool SriovParams4thGen::isSupported(mfile *, int)
{
    return capBit(0);
}

void SriovParams4thGen::setParam(int paramId, uint32_t value)
{
    if (paramId == FG_SRIOV_EN) {
        sriovEn = value;
    } else if (paramId == FG_NUM_OF_VFS) {
        numOfVfs = value;
    }
}

uint32_t SriovParams4thGen::getParam(int paramId)
{
    return paramId == FG_SRIOV_EN ? sriovEn : pick(paramId == FG_NUM_OF_VFS, numOfVfs);
}

uint32_t SriovParams4thGen::getDefaultParam(int paramId)
{
    return paramId == FG_SRIOV_EN ? defaultSriovEn : pick(paramId == FG_NUM_OF_VFS, defaultNumOfVfs);
}

int SriovParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_sriov_SIZE] = {};
    bool found = false;
    int result =
        readTlv(mf, data, sizeof(data), found, FG_ERR_REQUEST_FAILED, "Failed to get SRIOV configuration: ");
    if (result == 0 && found) {
        tools_open_sriov record;
        tools_open_sriov_unpack(&record, data);
        sriovEn = record.sriov_en;
        numOfVfs = record.total_vfs;
    }
    return result;
}

int SriovParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    tools_open_sriov record;
    memset(&record, 0, sizeof(record));
    record.sriov_en = static_cast<uint8_t>(sriovEn);
    record.total_vfs = static_cast<uint16_t>(numOfVfs);
    uint8_t data[tools_open_sriov_SIZE] = {};
    tools_open_sriov_pack(&record, data);
    return writeTlv(mf, skipChecks, data, sizeof(data), isSet(sriovEn) && isSet(numOfVfs),
                    " please specify all parameters for SRIOV.", "failed to set SRIOV params: ");
}

int SriovParams4thGen::readDefaults(mfile *mf)
{
    int result = queryDevCaps(mf);
    if (result != 0) {
        return result;
    }
    tools_open_query_def_params_global answer;
    if (getDefaultParamsGlobal(mf, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    sriovEn = defaultSriovEn = answer.sriov_en;
    numOfVfs = defaultNumOfVfs = answer.num_vfs;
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
    if (maxVfs < numOfVfs) {
        setError("Number of VFs exceeds limit (%d).", static_cast<int>(maxVfs));
        return false;
    }
    if (sriovEn >= 2) {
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
    if (sriovEn == 0) {
        return true;
    }
    uint32_t logBar = barSize.logBarSize;
    if (!isSet(logBar)) {
        setError("Failed to get the bar size from device");
        return true;
    }
    if ((uint64_t(numOfVfs) + 1) * powerOfTwo(logBar) > kTotalBarSpace) {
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
    if (wolMagicEn >= 2) {
        setError("illegal WOL parameter value. can be either 0 or 1.");
        return false;
    }
    return true;
}

bool WolParams4thGen::isSupported(mfile *, int)
{
    return capBit(port == 2 ? 2 : 1);
}

void WolParams4thGen::setParam(int paramId, uint32_t value)
{
    if (paramId == (port == 2 ? FG_WOL_MAGIC_EN_P2 : FG_WOL_MAGIC_EN_P1)) {
        wolMagicEn = value;
    }
}

uint32_t WolParams4thGen::getParam(int paramId)
{
    return pick(paramId == (port == 2 ? FG_WOL_MAGIC_EN_P2 : FG_WOL_MAGIC_EN_P1), wolMagicEn);
}

uint32_t WolParams4thGen::getDefaultParam(int paramId)
{
    return pick(paramId == (port == 2 ? FG_WOL_MAGIC_EN_P2 : FG_WOL_MAGIC_EN_P1), defaultWolMagicEn);
}

int WolParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_wol_SIZE] = {};
    bool found = false;
    std::string message = text("Failed to get WOL port%d configuration: ", port);
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_GENERAL_FAILURE, message.c_str());
    if (result == 0 && found) {
        tools_open_wol record;
        tools_open_wol_unpack(&record, data);
        wolMagicEn = record.en_wol_magic;
    }
    return result;
}

int WolParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    // The other wake-on-LAN kinds are not configurable here and are written as 0.
    tools_open_wol record;
    memset(&record, 0, sizeof(record));
    record.en_wol_magic = static_cast<uint8_t>(wolMagicEn);
    uint8_t data[tools_open_wol_SIZE] = {};
    tools_open_wol_pack(&record, data);
    std::string message = text("failed to set WOL params for port%d: ", port);
    return writeTlv(mf, skipChecks, data, sizeof(data), isSet(wolMagicEn),
                    " please specify all the parameters for WOL.", message.c_str());
}

int WolParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    wolMagicEn = defaultWolMagicEn = answer.default_en_wol_magic;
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
    bool p2 = port == 2;
    if (paramId == (p2 ? FG_PHY_TYPE_P2 : FG_PHY_TYPE_P1) ||
        paramId == (p2 ? FG_XFI_MODE_P2 : FG_XFI_MODE_P1) ||
        paramId == (p2 ? FG_FORCE_MODE_P2 : FG_FORCE_MODE_P1)) {
        return queryForceModeSupport(mf);
    }
    linkTypeSupported = capBit(p2 ? 4 : 3);
    if (linkTypeSupported) {
        return true;
    }
    return paramId == FG_PARAM_COUNT && queryForceModeSupport(mf);
}

uint32_t *VpiParams4thGen::valueOf(int paramId, bool defaults)
{
    bool p2 = port == 2;
    if (paramId == (p2 ? FG_LINK_TYPE_P2 : FG_LINK_TYPE_P1)) {
        return defaults ? &linkTypeDefault : &linkType;
    }
    if (paramId == (p2 ? FG_PHY_TYPE_P2 : FG_PHY_TYPE_P1)) {
        return defaults ? &phyTypeDefault : &phyType;
    }
    if (paramId == (p2 ? FG_XFI_MODE_P2 : FG_XFI_MODE_P1)) {
        return defaults ? &xfiModeDefault : &xfiMode;
    }
    if (paramId == (p2 ? FG_FORCE_MODE_P2 : FG_FORCE_MODE_P1)) {
        return defaults ? &forceModeDefault : &forceMode;
    }
    return nullptr;
}

void VpiParams4thGen::setParam(int paramId, uint32_t value)
{
    if (uint32_t *slot = valueOf(paramId, false)) {
        *slot = value;
    }
}

uint32_t VpiParams4thGen::getParam(int paramId)
{
    uint32_t *slot = valueOf(paramId, false);
    return slot != nullptr ? *slot : kUnsetValue;
}

uint32_t VpiParams4thGen::getDefaultParam(int paramId)
{
    uint32_t *slot = valueOf(paramId, true);
    return slot != nullptr ? *slot : kUnsetValue;
}

int VpiParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_vpi_settings_SIZE] = {};
    bool found = false;
    std::string message = text("Failed to get VPI port%d configuration: ", port);
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_GENERAL_FAILURE, message.c_str());
    if (result == 0 && found) {
        tools_open_vpi_settings record;
        tools_open_vpi_settings_unpack(&record, data);
        linkType = record.network_link_type;
        defaultLinkType = record.default_link_type;
        phyType = record.phy_type;
        xfiMode = record.xfi_mode;
        forceMode = record.force_mode;
    }
    return result;
}

int VpiParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    if (linkTypeSupported && (!isSet(linkType) || !isSet(defaultLinkType))) {
        std::string previous = getLastErrorText();
        return setErrorCode(FG_ERR_GENERAL_FAILURE, "%s please specify all the parameters for VPI settings.",
                            previous.c_str());
    }
    bool forceComplete = !forceModeSupported || (isSet(phyType) && isSet(xfiMode) && isSet(forceMode));
    tools_open_vpi_settings record;
    memset(&record, 0, sizeof(record));
    record.network_link_type = static_cast<uint8_t>(linkType);
    record.default_link_type = static_cast<uint8_t>(defaultLinkType);
    record.phy_type = static_cast<uint8_t>(phyType);
    record.xfi_mode = static_cast<uint8_t>(xfiMode);
    record.force_mode = static_cast<uint8_t>(forceMode);
    uint8_t data[tools_open_vpi_settings_SIZE] = {};
    tools_open_vpi_settings_pack(&record, data);
    std::string message = text("failed to set VPI port%d params: ", port);
    return writeTlv(mf, skipChecks, data, sizeof(data), forceComplete,
                    " please specify all the parameters for VPI Force Mode settings.", message.c_str());
}

int VpiParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    if (answer.default_network_link_type != 0) {
        linkType = linkTypeDefault = answer.default_network_link_type;
    }
    defaultLinkType = defaultLinkTypeDefault = 0;
    phyType = phyTypeDefault = answer.default_vpi_phy_type;
    xfiMode = xfiModeDefault = answer.default_vpi_xfi_mode;
    forceMode = forceModeDefault = answer.default_vpi_force_mode;
    return 0;
}

bool VpiParams4thGen::hardLimitsCheck()
{
    if (linkTypeSupported && (linkType < 1 || linkType > 3)) {
        setError("illegal VPI link type (should be 1|2|3).");
        return false;
    }
    if (forceModeSupported && (phyType < 1 || phyType > 3)) {
        setError("illegal Phy Type value (shold be 1|2|3)");
        return false;
    }
    if (xfiMode > 2) {
        setError("illegal Xfi Mode value (should be 0|1|2)");
        return false;
    }
    if (forceMode >= 2) {
        setError("illegal Force Mode value (should be 0|1)");
        return false;
    }
    return true;
}

// BAR size

void BarSzParams::setParam(int paramId, uint32_t value)
{
    if (paramId == FG_LOG_BAR_SIZE) {
        logBarSize = value;
    }
}

uint32_t BarSzParams::getParam(int paramId)
{
    return pick(paramId == FG_LOG_BAR_SIZE, logBarSize);
}

uint32_t BarSzParams::getDefaultParam(int paramId)
{
    return pick(paramId == FG_LOG_BAR_SIZE, defaultLogBarSize);
}

bool BarSzParams::hardLimitsCheck()
{
    if (maxLogBarSize < logBarSize) {
        setError("given bar size is too large, max allowed log2 bar size: 0x%x", maxLogBarSize);
        return false;
    }
    return true;
}

bool BarSzParams4thGen::isSupported(mfile *, int)
{
    return capBit(5);
}

int BarSzParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_bar_size_SIZE] = {};
    bool found = false;
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_GENERAL_FAILURE,
                         "Failed to get BAR size configuration: ");
    if (result == 0 && found) {
        tools_open_bar_size record;
        tools_open_bar_size_unpack(&record, data);
        logBarSize = record.log_uar_bar_size;
    }
    return result;
}

int BarSzParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    tools_open_bar_size record;
    memset(&record, 0, sizeof(record));
    record.log_uar_bar_size = logBarSize;
    uint8_t data[tools_open_bar_size_SIZE] = {};
    tools_open_bar_size_pack(&record, data);
    return writeTlv(mf, skipChecks, data, sizeof(data), isSet(logBarSize),
                    " please specify all the parameters for BAR size.", "failed to set BAR size params: ");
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
    uint32_t defaults[2] = {0, 0};
    int status = guardedAccess([&] { return tcmd_query_dev_cap(mf, 200, limits); });
    if (status == ME_OK) {
        status = guardedAccess([&] { return tcmd_query_dev_cap(mf, 72, defaults); });
    }
    if (status != ME_OK) {
        return setErrorCode(FG_ERR_REQUEST_FAILED, "Failed to query device capabilities. %s",
                            tcmd_err_str(status));
    }
    maxLogBarSize = limits[0] >> 3 & 0x3f;
    logBarSize = defaultLogBarSize = (defaults[0] >> 16 & 0x3f) + 1;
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
    if (!isSet(sriov.numOfVfs)) {
        setError("Illegal SRIOV parameters values");
        return false;
    }
    uint64_t vfs = uint64_t(sriov.numOfVfs) + 1;
    if (sriov.sriovEn != 0 && vfs * powerOfTwo(logBarSize) > kTotalBarSpace) {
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

void InfinibandBootSettingsParams4thGen::setParam(int paramId, uint32_t value)
{
    if (paramId == (port == 2 ? FG_BOOT_PKEY_P2 : FG_BOOT_PKEY_P1)) {
        bootPkey = value;
    }
}

uint32_t InfinibandBootSettingsParams4thGen::getParam(int paramId)
{
    return pick(paramId == (port == 2 ? FG_BOOT_PKEY_P2 : FG_BOOT_PKEY_P1), bootPkey);
}

uint32_t InfinibandBootSettingsParams4thGen::getDefaultParam(int paramId)
{
    return pick(paramId == (port == 2 ? FG_BOOT_PKEY_P2 : FG_BOOT_PKEY_P1), defaultBootPkey);
}

int InfinibandBootSettingsParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_infiniband_boot_settings_SIZE] = {};
    bool found = false;
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_GENERAL_FAILURE,
                         "Failed to get Infiniband Boot Settings: ");
    if (result == 0 && found) {
        tools_open_infiniband_boot_settings record;
        tools_open_infiniband_boot_settings_unpack(&record, data);
        bootPkey = record.boot_pkey;
    }
    return result;
}

int InfinibandBootSettingsParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    tools_open_infiniband_boot_settings record;
    memset(&record, 0, sizeof(record));
    record.boot_pkey = static_cast<uint16_t>(bootPkey);
    uint8_t data[tools_open_infiniband_boot_settings_SIZE] = {};
    tools_open_infiniband_boot_settings_pack(&record, data);
    return writeTlv(mf, skipChecks, data, sizeof(data), true, "", "failed to set Infiniband Boot Settings: ");
}

int InfinibandBootSettingsParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    bootPkey = defaultBootPkey = answer.default_boot_pkey;
    return 0;
}

bool InfinibandBootSettingsParams4thGen::hardLimitsCheck()
{
    if (bootPkey >= 0x10000) {
        setError("Illegal BOOT_PKEY_P%d parameter value, valid values: [0..65535]", port);
        return false;
    }
    return true;
}

// Preboot boot settings

int PrebootBootSettingsParams4thGen::slotOf(int paramId) const
{
    int slot = paramId - firstId();
    return slot >= 0 && slot < 5 ? slot : -1;
}

bool PrebootBootSettingsParams4thGen::isSupported(mfile *mf, int)
{
    tools_open_query_def_params_per_port answer;
    return getDefaultParamsPerPort(mf, port, answer) == 0;
}

void PrebootBootSettingsParams4thGen::setParam(int paramId, uint32_t value)
{
    int slot = slotOf(paramId);
    if (slot >= 0) {
        values[slot] = value;
    }
}

uint32_t PrebootBootSettingsParams4thGen::getParam(int paramId)
{
    int slot = slotOf(paramId);
    return slot >= 0 ? values[slot] : kUnsetValue;
}

uint32_t PrebootBootSettingsParams4thGen::getDefaultParam(int paramId)
{
    int slot = slotOf(paramId);
    return slot >= 0 ? defaults[slot] : kUnsetValue;
}

void PrebootBootSettingsParams4thGen::fillLayout(tools_open_preboot_boot_settings &record)
{
    record.boot_option_rom_en = static_cast<uint8_t>(values[0]);
    record.boot_vlan_en = static_cast<uint8_t>(values[1]);
    record.boot_retry_count = static_cast<uint8_t>(values[2]);
    record.legacy_boot_protocol = static_cast<uint8_t>(values[3]);
    record.boot_vlan = static_cast<uint16_t>(values[4]);
}

void PrebootBootSettingsParams4thGen::loadFromLayout(const tools_open_preboot_boot_settings &record)
{
    values[0] = record.boot_option_rom_en;
    values[1] = record.boot_vlan_en;
    values[2] = record.boot_retry_count;
    values[3] = record.legacy_boot_protocol;
    values[4] = record.boot_vlan;
}

void PrebootBootSettingsParams4thGen::loadDefaultsFromLayout(const tools_open_preboot_boot_settings &record)
{
    defaults[0] = record.boot_option_rom_en;
    defaults[1] = record.boot_vlan_en;
    defaults[2] = record.boot_retry_count;
    defaults[3] = record.legacy_boot_protocol;
    defaults[4] = record.boot_vlan;
}

int PrebootBootSettingsParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_preboot_boot_settings_SIZE] = {};
    bool found = false;
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_GENERAL_FAILURE,
                         "Failed to get Preboot Boot Settings settings: ");
    if (result == 0 && found) {
        tools_open_preboot_boot_settings record;
        tools_open_preboot_boot_settings_unpack(&record, data);
        loadFromLayout(record);
    }
    return result;
}

int PrebootBootSettingsParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    // The stored record is read first so that its bits outside the five fields are written back unchanged.
    uint8_t data[tools_open_preboot_boot_settings_SIZE] = {};
    int status = mnvaAccess(mf, data, sizeof(data), tlvType, REG_ACCESS_GET, static_cast<uint8_t>(port));
    if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        memset(data, 0, sizeof(data));
    } else if (status != ME_OK) {
        return setErrorCode(FG_ERR_GENERAL_FAILURE, "failed to set Preboot Boot Settings settings: %s",
                            merror_text(status));
    }
    tools_open_preboot_boot_settings record;
    tools_open_preboot_boot_settings_unpack(&record, data);
    fillLayout(record);
    tools_open_preboot_boot_settings_pack(&record, data);
    return writeTlv(mf, skipChecks, data, sizeof(data), true, "",
                    "failed to set Preboot Boot Settings settings: ");
}

int PrebootBootSettingsParams4thGen::readDefaults(mfile *mf)
{
    tools_open_query_def_params_per_port answer;
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    const uint32_t fromAnswer[5] = {answer.default_boot_option_rom_en, answer.default_boot_vlan_en,
                                    answer.default_boot_retry_cnt, answer.default_boot_protocol,
                                    answer.default_boot_vlan};
    for (int i = 0; i < 5; i++) {
        values[i] = defaults[i] = fromAnswer[i];
    }
    return 0;
}

bool PrebootBootSettingsParams4thGen::hardLimitsCheck()
{
    if (values[0] >= 2) {
        setError("Illegal BOOT_OPTION_ROM_EN_P%d parameter value, valid values: 0 or 1", port);
    } else if (values[1] >= 2) {
        setError("Illegal BOOT_VLAN_EN_P%d parameter value, valid values: 0 or 1", port);
    } else if (values[2] > 7) {
        setError("Illegal BOOT_RETRY_CNT_P%d parameter value, valid values: [0..7]", port);
    } else if (values[3] >= 4) {
        setError("Illegal LEGACY_BOOT_PROTOCOL_P%d parameter value, valid values: [0..3]", port);
    } else if (values[4] >= 4096) {
        setError("Illegal BOOT_VLAN_P%d parameter value, valid values: [0..4095]", port);
    } else {
        return true;
    }
    return false;
}

// Boot settings extras

bool BootSettingsExtParams::hardLimitsCheck()
{
    if (ipVer >= 4) {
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

// Both port ids name the one value of the group's port.
void BootSettingsExtParams4thGen::setParam(int paramId, uint32_t value)
{
    if (paramId == FG_IP_VER_P1 || paramId == FG_IP_VER_P2) {
        ipVer = value;
    }
}

uint32_t BootSettingsExtParams4thGen::getParam(int paramId)
{
    return pick(paramId == FG_IP_VER_P1 || paramId == FG_IP_VER_P2, ipVer);
}

uint32_t BootSettingsExtParams4thGen::getDefaultParam(int paramId)
{
    return pick(paramId == FG_IP_VER_P1 || paramId == FG_IP_VER_P2, defaultIpVer);
}

int BootSettingsExtParams4thGen::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_boot_settings_ext_SIZE] = {};
    bool found = false;
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_REQUEST_FAILED,
                         "Failed to get Boot Settings Extras configuration: ");
    if (result == 0 && found) {
        tools_open_boot_settings_ext record;
        tools_open_boot_settings_ext_unpack(&record, data);
        ipVer = record.ip_ver;
    }
    return result;
}

int BootSettingsExtParams4thGen::writeToDevice(mfile *mf, bool skipChecks)
{
    tools_open_boot_settings_ext record;
    memset(&record, 0, sizeof(record));
    record.ip_ver = static_cast<uint8_t>(ipVer);
    uint8_t data[tools_open_boot_settings_ext_SIZE] = {};
    tools_open_boot_settings_ext_pack(&record, data);
    return writeTlv(mf, skipChecks, data, sizeof(data), isSet(ipVer),
                    " please specify all parameters for Boot Settings Extras.",
                    "failed to set Boot Settings Extras params: ");
}

int BootSettingsExtParams4thGen::readDefaults(mfile *mf)
{
    // Without the per-port answer the value stays unset; it is no reason to refuse the device.
    tools_open_query_def_params_per_port answer;
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return 0;
    }
    ipVer = defaultIpVer = answer.boot_ip_ver;
    return 0;
}

// HV3 global configuration

bool HV3GlobalConfParams::isSupported(mfile *mf, int paramId)
{
    if (paramId != FG_CQ_TIMESTAMP && paramId != FG_STEER_FORCE_VLAN && paramId != FG_PARAM_COUNT) {
        return false;
    }
    tools_open_query_def_params_global answer;
    if (getDefaultParamsGlobal(mf, answer) != 0) {
        return false;
    }
    bool cq = answer.nv_cq_timestamp_supported != 0;
    bool steer = answer.nv_steer_force_vlan_supported != 0;
    return paramId == FG_CQ_TIMESTAMP ? cq : paramId == FG_STEER_FORCE_VLAN ? steer : cq || steer;
}

void HV3GlobalConfParams::setParam(int paramId, uint32_t value)
{
    if (paramId == FG_CQ_TIMESTAMP) {
        cqTimestamp = value;
    } else if (paramId == FG_STEER_FORCE_VLAN) {
        steerForceVlan = value;
    }
}

uint32_t HV3GlobalConfParams::getParam(int paramId)
{
    return paramId == FG_CQ_TIMESTAMP ? cqTimestamp : pick(paramId == FG_STEER_FORCE_VLAN, steerForceVlan);
}

uint32_t HV3GlobalConfParams::getDefaultParam(int paramId)
{
    return paramId == FG_CQ_TIMESTAMP ? defaultCqTimestamp
                                      : pick(paramId == FG_STEER_FORCE_VLAN, defaultSteerForceVlan);
}

int HV3GlobalConfParams::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[tools_open_nv_hv3_global_conf_SIZE] = {};
    bool found = false;
    int result = readTlv(mf, data, sizeof(data), found, FG_ERR_REQUEST_FAILED,
                         "Failed to get HV3_GLOBAL_CONF configuration: ");
    if (result == 0 && found) {
        tools_open_nv_hv3_global_conf record;
        tools_open_nv_hv3_global_conf_unpack(&record, data);
        cqTimestamp = record.cq_timestamp;
        steerForceVlan = record.steer_force_vlan;
    }
    return result;
}

int HV3GlobalConfParams::writeToDevice(mfile *mf, bool skipChecks)
{
    tools_open_nv_hv3_global_conf record;
    memset(&record, 0, sizeof(record));
    record.cq_timestamp = static_cast<uint8_t>(cqTimestamp);
    record.steer_force_vlan = static_cast<uint8_t>(steerForceVlan);
    uint8_t data[tools_open_nv_hv3_global_conf_SIZE] = {};
    tools_open_nv_hv3_global_conf_pack(&record, data);
    return writeTlv(mf, skipChecks, data, sizeof(data), isSet(cqTimestamp) && isSet(steerForceVlan),
                    " please specify all parameters for HV3_GLOBAL_CONF.",
                    "failed to set HV3_GLOBAL_CONF params: ");
}

int HV3GlobalConfParams::readDefaults(mfile *mf)
{
    tools_open_query_def_params_global answer;
    if (getDefaultParamsGlobal(mf, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    cqTimestamp = defaultCqTimestamp = answer.default_cq_timestamp;
    steerForceVlan = defaultSteerForceVlan = answer.default_steer_force_vlan;
    return 0;
}

bool HV3GlobalConfParams::hardLimitsCheck()
{
    if (cqTimestamp > 1) {
        setError("illegal CQ_TIMESTAMP parameter value. (should be 0 or 1)");
        return false;
    }
    if (steerForceVlan >= 2) {
        setError("illegal STEER_FORCE_VLAN parameter value. (should be 0 or 1)");
        return false;
    }
    return true;
}
