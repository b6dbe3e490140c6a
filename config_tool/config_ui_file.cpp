// ConfigUi: backup and set_raw (raw TLV file to and from a device) and gen_tlvs_file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "config_base/cfg_utils.h"
#include "config_tool/config_ui.h"
#include "config_tool/generic_commander.h"
#include "config_base/qvrcfg_exception.h"
#include "config_tool/raw_tlv_file.h"
#include "config_base/sormat_exit_codes.h"

int ConfigUi::backupCmd()
{
    std::vector<RawTlvRecord> records;
    try {
        std::unique_ptr<Commander> commander = createCommander(deviceName, dbFile);
        printf("Collecting...\n");
        commander->backupCfgs(records);
    } catch (const QvrcfgException &e) {
        printf(" Failed!\n");
        return logError(true, "Failed to backup the configurations: %s", e.what());
    }
    if (records.empty()) {
        printf("No TLVs were found.\n");
        return SORMAT_EXIT_OK;
    }
    printf("Saving output...\n");
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(rawTlvFile.c_str(), "w"), fclose);
    if (file == nullptr) {
        return logError(true, "Failed to open file: %s", rawTlvFile.c_str());
    }
    fprintf(file.get(), "%s\n", kRawTlvFileHeader);
    for (const RawTlvRecord &record : records) {
        fprintf(file.get(), "%% TLV Type: 0x%08x, Writer ID: %s(0x%02x), Writer Host ID: 0x%02x\n",
                record.typeWord, writerIdName(record.writerId).c_str(), record.writerId, record.writerHostId);
        for (size_t i = 0; i + 4 <= record.bytes.size(); i += 4) {
            uint32_t word = uint32_t(record.bytes[i]) << 24 | uint32_t(record.bytes[i + 1]) << 16 |
                            uint32_t(record.bytes[i + 2]) << 8 | record.bytes[i + 3];
            fprintf(file.get(), "0x%08x ", word);
        }
        fprintf(file.get(), "\n");
    }
    // A full disk shows only when the buffered text is written out.
    if (ferror(file.get()) != 0 || fclose(file.release()) != 0) {
        return logError(true, "Write failed: %s.", strerror(errno));
    }
    printf("Done!\n");
    return SORMAT_EXIT_OK;
}

int ConfigUi::setRawCmd()
{
    std::unique_ptr<Commander> commander;
    try {
        commander = createCommander(deviceName, dbFile);
    } catch (const QvrcfgException &e) {
        return logError(true, "Failed to run set_raw command: %s", e.what());
    }
    std::ifstream file(rawTlvFile);
    if (!file) {
        return logError(true, "Failed to open file: %s", rawTlvFile.c_str());
    }
    std::string line;
    if (!std::getline(file, line) || line != kRawTlvFileHeader) {
        return logError(true, "Invalid raw TLV file header.");
    }
    std::vector<std::vector<uint32_t>> tlvs;
    for (int number = 1; std::getline(file, line); number++) {
        if (line.empty() || line[0] == '%') {
            continue;
        }
        std::vector<uint32_t> words;
        if (parseRawTlvLine(line, words, lastError) != 0) {
            std::string reason = lastError;
            return logError(true, "Failed to parse Raw TLV at line %d: %s", number, reason.c_str());
        }
        tlvs.push_back(words);
    }
    try {
        for (size_t i = 0; i < tlvs.size(); i++) {
            std::string description;
            commander->dumpRawCfg(tlvs[i], description);
            printf("Raw TLV #%zu Info:\n%s\n", i + 1, description.c_str());
        }
        if (!askUser("Operation intended for advanced users.\n Are you sure you want to apply raw TLV file?",
                     true, true)) {
            printLastError();
            return SORMAT_EXIT_DECLINED;
        }
        printf("Applying... ");
        for (const std::vector<uint32_t> &words : tlvs) {
            commander->setRawCfg(words);
        }
    } catch (const QvrcfgException &e) {
        return logError(true, "Failed to run set_raw command: %s", e.what());
    }
    printf("Done!\n");
    printf("-I- Please reboot machine to load new configurations.\n");
    return SORMAT_EXIT_OK;
}

int ConfigUi::genTlvsFileCmd()
{
    std::vector<std::string> names;
    try {
        GenericCommander commander(nullptr, dbFile);
        commander.getAllTlvNames(names);
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    std::string text;
    for (const std::string &name : names) {
        char line[256];
        snprintf(line, sizeof(line), "%-50s0\n", name.c_str());
        text += line;
    }
    printf("Saving output...\n");
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(outputFile.c_str(), "w"), fclose);
    if (file == nullptr) {
        return logError(true, "Failed to open file: %s", outputFile.c_str());
    }
    if (fputs(text.c_str(), file.get()) < 0 || fclose(file.release()) != 0) {
        return logError(true, "Write failed: %s.", strerror(errno));
    }
    printf("Done!\n");
    return SORMAT_EXIT_OK;
}
