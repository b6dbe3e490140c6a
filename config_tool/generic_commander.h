// GenericCommander: the commander of fifth-generation adapters and switches. Every configuration is a
// TLV that the parameter database describes, read and written through the NV configuration registers.
// Built without a device it serves the file commands, which need the database only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_model/tlv_database.h"
#include "config_tool/commander.h"

// One entry of the show_confs listing: the data model's listing record of a configuration, which
// entries of the same configuration name are merged into.
using ConfInfo = TlvInfoRecord;

class GenericCommander : public Commander
{
  public:
    // With a device the NV access registers are probed first. An empty path means the host database
    // of the tool package's configuration file.
    GenericCommander(mfile *device, std::string dbPath);
    ~GenericCommander() override;

    void printConfs(std::ostream &out) override;
    bool supportsDefaultQuery() override;
    bool supportsCurrentQuery() override;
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

    // The name of every TLV of the database, each once, in database order.
    void getAllTlvNames(std::vector<std::string> &names);

    // The XML configuration file and its conversions; they need the database only and write nothing.
    // A template for the named TLVs; allAttributes adds every header attribute with its default.
    void genXmlTemplate(const std::vector<std::string> &names, std::string &text, bool allAttributes);
    // The document of the TLVs of a raw TLV file given as its lines.
    void rawToXml(const std::vector<std::string> &lines, std::string &text);
    // The TLVs of a document in document order, new objects that the caller owns with their parameters.
    void readXml(const std::string &xml, std::vector<TlvDatabase::QueryResult> &tlvs);
    // The raw TLV file text of a document.
    void xmlToRaw(const std::string &xml, std::string &text);
    // The TLVs' packed data of a document, one after the other, without headers.
    void xmlToBin(const std::string &xml, std::vector<uint8_t> &bytes);
    // One raw TLV (header and data, in wire order) as the database's configuration with its header's
    // attributes and the data's values; the result belongs to the database.
    TlvConfig *parseRawTlv(const std::vector<uint8_t> &bytes);

    // Binary configuration files: the magic and the ordered TLVs of a document, the signature TLVs
    // (unsigned when keyFile is empty), and the transfer of such a file to the device.
    void genBinConf(const std::string &xml, std::vector<uint8_t> &bytes);
    void signConf(std::vector<uint8_t> &bytes, const std::string &keyFile, const std::string &keyId);
    void applyConf(const std::vector<uint8_t> &bytes);
    // The checks of apply: the size, the fingerprint, the TLVs of the body and their component type.
    uint32_t checkConfFile(const std::vector<uint8_t> &bytes);
    // The TLVs of a file body given as words in file order; the results belong to the database.
    void parseConfBuffer(const std::vector<uint32_t> &words, std::vector<TlvConfig *> &tlvs);
    // The firmware component type of a file's TLVs: exactly one kind of component and at least one
    // file_applicable_to TLV, else an exception.
    static uint32_t getComponentType(const std::vector<TlvConfig *> &tlvs);
    // The first component TLV first, then the first file_applicable_to TLV second.
    static void orderConfTlvs(std::vector<TlvConfig *> &tlvs);

    // Reads one TLV and appends a record for each of its parameters that its rule shows; capability
    // TLVs, TLVs without tool parameters and TLVs the firmware cannot read and write add nothing.
    void queryTlv(TlvConfig &tlv, std::vector<ParamEntry> &records, int kind);
    // Whether a parameter of tlv with this rule (its dependency text) is shown.
    bool checkRule(TlvConfig &tlv, const std::string &rule);

    // Longest MNVGN walk of a backup; no device stores more TLVs than the default. Tests walk less.
    static const size_t kMaxBackupTlvs = 4096;
    void setBackupLimit(size_t limit) { backupLimit = limit; }

  private:
    bool queryGeneralCaps(bool wantDefault);
    // An entry's name split into base name and index (0 without one).
    struct EntryName {
        std::string base;
        uint32_t index = 0;
        bool indexed = false;
    };
    static EntryName splitEntryName(const std::string &name);
    // The TLV that holds the parameter of that name and index.
    TlvConfig *entryTlv(const EntryName &name);
    // Reads the TLVs that the rules of tlv name and checks its limits and rules against them.
    void checkConstraints(TlvConfig &tlv, const std::vector<TlvConfig *> &beingSet);

    std::unique_ptr<TlvDatabase> database;
    size_t backupLimit = kMaxBackupTlvs;
    // The numbers a set gives the scalar parameters it names (by TLV and database name), taken when
    // its values are checked: a dependency shown with the set holds on the device's values or on these.
    std::map<std::pair<const TlvConfig *, std::string>, uint32_t> pendingValues;
};

// The namespace URI that marks a document as a configuration of this tool.
extern const char kConfigNamespace[];

// The record of one queried parameter as the front end sees it.
ParamEntry paramEntryFromRecord(const ParamQueryRecord &record);
// Appends the TLV unless the list holds it: each TLV of a query or a set is read or written once.
void addOnce(std::vector<TlvConfig *> &tlvs, TlvConfig *tlv);
