// ConfigUi: the command-line front end of sormat. It holds what the command line asks for, parses the
// options, the command and its arguments, and runs the command's handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config_base/device_lock.h"
#include "config_tool/commander.h"
#include "config_tool/lock_dir.h"

// The command numbers; config_ui.cpp's command table holds one row for each but CMD_NONE.
enum SormatCommand {
    CMD_SET = 0,
    CMD_QUERY = 1,
    CMD_RESET = 2,
    CMD_CLEAR_SEMAPHORE = 3,
    CMD_SET_RAW = 4,
    CMD_BACKUP = 5,
    CMD_SHOW_CONFS = 6,
    CMD_GEN_TLVS_FILE = 7,
    CMD_GEN_XML_TEMPLATE = 8,
    CMD_RAW2XML = 9,
    CMD_XML2RAW = 10,
    CMD_XML2BIN = 11,
    CMD_CREATE_CONF = 12,
    CMD_APPLY = 13,
    CMD_NONE = 14,
};

// What a device command does with the device: reads it only, or writes its configuration.
enum DeviceUse { DEVICE_READS, DEVICE_WRITES };

class ConfigUi
{
  public:
    // Parses the command line and runs its command; returns the program's exit code.
    int run(int argc, char **argv);

    // 0 run the command, 1 nothing more to do, 3 error (reported), 5 a SPLIT_PORT index below 1.
    int parseCommandLine(int argc, char **argv);
    int parseSetParams(int count, char **args);
    int parseQueryParams(int count, char **args);
    int setInputFile(int count, char **args);
    int setOutputFile(int count, char **args);

    void printUsage();
    void printVersion();
    // Formats and keeps the last error, printing it when asked; always 3.
    int logError(bool print, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void printLastError();
    // Yes for "y" or "yes" in any case; with -y the answer is given without reading.
    bool askUser(const char *question, bool newLinePrefix, bool answerHint);

    // Device commands.
    int queryCmd();
    int setCmd();
    int resetCmd();
    int clearSemaphoreCmd();
    int showConfsCmd();
    // Commands that move configurations between files and devices.
    int backupCmd();
    int setRawCmd();
    int genTlvsFileCmd();
    int genXmlTemplateCmd();
    int raw2xmlCmd();
    // xml2raw writes the raw TLV file, xml2bin the bare packed data.
    int xmlConvertCmd();
    int createConfCmd();
    int applyCmd();

    // The input and output files of the file commands; 0, or 3 with the reason printed. An output
    // file is written whole into a new file beside it that then takes its name.
    int readInputLines(std::vector<std::string> &lines);
    int readInputText(std::string &text);
    int readInputWords(std::vector<uint32_t> &words);
    int writeTextOutput(const std::string &text);
    int writeBinaryOutput(const std::vector<uint8_t> &bytes);
    int writeLinesOutput(const std::vector<std::string> &lines);
    int writeOutputFile(const std::string &path, const char *data, size_t size);

    int queryOneDevice(const std::string &name, int number, bool setMode);
    // Where no lock can be had (reason): 0 after a warning of why, and one of what is kept at the
    // journal's name, or 3 with the reason kept where a journal waits, which only the lock plays
    // back, or where the folder is not one to look into.
    int readWithoutLock(Commander &commander, const std::string &name, const std::string &reason);
    int printDeviceConfig(Commander &commander, const std::string &name, int number, bool setMode);
    int resetDevice(const std::string &name);
    // Takes the lock of the device the commander holds, then puts back what a run stopped between
    // its writes left in the journal, when it was written for this device; 0, or 3 with the reason
    // kept (printed when asked). A journal that is not this device's, or not the running user's own
    // regular file, is kept: a command that writes no configuration and no journal (use
    // DEVICE_READS) goes on after a warning of why, the others stop there, since their own journal
    // would take its place. A lock folder that is not safe to use stops every command.
    int lockDevice(Commander &commander, const std::string &name, DeviceLock &lock, bool print,
                   DeviceUse use);
    // The same before a command reads the device: the lock only while a journal waits (the folder
    // is checked first).
    int playBackWaitingJournal(Commander &commander, const std::string &name, bool print, DeviceUse use);
    // Whether a journal waits for the device in the lock folder: 0 with waits set, or 3 with the
    // reason kept (printed when asked) where the folder is not one to look into.
    int lookForJournal(Commander &commander, const std::string &name, bool print, bool &waits);
    void printDeviceHeader(const std::string &name, int number);
    std::string deviceTypeName(const std::string &name);
    void printTableHeader(bool withDefault, bool setMode, bool withCurrent);
    const char *powerLimiterWarning(const std::string &name, const std::string &text);

    // What the command line asked for.
    std::string deviceName;
    std::string rawTlvFile;
    std::string inputFile;
    std::string outputFile;
    std::string dbFile;
    std::string privateKeyFile;
    std::string keyPairUuid;
    bool allAttrs = false;
    SormatCommand command = CMD_NONE;
    bool yes = false;
    std::vector<ParamEntry> params;
    bool force = false;
    bool verbose = false;
    std::string lastError;
    uint32_t deviceTypeId = 0xFFFFFFFF;
    // The folder of the device locks and journals, held from the first look into it to the end of
    // the run.
    std::shared_ptr<LockFolder> lockFolder = std::make_shared<LockFolder>(sormatLockDir());

  private:
    int checkCommandLine(int count);
    int parseCommandArgs(int count, char **args);
    // The input and output files of a file command, and its signing key pair check.
    int parseFileArgs(int count, char **args);
    // Appends the entry, or one entry per index of its range; SPLIT_PORT indices become 0-based.
    int expandIndexedParam(ParamEntry entry, bool setMode, std::vector<ParamEntry> &entries);
    int runCommand();
    bool listDevices(mdev_info *&devices, int &count);
};
