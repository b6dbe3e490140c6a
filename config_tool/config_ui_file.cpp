// ConfigUi: backup and set_raw (raw TLV file to and from a device), apply, and the file commands
// (gen_tlvs_file, gen_xml_template, raw2xml, xml2raw, xml2bin, create_conf) with their input and output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config_base/cfg_utils.h"
#include "config_base/device_lock.h"
#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_exit_codes.h"
#include "config_tool/config_ui.h"
#include "config_tool/generic_commander.h"
#include "config_tool/output_file.h"
#include "config_tool/raw_tlv_file.h"
#include "device_access/out_file_names.h"
#include "wire/wire_be32.h"

namespace
{

// "Failed to open file: %s", and why where the input was refused as a descriptor given only for
// writing to a pipe (EBADF): the bare line would read as a missing file.
std::string openFailure(const std::string &path, int openError)
{
    std::string line = "Failed to open file: " + path;
    return openError == EBADF ? line + ": " + strerror(openError) : line;
}

// The whole content of an input file; false when it cannot be opened or read, a folder among them
// (it opens, but holds no content to read), with openError the errno of an open that failed.
bool readInputFile(const std::string &path, std::string &content, int &openError)
{
    int fd = out_file_open_input(path.c_str(), O_RDONLY | O_CLOEXEC, nullptr);
    openError = fd < 0 ? errno : 0;
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool readable = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    content.clear();
    char buffer[65536];
    while (readable) {
        ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            readable = count == 0;
            break;
        }
        content.append(buffer, size_t(count));
    }
    close(fd);
    return readable;
}

// The lines of an input file without their line ends, as getline reads them: nothing after a final
// line end.
bool readInputFileLines(const std::string &path, std::vector<std::string> &lines, int &openError)
{
    std::string content;
    if (!readInputFile(path, content, openError)) {
        return false;
    }
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end;
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The whole file as 32-bit words in host order.
void readBinaryFile(const std::string &path, std::vector<uint32_t> &words)
{
    std::string bytes;
    int openError = 0;
    if (!readInputFile(path, bytes, openError)) {
        throw QvrcfgException("%s", openFailure(path, openError).c_str());
    }
    if (bytes.size() % 4 != 0) {
        throw QvrcfgException("File %s is not DW aligned", path.c_str());
    }
    words.assign(bytes.size() / 4, 0);
    if (!words.empty()) {
        memcpy(words.data(), bytes.data(), bytes.size());
    }
}

// The TLVs of a raw TLV file as the journal names them: by their type word, the header's second word.
std::vector<NamedTlvType> rawTlvTypes(const std::vector<std::vector<uint32_t>> &tlvs)
{
    std::vector<NamedTlvType> named;
    for (const std::vector<uint32_t> &words : tlvs) {
        uint32_t type = words.size() > 1 ? words[1] : 0;
        size_t length = words.size() > 3 ? (words.size() - 3) * 4 : 0;
        named.push_back(
            NamedTlvType{tlvTypeName(type), type, uint16_t(std::min<size_t>(length, kNvdaDataSize))});
    }
    return named;
}

}  // namespace

int ConfigUi::backupCmd()
{
    std::vector<RawTlvRecord> records;
    try {
        std::unique_ptr<Commander> commander = createCommander(deviceName, dbFile);
        // A backup never reads a configuration halfway through another run's writes.
        DeviceLock lock;
        if (lockDevice(*commander, deviceName, lock, true, DEVICE_READS) != 0) {
            return SORMAT_EXIT_FAILURE;
        }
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
    std::string text = std::string(kRawTlvFileHeader) + "\n";
    for (const RawTlvRecord &record : records) {
        char line[256];
        snprintf(line, sizeof(line), "%% TLV Type: 0x%08x, Writer ID: %s(0x%02x), Writer Host ID: 0x%02x\n",
                 record.typeWord, writerIdName(record.writerId).c_str(), record.writerId,
                 record.writerHostId);
        text += line;
        for (size_t i = 0; i + 4 <= record.bytes.size(); i += 4) {
            uint32_t word = wire_get_be32(&record.bytes[i]);
            snprintf(line, sizeof(line), "0x%08x ", word);
            text += line;
        }
        text += "\n";
    }
    if (writeOutputFile(rawTlvFile, text.data(), text.size()) != SORMAT_EXIT_OK) {
        return SORMAT_EXIT_FAILURE;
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
    std::vector<std::string> lines;
    int openError = 0;
    if (!readInputFileLines(rawTlvFile, lines, openError)) {
        return logError(true, "%s", openFailure(rawTlvFile, openError).c_str());
    }
    if (lines.empty() || lines[0] != kRawTlvFileHeader) {
        return logError(true, "Invalid raw TLV file header.");
    }
    std::vector<std::vector<uint32_t>> tlvs;
    for (size_t number = 1; number < lines.size(); number++) {
        const std::string &line = lines[number];
        if (line.empty() || line[0] == '%') {
            continue;
        }
        std::vector<uint32_t> words;
        if (parseRawTlvLine(line, words, lastError) != 0) {
            std::string reason = lastError;
            return logError(true, "Failed to parse Raw TLV at line %zu: %s", number, reason.c_str());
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
        DeviceLock lock;
        if (lockDevice(*commander, deviceName, lock, true, DEVICE_WRITES) != 0) {
            return SORMAT_EXIT_FAILURE;
        }
        printf("Applying... ");
        writeAllOrNothing(commander->getDevice(), commander->getJournal(), rawTlvTypes(tlvs),
                          [&](size_t i) { commander->setRawCfg(tlvs[i]); });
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
    std::vector<std::string> lines;
    for (const std::string &name : names) {
        char line[256];
        snprintf(line, sizeof(line), "%-50s0\n", name.c_str());
        lines.push_back(line);
    }
    printf("Saving output...\n");
    int result = writeLinesOutput(lines);
    if (result == SORMAT_EXIT_OK) {
        printf("Done!\n");
    }
    return result;
}

int ConfigUi::genXmlTemplateCmd()
{
    std::vector<std::string> lines;
    if (readInputLines(lines) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    std::vector<std::string> names;
    for (const std::string &line : lines) {
        std::string name;
        bool selected = false;
        if (!parseTlvListLine(line, name, selected)) {
            printf("-E- Syntax error in: %s\n", line.c_str());
            return SORMAT_EXIT_FAILURE;
        }
        if (selected) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        printf("-E- Empty TLV configurations file was provided or no TLV configurations were selected.\n");
        return SORMAT_EXIT_FAILURE;
    }
    std::string text;
    try {
        GenericCommander commander(nullptr, dbFile);
        commander.genXmlTemplate(names, text, allAttrs);
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    printf("Saving output...\n");
    int result = writeTextOutput(text);
    if (result == SORMAT_EXIT_OK) {
        printf("Done!\n");
    }
    return result;
}

int ConfigUi::raw2xmlCmd()
{
    std::vector<std::string> lines;
    if (readInputLines(lines) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    std::string text;
    try {
        GenericCommander commander(nullptr, dbFile);
        if (lines.empty()) {
            fprintf(stderr, "-E- Empty file was provided\n");
            return SORMAT_EXIT_FAILURE;
        }
        commander.rawToXml(lines, text);
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    printf("Saving output...\n");
    int result = writeTextOutput(text);
    if (result == SORMAT_EXIT_OK) {
        printf("Done!\n");
    }
    return result;
}

int ConfigUi::xmlConvertCmd()
{
    std::string xml;
    if (readInputText(xml) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    bool binary = command == CMD_XML2BIN;
    std::string text;
    std::vector<uint8_t> bytes;
    try {
        GenericCommander commander(nullptr, dbFile);
        if (binary) {
            commander.xmlToBin(xml, bytes);
        } else {
            commander.xmlToRaw(xml, text);
        }
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    printf("Saving output...\n");
    int result = binary ? writeBinaryOutput(bytes) : writeTextOutput(text);
    if (result == SORMAT_EXIT_OK) {
        printf("Done!\n");
    }
    return result;
}

int ConfigUi::createConfCmd()
{
    std::string xml;
    if (readInputText(xml) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    std::vector<uint8_t> bytes;
    try {
        GenericCommander commander(nullptr, dbFile);
        commander.genBinConf(xml, bytes);
        if (!privateKeyFile.empty() && !keyPairUuid.empty()) {
            commander.signConf(bytes, privateKeyFile, keyPairUuid);
        } else {
            commander.signConf(bytes, "", "");
        }
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    printf("Saving output...\n");
    int result = writeBinaryOutput(bytes);
    if (result == SORMAT_EXIT_OK) {
        printf("Done!\n");
    }
    return result;
}

int ConfigUi::applyCmd()
{
    std::vector<uint32_t> words;
    if (readInputWords(words) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    std::vector<uint8_t> bytes;
    wordsToBytes(words, bytes);
    try {
        std::unique_ptr<Commander> commander = createCommander(deviceName, dbFile);
        auto *generic = dynamic_cast<GenericCommander *>(commander.get());
        if (generic == nullptr) {
            throw QvrcfgException("Applying configuration files is not supported by this device");
        }
        DeviceLock lock;
        if (lockDevice(*commander, deviceName, lock, false, DEVICE_WRITES) != 0) {
            printf("-E- %s\n", lastError.c_str());
            return SORMAT_EXIT_FAILURE;
        }
        printf("Applying...\n");
        generic->applyConf(bytes);
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    printf("Done!\n");
    return SORMAT_EXIT_OK;
}

// Input and output files.

int ConfigUi::readInputLines(std::vector<std::string> &lines)
{
    int openError = 0;
    if (!readInputFileLines(inputFile, lines, openError)) {
        return logError(true, "%s", openFailure(inputFile, openError).c_str());
    }
    return SORMAT_EXIT_OK;
}

int ConfigUi::readInputText(std::string &text)
{
    std::vector<std::string> lines;
    if (readInputLines(lines) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    text.clear();
    for (const std::string &line : lines) {
        text += line;
    }
    return SORMAT_EXIT_OK;
}

int ConfigUi::readInputWords(std::vector<uint32_t> &words)
{
    try {
        readBinaryFile(inputFile, words);
    } catch (const QvrcfgException &e) {
        return logError(true, "%s", e.what());
    }
    return SORMAT_EXIT_OK;
}

int ConfigUi::writeOutputFile(const std::string &path, const char *data, size_t size)
{
    int error = 0;
    switch (writeOutput(path, data, size, error)) {
        case OUTPUT_WRITTEN:
            return SORMAT_EXIT_OK;
        case OUTPUT_OPEN_FAILED:
            return logError(true, "Failed to open file: %s", path.c_str());
        default:
            return logError(true, "Write failed: %s.", strerror(error));
    }
}

int ConfigUi::writeTextOutput(const std::string &text)
{
    return writeOutputFile(outputFile, text.data(), text.size());
}

int ConfigUi::writeBinaryOutput(const std::vector<uint8_t> &bytes)
{
    return writeOutputFile(outputFile, reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

int ConfigUi::writeLinesOutput(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line;
    }
    return writeTextOutput(text);
}
