// The parameter groups of fourth-generation devices: each holds the parameters one TLV carries,
// their firmware defaults and the device limits that concern them, and reads, checks and writes
// the TLV through MNVA. Groups report through their ErrMsg part and never throw.
#pragma once

#include <cstdint>

#include "config_base/err_msg.h"
#include "device_access/vdra.h"
#include "layouts/common/common_layouts.h"

// Parameter ids: positions in the fourth-generation name table.
enum FourthGenParamId {
    FG_SRIOV_EN = 0,
    FG_NUM_OF_VFS = 1,
    FG_WOL_MAGIC_EN_P1 = 2,
    FG_WOL_MAGIC_EN_P2 = 3,
    FG_LINK_TYPE_P1 = 4,
    FG_PHY_TYPE_P1 = 5,
    FG_XFI_MODE_P1 = 6,
    FG_FORCE_MODE_P1 = 7,
    FG_LINK_TYPE_P2 = 8,
    FG_PHY_TYPE_P2 = 9,
    FG_XFI_MODE_P2 = 10,
    FG_FORCE_MODE_P2 = 11,
    FG_LOG_BAR_SIZE = 12,
    FG_BOOT_PKEY_P1 = 14,
    FG_BOOT_PKEY_P2 = 15,
    FG_BOOT_OPTION_ROM_EN_P1 = 61,
    FG_BOOT_VLAN_EN_P1 = 62,
    FG_BOOT_RETRY_CNT_P1 = 63,
    FG_LEGACY_BOOT_PROTOCOL_P1 = 64,
    FG_BOOT_VLAN_P1 = 65,
    FG_BOOT_OPTION_ROM_EN_P2 = 66,
    FG_BOOT_VLAN_EN_P2 = 67,
    FG_BOOT_RETRY_CNT_P2 = 68,
    FG_LEGACY_BOOT_PROTOCOL_P2 = 69,
    FG_BOOT_VLAN_P2 = 70,
    FG_IP_VER_P1 = 74,
    FG_IP_VER_P2 = 75,
    FG_CQ_TIMESTAMP = 76,
    FG_STEER_FORCE_VLAN = 77,
    // No parameter: isSupported asks for the group as a whole.
    FG_PARAM_COUNT = 78,
};

// The value of a parameter or default that is not set.
const uint32_t kUnsetValue = 0xffffffff;

// MNVA get (1) or set (2) of one TLV: type, length in words and type modifier (the port, 0 for a
// global TLV) in the header, at most 128 data bytes, copied back on success. ME_OK or the status;
// ME_REG_ACCESS_RESOURCE_UNAVAILABLE when the device holds no such TLV yet.
int mnvaAccess(mfile *mf, uint8_t *data, uint32_t length, uint32_t tlvType, int method, uint8_t typeMod);

class CfgParams : public ErrMsg
{
  public:
    CfgParams(uint32_t tlvType, int port);
    ~CfgParams() override;

    virtual bool isSupported(mfile *mf, int paramId) = 0;
    virtual void setParam(int paramId, uint32_t value) = 0;
    virtual uint32_t getParam(int paramId) = 0;
    virtual uint32_t getDefaultParam(int paramId) = 0;
    virtual int getDefaultAndCurrent(mfile *mf);
    virtual int readFromDevice(mfile *mf) = 0;
    virtual int writeToDevice(mfile *mf, bool skipChecks) = 0;
    virtual int readDefaults(mfile *mf) = 0;
    // Hard limits always; soft limits unless forced.
    virtual bool checkParams(mfile *mf);
    virtual bool hardLimitsCheck() = 0;
    virtual bool softLimitsCheck(mfile *mf);
    virtual void fillLayout(tools_open_preboot_boot_settings &record);
    virtual void loadFromLayout(const tools_open_preboot_boot_settings &record);
    virtual void loadDefaultsFromLayout(const tools_open_preboot_boot_settings &record);

    void setDevCaps(const uint32_t caps[2]);
    // The next readFromDevice reads the device again.
    void forgetDeviceValues() { readDone = false; }
    uint32_t getTlvType() const { return tlvType; }
    int getPort() const { return port; }
    bool force = false;

  protected:
    // Default-parameter requests inside the signal guard; a failure sets error 21 and returns it.
    int getDefaultParamsGlobal(mfile *mf, tools_open_query_def_params_global &answer);
    int getDefaultParamsPerPort(mfile *mf, int portNumber, tools_open_query_def_params_per_port &answer);
    // The common read of a TLV of `size` bytes: 0 with the data (found), 0 without it when the device
    // holds no such TLV yet, or the error code with the message followed by the status text.
    int readTlv(mfile *mf, uint8_t *data, uint32_t size, bool &found, int errorCode, const char *message);
    // The common write: the completeness test (its text follows the previous error text), the checks
    // unless skipped, the MNVA set (its error: the message followed by the status text).
    int writeTlv(mfile *mf, bool skipChecks, uint8_t *data, uint32_t size, bool complete,
                 const char *incomplete, const char *message);
    bool capBit(unsigned bit) const { return (devCaps[0] >> bit & 1) != 0; }

    uint32_t tlvType;
    int port;  // 1 or 2; 0 for a global TLV
    uint32_t devCaps[2] = {0, 0};
    bool readDone = false;
};

class SriovParams4thGen : public CfgParams
{
  public:
    SriovParams4thGen() : CfgParams(17, 0) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;
    bool softLimitsCheck(mfile *mf) override;
    virtual int queryDevCaps(mfile *mf);

    uint32_t sriovEn = kUnsetValue, numOfVfs = kUnsetValue;
    uint32_t defaultSriovEn = kUnsetValue, defaultNumOfVfs = kUnsetValue;
    uint32_t maxVfs = 1;
};

class WolParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;
    bool hardLimitsCheck() override;

    uint32_t wolMagicEn = kUnsetValue, defaultWolMagicEn = kUnsetValue;
};

class WolParams4thGen : public WolParams
{
  public:
    explicit WolParams4thGen(int port) : WolParams(16, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
};

class VpiParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;

    uint32_t linkType = kUnsetValue, defaultLinkType = kUnsetValue, phyType = kUnsetValue,
             xfiMode = kUnsetValue, forceMode = kUnsetValue;
    uint32_t linkTypeDefault = kUnsetValue, defaultLinkTypeDefault = kUnsetValue,
             phyTypeDefault = kUnsetValue, xfiModeDefault = kUnsetValue, forceModeDefault = kUnsetValue;
    bool linkTypeSupported = false, forceModeSupported = false;
};

class VpiParams4thGen : public VpiParams
{
  public:
    explicit VpiParams4thGen(int port) : VpiParams(18, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;

  private:
    // The per-port request succeeds and tells force mode configurable; stored in forceModeSupported.
    bool queryForceModeSupport(mfile *mf);
    uint32_t *valueOf(int paramId, bool defaults);
};

class BarSzParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    bool hardLimitsCheck() override;
    bool softLimitsCheck(mfile *mf) override = 0;
    virtual int queryDevCaps(mfile *mf) = 0;

    uint32_t logBarSize = kUnsetValue, defaultLogBarSize = kUnsetValue;
    uint32_t maxLogBarSize = 1;
};

class BarSzParams4thGen : public BarSzParams
{
  public:
    BarSzParams4thGen() : BarSzParams(19, 0) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
    bool softLimitsCheck(mfile *mf) override;
    int queryDevCaps(mfile *mf) override;
};

class InfinibandBootSettingsParams4thGen : public CfgParams
{
  public:
    explicit InfinibandBootSettingsParams4thGen(int port) : CfgParams(0x2022, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;

    uint32_t bootPkey = kUnsetValue, defaultBootPkey = kUnsetValue;
};

class PrebootBootSettingsParams4thGen : public CfgParams
{
  public:
    explicit PrebootBootSettingsParams4thGen(int port) : CfgParams(0x2021, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;
    void fillLayout(tools_open_preboot_boot_settings &record) override;
    void loadFromLayout(const tools_open_preboot_boot_settings &record) override;
    void loadDefaultsFromLayout(const tools_open_preboot_boot_settings &record) override;

    // optionRomEn, bootVlanEn, bootRetryCnt, legacyBootProtocol, bootVlan: ids base + 0..4.
    uint32_t values[5] = {kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue};
    uint32_t defaults[5] = {kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue};

  private:
    int firstId() const { return port == 2 ? FG_BOOT_OPTION_ROM_EN_P2 : FG_BOOT_OPTION_ROM_EN_P1; }
    int slotOf(int paramId) const;
};

class BootSettingsExtParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;
    bool hardLimitsCheck() override;

    uint32_t ipVer = kUnsetValue, defaultIpVer = kUnsetValue;
};

class BootSettingsExtParams4thGen : public BootSettingsExtParams
{
  public:
    explicit BootSettingsExtParams4thGen(int port) : BootSettingsExtParams(0x2001, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
};

class HV3GlobalConfParams : public CfgParams
{
  public:
    HV3GlobalConfParams() : CfgParams(20, 0) {}
    bool isSupported(mfile *mf, int paramId) override;
    void setParam(int paramId, uint32_t value) override;
    uint32_t getParam(int paramId) override;
    uint32_t getDefaultParam(int paramId) override;
    int readFromDevice(mfile *mf) override;
    int writeToDevice(mfile *mf, bool skipChecks) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;

    uint32_t cqTimestamp = kUnsetValue, steerForceVlan = kUnsetValue;
    uint32_t defaultCqTimestamp = kUnsetValue, defaultSteerForceVlan = kUnsetValue;
};
