/*
 * Runs firmware component updates as a chain of register commands, with the last MCC reply kept as
 * the shared picture of the update state machine. Construction probes the capabilities, reads the
 * update handle and picks the access object; a burn then uses controlFsm for the states and
 * accessComponent for the bytes. controlFsm sends its command through sendMcc, polls with plain
 * queries and compares the state reached with the one expected. Register accesses here run with
 * signals deferred, and leaveSignalDeferral gives up the flash and the handle before a waiting
 * signal is raised again. Failures end as a code in lastError, at times with a register status; a
 * success need not clear them, so read them only after a failed call.
 */
#include "config_model/fw_comps_mgr.h"

#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_base/sormat_signals.h"
#include "config_model/fw_clock.h"
#include "config_model/fw_comp_access.h"
#include "config_model/tools_res_mgmt.h"
#include "device_access/mreg_access.h"
#include "device_services/reg_access.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

namespace
{

// Paces both the resending of a busy MCC command and the polling of a state. With 999 sleeps
// between 1000 polls, a wait lasts about 80 s, or about 240 s at the slower pace for the
// initialize state, plus the time the queries take.
const unsigned kPollMs = 80;
const unsigned kInitializePollMs = 240;
const int kFsmPolls = 1000;

struct CodeText {
    int code;
    const char *text;
};

// Codes missing here, such as 6, 11 or 257, get their text from the fallbacks in getLastErrMsg.
const CodeText kErrorTexts[] = {
    {FWCOMPS_COMP_NOT_SUPPORTED, "Component not supported"},
    {FWCOMPS_FSM_TIMEOUT, "Time-out reached while waiting for the FSM to be updated"},
    {FWCOMPS_ABORTED, "Aborting ... received interrupt signal"},
    {FWCOMPS_READ_NOT_SUPPORTED, "Reading component is not supported"},
    {FWCOMPS_CR_ACCESS, "Failed to access CR-Space"},
    {FWCOMPS_UNSUPPORTED_DEVICE, "Unsupported device"},
    {FWCOMPS_DEVICE_OPEN, "Failed to open device"},
    {FWCOMPS_TRM_CONTEXT, "Failed to create TRM context"},
    {FWCOMPS_FLASH_SEMAPHORE, "Failed to lock flash semaphore"},
    {FWCOMPS_VERIFY_FAILED, "Firmware verifying failed!"},
    {258, "The Digest in the signature is wrong"},
    {259, "Component is not applicable"},
    {261, "Rejected authentication"},
    {262, "The component is not signed"},
    {263, "The key is not applicable"},
    {265, "The firmware image was already updated on flash, pending reset."},
    {FWCOMPS_MCC_UNEXPECTED_STATE, "Unexpected state"},
    {267, "The firmware image is not secured"},
    {268, "The manufacturing base MAC was not listed"},
    {269, "There is no Debug Token installed"},
    {270, "Firmware version mismatch"},
    {271, "User timestamp mismatch"},
    {272, "Forbidden version rejected"},
    {273, "Error while erasing the flash"},
    {274, "Image cannot boot from partition."},
};

const CodeText kComponentNames[] = {
    {FW_COMP_BOOT_IMG, "Boot image"},       {FW_COMP_RUNTIME_IMG, "RUNTIME_IMAGE"},
    {FW_COMP_OEM_NVCONFIG, "OEM_NVCONFIG"}, {FW_COMP_QRVN_NVCONFIG, "QRVN_NVCONFIG"},
    {FW_COMP_CS_TOKEN, "CS_TOKEN"},         {FW_COMP_DBG_TOKEN, "DBG_TOKEN"},
    {FW_COMP_GEARBOX, "GEARBOX"},           {FW_COMP_CONGESTION_CONTROL, "CONGESTION_CONTROL"},
};

// Indexed by the error code of an MCC reply. The values skip 266, which the manager itself uses
// for an unexpected state, so from index 10 on the offset changes: 9 gives 265, but 10 gives 267.
const int kMccErrors[] = {0,   257, 258, 259, 260, 261, 262, 263, 264,
                          265, 267, 268, 269, 270, 271, 272, 273, 274};

bool bitSet(const tools_open_mcam &mcam, int element, int bit)
{
    return (mcam.mng_access_reg_cap_mask[element] >> bit) & 1;
}

}  // namespace

// The variable is looked up on each call, so output can be switched on while the program runs. The
// escape sequence erases the current terminal line and returns to its start, which lets a debug
// line replace a half-written progress line; the flush shows text that has no newline.
void fwCompsDebug(const char *format, ...)
{
    if (getenv("FW_COMPS_DEBUG") == nullptr) {
        return;
    }
    printf("\033[2K\r[FW_COMPS_DEBUG]: -D- ");
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

// The byte size is stored as given and not compared with the length of the vector; burnComponents
// copes with a difference by copying the smaller amount and leaving the rest zero.
bool FwComponent::init(const std::vector<uint8_t> &bytes, uint32_t byteSize, uint32_t componentType,
                       int32_t index)
{
    if (initialized) {
        return false;
    }
    data = bytes;
    size = byteSize;
    type = componentType;
    deviceIndex = index;
    initialized = true;
    return true;
}

FwCompsMgr::FwCompsMgr(mfile *device, uint8_t type, uint32_t index)
    : deviceIndex(index), deviceType(type), mf(device)
{
    setUp();
}

// If the open fails, setUp is skipped and the access object stays null, so check getLastError
// before moving any component data.
FwCompsMgr::FwCompsMgr(const char *deviceName, uint8_t type, uint32_t index)
    : deviceIndex(index), deviceType(type)
{
    // A value the user has set is left alone. The flag lets the destructor remove only a value put
    // in here; until then the setting holds for the whole process.
    if (getenv("VDRA_IB_TIMEOUT") == nullptr) {
        setenv("VDRA_IB_TIMEOUT", "30000", 1);
        setEnvironment = true;
    }
    mf = mopen(deviceName);
    if (mf == nullptr) {
        lastError = FWCOMPS_BAD_PARAM;
        return;
    }
    ownHandle = true;
    setUp();
}

FwCompsMgr::FwCompsMgr(void *context, mdev_cb_access_fn accessFn, void *userData, void *description,
                       uint8_t type, uint32_t index)
    : deviceIndex(index), deviceType(type)
{
    mf = mcreate_callback_dev(context, accessFn, userData, description);
    if (mf == nullptr) {
        lastError = FWCOMPS_CALLBACK_DEV_FAILED;
        return;
    }
    ownHandle = true;
    setUp();
}

// The handle and the flash semaphore are given back first because both need the device, which is
// closed last and only if this object opened it. The 0 passed on selects the default number of
// retries.
FwCompsMgr::~FwCompsMgr()
{
    if (setEnvironment) {
        unsetenv("VDRA_IB_TIMEOUT");
    }
    giveBackHandle(0);
    releaseFlashSemaphore();
    if (ownHandle) {
        mclose(mf);
    }
}

void FwCompsMgr::giveBackHandle(int retries)
{
    // A failed step may leave a reply that shows no state, so a granted lock counts as well: the
    // handle left locked is given back so that the next tool can take it.
    if (mf != nullptr && (handleLocked || mcc.control_state != MCC_STATE_IDLE)) {
        (void)controlFsm(MCC_CANCEL, MCC_STATE_LOCKED, 0, MCC_STATE_ANY, nullptr, retries);
        (void)controlFsm(MCC_RELEASE_UPDATE_HANDLE, MCC_STATE_IDLE, 0, MCC_STATE_ANY, nullptr, retries);
        handleLocked = false;
    }
}

// The order matters: getFwSupport finds dmaCaps, which createComponentAccess needs. An unsupported
// device still gets an access object, and the reason stays in lastError for whoever constructed
// the manager.
void FwCompsMgr::setUp()
{
    mcc = reg_access_hca_mcc_reg{};
    lastError = 0;
    currentComponentIndex = 0;
    lastRegStatus = 0;
    handle = 0;
    if (getFwSupport()) {
        queryUpdateHandle();
    }
    access = createComponentAccess(this, mf, dmaCaps);
    componentsQueried = false;
}

// Setting FW_CTRL skips all probing and reports support; dmaCaps is then false, so the direct
// access is used. Otherwise the device must pass the model check and both MCAM queries, and must
// show the needed capability bits.
bool FwCompsMgr::getFwSupport()
{
    dmaCaps = false;
    if (getenv("FW_CTRL") != nullptr) {
        return true;
    }
    uint32_t word = 0;
    // When the identifier can't be read, the model check is passed over and the MCAM answers alone
    // decide.
    if (mread4(mf, HW_ID_ADDR, &word) == 4) {
        // Adapters of older generations and the switches take no components through MCC.
        const dev_model *model = dev_model_of(word);
        if (model && model->refuses_mcc) {
            lastError = FWCOMPS_UNSUPPORTED_DEVICE;
            return false;
        }
    }
    tools_open_mcam mcam{};
    deferSignals(1);
    int rc = reg_access_mcam(mf, 1, &mcam);
    leaveSignalDeferral();
    if (rc != ME_OK) {
        lastError = FWCOMPS_UNSUPPORTED_DEVICE;
        return false;
    }
    // Five neighbouring bits are taken together and all of them are required below: 0x1f passes,
    // 0x1d does not. The DMA and MIRC bits are optional and only recorded.
    int mcdaCaps = mcam.mng_access_reg_cap_mask[3] & 0x1f;
    bool mgirCaps = bitSet(mcam, 11, 0);
    dmaCaps = bitSet(mcam, 4, 4);
    tools_open_mcam second{};
    // The first query left the group at 0; the MIRC bit is looked up in group 2, hence a second
    // record.
    second.access_reg_group = 2;
    deferSignals(1);
    rc = reg_access_mcam(mf, 1, &second);
    leaveSignalDeferral();
    if (rc != ME_OK) {
        lastError = FWCOMPS_UNSUPPORTED_DEVICE;
        return false;
    }
    mircCaps = bitSet(second, 3, 2);
    fwCompsDebug("getFwSupport _mircCaps = %d mcdaCaps = %d mcddCaps = %d mgirCaps = %d\n", mircCaps ? 1 : 0,
                 mcdaCaps, dmaCaps ? 1 : 0, mgirCaps ? 1 : 0);
    if (mcdaCaps == 0x1f && mgirCaps) {
        return true;
    }
    lastError = FWCOMPS_UNSUPPORTED_DEVICE;
    return false;
}

// Keeps the low 24 bits of the handle, or 0 when the query fails. It allows 100 retries instead of
// the default 1000, so a busy register holds up construction for about 8 s of sleeping at most.
void FwCompsMgr::queryUpdateHandle()
{
    handle = controlFsm(MCC_QUERY, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr, 100)
                 ? mcc.update_handle & 0xffffff
                 : 0;
}

// One MCC command, sent again while the register is busy, at most retries + 1 times; the reply
// stays in mcc.
int FwCompsMgr::sendMcc(int instruction, uint32_t size, int retries)
{
    int rc = ME_OK;
    for (int attempt = 1;; attempt++) {
        deferSignals(1);
        // The reply overwrites the request, so the record is built anew for each attempt. It also
        // means that a failed access can leave control_state at 0, which reads as idle.
        mcc = reg_access_hca_mcc_reg{};
        mcc.instruction = static_cast<uint8_t>(instruction);
        mcc.component_index = currentComponentIndex;
        mcc.update_handle = handle;
        mcc.component_size = size;
        mcc.device_type = deviceType;
        mcc.device_index = static_cast<uint16_t>(deviceIndex);
        rc = reg_access_mcc(mf, instruction == MCC_QUERY ? 1 : 2, &mcc);
        // The flag is updated while signals are still deferred. If a signal came in during the
        // lock command, leaveSignalDeferral then already sees that the handle is held and gives it
        // back.
        if (rc == ME_OK && instruction == MCC_LOCK_UPDATE_HANDLE) {
            handleLocked = true;
        } else if (rc == ME_OK && instruction == MCC_RELEASE_UPDATE_HANDLE) {
            handleLocked = false;
        }
        leaveSignalDeferral();
        // Only the busy status is tried again; success and other failures return at once. With
        // retries at 1 the command goes out at most twice.
        if (rc != ME_REG_ACCESS_RESOURCE_UNAVAILABLE || attempt == retries + 1) {
            return rc;
        }
        fwSleepMs(kPollMs);
    }
}

// The firmware's own error code when the reply carries one, else the register status.
void FwCompsMgr::failMcc(int status)
{
    if (mcc.error_code != 0) {
        // For example, error code 9 becomes 265, the text about an image already updated and
        // pending reset.
        lastError = mapMccErrorCode(mcc.error_code);
    } else {
        lastError = mapRegStatus(status);
        lastRegStatus = status;
    }
}

// Polls until the firmware leaves the state, the progress report asks to abort or the polls run out.
bool FwCompsMgr::waitToLeave(int state, const FwProgress *progress)
{
    unsigned interval = state == MCC_STATE_INITIALIZE ? kInitializePollMs : kPollMs;
    for (int poll = 1;; poll++) {
        if (!reportState(progress, 0, state, FW_PROGRESS_WAIT)) {
            return false;
        }
        // With both states given as MCC_STATE_ANY, controlFsm returns straight after the reply, so
        // this call can't start another wait. It refreshes mcc, which the state test below reads.
        if (!controlFsm(MCC_QUERY, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr)) {
            return false;
        }
        // Tested before the state, so the 1000th query ends the wait as a time-out whatever it
        // shows.
        if (poll == kFsmPolls) {
            lastError = FWCOMPS_FSM_TIMEOUT;
            return false;
        }
        if (mcc.control_state != state) {
            return true;
        }
        fwSleepMs(interval);
    }
}

// Tells the progress report, if any, where the state's step is; false (aborted) when it asks to stop.
bool FwCompsMgr::reportState(const FwProgress *progress, int percent, int state, int phase)
{
    if (progress != nullptr && progress->report != nullptr &&
        progress->report(percent, stateProgressText(state), phase, progress->user) != 0) {
        lastError = FWCOMPS_ABORTED;
        return false;
    }
    return true;
}

// The current state is one the firmware may pass through: while the reply shows it, the method
// polls until it is left. The state then has to match the expected one. For MCC_UPDATE_COMPONENT,
// burnComponents passes initialize as current and download as expected, so a reply of initialize
// is polled and a reply of locked fails at once. MCC_STATE_ANY turns off the respective check, and
// without a current state the progress report is not called.
bool FwCompsMgr::controlFsm(int instruction, int expected, uint32_t size, int current,
                            const FwProgress *progress, int retries)
{
    // Zero stands for the default, so at least one retry is always allowed for a busy register.
    if (retries == 0) {
        retries = kDefaultRetries;
    }
    fwCompsDebug("controlFsm : command %u current %u expected %u\n", static_cast<unsigned>(instruction),
                 static_cast<unsigned>(current), static_cast<unsigned>(expected));
    int rc = sendMcc(instruction, size, retries);
    if (rc != ME_OK) {
        failMcc(rc);
        return false;
    }
    if (expected == MCC_STATE_ANY && current == MCC_STATE_ANY) {
        return true;
    }
    if (current != MCC_STATE_ANY && mcc.control_state == current && !waitToLeave(current, progress)) {
        return false;
    }
    if (expected != MCC_STATE_ANY && mcc.control_state != expected) {
        fwCompsDebug("controlFsm : control_state FW %u expected %u\n",
                     static_cast<unsigned>(mcc.control_state), static_cast<unsigned>(expected));
        lastError = FWCOMPS_MCC_UNEXPECTED_STATE;
        return false;
    }
    // The final report can still ask to abort, which makes the call fail although the state was
    // reached.
    return current == MCC_STATE_ANY || reportState(progress, 100, current, FW_PROGRESS_DONE);
}

// Called when the lock is refused. The result is ignored and the lock is not tried again, so the
// burn that got here still fails and the caller has to start another.
void FwCompsMgr::forceReleaseHandle()
{
    (void)controlFsm(MCC_FORCE_HANDLE_RELEASE, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr);
}

// The index is a position in the device's component list, not a component identifier; the
// identifier comes back in the record.
bool FwCompsMgr::queryComponentStatus(uint32_t componentIndex, reg_access_hca_mcqs_reg &record)
{
    deferSignals(1);
    record = reg_access_hca_mcqs_reg{};
    record.component_index = static_cast<uint16_t>(componentIndex);
    record.device_index = static_cast<uint16_t>(deviceIndex);
    record.device_type = deviceType;
    int rc = reg_access_mcqs(mf, 1, &record);
    leaveSignalDeferral();
    if (rc != ME_OK) {
        lastError = mapRegStatus(rc);
        lastRegStatus = rc;
        return false;
    }
    return true;
}

// Performs one MCQI request and leaves the reported information size in infoSize, even without a
// destination, so that queryComponentInfo can tell how much there is to fetch.
bool FwCompsMgr::accessMcqi(uint32_t componentIndex, int readPending, int infoType, uint32_t dataSize,
                            uint32_t offset, uint8_t *destination)
{
    std::vector<uint8_t> buffer(dataSize, 0);
    reg_access_hca_mcqi_reg mcqi{};
    mcqi.component_index = static_cast<uint16_t>(componentIndex);
    mcqi.device_index = static_cast<uint16_t>(deviceIndex);
    mcqi.read_pending_component = static_cast<uint8_t>(readPending);
    mcqi.device_type = deviceType;
    mcqi.info_type = static_cast<uint8_t>(infoType);
    mcqi.offset = offset;
    mcqi.data_size = static_cast<uint16_t>(dataSize);
    mcqi.data = dataSize != 0 ? buffer.data() : nullptr;
    deferSignals(1);
    int rc = reg_access_mcqi(mf, 1, &mcqi);
    leaveSignalDeferral();
    if (rc != ME_OK) {
        lastError = mapRegStatus(rc);
        lastRegStatus = rc;
        return false;
    }
    if (destination != nullptr && dataSize != 0) {
        // Only whole words are copied, and no more than was asked for: a reported size of 30 with
        // a request of 128 copies 28 bytes and leaves the rest of the destination as it was.
        uint32_t bytes = std::min(mcqi.info_size, dataSize) / 4 * 4;
        memcpy(destination, buffer.data(), bytes);
    }
    infoSize = mcqi.info_size;
    return true;
}

bool FwCompsMgr::queryComponentInfo(uint32_t componentIndex, int readPending, int infoType, uint32_t maxSize,
                                    uint8_t *destination)
{
    uint32_t limit = static_cast<uint32_t>(mget_max_reg_size(mf, 1));
    // Keeps 32 bytes of the register limit out of the data and caps a request at 128 bytes: a
    // limit of 76 gives chunks of 44.
    uint32_t chunk = std::min<uint32_t>(limit - 32, 128);
    if (chunk == 0) {
        chunk = 128;  // a limit of exactly 32 bytes leaves nothing; no access method has it
    }
    if (!accessMcqi(componentIndex, readPending, infoType, chunk, 0, destination)) {
        return false;
    }
    // The first reply fixes the total. With a maximum of 300, a reported size of 280 and chunks of
    // 128, two more requests follow: 128 bytes at offset 128 and 24 at offset 256.
    uint32_t total = std::min(maxSize, infoSize);
    for (uint32_t offset = chunk; offset < total; offset += chunk) {
        if (!accessMcqi(componentIndex, readPending, infoType, std::min(total - offset, chunk), offset,
                        destination != nullptr ? destination + offset : nullptr)) {
            return false;
        }
    }
    return true;
}

// Walks the device's list from index 0 until the record flagged as last. Descriptors are stored by
// identifier, while the list index stays in the status record, where burnComponents fetches it for
// MCC.
bool FwCompsMgr::queryComponents()
{
    for (FwCompDescriptor &d : descriptors) {
        d = FwCompDescriptor{};
    }
    for (uint32_t index = 0;; index++) {
        reg_access_hca_mcqs_reg status{};
        if (!queryComponentStatus(index, status)) {
            fwCompsDebug("-D- queryComponentStatus failed !!");
            return false;
        }
        uint8_t caps[64] = {};
        // The pending component is asked first and the running one only if that fails, so
        // lastError may hold the first failure even when the second query succeeds.
        if (!queryComponentInfo(index, 1, 0, sizeof(caps), caps) &&
            !queryComponentInfo(index, 0, 0, sizeof(caps), caps)) {
            return false;
        }
        // The table holds identifiers 0 to 254; a component listed beyond them cannot be sent.
        if (status.identifier < kDescriptors) {
            FwCompDescriptor &d = descriptors[status.identifier];
            d.status = status;
            reg_access_hca_mcqi_cap_unpack(&d.caps, caps);
            d.valid = true;
        }
        fwCompsDebug("-D- Found component: %#x\n", status.identifier);
        if (status.last_index_flag) {
            break;
        }
    }
    componentsQueried = true;
    return true;
}

// Spares the device a new walk through its list; burnComponents drops the cached result after a
// successful burn.
bool FwCompsMgr::ensureComponents()
{
    return componentsQueried || queryComponents();
}

// The state machine must already be in the download or upload state. The error values are copied
// after a success too, replacing what the manager held before.
bool FwCompsMgr::accessComponent(uint32_t offset, uint32_t size, uint32_t *data, bool write,
                                 const FwProgress *progress)
{
    bool ok = access->AccessComponent(handle, offset, size, data, write, currentComponentName, progress);
    lastError = access->getLastError();
    lastRegStatus = access->getLastRegStatus();
    return ok;
}

// One lock covers the whole list, and activation comes once, after the last component has been
// verified, so a failing component keeps this call from activating the others. After a failure
// past the lock the handle is not released here; that is left to giveBackHandle, at the latest in
// the destructor. An empty list still locks, activates and releases.
bool FwCompsMgr::burnComponents(std::vector<FwComponent> &components, const FwProgress *progress)
{
    if (!ensureComponents()) {
        return false;
    }
    if (!controlFsm(MCC_LOCK_UPDATE_HANDLE, MCC_STATE_LOCKED, 0, MCC_STATE_ANY, nullptr)) {
        forceReleaseHandle();
        return false;
    }
    const char *failure = nullptr;
    for (FwComponent &component : components) {
        // The range test has to come first, as the type indexes the descriptor table.
        if (component.type >= kDescriptors || !descriptors[component.type].valid) {
            lastError = FWCOMPS_COMP_NOT_SUPPORTED;
            failure = "MCC/MCDA flow is not supported!";
            break;
        }
        // sendMcc puts this index into each command from here on, including the activation and
        // release after the loop, which carry that of the last component.
        currentComponentIndex = descriptors[component.type].status.component_index;
        if (!controlFsm(MCC_UPDATE_COMPONENT, MCC_STATE_DOWNLOAD, component.size, MCC_STATE_INITIALIZE,
                        progress)) {
            failure = "Initializing downloading FW component has failed!";
            break;
        }
        currentComponentName = componentName(component.type);
        // Whole words of the component, its last one padded with zeros.
        std::vector<uint32_t> words((component.size + 3) / 4, 0);
        if (!words.empty()) {  // an empty component has no buffer to copy into
            // The smaller of the two sizes keeps the copy inside both buffers. A size of 10 makes
            // 3 words: 10 bytes copied and 2 left zero.
            memcpy(words.data(), component.data.data(),
                   std::min<size_t>(component.size, component.data.size()));
        }
        if (!accessComponent(0, component.size, words.data(), true, progress)) {
            failure = "Downloading FW component has failed!";
            break;
        }
        // Verification has to end in the locked state, from which the next component can be
        // announced.
        if (!controlFsm(MCC_VERIFY_COMPONENT, MCC_STATE_LOCKED, 0, MCC_STATE_ANY, progress)) {
            failure = "Verifying FW component has failed!";
            break;
        }
    }
    // Here and for the release only the command's own status counts; the state in the reply is not
    // checked.
    if (failure == nullptr && !controlFsm(MCC_ACTIVATE, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr)) {
        failure = "Activating FW component has failed!";
    }
    if (failure == nullptr &&
        !controlFsm(MCC_RELEASE_UPDATE_HANDLE, MCC_STATE_ANY, 0, MCC_STATE_ANY, nullptr)) {
        failure = "Release FW handle has failed!";
    }
    if (failure != nullptr) {
        fwCompsDebug("%s\n", failure);
        return false;
    }
    componentsQueried = false;
    return true;
}

// The table goes first, then the register status text, for the codes 512 to 530 that mapRegStatus
// yields or whenever a status is held. Code 0 is not in the table, so asking without a failure can
// give the general text.
const char *FwCompsMgr::getLastErrMsg() const
{
    for (const CodeText &entry : kErrorTexts) {
        if (entry.code == lastError) {
            return entry.text;
        }
    }
    if ((lastError >= 512 && lastError <= 530) || lastRegStatus != 0) {
        return reg_access_status_text(lastRegStatus);
    }
    return "GENERAL ERROR";
}

// Returns string literals, so the pointer stays valid; an identifier outside the table, such as 3,
// gets the fallback name.
const char *FwCompsMgr::componentName(uint32_t identifier)
{
    for (const CodeText &entry : kComponentNames) {
        if (static_cast<uint32_t>(entry.code) == identifier) {
            return entry.text;
        }
    }
    return "UNKNOWN_COMPONENT";
}

const char *FwCompsMgr::stateProgressText(int state)
{
    return state == MCC_STATE_INITIALIZE ? "Initializing image partition" : "Progress";
}

const char *FwCompsMgr::commandProgressText(int instruction)
{
    if (instruction == MCC_UPDATE_COMPONENT) {
        return "Updating component";
    }
    if (instruction == MCC_VERIFY_COMPONENT) {
        return "Verifying component";
    }
    return "Unknown Command";
}

// Moves register statuses into the manager's own range by adding 256, with two pairs merged: 256
// and 257 both give 512, and 270 and 271 both give 526. So 258 becomes 514 and 274 becomes 530; a
// status outside 256 to 274 other than 0 becomes FWCOMPS_UNKNOWN_STATUS.
int FwCompsMgr::mapRegStatus(int status)
{
    if (status == 0) {
        return 0;
    }
    if (status == 256 || status == 257) {
        return 512;
    }
    if (status >= 258 && status <= 269) {
        return status + 256;
    }
    if (status == 270 || status == 271) {
        return 526;
    }
    if (status >= 272 && status <= 274) {
        return status + 256;
    }
    return FWCOMPS_UNKNOWN_STATUS;
}

int FwCompsMgr::mapMccErrorCode(int errorCode)
{
    if (errorCode >= 0 && errorCode < static_cast<int>(sizeof(kMccErrors) / sizeof(kMccErrors[0]))) {
        return kMccErrors[errorCode];
    }
    return FWCOMPS_UNKNOWN_STATUS;
}

// Ends a section opened with deferSignals(1). With no signal waiting it just lifts the deferral.
void FwCompsMgr::leaveSignalDeferral()
{
    int sig = getDeferredSignal();
    if (sig != 0) {
        // The flash and the update handle are given back before the signal ends the program.
        releaseFlashSemaphore();
        // Cleared before the handle is given back, because those MCC commands come through this
        // method again and would otherwise find the same signal and start over. The single retry
        // keeps a busy register from delaying the signal for long.
        setDeferredSignal(0);
        giveBackHandle(1);
        // Deferral has to be off before the raise, or the signal would merely be noted again.
        deferSignals(0);
        raise(sig);
        return;
    }
    deferSignals(0);
}

bool FwCompsMgr::lockFlashSemaphore()
{
    if (trm_create_context(&trm, mf) != TRM_STS_OK) {
        trm = nullptr;
        lastError = FWCOMPS_TRM_CONTEXT;
        return false;
    }
    int rc = trm_lock(trm, TRM_RES_FLASH_PROGRAMING, 40);
    // A device that doesn't have this resource counts as locked, so work goes on without the
    // semaphore. After a real failure the context stays in trm until releaseFlashSemaphore
    // destroys it.
    if (rc != TRM_STS_OK && rc != TRM_STS_RES_NOT_SUPPORTED) {
        lastError = FWCOMPS_FLASH_SEMAPHORE;
        return false;
    }
    return true;
}

// Does nothing without a context, and clears the pointer afterwards, so the signal path and the
// destructor can both call it.
void FwCompsMgr::releaseFlashSemaphore()
{
    if (trm != nullptr) {
        (void)trm_unlock(trm, TRM_RES_FLASH_PROGRAMING);
        trm_destroy_context(trm);
        trm = nullptr;
    }
}
