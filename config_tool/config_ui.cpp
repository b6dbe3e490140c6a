// ConfigUi: options, command words and their arguments, the NAME=VALUE and NAME[index] parsers, usage
// and version texts, the error logger and the yes/no prompt.
#include "config_tool/config_ui.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_exit_codes.h"

namespace
{

struct CommandInfo {
    SormatCommand command;
    const char *word;
    const char *shortWord;  // null when the command has none
    bool needsDevice;
    int (ConfigUi::*handler)();
    const char *inputWord;   // how the file messages name the input file
    const char *outputWord;  // and the output file
};

// In the order of the command numbers.
const CommandInfo kCommands[] = {
    {CMD_SET, "set", "s", true, &ConfigUi::setCmd, nullptr, nullptr},
    {CMD_QUERY, "query", "q", false, &ConfigUi::queryCmd, nullptr, nullptr},
    {CMD_RESET, "reset", "r", false, &ConfigUi::resetCmd, nullptr, nullptr},
    {CMD_CLEAR_SEMAPHORE, "clear_semaphore", nullptr, true, &ConfigUi::clearSemaphoreCmd, nullptr, nullptr},
    {CMD_SET_RAW, "set_raw", nullptr, true, &ConfigUi::setRawCmd, nullptr, nullptr},
    {CMD_BACKUP, "backup", nullptr, true, &ConfigUi::backupCmd, nullptr, nullptr},
    {CMD_SHOW_CONFS, "show_confs", "i", true, &ConfigUi::showConfsCmd, nullptr, nullptr},
    {CMD_GEN_TLVS_FILE, "gen_tlvs_file", "t", false, &ConfigUi::genTlvsFileCmd, nullptr, ""},
    {CMD_GEN_XML_TEMPLATE, "gen_xml_template", "g", false, &ConfigUi::genXmlTemplateCmd, "TLVs", "XML"},
    {CMD_RAW2XML, "raw2xml", nullptr, false, &ConfigUi::raw2xmlCmd, "Raw", "XML"},
    {CMD_XML2RAW, "xml2raw", "x", false, &ConfigUi::xmlConvertCmd, "XML", "Raw"},
    {CMD_XML2BIN, "xml2bin", nullptr, false, &ConfigUi::xmlConvertCmd, "XML", "Bin"},
    {CMD_CREATE_CONF, "create_conf", nullptr, false, &ConfigUi::createConfCmd, "XML", "Configuration"},
    {CMD_APPLY, "apply", nullptr, true, &ConfigUi::applyCmd, "Configuration", nullptr},
};

const CommandInfo *findCommand(const std::string &word)
{
    for (const CommandInfo &info : kCommands) {
        if (word == info.word || (info.shortWord != nullptr && word == info.shortWord)) {
            return &info;
        }
    }
    return nullptr;
}

const CommandInfo &commandInfo(SormatCommand command)
{
    return kCommands[command];
}

struct ValueOption {
    const char *shortName;
    const char *longName;
    std::string ConfigUi::*field;
    const char *missingMessage;
};

const ValueOption kValueOptions[] = {
    {"-d", "--dev", &ConfigUi::deviceName, "missing device name"},
    {"-b", "--db", &ConfigUi::dbFile, "missing database file name"},
    {"-f", "--file", &ConfigUi::rawTlvFile, "missing file name"},
    {"-p", "--private_key", &ConfigUi::privateKeyFile, "missing file name"},
    {"-u", "--key_uuid", &ConfigUi::keyPairUuid, "missing file name"},
};

struct FlagOption {
    const char *shortName;  // null for a long-only flag
    const char *longName;
    bool ConfigUi::*field;
};

const FlagOption kFlagOptions[] = {
    {"-y", "--yes", &ConfigUi::yes},
    {"-e", "--enable_verbosity", &ConfigUi::verbose},
    {"-a", "--all_attrs", &ConfigUi::allAttrs},
};

template <typename Option, size_t N>
const Option *findIn(const Option (&table)[N], const std::string &token)
{
    for (const Option &option : table) {
        if ((option.shortName != nullptr && token == option.shortName) || token == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

// The non-empty pieces between "=" signs.
std::vector<std::string> splitAtEquals(const std::string &argument)
{
    std::vector<std::string> pieces;
    for (const std::string &piece : splitString(argument, '=')) {
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

struct UsageOption {
    const char *shortName;
    const char *longName;
    const char *argument;  // null when none is shown
    const char *description;
};

const UsageOption kUsageOptions[] = {
    {"d", "dev", "device", "Perform operation for a specified KVT device."},
    {"b", "db", "filename", "Use a specific database file."},
    {"f", "file", "conf_file", "raw configuration file."},
    {"h", "help", nullptr, "Display help message."},
    {"v", "version", nullptr, "Display version info."},
    {"e", "enable_verbosity", nullptr, "Show default and current configurations."},
    {"y", "yes", nullptr, "Answer yes in prompt."},
    {"a", "all_attrs", nullptr, "Show all attributes in the XML template"},
    {"p", "private_key", nullptr, "pem file for private key"},
    {"u", "key_uuid", nullptr, "keypair uuid"},
};

const char *const kUsageCommands[][2] = {
    {"clear_semaphore", "clear the tool semaphore."},
    {"i[show_confs]", "display informations about all configurations."},
    {"q[uery]", "query supported configurations."},
    {"r[eset]", "reset all configurations to their default value."},
    {"s[et]", "set configurations to a specific device."},
    {"set_raw", "set raw configuration file.(only Orvik/Halvor4/LE.)"},
    {"backup",
     "backup configurations to a file (only Orvik/Halvor4/LE.). Use set_raw command to restore file."},
    {"gen_tlvs_file", "Generate List of all TLVs. TLVs output file name must be specified. (*)"},
    {"g[en_xml_template]",
     "Generate XML template. TLVs input file name and XML output file name must be specified. (*)"},
    {"xml2raw",
     "Generate Raw file from XML file. XML input file name and raw output file name must be specified. (*)"},
    {"raw2xml",
     "Generate XML file from Raw file. raw input file name and XML output file name must be specified. (*)"},
    {"xml2bin",
     "Generate binary configuration dump file from XML file. XML input file name and bin output file name "
     "must be specified. (*)"},
    {"create_conf",
     "Generate configuration file from XML file. XML input file name and bin output file name must be "
     "specified. (*)"},
    {"apply",
     "Apply a configuration file, that was created with create_conf command. bin input file name must be "
     "specified. (*)"},
};

const char *const kUsageExamples[][2] = {
    {"To query configurations", "sormat -d /dev/kvt/qd4099_pciconf0 query"},
    {"To set configuration",
     "sormat -d /dev/kvt/qd4099_pciconf0 set SRIOV_EN=1 NUM_OF_VFS=16 WOL_MAGIC_EN_P1=1"},
    {"To set raw configuration", "sormat -d /dev/kvt/qd4115_pciconf0 -f conf_file set_raw"},
    {"To reset configuration", "sormat -d /dev/kvt/qd4099_pciconf0 reset"},
};

}  // namespace

int ConfigUi::run(int argc, char **argv)
{
    int result = parseCommandLine(argc, argv);
    if (result == 1) {
        return SORMAT_EXIT_OK;
    }
    if (result == SORMAT_EXIT_SPLIT_PORT_INDEX) {
        return result;
    }
    if (result != 0) {
        printUsage();
        return result;
    }
    return (this->*commandInfo(command).handler)();
}

int ConfigUi::parseCommandLine(int argc, char **argv)
{
    int argsStart = argc;
    for (int i = 1; i < argc; i++) {
        std::string token = argv[i];
        if (token == "-v" || token == "--version") {
            printVersion();
            return 1;
        }
        if (token == "-h" || token == "--help") {
            printUsage();
            return 1;
        }
        if (const ValueOption *option = findIn(kValueOptions, token)) {
            if (i + 1 >= argc) {
                return logError(true, "%s", option->missingMessage);
            }
            this->*option->field = argv[++i];
        } else if (const FlagOption *flag = findIn(kFlagOptions, token)) {
            this->*flag->field = true;
        } else if (const CommandInfo *info = findCommand(token)) {
            command = info->command;
            argsStart = i + 1;
            break;
        } else if (token == "--force") {
            force = true;
        } else {
            return logError(true, "invalid argument: %s", token.c_str());
        }
    }
    int count = argc - argsStart;
    int result = checkCommandLine(count);
    return result != 0 ? result : parseCommandArgs(count, argv + argsStart);
}

int ConfigUi::checkCommandLine(int count)
{
    if (command == CMD_NONE) {
        return logError(true, "No command found. For more information please read the help message:");
    }
    if (command == CMD_SET && count == 0) {
        return logError(true,
                        "missing configuration arguments. For more information please run sormat -h|--help.");
    }
    if (command == CMD_RESET && count > 0) {
        return logError(true, "%s command expects no argument but %d argument received", "reset", count);
    }
    if (commandInfo(command).needsDevice && deviceName.empty()) {
        return logError(true, "%s command expects device to be specified.", commandInfo(command).word);
    }
    if (command == CMD_SET_RAW && rawTlvFile.empty()) {
        return logError(true, "set_raw command expects raw TLV file to be specified.");
    }
    if (command == CMD_BACKUP && rawTlvFile.empty()) {
        return logError(true, "backup command expects file to be specified.");
    }
    if (!rawTlvFile.empty() && command != CMD_SET_RAW && command != CMD_BACKUP) {
        return logError(true, "raw TLV file can only be specified with set_raw command.");
    }
    return 0;
}

int ConfigUi::parseCommandArgs(int count, char **args)
{
    try {
        switch (command) {
            case CMD_GEN_TLVS_FILE:
                return setOutputFile(count, args);
            case CMD_APPLY:
                return setInputFile(count, args);
            case CMD_CREATE_CONF:
                if (privateKeyFile.empty() != keyPairUuid.empty()) {
                    return logError(true,
                                    "if you want to sign the configuration file you have to provide private "
                                    "pem file and key pair uuid file");
                }
                [[fallthrough]];  // to the input and output files
            case CMD_GEN_XML_TEMPLATE:
            case CMD_RAW2XML:
            case CMD_XML2RAW:
            case CMD_XML2BIN: {
                int result = setInputFile(count, args);
                return result != 0 ? result : setOutputFile(count - 1, args + 1);
            }
            case CMD_QUERY:
                return parseQueryParams(count, args);
            default:
                return parseSetParams(count, args);
        }
    } catch (const QvrcfgException &e) {
        return logError(true, "%s", e.what());
    }
}

int ConfigUi::setInputFile(int count, char **args)
{
    if (count <= 0) {
        return logError(true, "%s input file is missing", commandInfo(command).inputWord);
    }
    inputFile = args[0];
    return 0;
}

int ConfigUi::setOutputFile(int count, char **args)
{
    if (count <= 0) {
        return logError(true, "%s output file is missing", commandInfo(command).outputWord);
    }
    outputFile = args[0];
    return 0;
}

int ConfigUi::expandIndexedParam(ParamEntry entry, bool setMode, std::vector<ParamEntry> &entries)
{
    if (!hasIndex(entry.name)) {
        entries.push_back(entry);
        return 0;
    }
    std::vector<uint32_t> indices = parseIndexSpan(indexText(entry.name));
    std::string base = entry.name.substr(0, entry.name.find('['));
    bool splitPort = isSplitPort(base);
    // SPLIT_PORT counts from 1 on the command line, from 0 inside.
    for (uint32_t &index : indices) {
        if (!splitPort) {
            continue;
        }
        if (setMode ? index == 0 : int32_t(index) < 1) {
            printf("%s\n", setMode ? "-E- Index 0 is out of range.Minimal index is 1"
                                   : "-E- Index is out of range.Minimal index is 1");
            return SORMAT_EXIT_SPLIT_PORT_INDEX;
        }
        index--;
    }
    if (indices.size() == 1) {
        if (splitPort) {
            entry.name = base + "[" + std::to_string(indices[0]) + "]";
        }
        entries.push_back(entry);
        return 0;
    }
    for (uint32_t index : indices) {
        ParamEntry element = entry;
        element.name = base + "[" + std::to_string(index) + "]";
        entries.push_back(element);
    }
    return 0;
}

int ConfigUi::parseSetParams(int count, char **args)
{
    for (int i = 0; i < count; i++) {
        std::vector<std::string> pieces = splitAtEquals(args[i]);
        if (pieces.size() != 2) {
            return logError(true, "Invalid Configuration argument %s", args[i]);
        }
        ParamEntry entry;
        entry.name = pieces[0];
        entry.requestedText = pieces[1];
        std::vector<ParamEntry> entries;
        int result = expandIndexedParam(entry, true, entries);
        if (result != 0) {
            return result;
        }
        // Compared as stored: SPLIT_PORT[2] and SPLIT_PORT[1] are two ports, SPLIT_PORT[1] twice is one.
        for (const ParamEntry &added : entries) {
            for (const ParamEntry &existing : params) {
                if (existing.name == added.name) {
                    return logError(true, "Duplicate parameter, %s.", pieces[0].c_str());
                }
            }
        }
        params.insert(params.end(), entries.begin(), entries.end());
    }
    return 0;
}

int ConfigUi::parseQueryParams(int count, char **args)
{
    for (int i = 0; i < count; i++) {
        ParamEntry entry;
        entry.name = args[i];
        int result = expandIndexedParam(entry, false, params);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int ConfigUi::logError(bool print, const char *format, ...)
{
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length >= int(sizeof(buffer))) {
        snprintf(buffer + 1019, sizeof(buffer) - 1019, "...");
    }
    lastError = buffer;
    if (print) {
        printf("-E- %s\n", lastError.c_str());
    }
    return SORMAT_EXIT_FAILURE;
}

void ConfigUi::printLastError()
{
    printf("-E- %s \n", lastError.c_str());
}

bool ConfigUi::askUser(const char *question, bool newLinePrefix, bool answerHint)
{
    printf("%s%s%s", newLinePrefix ? "\n " : "", question != nullptr ? question : "Do you want to continue?",
           answerHint ? " (y/n) [n] : " : "");
    if (yes) {
        printf("y\n");
        return true;
    }
    fflush(stdout);
    std::string answer;
    char piece[256];
    while (fgets(piece, sizeof(piece), stdin) != nullptr) {
        answer += piece;
        if (!answer.empty() && answer.back() == '\n') {
            answer.pop_back();
            break;
        }
    }
    if (strcasecmp(answer.c_str(), "y") == 0 || strcasecmp(answer.c_str(), "yes") == 0) {
        return true;
    }
    lastError = "Aborted by user.";
    return false;
}

void ConfigUi::printUsage()
{
    printf("%s\n",
           "    NAME:\n        sormat\n    SYNOPSIS:\n        sormat [Options] <Commands> [Parameters]");
    printf("%s\n",
           "    DESCRIPTION:\n        Allows the user to change some of the device configurations without "
           "having to\n        create and burn a new firmware.");
    printf("%s\n", "    OPTIONS:");
    for (const UsageOption &option : kUsageOptions) {
        std::string text = std::string("-") + option.shortName + "|--" + option.longName;
        if (option.argument != nullptr) {
            text += std::string(" <") + option.argument + ">";
        }
        printf("        %-16s", text.c_str());
        printf("\t\t: %s\n", option.description);
    }
    printf("\n%s\n", "    COMMANDS:");
    for (const auto &line : kUsageCommands) {
        printf("        %-24s : %s\n", line[0], line[1]);
    }
    printf("\n%s\n", "    (*) These commands do not require KVT device\n");
    printf("%s\n\n\n", "    To show supported configurations by device type, run show_confs command");
    printf("%s\n", "    Examples:");
    for (const auto &line : kUsageExamples) {
        printf("        %-35s: %s\n", line[0], line[1]);
    }
    printf("\n%s\n", "    Supported devices:");
    printf("%s\n", "        4th Generation devices: Halvor3, Halvor3-Plus (FW 2.31.5000 and above).");
    printf("%s\n", "        5th Generation devices: Orvik, Halvor4, Halvor4-LE, Halvor5.");
    printf("\n%s\n\n", "    Note: query device to view supported configurations by Firmware.");
}
