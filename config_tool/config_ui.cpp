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

// What a command takes after its word.
enum class CommandArgs {
    Settings,  // one or more NAME=VALUE
    None,      // nothing
    Unused,    // NAME=VALUE words, checked and then left unused
    Names,     // NAME, NAME[index] or NAME[a..b], none or more
    Files,     // the input and then the output file, where the row names them
};

struct CommandRow {
    SormatCommand command = CMD_NONE;
    const char *word = nullptr;
    const char *shortWord = nullptr;  // null when the command has none
    bool shortInUsage = false;        // the usage text shows the short word
    int (ConfigUi::*handler)() = nullptr;
    bool needsDevice = false;
    CommandArgs args = CommandArgs::Unused;
    const char *inputWord = nullptr;       // how the file messages name the input file; null for none
    const char *outputWord = nullptr;      // and the output file
    const char *rawFileMissing = nullptr;  // the command takes -f: the message when it is not given
    bool keyPair = false;                  // may sign: -p and -u are given both or neither
    const char *usage = nullptr;
};

// One row per command, in the order of the usage text.
constexpr CommandRow kCommands[] = {
    {.command = CMD_CLEAR_SEMAPHORE,
     .word = "clear_semaphore",
     .handler = &ConfigUi::clearSemaphoreCmd,
     .needsDevice = true,
     .usage = "clear the tool semaphore."},
    {.command = CMD_SHOW_CONFS,
     .word = "show_confs",
     .shortWord = "i",
     .shortInUsage = true,
     .handler = &ConfigUi::showConfsCmd,
     .needsDevice = true,
     .usage = "display informations about all configurations."},
    {.command = CMD_QUERY,
     .word = "query",
     .shortWord = "q",
     .shortInUsage = true,
     .handler = &ConfigUi::queryCmd,
     .args = CommandArgs::Names,
     .usage = "query supported configurations."},
    {.command = CMD_RESET,
     .word = "reset",
     .shortWord = "r",
     .shortInUsage = true,
     .handler = &ConfigUi::resetCmd,
     .args = CommandArgs::None,
     .usage = "reset all configurations to their default value."},
    {.command = CMD_SET,
     .word = "set",
     .shortWord = "s",
     .shortInUsage = true,
     .handler = &ConfigUi::setCmd,
     .needsDevice = true,
     .args = CommandArgs::Settings,
     .usage = "set configurations to a specific device."},
    {.command = CMD_SET_RAW,
     .word = "set_raw",
     .handler = &ConfigUi::setRawCmd,
     .needsDevice = true,
     .rawFileMissing = "set_raw command expects raw TLV file to be specified.",
     .usage = "set raw configuration file.(only Orvik/Halvor4/LE.)"},
    {.command = CMD_BACKUP,
     .word = "backup",
     .handler = &ConfigUi::backupCmd,
     .needsDevice = true,
     .rawFileMissing = "backup command expects file to be specified.",
     .usage =
         "backup configurations to a file (only Orvik/Halvor4/LE.). Use set_raw command to restore file."},
    {.command = CMD_GEN_TLVS_FILE,
     .word = "gen_tlvs_file",
     .shortWord = "t",
     .handler = &ConfigUi::genTlvsFileCmd,
     .args = CommandArgs::Files,
     .outputWord = "",
     .usage = "Generate List of all TLVs. TLVs output file name must be specified. (*)"},
    {.command = CMD_GEN_XML_TEMPLATE,
     .word = "gen_xml_template",
     .shortWord = "g",
     .shortInUsage = true,
     .handler = &ConfigUi::genXmlTemplateCmd,
     .args = CommandArgs::Files,
     .inputWord = "TLVs",
     .outputWord = "XML",
     .usage = "Generate XML template. TLVs input file name and XML output file name must be specified. (*)"},
    {.command = CMD_XML2RAW,
     .word = "xml2raw",
     .shortWord = "x",
     .handler = &ConfigUi::xmlConvertCmd,
     .args = CommandArgs::Files,
     .inputWord = "XML",
     .outputWord = "Raw",
     .usage = "Generate Raw file from XML file. XML input file name and raw output file name must be "
              "specified. (*)"},
    {.command = CMD_RAW2XML,
     .word = "raw2xml",
     .handler = &ConfigUi::raw2xmlCmd,
     .args = CommandArgs::Files,
     .inputWord = "Raw",
     .outputWord = "XML",
     .usage = "Generate XML file from Raw file. raw input file name and XML output file name must be "
              "specified. (*)"},
    {.command = CMD_XML2BIN,
     .word = "xml2bin",
     .handler = &ConfigUi::xmlConvertCmd,
     .args = CommandArgs::Files,
     .inputWord = "XML",
     .outputWord = "Bin",
     .usage = "Generate binary configuration dump file from XML file. XML input file name and bin output "
              "file name must be specified. (*)"},
    {.command = CMD_CREATE_CONF,
     .word = "create_conf",
     .handler = &ConfigUi::createConfCmd,
     .args = CommandArgs::Files,
     .inputWord = "XML",
     .outputWord = "Configuration",
     .keyPair = true,
     .usage =
         "Generate configuration file from XML file. XML input file name and bin output file name must be "
         "specified. (*)"},
    {.command = CMD_APPLY,
     .word = "apply",
     .handler = &ConfigUi::applyCmd,
     .needsDevice = true,
     .args = CommandArgs::Files,
     .inputWord = "Configuration",
     .usage =
         "Apply a configuration file, that was created with create_conf command. bin input file name must be "
         "specified. (*)"},
};

// Every command but CMD_NONE has one row, and a row names its files exactly when it takes files.
constexpr bool commandRowsAgree()
{
    for (const CommandRow &row : kCommands) {
        bool namesFiles = row.inputWord != nullptr || row.outputWord != nullptr;
        if (namesFiles != (row.args == CommandArgs::Files)) {
            return false;
        }
    }
    for (int command = 0; command < CMD_NONE; command++) {
        int rows = 0;
        for (const CommandRow &row : kCommands) {
            rows += row.command == command ? 1 : 0;
        }
        if (rows != 1) {
            return false;
        }
    }
    return sizeof(kCommands) / sizeof(kCommands[0]) == CMD_NONE;
}
static_assert(commandRowsAgree(), "the command table disagrees with the commands or with itself");

const CommandRow *findCommand(const std::string &word)
{
    for (const CommandRow &row : kCommands) {
        if (word == row.word || (row.shortWord != nullptr && word == row.shortWord)) {
            return &row;
        }
    }
    return nullptr;
}

// The row of a parsed command; CMD_NONE has none.
const CommandRow *rowOf(SormatCommand command)
{
    for (const CommandRow &row : kCommands) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// "q[uery]" for a short word that starts the word, "i[show_confs]" for one that does not.
std::string usageWord(const CommandRow &row)
{
    if (!row.shortInUsage) {
        return row.word;
    }
    std::string word = row.word;
    std::string shortWord = row.shortWord;
    bool prefix = word.compare(0, shortWord.size(), shortWord) == 0;
    return shortWord + "[" + (prefix ? word.substr(shortWord.size()) : word) + "]";
}

enum class OptionKind {
    Value,    // takes the next word, whatever it looks like
    Flag,     // sets a flag
    Help,     // prints the usage text and stops
    Version,  // prints the version line and stops
};

struct OptionRow {
    const char *shortName = nullptr;  // null for a long-only option
    const char *longName = nullptr;
    OptionKind kind = OptionKind::Flag;
    std::string ConfigUi::*value = nullptr;
    const char *missingMessage = nullptr;  // a value option without its value
    bool ConfigUi::*flag = nullptr;
    const char *usageArgument = nullptr;  // the argument name the usage text shows, null for none
    const char *usage = nullptr;          // null for an option the usage text leaves out
};

// One row per option, in the order of the usage text.
constexpr OptionRow kOptions[] = {
    {.shortName = "-d",
     .longName = "--dev",
     .kind = OptionKind::Value,
     .value = &ConfigUi::deviceName,
     .missingMessage = "missing device name",
     .usageArgument = "device",
     .usage = "Perform operation for a specified KVT device."},
    {.shortName = "-b",
     .longName = "--db",
     .kind = OptionKind::Value,
     .value = &ConfigUi::dbFile,
     .missingMessage = "missing database file name",
     .usageArgument = "filename",
     .usage = "Use a specific database file."},
    {.shortName = "-f",
     .longName = "--file",
     .kind = OptionKind::Value,
     .value = &ConfigUi::rawTlvFile,
     .missingMessage = "missing file name",
     .usageArgument = "conf_file",
     .usage = "raw configuration file."},
    {.shortName = "-h", .longName = "--help", .kind = OptionKind::Help, .usage = "Display help message."},
    {.shortName = "-v",
     .longName = "--version",
     .kind = OptionKind::Version,
     .usage = "Display version info."},
    {.shortName = "-e",
     .longName = "--enable_verbosity",
     .flag = &ConfigUi::verbose,
     .usage = "Show default and current configurations."},
    {.shortName = "-y", .longName = "--yes", .flag = &ConfigUi::yes, .usage = "Answer yes in prompt."},
    {.shortName = "-a",
     .longName = "--all_attrs",
     .flag = &ConfigUi::allAttrs,
     .usage = "Show all attributes in the XML template"},
    {.shortName = "-p",
     .longName = "--private_key",
     .kind = OptionKind::Value,
     .value = &ConfigUi::privateKeyFile,
     .missingMessage = "missing file name",
     .usage = "pem file for private key"},
    {.shortName = "-u",
     .longName = "--key_uuid",
     .kind = OptionKind::Value,
     .value = &ConfigUi::keyPairUuid,
     .missingMessage = "missing file name",
     .usage = "keypair uuid"},
    {.longName = "--force", .flag = &ConfigUi::force},
};

const OptionRow *findOption(const std::string &token)
{
    for (const OptionRow &option : kOptions) {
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
    return (this->*rowOf(command)->handler)();
}

int ConfigUi::parseCommandLine(int argc, char **argv)
{
    int argsStart = argc;
    for (int i = 1; i < argc; i++) {
        std::string token = argv[i];
        if (const OptionRow *option = findOption(token)) {
            switch (option->kind) {
                case OptionKind::Help:
                    printUsage();
                    return 1;
                case OptionKind::Version:
                    printVersion();
                    return 1;
                case OptionKind::Value:
                    if (i + 1 >= argc) {
                        return logError(true, "%s", option->missingMessage);
                    }
                    this->*option->value = argv[++i];
                    break;
                case OptionKind::Flag:
                    this->*option->flag = true;
                    break;
            }
        } else if (const CommandRow *row = findCommand(token)) {
            command = row->command;
            argsStart = i + 1;
            break;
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
    const CommandRow *row = rowOf(command);
    if (row == nullptr) {
        return logError(true, "No command found. For more information please read the help message:");
    }
    if (row->args == CommandArgs::Settings && count == 0) {
        return logError(true,
                        "missing configuration arguments. For more information please run sormat -h|--help.");
    }
    if (row->args == CommandArgs::None && count > 0) {
        return logError(true, "%s command expects no argument but %d argument received", row->word, count);
    }
    if (row->needsDevice && deviceName.empty()) {
        return logError(true, "%s command expects device to be specified.", row->word);
    }
    if (row->rawFileMissing != nullptr && rawTlvFile.empty()) {
        return logError(true, "%s", row->rawFileMissing);
    }
    if (row->rawFileMissing == nullptr && !rawTlvFile.empty()) {
        return logError(true, "raw TLV file can only be specified with set_raw command.");
    }
    return 0;
}

int ConfigUi::parseCommandArgs(int count, char **args)
{
    try {
        switch (rowOf(command)->args) {
            case CommandArgs::Files:
                return parseFileArgs(count, args);
            case CommandArgs::Names:
                return parseQueryParams(count, args);
            default:
                return parseSetParams(count, args);
        }
    } catch (const QvrcfgException &e) {
        return logError(true, "%s", e.what());
    }
}

int ConfigUi::parseFileArgs(int count, char **args)
{
    const CommandRow &row = *rowOf(command);
    if (row.keyPair && privateKeyFile.empty() != keyPairUuid.empty()) {
        return logError(true,
                        "if you want to sign the configuration file you have to provide private pem file "
                        "and key pair uuid file");
    }
    int inputs = row.inputWord != nullptr ? 1 : 0;
    int outputs = row.outputWord != nullptr ? 1 : 0;
    int result = inputs != 0 ? setInputFile(count, args) : 0;
    if (result == 0 && outputs != 0) {
        result = setOutputFile(count - inputs, args + inputs);
    }
    // An option typed after the files would be lost: create_conf would write an unsigned file.
    if (result == 0 && count > inputs + outputs) {
        return logError(true, "invalid argument: %s", args[inputs + outputs]);
    }
    return result;
}

int ConfigUi::setInputFile(int count, char **args)
{
    if (count <= 0) {
        return logError(true, "%s input file is missing", rowOf(command)->inputWord);
    }
    inputFile = args[0];
    return 0;
}

int ConfigUi::setOutputFile(int count, char **args)
{
    if (count <= 0) {
        return logError(true, "%s output file is missing", rowOf(command)->outputWord);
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
    for (const OptionRow &option : kOptions) {
        if (option.usage == nullptr) {
            continue;
        }
        std::string text = std::string(option.shortName) + "|" + option.longName;
        if (option.usageArgument != nullptr) {
            text += std::string(" <") + option.usageArgument + ">";
        }
        printf("        %-16s", text.c_str());
        printf("\t\t: %s\n", option.usage);
    }
    printf("\n%s\n", "    COMMANDS:");
    for (const CommandRow &row : kCommands) {
        printf("        %-24s : %s\n", usageWord(row).c_str(), row.usage);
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
