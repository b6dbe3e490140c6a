// FourthGenCommander: the commander of fourth-generation adapters, whose parameters are built in:
// 78 known names, thirteen parameter groups that each read and write one TLV, and the built-in
// descriptions. Raw TLVs and backups are not supported on these devices.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_base/err_msg.h"
#include "config_tool/cfg_params.h"
#include "config_tool/commander.h"
#include "config_tool/fourth_gen_param_info.h"

// The parameter names by id, from the parameter rows; built before main.
extern const std::vector<std::string> fourthGenParamNames;

class FourthGenCommander : public Commander, public ErrMsg
{
  public:
    // Throws "Failed to open device: <name>. <reason>" when the device is not a usable
    // fourth-generation adapter.
    FourthGenCommander(mfile *device, const std::string &deviceName);
    ~FourthGenCommander() override;

    void printConfs(std::ostream &out) override;
    bool supportsDefaultQuery() override { return true; }
    bool supportsCurrentQuery() override { return false; }
    void queryParamsByName(std::vector<ParamEntry> &entries, int kind) override;
    void queryAll(std::vector<ParamEntry> &entries, std::vector<std::string> &failedTlvs, int kind) override;
    void getCfg(ParamEntry &entry, int kind) override;
    void setCfg(const std::vector<ParamEntry> &entries, bool force) override;
    void clearSemaphore() override;
    void invalidateCfgs() override;
    const char *getRebootMsg() override;
    void setRawCfg(const std::vector<uint32_t> &words) override;
    void dumpRawCfg(const std::vector<uint32_t> &words, std::string &text) override;
    void backupCfgs(std::vector<RawTlvRecord> &records) override;
    void updateParamValue(ParamEntry &entry, const std::string &text) override;
    void restoreSaved(const std::vector<JournalTlv> &tlvs, size_t count, UndoScope scope,
                      std::vector<std::string> &restored, std::vector<std::string> &changed) override;

  private:
    void createGroups();
    int queryDeviceInfo();
    int readGroupDefaults();
    // The group read again, as a set finds the device under its lock.
    int reloadGroup(int groupId);
    void deleteGroups();

    bool isValidParamId(int id);
    bool hasGroup(int groupId);
    int groupOfParam(int id) const;
    bool isParamSupported(int id);
    int getParamValue4thGen(int id, uint32_t &value, bool defaultWanted);
    void queryParams(std::vector<ParamEntry> &entries, int kind, bool requestedOnly);
    void fillEntry(ParamEntry &entry, int id, int kind);
    const ParamInfo4thGen *paramInfoById(int id) const;
    const ParamInfo4thGen *findParamInfo(const std::string &name) const;
    void setForceFlag(bool force);
    int setParams(const std::vector<std::pair<int, uint32_t>> &pairs, int &failedId, int &signal);
    // The writes of a set as one step; see setParams.
    int writeGroups(const std::vector<int> &groupIds, int &signal);
    // The TLVs about to be written, as the device holds them now, kept in the journal.
    int saveTlvs(const std::vector<int> &groupIds, std::vector<JournalTlv> &saved);
    // Writes the groups in order until one fails (its code in result) or a signal arrives; the
    // number written.
    size_t writeEach(const std::vector<int> &groupIds, int &result);
    // Puts the TLVs written back as they were; what the error report says of them.
    std::string restoreWritten(const std::vector<JournalTlv> &saved, size_t written);

    std::string deviceName;
    ParamInfoTable4thGen paramInfos;
    uint32_t devCaps[2] = {0, 0};
    std::map<int, std::unique_ptr<CfgParams>> paramGroups;
    std::map<int, int> paramToGroup;
};

// A typed value: a number in C notation other than 0xffffffff (the no-value word) or, when the
// parameter has value names, one of them in any case. False leaves `value` unspecified.
bool parseValueText(const ParamInfo4thGen &info, const std::string &text, uint32_t &value);
// How a value shows: "QVRCFG_UNKNOWN" for no value, the first value name that equals it, else decimal.
std::string valueText4thGen(const ParamInfo4thGen &info, uint32_t value);
