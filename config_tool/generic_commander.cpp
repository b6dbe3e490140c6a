// GenericCommander: construction, capability queries, parameter queries with their rule filter, and
// the show_confs listing.
#include "config_tool/generic_commander.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>

#include "config_base/cfg_utils.h"
#include "config_base/nv_access.h"
#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_signals.h"
#include "config_model/expr_evaluator.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"

namespace
{

const uint32_t kChunkLength = 32;

void probeNvAccess(mfile *mf)
{
    tools_open_nvqc nvqc;
    memset(&nvqc, 0, sizeof(nvqc));
    int status = guardedAccess([&] { return reg_access_nvqc(mf, REG_ACCESS_GET, &nvqc); });
    switch (status) {
        case ME_OK:
            return;
        case ME_REG_ACCESS_REGISTER_NOT_SUPPORTED:
            throw QvrcfgException(
                "NVQC access register is not supported. Try a different type of access to the device.");
        case ME_REG_ACCESS_BAD_PARAMETER:
        case ME_REG_ACCESS_FW_INTERNAL_ERROR:
            throw QvrcfgException("FW does not support NV access registers");
        default:
            throw QvrcfgException("Error when trying to check if NV access registers are supported");
    }
}

// The array label of a parameter spread over chunk TLVs: the chunks the database holds, counted on.
std::string chunkedArrayLabel(TlvDatabase &database, const std::string &base)
{
    uint32_t chunks = 1;
    while (database.hasParam(base + arrayChunkSuffix(kChunkLength * chunks))) {
        chunks++;
    }
    return arrayLabel(base, uint64_t(kChunkLength) * chunks);
}

const ParamEntry *findRecord(const std::vector<ParamEntry> &records, const std::string &base, uint32_t index)
{
    std::string chunkName = base + arrayChunkSuffix(index);
    for (const ParamEntry &record : records) {
        if (record.name == base || record.name == chunkName) {
            return &record;
        }
    }
    return nullptr;
}

// Element index of an array record into the entry. Arrays are held in chunks of at most 32 elements,
// so the position inside a record is the index modulo 32.
void takeArrayElement(ParamEntry &entry, const ParamEntry &record, const std::string &base, uint32_t index)
{
    size_t length = record.arrayValues.size();
    bool chunkOfIndex = record.name == base + arrayChunkSuffix(index);
    if (length == 0) {
        throw QvrcfgException("The parameter %s is not an array", base.c_str());
    }
    // The second test keeps a short last chunk from being read past its end.
    if ((index >= length && !chunkOfIndex) || index % kChunkLength >= length) {
        throw QvrcfgException("Index %d of the parameter %s is out of range. Maximal index is %zu", index,
                              base.c_str(), length - 1);
    }
    entry.value = record.arrayValues[index % kChunkLength];
    entry.valueText = index % kChunkLength < record.arrayTexts.size()
                          ? record.arrayTexts[index % kChunkLength]
                          : std::string();
}

}  // namespace

void addOnce(std::vector<TlvConfig *> &tlvs, TlvConfig *tlv)
{
    if (std::find(tlvs.begin(), tlvs.end(), tlv) == tlvs.end()) {
        tlvs.push_back(tlv);
    }
}

GenericCommander::EntryName GenericCommander::splitEntryName(const std::string &name)
{
    EntryName split;
    split.base = name;
    split.indexed = hasIndex(name);
    if (split.indexed) {
        splitIndexedName(split.base, split.index);
    }
    return split;
}

TlvConfig *GenericCommander::entryTlv(const EntryName &name)
{
    return database->getTlvByParamName(name.base, name.index);
}

ParamEntry paramEntryFromRecord(const ParamQueryRecord &record)
{
    ParamEntry entry;
    entry.name = record.toolName;
    entry.description = record.description;
    entry.type = record.type;
    entry.valueNames = record.textualValues;
    entry.value = record.value;
    entry.valueText = record.valueText;
    entry.arrayValues = record.values;
    entry.arrayTexts = record.valueTexts;
    return entry;
}

GenericCommander::GenericCommander(mfile *device, std::string dbPath) : Commander(device)
{
    if (mf != nullptr) {
        probeNvAccess(mf);
    }
    if (dbPath.empty()) {
        dbPath = defaultDatabasePath(false);
    }
    database = std::make_unique<TlvDatabase>(dbPath);
}

GenericCommander::~GenericCommander() = default;

bool GenericCommander::queryGeneralCaps(bool wantDefault)
{
    tools_open_nvqgc nvqgc;
    memset(&nvqgc, 0, sizeof(nvqgc));
    int status = guardedAccess([&] { return reg_access_nvqgc(mf, REG_ACCESS_GET, &nvqgc); });
    if (status == ME_OK) {
        return (wantDefault ? nvqgc.read_factory_settings_support : nvqgc.nvda_read_current_settings) != 0;
    }
    if (status == ME_REG_ACCESS_BAD_PARAMETER || status == ME_REG_ACCESS_FW_INTERNAL_ERROR) {
        return false;
    }
    if (wantDefault) {
        throw QvrcfgException(
            "Error when checked if Firmware supports querying default configurations or not: %s.",
            merror_text(status));
    }
    throw QvrcfgException(
        "Error when checked if Firmware supports querying current configurations or not: %s.",
        merror_text(status));
}

bool GenericCommander::supportsDefaultQuery()
{
    return queryGeneralCaps(true);
}

bool GenericCommander::supportsCurrentQuery()
{
    return queryGeneralCaps(false);
}

bool GenericCommander::checkRule(TlvConfig &tlv, const std::string &rule)
{
    if (rule.empty()) {
        return true;
    }
    ExprEvaluator evaluator(rule);
    std::list<std::string> vars;
    evaluator.getVars(vars);
    // Each variable's number on the device, and the one the set being made gives it.
    std::vector<std::pair<uint32_t, uint32_t>> numbers;
    bool setGivesOne = false;
    for (const std::string &var : vars) {
        std::string name = var.substr(var[0] == '$' ? 1 : 0);
        size_t point = name.find('.');
        TlvConfig *holder = &tlv;
        if (point != std::string::npos) {
            holder = database->getTlv(name.substr(0, point), tlv.port);
            if (!holder->isFwSupported(mf, false)) {
                return false;
            }
            holder->query(mf, NV_READ_NEXT);
            name = name.substr(point + 1);
        }
        uint32_t stored = holder->getParamValue(name);
        auto given = pendingValues.find({holder, name});
        setGivesOne = setGivesOne || given != pendingValues.end();
        numbers.emplace_back(stored, given != pendingValues.end() ? given->second : stored);
    }
    auto holds = [&](bool afterSet) {
        size_t i = 0;
        for (const std::string &var : vars) {
            evaluator.setVarValue(var, afterSet ? numbers[i].second : numbers[i].first);
            i++;
        }
        return evaluator.evaluate() != 0;
    };
    // A parameter shown with a set is there when its dependency holds now or once the set is made:
    // SR-IOV turned off or on in the same command as the VF count.
    return holds(false) || (setGivesOne && holds(true));
}

void GenericCommander::queryTlv(TlvConfig &tlv, std::vector<ParamEntry> &records, int kind)
{
    if (tlv.cap || !tlv.hasToolParams() || !tlv.isFwSupported(mf, true)) {
        return;
    }
    for (const ParamQueryEntry &entry : tlv.query(mf, static_cast<NvReadKind>(kind))) {
        if (checkRule(tlv, entry.dependency)) {
            records.push_back(paramEntryFromRecord(entry.record));
        }
    }
}

void GenericCommander::queryParamsByName(std::vector<ParamEntry> &entries, int kind)
{
    std::vector<TlvConfig *> tlvs;
    std::map<std::string, std::string> labels;
    for (const ParamEntry &entry : entries) {
        EntryName split = splitEntryName(entry.name);
        TlvConfig *tlv = entryTlv(split);
        addOnce(tlvs, tlv);
        if (!split.indexed && !chunkSuffixOf(tlv->name).empty() && chunkSuffixOf(split.base).empty()) {
            labels[split.base] = chunkedArrayLabel(*database, split.base);
        }
    }
    std::vector<ParamEntry> records;
    for (TlvConfig *tlv : tlvs) {
        queryTlv(*tlv, records, kind);
    }
    for (ParamEntry &entry : entries) {
        EntryName split = splitEntryName(entry.name);
        const ParamEntry *record = findRecord(records, split.base, split.index);
        if (record == nullptr) {
            throw QvrcfgException("The Device doesn't support %s parameter", entry.name.c_str());
        }
        // The type tells the table how to show the value (a text is shown as it is).
        entry.type = record->type;
        if (split.indexed) {
            takeArrayElement(entry, *record, split.base, split.index);
            continue;
        }
        entry.value = record->value;
        auto label = labels.find(split.base);
        entry.valueText = label != labels.end() ? label->second : record->valueText;
    }
}

void GenericCommander::queryAll(std::vector<ParamEntry> &entries, std::vector<std::string> &failedTlvs,
                                int kind)
{
    database->loadAll();
    size_t before = entries.size();
    std::string firstFailure;
    for (const std::unique_ptr<TlvConfig> &tlv : database->getTlvs()) {
        try {
            queryTlv(*tlv, entries, kind);
        } catch (const QvrcfgException &e) {
            failedTlvs.push_back(tlv->name);
            firstFailure = firstFailure.empty() ? e.what() : firstFailure;
        }
    }
    // No next-boot value read and something failed is a device that fails, not one without
    // configurations: the failure is what the user must see. Unreadable defaults or current values
    // are listed as failed TLVs beside the values that could be read.
    if (kind == NV_READ_NEXT && entries.size() == before && !firstFailure.empty()) {
        throw QvrcfgException("%s", firstFailure.c_str());
    }
}

void GenericCommander::getCfg(ParamEntry &entry, int kind)
{
    TlvConfig *tlv = database->getTlvByParamName(entry.name, 0);
    std::vector<ParamEntry> records;
    queryTlv(*tlv, records, kind);
    for (const ParamEntry &record : records) {
        if (record.name == entry.name) {
            entry.value = record.value;
            entry.valueText = record.valueText;
            return;
        }
    }
}

void GenericCommander::getAllTlvNames(std::vector<std::string> &names)
{
    database->loadAll();
    for (const std::unique_ptr<TlvConfig> &tlv : database->getTlvs()) {
        if (std::find(names.begin(), names.end(), tlv->name) == names.end()) {
            names.push_back(tlv->name);
        }
    }
}

// show_confs

namespace
{

std::string paramTypeText(const ParamQueryRecord &param)
{
    switch (param.type) {
        case PARAM_BOOL:
            return "False|True>";
        case PARAM_ENUM: {
            if (param.textualValues.empty()) {
                throw QvrcfgException("The type of the parameter %s is ENUM, but enums were not found",
                                      param.toolName.c_str());
            }
            std::string text;
            for (const auto &value : param.textualValues) {
                text += (text.empty() ? "" : "|") + value.first;
            }
            return text + ">";
        }
        case PARAM_STRING:
            return "STRING>";
        case PARAM_BINARY:
            return "BINARY>";
        case PARAM_BYTES:
            return "BYTES>";
        default:
            return "NUM>";
    }
}

bool endsWith(const std::string &text, const std::string &ending)
{
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Left-justified in a field of the width, as "%-*s" would print it.
std::string padRight(const std::string &text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void printConfParam(std::ostream &out, const ParamQueryRecord &param)
{
    std::string text = param.toolName + "=<" + paramTypeText(param);
    if (endsWith(param.toolName, "_P2")) {
        out << std::string(20, ' ') << padRight(text, 40) << "\n\n";
        return;
    }
    out << std::string(20, ' ') << padRight(text, 40);
    // Descriptions mark their line breaks with a backslash and a semicolon.
    std::string description = param.description;
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t cut = description.find("\\;", start);
        std::string piece =
            description.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        out << (first ? std::string() : std::string(60, ' ')) << piece << "\n";
        first = false;
        if (cut == std::string::npos) {
            break;
        }
        start = cut + 2;
    }
}

}  // namespace

void GenericCommander::printConfs(std::ostream &out)
{
    database->loadAll();
    std::vector<ConfInfo> merged;
    for (const std::unique_ptr<TlvConfig> &tlv : database->getTlvs()) {
        if (tlv->cap || !tlv->hasToolParams()) {
            continue;
        }
        ConfInfo info;
        tlv->getInfo(info);
        auto same = std::find_if(merged.rbegin(), merged.rend(),
                                 [&](const ConfInfo &other) { return other.name == info.name; });
        if (same != merged.rend()) {
            same->params.insert(same->params.end(), info.params.begin(), info.params.end());
        } else {
            merged.push_back(info);
        }
    }
    for (ConfInfo &info : merged) {
        out << "\t\t" << info.name << ":" << info.description << "\n";
        std::stable_sort(
            info.params.begin(), info.params.end(),
            [](const ParamQueryRecord &a, const ParamQueryRecord &b) { return a.toolName < b.toolName; });
        for (const ParamQueryRecord &param : info.params) {
            printConfParam(out, param);
        }
    }
}
