// The firmware component manager: learns which components the device's firmware takes, drives its
// component update state machine through MCC (lock the update handle, announce a component, download,
// verify, activate, release) and keeps the last error as a code and a text. The bytes move through a
// component access object (fw_comp_access.h). Errors are never thrown: operations return false and
// the owner asks getLastErrMsg.
//
// A component's bytes travel as the 32-bit words they make in host order (little-endian), each packed
// big-endian into MCDA or the DMA page: every group of four component bytes is reversed on the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "layouts/common/common_layouts.h"

struct trm_context;
class AbstractComponentAccess;

enum FwComponentType {
    FW_COMP_BOOT_IMG = 1,
    FW_COMP_RUNTIME_IMG = 2,
    FW_COMP_OEM_NVCONFIG = 4,
    FW_COMP_QRVN_NVCONFIG = 5,
    FW_COMP_CS_TOKEN = 6,
    FW_COMP_DBG_TOKEN = 7,
    FW_COMP_GEARBOX = 10,
    FW_COMP_CONGESTION_CONTROL = 11,
};

enum FwMccInstruction {
    MCC_QUERY = 0,
    MCC_LOCK_UPDATE_HANDLE = 1,
    MCC_RELEASE_UPDATE_HANDLE = 2,
    MCC_UPDATE_COMPONENT = 3,
    MCC_VERIFY_COMPONENT = 4,
    MCC_ACTIVATE = 6,
    MCC_READ_COMPONENT = 7,
    MCC_CANCEL = 8,
    MCC_FORCE_HANDLE_RELEASE = 10,
    MCC_READ_PENDING_COMPONENT = 11,
};

enum FwMccState {
    MCC_STATE_IDLE = 0,
    MCC_STATE_LOCKED = 1,
    MCC_STATE_INITIALIZE = 2,
    MCC_STATE_DOWNLOAD = 3,
    MCC_STATE_VERIFY = 4,
    MCC_STATE_APPLY = 5,
    MCC_STATE_ACTIVATE = 6,
    MCC_STATE_UPLOAD = 7,
    MCC_STATE_UPLOAD_PENDING = 8,
    MCC_STATE_ANY = 255,
};

// Error codes of the manager and its access objects.
enum FwCompsError {
    FWCOMPS_SUCCESS = 0,
    FWCOMPS_INFO_TYPE_NOT_SUPPORTED = 1,
    FWCOMPS_COMP_NOT_SUPPORTED = 2,
    FWCOMPS_READ_COMP_FAILED = 4,
    FWCOMPS_MGIR_QUERY_FAILED = 5,
    FWCOMPS_CALLBACK_DEV_FAILED = 6,
    FWCOMPS_FSM_TIMEOUT = 8,
    FWCOMPS_ABORTED = 9,
    FWCOMPS_READ_NOT_SUPPORTED = 10,
    FWCOMPS_BAD_PARAM = 11,
    FWCOMPS_UNKNOWN_STATUS = 12,
    FWCOMPS_CR_ACCESS = 13,
    FWCOMPS_READ_OUTSIDE = 14,
    FWCOMPS_UNSUPPORTED_DEVICE = 15,
    FWCOMPS_DEVICE_OPEN = 16,
    FWCOMPS_TRM_CONTEXT = 17,
    FWCOMPS_FLASH_SEMAPHORE = 18,
    FWCOMPS_VERIFY_FAILED = 19,
    FWCOMPS_MCC_UNEXPECTED_STATE = 266,
    FWCOMPS_MIRC_NOT_SUPPORTED = 778,
    FWCOMPS_MIRC_STATUS_BASE = 768,
    FWCOMPS_MIRC_UNKNOWN_STATUS = 779,
    FWCOMPS_MIRC_TIMEOUT = 780,
};

// A progress report: (percent, text, phase, user value); a non-zero answer asks to abort. Phases: 0
// while data moves, 1 while waiting for the firmware to leave a state, 3 when a step has finished.
struct FwProgress {
    int (*report)(int percent, const char *text, int phase, void *user) = nullptr;
    void *user = nullptr;
};

enum { FW_PROGRESS_DATA = 0, FW_PROGRESS_WAIT = 1, FW_PROGRESS_DONE = 3 };

class FwComponent
{
  public:
    // False, and nothing changed, when already initialised.
    bool init(const std::vector<uint8_t> &bytes, uint32_t size, uint32_t type, int32_t deviceIndex = -1);

    std::vector<uint8_t> data;
    uint32_t size = 0;
    uint32_t type = 0;
    int32_t deviceIndex = -1;
    bool initialized = false;
    uint32_t status = 255;
};

struct FwCompDescriptor {
    reg_access_hca_mcqs_reg status{};
    reg_access_hca_mcqi_cap caps{};
    bool valid = false;
};

// The unpacked MCQI version record.
struct FwCompVersion {
    uint8_t version_string_length = 0;
    uint8_t user_defined_time_valid = 0;
    uint8_t build_time_valid = 0;
    uint32_t version = 0;
    uint64_t build_time = 0;
    uint64_t user_defined_time = 0;
    uint32_t build_tool_version = 0;
    uint8_t version_string[92] = {};
};

struct FwRomInfo {
    uint8_t type = 0;
    uint8_t arch = 0;
    uint32_t version = 0;
};

struct FwInfo {
    FwCompVersion pendingVersion;
    FwCompVersion runningVersion;
    uint8_t secured = 0, signedFw = 0, debugFw = 0, devFw = 0;
    char psid[17] = {};
    char versionText[17] = {};
    uint8_t guidCount = 0;
    uint64_t baseGuid = 0;
    uint8_t macCount = 0;
    uint64_t baseMac = 0;
    uint8_t defaultGuidCount = 0;
    uint64_t defaultBaseGuid = 0;
    uint8_t defaultMacCount = 0;
    uint64_t manufacturingBaseMac = 0;
    uint16_t deviceId = 0, hwDevId = 0, hwRevision = 0;
    uint8_t signedUpdatesOnly = 0;
    uint8_t pendingVersionValid = 0;
    FwRomInfo roms[4];
    int32_t romCount = 0;
    char modelName[65] = {};
    char modelDescription[257] = {};
    char deviceVsd[209] = {};
    char imageVsd[209] = {};
    bool secureBoot = false;
    uint32_t lifeCycle = 0;
};

class FwCompsMgr
{
  public:
    static constexpr int kDescriptors = 255;
    static constexpr int kDefaultRetries = 1000;

    // Uses the caller's handle, which it never closes.
    FwCompsMgr(mfile *device, uint8_t deviceType = 0, uint32_t deviceIndex = 0);
    // Opens the device itself (error 11 when it cannot).
    FwCompsMgr(const char *deviceName, uint8_t deviceType = 0, uint32_t deviceIndex = 0);
    // A handle over an access function of the caller's (error 6 when it cannot be made).
    FwCompsMgr(void *context, mdev_cb_access_fn access, void *userData, void *description,
               uint8_t deviceType = 0, uint32_t deviceIndex = 0);
    virtual ~FwCompsMgr();
    FwCompsMgr(const FwCompsMgr &) = delete;
    FwCompsMgr &operator=(const FwCompsMgr &) = delete;

    bool getFwSupport();
    bool burnComponents(std::vector<FwComponent> &components, const FwProgress *progress = nullptr);
    const char *getLastErrMsg() const;
    int getLastError() const { return lastError; }
    int getLastRegStatus() const { return lastRegStatus; }

    bool controlFsm(int instruction, int expected, uint32_t size, int current, const FwProgress *progress,
                    int retries = 0);
    void forceReleaseHandle();
    void queryUpdateHandle();
    bool queryComponentStatus(uint32_t componentIndex, reg_access_hca_mcqs_reg &record);
    bool queryComponents();
    bool ensureComponents();
    bool accessMcqi(uint32_t componentIndex, int readPending, int infoType, uint32_t dataSize,
                    uint32_t offset, uint8_t *destination);
    bool queryComponentInfo(uint32_t componentIndex, int readPending, int infoType, uint32_t maxSize,
                            uint8_t *destination);
    bool accessComponent(uint32_t offset, uint32_t size, uint32_t *data, bool write,
                         const FwProgress *progress);

    static const char *componentName(uint32_t identifier);
    static const char *stateProgressText(int state);
    static const char *commandProgressText(int instruction);
    static int mapRegStatus(int status);
    static int mapMccErrorCode(int errorCode);

    void setLastError(int code) { lastError = code; }
    void setLastRegStatus(int status) { lastRegStatus = status; }
    void leaveSignalDeferral();
    bool lockFlashSemaphore();
    void releaseFlashSemaphore();

    // Reading components back and firmware information.
    bool readComponent(uint32_t identifier, FwComponent &out, bool readPending, const FwProgress *progress);
    bool readAllComponents(std::vector<FwComponent> &out, bool readData);
    bool readComponentData(uint32_t identifier, uint32_t offset, uint32_t length, std::vector<uint8_t> &out);
    bool readComponentInfo(uint32_t identifier, int infoType, std::vector<uint32_t> &out, bool readPending);
    bool queryComponentVersion(uint32_t identifier, bool readPending, FwCompVersion *out);
    int queryMgir(mfile *device, reg_access_hca_mgir &record);
    bool queryMqisString(int infoType, std::vector<uint8_t> &out);
    bool queryFwInfo(FwInfo *out, bool quick);
    bool nvAccess(std::vector<uint8_t> &bytes, uint32_t length, uint32_t typeWord, int method,
                  bool defaultValue);
    bool queryMacGuid(FwInfo *out);
    bool writeMacGuid(uint64_t mac, uint64_t guid);
    bool reactivateImage();

    const FwCompDescriptor &descriptor(uint32_t identifier) const { return descriptors[identifier]; }
    bool dmaCapable() const { return dmaCaps; }
    bool mircCapable() const { return mircCaps; }
    const reg_access_hca_mcc_reg &lastMcc() const { return mcc; }
    uint32_t updateHandle() const { return handle; }
    const std::string &versionText() const { return version; }
    const AbstractComponentAccess *componentAccess() const { return access.get(); }

  private:
    void setUp();
    // Cancels and releases an update handle this object may still hold.
    void giveBackHandle(int retries);
    // The steps of controlFsm.
    int sendMcc(int instruction, uint32_t size, int retries);
    void failMcc(int status);
    bool waitToLeave(int state, const FwProgress *progress);
    bool reportState(const FwProgress *progress, int percent, int state, int phase);

    FwCompDescriptor descriptors[kDescriptors];
    bool componentsQueried = false;
    bool setEnvironment = false;
    bool ownHandle = false;
    uint32_t handle = 0;
    reg_access_hca_mcc_reg mcc{};
    uint16_t currentComponentIndex = 0;
    uint32_t deviceIndex = 0;
    uint8_t deviceType = 0;
    bool mircCaps = false;
    int lastError = 0;
    int lastRegStatus = 0;
    mfile *mf = nullptr;
    std::string currentComponentName;
    std::string version;
    bool dmaCaps = false;
    uint32_t infoSize = 0;      // of the last MCQI reply
    bool handleLocked = false;  // from a granted lock to a granted release
    std::unique_ptr<AbstractComponentAccess> access;
    trm_context *trm = nullptr;
};

// Debug lines, printed only when FW_COMPS_DEBUG is set.
void fwCompsDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
