// What every fourth-generation parameter group shares: the rows of the TLVs they read and write, the
// reads, writes and checks of a TLV, the values by parameter id, and the list of the thirteen groups.
#include "config_tool/cfg_params.h"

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

// One row per TLV that a group reads and writes.
const CfgTlvForm kTlvForms[] = {
    {.type = FG_TLV_SRIOV,
     .name = "SRIOV",
     .size = tools_open_sriov_SIZE,
     .readCode = FG_ERR_REQUEST_FAILED,
     .readError = "Failed to get SRIOV configuration: ",
     .incomplete = " please specify all parameters for SRIOV.",
     .writeError = "failed to set SRIOV params: ",
     .keepsOtherBits = false},
    {.type = FG_TLV_WOL,
     .name = "WOL",
     .size = tools_open_wol_SIZE,
     .readCode = FG_ERR_GENERAL_FAILURE,
     .readError = "Failed to get WOL port%d configuration: ",
     .incomplete = " please specify all the parameters for WOL.",
     .writeError = "failed to set WOL params for port%d: ",
     .keepsOtherBits = false},
    {.type = FG_TLV_VPI,
     .name = "VPI",
     .size = tools_open_vpi_settings_SIZE,
     .readCode = FG_ERR_GENERAL_FAILURE,
     .readError = "Failed to get VPI port%d configuration: ",
     .incomplete = " please specify all the parameters for VPI Force Mode settings.",
     .writeError = "failed to set VPI port%d params: ",
     .keepsOtherBits = false},
    {.type = FG_TLV_BAR_SIZE,
     .name = "BAR_SIZE",
     .size = tools_open_bar_size_SIZE,
     .readCode = FG_ERR_GENERAL_FAILURE,
     .readError = "Failed to get BAR size configuration: ",
     .incomplete = " please specify all the parameters for BAR size.",
     .writeError = "failed to set BAR size params: ",
     .keepsOtherBits = false},
    {.type = FG_TLV_INFINIBAND_BOOT_SETTINGS,
     .name = "INFINIBAND_BOOT_SETTINGS",
     .size = tools_open_infiniband_boot_settings_SIZE,
     .readCode = FG_ERR_GENERAL_FAILURE,
     .readError = "Failed to get Infiniband Boot Settings: ",
     .incomplete = nullptr,
     .writeError = "failed to set Infiniband Boot Settings: ",
     .keepsOtherBits = false},
    {.type = FG_TLV_PREBOOT_BOOT_SETTINGS,
     .name = "PREBOOT_BOOT_SETTINGS",
     .size = tools_open_preboot_boot_settings_SIZE,
     .readCode = FG_ERR_GENERAL_FAILURE,
     .readError = "Failed to get Preboot Boot Settings settings: ",
     .incomplete = nullptr,
     .writeError = "failed to set Preboot Boot Settings settings: ",
     .keepsOtherBits = true},
    {.type = FG_TLV_BOOT_SETTINGS_EXT,
     .name = "BOOT_SETTINGS_EXT",
     .size = tools_open_boot_settings_ext_SIZE,
     .readCode = FG_ERR_REQUEST_FAILED,
     .readError = "Failed to get Boot Settings Extras configuration: ",
     .incomplete = " please specify all parameters for Boot Settings Extras.",
     .writeError = "failed to set Boot Settings Extras params: ",
     .keepsOtherBits = false},
    {.type = FG_TLV_HV3_GLOBAL_CONF,
     .name = "HV3_GLOBAL_CONF",
     .size = tools_open_nv_hv3_global_conf_SIZE,
     .readCode = FG_ERR_REQUEST_FAILED,
     .readError = "Failed to get HV3_GLOBAL_CONF configuration: ",
     .incomplete = " please specify all parameters for HV3_GLOBAL_CONF.",
     .writeError = "failed to set HV3_GLOBAL_CONF params: ",
     .keepsOtherBits = false},
};

const CfgTlvForm &formOf(uint32_t tlvType)
{
    for (const CfgTlvForm &form : kTlvForms) {
        if (form.type == tlvType) {
            return form;
        }
    }
    throw std::logic_error("no parameter group reads this TLV");
}

// A form's text with the group's port in place of its "%d".
std::string withPort(const char *text, int port)
{
    std::string result = text;
    size_t at = result.find("%d");
    if (at != std::string::npos) {
        result.replace(at, 2, std::to_string(port));
    }
    return result;
}

template <typename Group, int... Args>
std::unique_ptr<CfgParams> make()
{
    return std::make_unique<Group>(Args...);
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

std::vector<std::unique_ptr<CfgParams>> makeFourthGenGroups()
{
    std::unique_ptr<CfgParams> (*const makers[])() = {
        make<SriovParams4thGen>,
        make<WolParams4thGen, 1>,
        make<WolParams4thGen, 2>,
        make<VpiParams4thGen, 1>,
        make<VpiParams4thGen, 2>,
        make<BarSzParams4thGen>,
        make<InfinibandBootSettingsParams4thGen, 1>,
        make<InfinibandBootSettingsParams4thGen, 2>,
        make<PrebootBootSettingsParams4thGen, 1>,
        make<PrebootBootSettingsParams4thGen, 2>,
        make<BootSettingsExtParams4thGen, 1>,
        make<BootSettingsExtParams4thGen, 2>,
        make<HV3GlobalConfParams>,
    };
    std::vector<std::unique_ptr<CfgParams>> groups;
    for (auto maker : makers) {
        groups.push_back(maker());
    }
    return groups;
}

// CfgParams

CfgParams::CfgParams(uint32_t type, int portNumber)
    : ErrMsg(fourthGenGroupCodes()), tlvType(type), port(portNumber), form(formOf(type))
{
}

CfgParams::~CfgParams() = default;

std::string CfgParams::getTlvName() const
{
    return port == 0 ? form.name : form.name + std::string("_P") + std::to_string(port);
}

int CfgParams::fieldOf(int paramId) const
{
    const FourthGenParam *row = fourthGenParam(paramId);
    return row != nullptr && carries(*row) ? row->field : FG_FIELD_NONE;
}

void CfgParams::setParam(int paramId, uint32_t value)
{
    int field = fieldOf(paramId);
    if (field != FG_FIELD_NONE) {
        values[field] = value;
    }
}

uint32_t CfgParams::getParam(int paramId)
{
    int field = fieldOf(paramId);
    return field != FG_FIELD_NONE ? values[field] : kUnsetValue;
}

uint32_t CfgParams::getDefaultParam(int paramId)
{
    int field = fieldOf(paramId);
    return field != FG_FIELD_NONE ? defaults[field] : kUnsetValue;
}

int CfgParams::getDefaultAndCurrent(mfile *mf)
{
    int result = readDefaults(mf);
    return result == 0 ? readFromDevice(mf) : result;
}

int CfgParams::readFromDevice(mfile *mf)
{
    if (readDone) {
        return 0;
    }
    uint8_t data[kMnvaDataMax] = {};
    int status = mnvaAccess(mf, data, form.size, tlvType, REG_ACCESS_GET, static_cast<uint8_t>(port));
    if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        return 0;
    }
    if (status != ME_OK) {
        std::string message = withPort(form.readError, port);
        return setErrorCode(form.readCode, "%s%s", message.c_str(), merror_text(status));
    }
    loadTlv(data);
    readDone = true;
    return 0;
}

const char *CfgParams::missingValues() const
{
    if (form.incomplete == nullptr) {
        return nullptr;
    }
    for (const FourthGenParam &row : kFourthGenParams) {
        if (carries(row) && !isSet(values[row.field])) {
            return form.incomplete;
        }
    }
    return nullptr;
}

int CfgParams::writeToDevice(mfile *mf, bool skipChecks)
{
    if (const char *missing = missingValues()) {
        std::string previous = getLastErrorText();
        return setErrorCode(FG_ERR_GENERAL_FAILURE, "%s%s", previous.c_str(), missing);
    }
    std::string failure = withPort(form.writeError, port);
    uint8_t data[kMnvaDataMax] = {};
    if (form.keepsOtherBits) {
        int status = mnvaAccess(mf, data, form.size, tlvType, REG_ACCESS_GET, static_cast<uint8_t>(port));
        // A TLV the device does not hold yet is written over zeros.
        if (status != ME_OK && status != ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
            return setErrorCode(FG_ERR_GENERAL_FAILURE, "%s%s", failure.c_str(), merror_text(status));
        }
    }
    packTlv(data);
    if (!skipChecks && !checkParams(mf)) {
        return setErrorCode(FG_ERR_BAD_PARAMS, "%s", getLastErrorText().c_str());
    }
    int status = mnvaAccess(mf, data, form.size, tlvType, REG_ACCESS_SET, static_cast<uint8_t>(port));
    if (status != ME_OK) {
        return setErrorCode(FG_ERR_GENERAL_FAILURE, "%s%s", failure.c_str(), merror_text(status));
    }
    readDone = false;
    return 0;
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

int CfgParams::readDefaultAnswer(mfile *mf, tools_open_query_def_params_global &answer)
{
    if (getDefaultParamsGlobal(mf, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    return 0;
}

int CfgParams::readDefaultAnswer(mfile *mf, tools_open_query_def_params_per_port &answer)
{
    if (getDefaultParamsPerPort(mf, port, answer) != 0) {
        return setErrorCode(FG_ERR_DEFAULTS_FAILED, "%s", getLastErrorText().c_str());
    }
    return 0;
}
