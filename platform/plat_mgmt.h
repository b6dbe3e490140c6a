// The hypervisor's management interface as the programs call it: a user-space handle on a
// driver's management signature, and synchronous callback invocation with parameters that the
// platform copies in and out by their declared sizes and directions.
//
// On this build the interface is our own stand-in, serving the simulated drivers.
#ifndef PLATFORM_PLAT_MGMT_H
#define PLATFORM_PLAT_MGMT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_MGMT_NAME_LEN 32
#define PLAT_MGMT_MAX_PARAMS 4

// Where a callback runs.
#define PLAT_MGMT_CB_IN_DRIVER 1

// Direction of a callback parameter.
enum plat_mgmt_param_dir {
    PLAT_MGMT_PARAM_IN = 0,
    PLAT_MGMT_PARAM_OUT = 1,
    PLAT_MGMT_PARAM_INOUT = 2,
};

typedef struct plat_mgmt_callback {
    uint32_t location;      // PLAT_MGMT_CB_IN_DRIVER
    void (*user_fn)(void);  // user-space callbacks only; none for driver callbacks
    uint8_t flags;          // 1: synchronous
    uint32_t param_count;   // 0 .. PLAT_MGMT_MAX_PARAMS
    uint32_t param_sizes[PLAT_MGMT_MAX_PARAMS];
    uint32_t param_dirs[PLAT_MGMT_MAX_PARAMS];
    uint64_t id;
} plat_mgmt_callback;

typedef struct plat_mgmt_signature {
    uint32_t version;
    char name[PLAT_MGMT_NAME_LEN];
    char vendor[PLAT_MGMT_NAME_LEN];
    uint32_t callback_count;
    const plat_mgmt_callback *callbacks;
} plat_mgmt_signature;

typedef uint64_t plat_mgmt_handle;

// Results: 0 on success, else one of these platform codes.
#define PLAT_RC_OK 0
#define PLAT_RC_NOT_FOUND 0x2001      // no driver has registered the signature
#define PLAT_RC_BAD_SIGNATURE 0x2002  // the record differs from the driver's
#define PLAT_RC_BAD_HANDLE 0x2003
#define PLAT_RC_NO_CALLBACK 0x2004  // the signature declares no callback of that id
#define PLAT_RC_BAD_PARAMS 0x2005   // parameter count or addresses do not match the declaration
#define PLAT_RC_NO_MEMORY 0x2006
#define PLAT_RC_FAILURE 0x2007  // injected, or the driver failed

int vmk_MgmtUserInit(const plat_mgmt_signature *sig, uint64_t instance, plat_mgmt_handle *handle);
int vmk_MgmtUserCallbackInvokeInt(plat_mgmt_handle handle, uint64_t instance, uint64_t callback_id,
                                  uint32_t param_count, void **params);
int vmk_MgmtUserDestroy(plat_mgmt_handle handle);

#ifdef __cplusplus
}
#endif

#endif
