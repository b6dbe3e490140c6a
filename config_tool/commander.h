// Commander: the one interface through which the command handlers drive a device's non-volatile
// configuration, the records that cross it, and the factory that opens, identifies and picks the
// commander for a device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config_base/nv_journal.h"
#include "device_access/vdra.h"

// The value of a ParamEntry that holds no value.
const uint32_t kNoValue = 0xFFFFFFFF;

// One parameter of a query or a set: the front end creates it, the commanders fill it.
struct ParamEntry {
    std::string name;  // tool name, with "[index]" for one element of an array
    std::string description;
    uint32_t type = 0;
    std::map<std::string, uint32_t> valueNames;
    uint32_t value = kNoValue;
    uint32_t secondWord = 0;
    std::string valueText;      // how the value is shown; empty when the number says it all
    std::string requestedText;  // the VALUE of a NAME=VALUE argument
    std::vector<uint32_t> arrayValues;
    std::vector<std::string> arrayTexts;
};

// One TLV of a backup: the packed 12-byte header followed by the data, as the device gave them.
struct RawTlvRecord {
    uint32_t typeWord = 0;
    uint8_t writerId = 0;
    uint8_t writerHostId = 0;
    std::vector<uint8_t> bytes;
};

// Every operation reports failures by throwing QvrcfgException. Value kinds are those of NvReadKind:
// 0 next boot, 1 current, 2 default.
class Commander
{
  public:
    virtual void printConfs(std::ostream &out) = 0;
    virtual bool supportsDefaultQuery() = 0;
    virtual bool supportsCurrentQuery() = 0;
    virtual void queryParamsByName(std::vector<ParamEntry> &entries, int kind) = 0;
    virtual void queryAll(std::vector<ParamEntry> &entries, std::vector<std::string> &failedTlvs,
                          int kind) = 0;
    virtual void getCfg(ParamEntry &entry, int kind) = 0;
    virtual void setCfg(const std::vector<ParamEntry> &entries, bool force) = 0;
    virtual void clearSemaphore() = 0;
    virtual void invalidateCfgs() = 0;
    virtual const char *getRebootMsg() = 0;
    virtual void setRawCfg(const std::vector<uint32_t> &words) = 0;
    virtual void dumpRawCfg(const std::vector<uint32_t> &words, std::string &text) = 0;
    virtual void backupCfgs(std::vector<RawTlvRecord> &records) = 0;
    virtual void updateParamValue(ParamEntry &entry, const std::string &text) = 0;
    // Writes the first count saved TLVs back (those of the scope), the last first, as this device's
    // writes reach them.
    virtual void restoreSaved(const std::vector<JournalTlv> &tlvs, size_t count, UndoScope scope,
                              std::vector<std::string> &restored, std::vector<std::string> &changed)
    {
        restoreTlvs(mf, tlvs, count, scope, restored, changed);
    }
    // Closes the device unless the no-close flag is set.
    virtual ~Commander();

    mfile *getDevice() const { return mf; }
    void setNoClose(bool flag) { noClose = flag; }
    // Where the writes of several TLVs keep their rollback journal (none when empty).
    void setJournal(const NvJournal &kept) { journal = kept; }
    const NvJournal &getJournal() const { return journal; }

  protected:
    // Both commanders start with the no-close flag set; the factory clears it once the commander is built.
    explicit Commander(mfile *device) : mf(device) {}

    mfile *mf;
    bool noClose = true;
    NvJournal journal;
};

// Opens the named device; throws "Failed to open the device" when it cannot.
mfile *openDevice(const std::string &deviceName);
// Opens the named device, refuses USB adapters and hands the handle to chooseCommander. The result owns
// the device; on failure the device is closed again.
std::unique_ptr<Commander> createCommander(const std::string &deviceName, const std::string &dbPath);
// Identifies the device and builds its commander; an empty database path is found through the tool
// package's configuration file.
std::unique_ptr<Commander> chooseCommander(mfile *mf, const std::string &deviceName, std::string dbPath);

// The tool package's configuration file, and where the program looks for it: kQtkConfPath, except in
// the test build of the program, which links its own qtkConfPath.
extern const char kQtkConfPath[];
const char *qtkConfPath();
// The parameter database named in the tool package's configuration file: "sormat_switch.db" or
// "sormat_host.db" in the folder its keys give; empty when a key is missing.
std::string defaultDatabasePath(bool isSwitch);
// The same from a configuration file of the caller's choice (tests read their own files).
std::string databasePathFromConf(const std::string &confPath, bool isSwitch);
