// The parameter groups of fourth-generation devices: each holds the values of the parameters one TLV
// carries (the rows of fourth_gen_params.h that name its TLV and port), their firmware defaults and
// the device limits that concern them, and reads, checks and writes the TLV through MNVA. Groups
// report through their ErrMsg part and never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config_base/err_msg.h"
#include "config_tool/fourth_gen_params.h"
#include "device_access/vdra.h"
#include "layouts/common/common_layouts.h"

// The value of a parameter or default that is not set.
const uint32_t kUnsetValue = 0xffffffff;

// MNVA get (1) or set (2) of one TLV: type, length in words and type modifier (the port, 0 for a
// global TLV) in the header, at most 128 data bytes, copied back on success. ME_OK or the status;
// ME_REG_ACCESS_RESOURCE_UNAVAILABLE when the device holds no such TLV yet.
int mnvaAccess(mfile *mf, uint8_t *data, uint32_t length, uint32_t tlvType, int method, uint8_t typeMod);

// What reading and writing a group's TLV says and needs. A text's %d is the group's port.
struct CfgTlvForm {
    FourthGenTlv type;
    const char *name;  // in restore reports; a TLV of one port adds "_P" and the port
    uint32_t size;     // of its layout, in bytes
    int readCode;      // the code of a failed read
    const char *readError;
    // What a write that lacks one of the group's values adds to the last error text; nullptr when a
    // write needs none of them.
    const char *incomplete;
    const char *writeError;
    // The stored record is read before a write, so that its bits outside the values stay as they are.
    bool keepsOtherBits;
};

class CfgParams : public ErrMsg
{
  public:
    CfgParams(uint32_t tlvType, int port);
    ~CfgParams() override;

    virtual bool isSupported(mfile *mf, int paramId) = 0;
    // The group's values by parameter id; an id the group does not carry is ignored and reads unset.
    virtual void setParam(int paramId, uint32_t value);
    virtual uint32_t getParam(int paramId);
    virtual uint32_t getDefaultParam(int paramId);
    virtual int getDefaultAndCurrent(mfile *mf);
    // Reads the TLV once until a write; a TLV the device does not hold yet leaves the values as they are.
    virtual int readFromDevice(mfile *mf);
    // The completeness test, the stored record of a TLV that keeps its other bits, the checks unless
    // skipped, then the MNVA set of the values.
    virtual int writeToDevice(mfile *mf, bool skipChecks);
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
    std::string getTlvName() const;
    uint32_t getTlvSize() const { return form.size; }
    // The row names this group's TLV and port.
    bool carries(const FourthGenParam &row) const { return row.tlv == tlvType && row.port == port; }
    bool force = false;

  protected:
    static constexpr int kMaxValues = 5;

    // The field of a parameter's value in the group, FG_FIELD_NONE when the group does not carry it.
    virtual int fieldOf(int paramId) const;
    // The TLV's data into the values, and the values into the data (zeros, or the stored record of
    // a TLV that keeps its other bits).
    virtual void loadTlv(const uint8_t *data) = 0;
    virtual void packTlv(uint8_t *data) = 0;
    // What a write lacks (see CfgTlvForm::incomplete), nullptr when it has all it needs.
    virtual const char *missingValues() const;
    static bool isSet(uint32_t value) { return value != kUnsetValue; }
    // A firmware default, which is also the value until the device's is read.
    void takeDefault(int field, uint32_t value) { values[field] = defaults[field] = value; }
    // Default-parameter requests inside the signal guard; a failure sets error 21 and returns it.
    int getDefaultParamsGlobal(mfile *mf, tools_open_query_def_params_global &answer);
    int getDefaultParamsPerPort(mfile *mf, int portNumber, tools_open_query_def_params_per_port &answer);
    // The answer a group's readDefaults takes its defaults from (the per-port one of the group's
    // port); a failed request sets error 27 with the request's text and returns it.
    int readDefaultAnswer(mfile *mf, tools_open_query_def_params_global &answer);
    int readDefaultAnswer(mfile *mf, tools_open_query_def_params_per_port &answer);
    bool capBit(unsigned bit) const { return (devCaps[0] >> bit & 1) != 0; }

    uint32_t tlvType;
    int port;  // 1 or 2; 0 for a global TLV
    const CfgTlvForm &form;
    uint32_t devCaps[2] = {0, 0};
    bool readDone = false;
    // By field (FourthGenField).
    uint32_t values[kMaxValues] = {kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue};
    uint32_t defaults[kMaxValues] = {kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue, kUnsetValue};
};

class SriovParams4thGen : public CfgParams
{
  public:
    SriovParams4thGen() : CfgParams(FG_TLV_SRIOV, 0) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;
    bool softLimitsCheck(mfile *mf) override;
    virtual int queryDevCaps(mfile *mf);

    uint32_t maxVfs = 1;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

class WolParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;
    bool hardLimitsCheck() override;
};

class WolParams4thGen : public WolParams
{
  public:
    explicit WolParams4thGen(int port) : WolParams(FG_TLV_WOL, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

class VpiParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;

    bool linkTypeSupported = false, forceModeSupported = false;
};

class VpiParams4thGen : public VpiParams
{
  public:
    explicit VpiParams4thGen(int port) : VpiParams(FG_TLV_VPI, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
    // The link types when they are configurable, and phy, xfi and force mode when force mode is.
    const char *missingValues() const override;

  private:
    // The per-port request succeeds and tells force mode configurable; stored in forceModeSupported.
    bool queryForceModeSupport(mfile *mf);
};

class BarSzParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;
    bool hardLimitsCheck() override;
    bool softLimitsCheck(mfile *mf) override = 0;
    virtual int queryDevCaps(mfile *mf) = 0;

    uint32_t maxLogBarSize = 1;
};

class BarSzParams4thGen : public BarSzParams
{
  public:
    BarSzParams4thGen() : BarSzParams(FG_TLV_BAR_SIZE, 0) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;
    bool softLimitsCheck(mfile *mf) override;
    int queryDevCaps(mfile *mf) override;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

class InfinibandBootSettingsParams4thGen : public CfgParams
{
  public:
    explicit InfinibandBootSettingsParams4thGen(int port) : CfgParams(FG_TLV_INFINIBAND_BOOT_SETTINGS, port)
    {
    }
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

class PrebootBootSettingsParams4thGen : public CfgParams
{
  public:
    explicit PrebootBootSettingsParams4thGen(int port) : CfgParams(FG_TLV_PREBOOT_BOOT_SETTINGS, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;
    void fillLayout(tools_open_preboot_boot_settings &record) override;
    void loadFromLayout(const tools_open_preboot_boot_settings &record) override;
    void loadDefaultsFromLayout(const tools_open_preboot_boot_settings &record) override;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

class BootSettingsExtParams : public CfgParams
{
  public:
    using CfgParams::CfgParams;
    bool hardLimitsCheck() override;
};

class BootSettingsExtParams4thGen : public BootSettingsExtParams
{
  public:
    explicit BootSettingsExtParams4thGen(int port) : BootSettingsExtParams(FG_TLV_BOOT_SETTINGS_EXT, port) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;

  protected:
    // Both ports' ids name the one value of the group's port.
    int fieldOf(int paramId) const override;
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

class HV3GlobalConfParams : public CfgParams
{
  public:
    HV3GlobalConfParams() : CfgParams(FG_TLV_HV3_GLOBAL_CONF, 0) {}
    bool isSupported(mfile *mf, int paramId) override;
    int readDefaults(mfile *mf) override;
    bool hardLimitsCheck() override;

  protected:
    void loadTlv(const uint8_t *data) override;
    void packTlv(uint8_t *data) override;
};

// The thirteen groups of a fourth-generation adapter, by group id.
std::vector<std::unique_ptr<CfgParams>> makeFourthGenGroups();
