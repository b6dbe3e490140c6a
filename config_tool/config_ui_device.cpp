// ConfigUi: the commands that work on a device through a commander (query, set, reset,
// clear_semaphore, show_confs), the device listing, the device header and the query table.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>

#include "config_base/device_identity.h"
#include "config_base/device_lock.h"
#include "config_base/nv_access.h"
#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_exit_codes.h"
#include "config_base/sormat_signals.h"
#include "config_model/param_value.h"
#include "config_tool/config_ui.h"
#include "config_tool/query_table.h"
#include "device_access/icmd.h"
#include "device_access/tools_hcr.h"
#include "device_services/devtype.h"

namespace
{

const char kRebootLine[] = "-I- Please reboot machine to load new configurations.";
// printDeviceConfig results beyond the exit codes: the device could not be queried at all.
const int kQueryFailed = 4;

const char kPowerLimiterWarning[] =
    "\nWARNING: YOU ARE ABOUT TO RE-ENABLE ONE OR MORE NETWORK PORTS THAT HAVE BEEN SHUT DOWN DUE TO "
    "INSUFFICIENT "
    "POWER ON THE PCIE SLOT.\nYOUR ACTION MAY RISK PROPER FUNCTIONAL OR PHYSICAL OPERATION OF THE CARD OR OF "
    "THE "
    "SERVER.\nQUORVANE TECHNOLOGIES HEREBY DISCLAIMS ANY AND ALL LIABILITY RELATED TO ANY DAMAGE CAUSED AS A "
    "RESULT "
    "OF THIS RE-ENABLEMENT.\nBY PROCEEDING WITH THIS RE-ENABLEMENT YOU WILL INVALIDATE ANY WARRANTY PROVIDED "
    "BY "
    "QUORVANE TECHNOLOGIES RELATED TO THIS CARD.\nIT IS ADVISED TO CHECK THE CARD'S USER MANUAL FOR POWER "
    "SPECIFICATIONS OR TO CONTACT QUORVANE SUPPORT BEFORE PERFORMING THIS ACTION.\nARE YOU SURE YOU WANT TO "
    "CONTINUE? [Y/N] [N]: ";

// The device list: PCI functions of the maker's devices.
const uint32_t kListedKinds = DEVF_PCI_CR;

struct DeviceList {
    mdev_info *devices = nullptr;
    int count = 0;
    ~DeviceList()
    {
        if (devices != nullptr) {
            mdevices_info_free(devices, count);
        }
    }
};

// The results of one value kind of a query.
struct KindResults {
    std::vector<ParamEntry> entries;
    std::vector<std::string> failed;
};

void queryByKind(Commander &commander, KindResults &results, const std::vector<ParamEntry> &requested,
                 int kind)
{
    if (requested.empty()) {
        commander.queryAll(results.entries, results.failed, kind);
        return;
    }
    results.entries = requested;
    commander.queryParamsByName(results.entries, kind);
}

QueryValue QueryRow::*columnOf(int kind)
{
    switch (kind) {
        case NV_READ_DEFAULT:
            return &QueryRow::defaultValue;
        case NV_READ_CURRENT:
            return &QueryRow::current;
        default:
            return &QueryRow::nextBoot;
    }
}

void mergeResults(std::vector<QueryRow> &rows, const std::vector<ParamEntry> &entries, int kind)
{
    for (const ParamEntry &entry : entries) {
        QueryRow *row = nullptr;
        for (QueryRow &candidate : rows) {
            if (candidate.name == entry.name) {
                row = &candidate;
                break;
            }
        }
        if (row == nullptr) {
            rows.emplace_back();
            row = &rows.back();
            row->name = entry.name;
        }
        bool isText = entry.type == PARAM_STRING || entry.type == PARAM_BYTES;
        row->*columnOf(kind) = QueryValue{entry.value, entry.valueText, isText};
    }
}

const char *firmwareSupportNote(bool withDefault, bool withCurrent)
{
    if (!withDefault && withCurrent) {
        return "Device Firmware does not support reading default configurations";
    }
    if (!withDefault && !withCurrent) {
        return "Device Firmware does not support reading default and current configurations";
    }
    if (withDefault && !withCurrent) {
        return "Device Firmware does not support reading current configurations";
    }
    return nullptr;
}

// A tool that died holding the device's command semaphore leaves it taken, and building a commander
// already needs it; so it is released on a bare handle first: the tools HCR semaphore on the old
// adapters, which have no ICMD, else the ICMD semaphore. A failure is worded as each commander's own.
void releaseCommandSemaphore(const std::string &name)
{
    std::unique_ptr<mfile, int (*)(mfile *)> mf(openDevice(name), mclose);
    device_type_id type = DeviceUnknown;
    uint32_t hwId = 0;
    uint32_t revision = 0;
    bool oldAdapter = devtype_detect(mf.get(), &type, &hwId, &revision) == 0 && devtype_is_old_adapter(type);
    // The ICMD clear takes the semaphore on its way to releasing it: an interrupt between the two
    // would leave it taken, so it waits until the release is done.
    deferSignals(1);
    int status = oldAdapter ? tools_hcr_release_semaphore(mf.get()) : icmd_clear_semaphore(mf.get());
    raiseDeferredSignal();
    if (status != ME_OK) {
        throw QvrcfgException(
            oldAdapter ? "Failed to unlock semaphore, %s." : "Failed to unlock semaphore: %s.",
            merror_text(status));
    }
}

// Why the journal of the device's slot is kept rather than played back onto the device, or empty
// when it is this device's. The journal is kept by the slot: an adapter put in place of the one it
// was written for must not get the other's configuration. A journal that names no device (an
// earlier version's, or one written when the device could not be identified) goes back by the slot.
std::string keptJournalReason(const NvJournal &journal, const std::string &recorded, const std::string &name)
{
    if (recorded.empty() || recorded == journal.getDevice()) {
        return std::string();
    }
    if (journal.getDevice().empty()) {
        return "The journal " + journal.getPath() + " is kept: " + name + " cannot be identified";
    }
    return "The journal " + journal.getPath() + " is kept: it was written for " + recorded + ", and " + name +
           " has " + journal.getDevice();
}

// Reads the journal of the device's slot: false when there is none; otherwise kept says why it is
// kept rather than played back, or is empty. Throws QvrcfgException when it cannot be read.
bool readJournal(const NvJournal &journal, const std::string &name, std::vector<JournalTlv> &saved,
                 std::string &kept)
{
    std::string recorded;
    if (!journal.load(saved, recorded, kept)) {
        return false;
    }
    if (kept.empty()) {
        kept = keptJournalReason(journal, recorded, name);
    }
    return true;
}

}  // namespace

bool ConfigUi::listDevices(mdev_info *&devices, int &count)
{
    devices = mdevices_info(kListedKinds, &count);
    if (devices == nullptr) {
        logError(true, "Failed to get devices.");
        return false;
    }
    if (count <= 0) {
        mdevices_info_free(devices, count);
        devices = nullptr;
        logError(
            true,
            "No devices found, kvt might be stopped. You may need to run 'kvt start' to load KVT modules. ");
        return false;
    }
    return true;
}

int ConfigUi::queryCmd()
{
    if (!deviceName.empty()) {
        if (queryOneDevice(deviceName, 1, false) == 0) {
            return SORMAT_EXIT_OK;
        }
        printLastError();
        return SORMAT_EXIT_FAILURE;
    }
    DeviceList list;
    if (!listDevices(list.devices, list.count)) {
        return SORMAT_EXIT_FAILURE;
    }
    bool failed = false;
    for (int i = 0; i < list.count; i++) {
        if (queryOneDevice(list.devices[i].conf_name, i + 1, false) != 0) {
            printLastError();
            failed = true;
        }
    }
    return failed ? SORMAT_EXIT_FAILURE : SORMAT_EXIT_OK;
}

int ConfigUi::queryOneDevice(const std::string &name, int number, bool setMode)
{
    std::unique_ptr<Commander> commander;
    try {
        commander = createCommander(name, dbFile);
    } catch (const QvrcfgException &e) {
        return logError(false, "%s", e.what());
    }
    // The device is read under its lock, so a set, reset or other write beside the query shows in it
    // wholly or not at all. Exclusive, as theirs: flock's shared locks would let queries that overlap
    // one another hold the lock between them for as long as they keep coming, past a set's wait.
    DeviceLock lock;
    if (lockDevice(*commander, name, lock, false, DEVICE_READS) != 0) {
        if (!lock.unavailable()) {
            return SORMAT_EXIT_FAILURE;
        }
        // Where no lock can be had no run can lock the device, so the query reads it without one.
        const std::string reason = lastError;
        if (readWithoutLock(*commander, name, reason) != 0) {
            return SORMAT_EXIT_FAILURE;
        }
    }
    return printDeviceConfig(*commander, name, number, setMode);
}

int ConfigUi::readWithoutLock(Commander &commander, const std::string &name, const std::string &reason)
{
    // The folder at the path now, checked anew; a file or a FIFO in its place holds no journal.
    std::string unsafe = lockFolder->hold(false);
    if (!unsafe.empty() && lockFolder->holdFailure() != ENOTDIR) {
        return logError(false, "%s", unsafe.c_str());
    }
    std::string kept;
    if (lockFolder->isHeld()) {
        const std::string key = DeviceLock::keyOf(commander.getDevice(), name);
        NvJournal journal(lockFolder, DeviceLock::journalNameOf(key), deviceIdentity(commander.getDevice()));
        std::vector<JournalTlv> saved;
        try {
            // A journal to play back waits for the lock: the query stops at it, as a set does,
            // rather than show what a stopped run left.
            if (readJournal(journal, name, saved, kept) && kept.empty()) {
                return logError(
                    false, "%s; the journal %s waits, and it is played back only where the lock can be taken",
                    reason.c_str(), journal.getPath().c_str());
            }
        } catch (const QvrcfgException &e) {
            return logError(false, "%s. %s", reason.c_str(), e.what());
        }
    }
    printf("-W- %s\n", reason.c_str());
    if (!kept.empty()) {
        printf("-W- %s\n", kept.c_str());
    }
    return 0;
}

int ConfigUi::printDeviceConfig(Commander &commander, const std::string &name, int number, bool setMode)
{
    printDeviceHeader(name, number);
    printf("\n");
    bool withDefault = false;
    bool withCurrent = false;
    std::vector<QueryRow> rows;
    KindResults defaults, currents, nextBoots;
    try {
        if (verbose) {
            withDefault = commander.supportsDefaultQuery();
            withCurrent = commander.supportsCurrentQuery();
        }
        printTableHeader(withDefault, setMode, withCurrent);
        printf("\n");
        if (setMode) {
            for (ParamEntry &entry : params) {
                commander.updateParamValue(entry, entry.requestedText);
                QueryRow row;
                row.name = entry.name;
                row.newValue = QueryValue{entry.value, entry.valueText};
                rows.push_back(row);
            }
        }
        if (withDefault) {
            queryByKind(commander, defaults, params, NV_READ_DEFAULT);
        }
        if (withCurrent) {
            queryByKind(commander, currents, params, NV_READ_CURRENT);
        }
        // The next-boot values are read last: a set writes back what the TLVs hold after the query.
        queryByKind(commander, nextBoots, params, NV_READ_NEXT);
    } catch (const QvrcfgException &e) {
        logError(false, "%s", e.what());
        return kQueryFailed;
    }
    mergeResults(rows, defaults.entries, NV_READ_DEFAULT);
    mergeResults(rows, currents.entries, NV_READ_CURRENT);
    mergeResults(rows, nextBoots.entries, NV_READ_NEXT);
    rows = groupArrayRows(rows);
    int columns = COLUMN_NEXT_BOOT | (withDefault ? COLUMN_DEFAULT : 0) | (withCurrent ? COLUMN_CURRENT : 0);
    bool starDue = false;
    for (const QueryRow &row : rows) {
        printQueryRow(row, columns, setMode);
        starDue = starDue || rowDiffers(row, columns);
    }
    std::string failures =
        "Failed to query some of the TLVs:\n" + failedTlvsText(defaults.failed, "default") +
        failedTlvsText(currents.failed, "current") + failedTlvsText(nextBoots.failed, "next");
    if (starDue) {
        printf("The '*' shows parameters with next value different from default/current value.\n");
    }
    const char *note = verbose ? firmwareSupportNote(withDefault, withCurrent) : nullptr;
    if (note != nullptr) {
        printf("%s\n", note);
    }
    if (nextBoots.entries.empty()) {
        logError(false, "Device doesn't support any configuration changes.");
        return kQueryFailed;
    }
    if (defaults.failed.empty() && currents.failed.empty() && nextBoots.failed.empty()) {
        return SORMAT_EXIT_OK;
    }
    logError(false, "%s", failures.c_str());
    return SORMAT_EXIT_FAILURE;
}

void ConfigUi::printDeviceHeader(const std::string &name, int number)
{
    printf("\nDevice #%d:\n", number);
    printf("----------\n\n");
    printf("%-16s%-16s\n", "Device type:", deviceTypeName(name).c_str());
    if (!devtype_is_old_adapter(device_type_id(deviceTypeId))) {
        std::string model;
        std::string description;
        printf("%-16s%-16s\n", "Name:", readDeviceInfoString(name, 0, model) ? model.c_str() : "N/A");
        printf("%-16s%-16s\n",
               "Description:", readDeviceInfoString(name, 1, description) ? description.c_str() : "N/A");
    }
    printf("%-16s%-16s\n", "Device:", name.c_str());
}

std::string ConfigUi::deviceTypeName(const std::string &name)
{
    std::unique_ptr<mfile, int (*)(mfile *)> mf(mopen(name.c_str()), mclose);
    if (mf == nullptr) {
        return std::string();
    }
    device_type_id type = DeviceUnknown;
    uint32_t hwId = 0;
    uint32_t revision = 0;
    int result = devtype_detect(mf.get(), &type, &hwId, &revision);
    deviceTypeId = type;
    const char *typeName = result == 0 ? devtype_get_name(type) : nullptr;
    return typeName != nullptr ? typeName : std::string();
}

void ConfigUi::printTableHeader(bool withDefault, bool setMode, bool withCurrent)
{
    if (withDefault && withCurrent) {
        printf("%-16s%36s%16s%18s", "Configurations:", "Default", "Current", "Next Boot");
    } else if (withDefault || withCurrent) {
        printf("%-16s%36s%18s", "Configurations:", withDefault ? "Default" : "Current", "Next Boot");
    } else {
        printf("%-16s%38s", "Configurations:", "Next Boot");
    }
    if (setMode) {
        printf("       %s", "New");
    }
}

const char *ConfigUi::powerLimiterWarning(const std::string &name, const std::string &text)
{
    if (name == "DISABLE_SLOT_POWER_LIMITER" && (text == "1" || strcasecmp(text.c_str(), "true") == 0)) {
        return kPowerLimiterWarning;
    }
    return nullptr;
}

int ConfigUi::setCmd()
{
    std::unique_ptr<Commander> commander;
    try {
        commander = createCommander(deviceName, dbFile);
    } catch (const QvrcfgException &e) {
        lastError = e.getMessage();
        printLastError();
        return SORMAT_EXIT_FAILURE;
    }
    // The values shown before the prompt are never those of a run stopped halfway.
    if (playBackWaitingJournal(*commander, deviceName, false, DEVICE_WRITES) != 0) {
        printLastError();
        return SORMAT_EXIT_FAILURE;
    }
    for (const ParamEntry &entry : params) {
        const char *warning = powerLimiterWarning(entry.name, entry.requestedText);
        if (warning != nullptr && !askUser(warning, false, false)) {
            printLastError();
            return SORMAT_EXIT_DECLINED;
        }
    }
    if (printDeviceConfig(*commander, deviceName, 1, true) == kQueryFailed) {
        printLastError();
        return SORMAT_EXIT_FAILURE;
    }
    if (force) {
        printf("\n-W- Force flag specified, the validity of the Parameters will not be checked !\n");
        printf(
            "-W- Incorrect configuration might yield unexpected results. running in this mode is not "
            "recommended.");
    }
    if (!askUser("Apply new Configuration?", true, true)) {
        printLastError();
        return SORMAT_EXIT_DECLINED;
    }
    // Taken only once the user has answered, so an open prompt holds no other run back. Another run
    // may have written the device meanwhile: the TLVs are read again under the lock, and the set
    // checks and writes the new values over what they hold now.
    DeviceLock lock;
    if (lockDevice(*commander, deviceName, lock, true, DEVICE_WRITES) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    printf("Applying... ");
    try {
        std::vector<ParamEntry> current = params;
        commander->queryParamsByName(current, NV_READ_NEXT);
        commander->setCfg(params, force);
        printf("Done!\n");
        printf("-I- %s\n", commander->getRebootMsg());
    } catch (const QvrcfgException &e) {
        printf("Failed!\n");
        return logError(true, "%s", e.what());
    }
    return SORMAT_EXIT_OK;
}

int ConfigUi::resetCmd()
{
    if (!deviceName.empty()) {
        char question[256];
        snprintf(question, sizeof(question), "Reset configuration for device %s?", deviceName.c_str());
        if (!askUser(question, true, true)) {
            printLastError();
            return SORMAT_EXIT_DECLINED;
        }
        printf("Applying... ");
        if (resetDevice(deviceName) != 0) {
            printf("Failed!\n");
            printLastError();
            return SORMAT_EXIT_FAILURE;
        }
    } else {
        DeviceList list;
        if (!listDevices(list.devices, list.count)) {
            return SORMAT_EXIT_FAILURE;
        }
        if (!askUser("Reset configuration for all devices?", true, true)) {
            printLastError();
            return SORMAT_EXIT_DECLINED;
        }
        printf("Applying... ");
        bool failed = false;
        for (int i = 0; i < list.count; i++) {
            failed = resetDevice(list.devices[i].conf_name) != 0 || failed;
        }
        if (failed) {
            printf("Failed!\n");
            return SORMAT_EXIT_FAILURE;
        }
    }
    printf("Done!\n");
    printf("%s\n", kRebootLine);
    return SORMAT_EXIT_OK;
}

int ConfigUi::resetDevice(const std::string &name)
{
    try {
        std::unique_ptr<Commander> commander = createCommander(name, dbFile);
        DeviceLock lock;
        if (lockDevice(*commander, name, lock, false, DEVICE_WRITES) != 0) {
            return SORMAT_EXIT_FAILURE;
        }
        commander->invalidateCfgs();
    } catch (const QvrcfgException &e) {
        return logError(false, "%s", e.what());
    }
    return 0;
}

int ConfigUi::lockDevice(Commander &commander, const std::string &name, DeviceLock &lock, bool print,
                         DeviceUse use)
{
    std::string lockError;
    const std::string key = DeviceLock::keyOf(commander.getDevice(), name);
    if (!lock.acquire(*lockFolder, key, lockError)) {
        return logError(print, "%s", lockError.c_str());
    }
    NvJournal journal(lockFolder, DeviceLock::journalNameOf(key), deviceIdentity(commander.getDevice()));
    commander.setJournal(journal);
    std::vector<JournalTlv> saved;
    std::string kept;
    try {
        if (!readJournal(journal, name, saved, kept)) {
            return 0;
        }
    } catch (const QvrcfgException &e) {
        return logError(print, "%s", e.what());
    }
    if (!kept.empty()) {
        if (use == DEVICE_READS) {
            printf("-W- %s\n", kept.c_str());
            return 0;
        }
        return logError(print, "%s", kept.c_str());
    }
    std::vector<std::string> notRestored;
    const std::vector<JournalTlv> playable = playableTlvs(saved, notRestored);
    std::vector<std::string> restored;
    std::vector<std::string> changed;
    commander.restoreSaved(playable, playable.size(), UndoScope::CHANGED, restored, changed);
    if (!changed.empty()) {
        return logError(print,
                        "An earlier run was stopped while writing the configuration of %s, and writing back "
                        "%s failed; the journal %s is kept for the next run.",
                        name.c_str(), joinTlvNames(changed).c_str(), journal.getPath().c_str());
    }
    journal.discard();
    printf("-W- An earlier run was stopped while writing the configuration of %s: %s\n", name.c_str(),
           playedBackText(restored, notRestored).c_str());
    return 0;
}

int ConfigUi::playBackWaitingJournal(Commander &commander, const std::string &name, bool print, DeviceUse use)
{
    bool waits = false;
    if (lookForJournal(commander, name, print, waits) != 0) {
        return SORMAT_EXIT_FAILURE;
    }
    if (!waits) {
        return 0;
    }
    DeviceLock lock;
    return lockDevice(commander, name, lock, print, use);
}

int ConfigUi::lookForJournal(Commander &commander, const std::string &name, bool print, bool &waits)
{
    // Whether a journal waits is asked only of a folder whose journals may be played back; the
    // folder stays held, so the lock and the journal are the ones of the folder checked.
    std::string unsafe = lockFolder->hold(false);
    if (!unsafe.empty()) {
        return logError(print, "%s", unsafe.c_str());
    }
    std::string journal = DeviceLock::journalNameOf(DeviceLock::keyOf(commander.getDevice(), name));
    struct stat st;
    waits = lockFolder->isHeld() && (lockFolder->look(journal, st) || errno != ENOENT);
    return 0;
}

int ConfigUi::clearSemaphoreCmd()
{
    printf("-W- Forcefully clearing device Semaphore...\n");
    try {
        releaseCommandSemaphore(deviceName);
        std::unique_ptr<Commander> commander = createCommander(deviceName, dbFile);
        commander->clearSemaphore();
        // Only now: writing a journal back needs the semaphore that a run stopped halfway may hold.
        if (playBackWaitingJournal(*commander, deviceName, false, DEVICE_READS) != 0) {
            throw QvrcfgException("%s", lastError.c_str());
        }
    } catch (const QvrcfgException &e) {
        printf("-E- %s\n", e.what());
        printf(" Failed!\n");
        return SORMAT_EXIT_FAILURE;
    }
    printf(" Done!\n");
    return SORMAT_EXIT_OK;
}

int ConfigUi::showConfsCmd()
{
    try {
        std::unique_ptr<Commander> commander = createCommander(deviceName, dbFile);
        if (playBackWaitingJournal(*commander, deviceName, false, DEVICE_READS) != 0) {
            throw QvrcfgException("%s", lastError.c_str());
        }
        printf("\nList of configurations the device %s may support:\n", deviceName.c_str());
        fflush(stdout);
        commander->printConfs(std::cout);
        std::cout.flush();
    } catch (const QvrcfgException &e) {
        std::cout.flush();
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
    return SORMAT_EXIT_OK;
}
