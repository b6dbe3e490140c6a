// The management interface stand-in: signature checks, handles, parameter copying, faults.
#include "platform/plat_mgmt.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <new>
#include <vector>

#include "platform/plat_drivers.h"
#include "platform/plat_sim.h"
#include "sim/sim_pci_config.h"

namespace plat
{

namespace
{

const char kVendor[] = "Quorvane";

struct Fault {
    std::string sig;
    uint64_t id;
    bool is_rc;  // else a driver status
    uint32_t value;
    unsigned skip;
    unsigned count;  // 0: every call after the skipped ones
};

struct State {
    std::unique_ptr<sim::Setup> setup;  // null until the first call that needs the built-in set
    std::map<std::string, int> refused;
    std::vector<Fault> faults;
    std::map<plat_mgmt_handle, const Driver *> handles;
    plat_mgmt_handle next_handle = 0x1000;
    bool tracing = false;
    std::vector<plat_sim::Call> calls;
    // stop_at: the process raises stop_signal at its stop_at-th callback (0: never).
    uint64_t stop_at = 0;
    int stop_signal = 0;
    uint64_t callbacks = 0;
    // The simulated device's swept fault hit this callback: the driver answers an I/O error.
    bool fault_io = false;
};

const Driver *const kDrivers[] = {&nkvt_driver, &nic_driver_4, &nic_driver_5};

bool parse_u32(const std::string &text, uint32_t &out)
{
    char *end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xffffffffUL)
        return false;
    out = uint32_t(v);
    return true;
}

bool known_sig(const std::string &name)
{
    for (const Driver *d : kDrivers)
        if (name == d->sig_name)
            return true;
    return false;
}

// "stop_at N signal=S".
bool apply_stop(State &st, const std::vector<std::string> &w, std::string &err)
{
    uint32_t at = 0;
    uint32_t sig = 0;
    if (w.size() != 3 || !parse_u32(w[1], at) || at == 0 || w[2].compare(0, 7, "signal=") != 0 ||
        !parse_u32(w[2].substr(7), sig) || sig == 0 || sig >= 65) {
        err = "stop_at needs a call number from 1 and signal=N";
        return false;
    }
    st.stop_at = at;
    st.stop_signal = int(sig);
    return true;
}

// "refuse_sig SIG [rc=N]", "fault SIG ID rc=N|status=N [skip=N] [count=N]" and "stop_at N signal=S".
bool apply_directive(State &st, const sim::Directive &d, std::string &err)
{
    const auto &w = d.words;
    if (w[0] == "stop_at")
        return apply_stop(st, w, err);
    bool refuse = w[0] == "refuse_sig";
    if ((!refuse && w[0] != "fault") || w.size() < 2 || !known_sig(w[1])) {
        err = "unknown line, or not one of the three signatures";
        return false;
    }
    Fault f{w[1], 0, true, PLAT_RC_NOT_FOUND, 0, 1};
    size_t first = 2;
    if (!refuse && (w.size() < 3 || !parse_u32(w[2], f.value))) {
        err = "fault needs a callback id";
        return false;
    }
    if (!refuse) {
        f.id = f.value;
        first = 3;
    }
    bool have_value = refuse;
    for (size_t i = first; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        std::string key = w[i].substr(0, eq);
        uint32_t v;
        if (eq == std::string::npos || !parse_u32(w[i].substr(eq + 1), v)) {
            err = "bad setting " + w[i];
            return false;
        }
        if (key == "rc" || (key == "status" && !refuse)) {
            f.is_rc = key == "rc";
            f.value = v;
            have_value = true;
        } else if (key == "skip" && !refuse) {
            f.skip = v;
        } else if (key == "count" && !refuse) {
            f.count = v;
        } else {
            err = "bad setting " + w[i];
            return false;
        }
    }
    if (!have_value) {
        err = "fault needs rc= or status=";
        return false;
    }
    if (refuse)
        st.refused[f.sig] = int(f.value);
    else
        st.faults.push_back(f);
    return true;
}

bool install(State &st, sim::Config cfg, std::string &err)
{
    st.refused.clear();
    st.faults.clear();
    st.stop_at = 0;
    st.callbacks = 0;
    // Configuration spaces are the simulated device's own lines, served by plat_pci.cpp.
    std::vector<sim::PciConfigSpec> spaces;
    if (!sim::parse_pci_configs(cfg, spaces, err))
        return false;
    for (const sim::Directive &d : cfg.directives)
        if (d.words[0] != "pci_config" && !apply_directive(st, d, err)) {
            err = "line " + std::to_string(d.line) + ": " + err;
            return false;
        }
    nkvt_reset();
    st.setup = std::make_unique<sim::Setup>(std::move(cfg));
    return true;
}

// Never destroyed: the programs' exit hooks still call the platform after static destructors ran.
State *g_state = nullptr;

// The first platform call of the process reads the configuration; a broken one makes every
// signature refused, so the program stops at its start-up with the platform's message. The
// built-in set refuses no signature and injects no fault: it is read at the first call that
// needs it, so that a run that reaches no device (a version query) never reads it.
__attribute__((noinline)) State &load_state()
{
    g_state = new State;
    State &st = *g_state;
    const char *path = getenv("NKVT_SIM_CONFIG");
    if (!path)
        return st;
    sim::Config cfg = sim::default_config();
    std::string err;
    if (!sim::load_config(path, cfg, err) || !install(st, std::move(cfg), err)) {
        fprintf(stderr, "-E- NKVT_SIM_CONFIG: %s\n", err.c_str());
        st.setup = std::make_unique<sim::Setup>(sim::Config());
        for (const Driver *d : kDrivers)
            st.refused[d->sig_name] = PLAT_RC_NOT_FOUND;
    }
    return st;
}

// Every call of the stand-in asks for it, so the set-up path stays out of line.
State &state()
{
    return g_state != nullptr ? *g_state : load_state();
}

bool take_fault(const char *sig, uint64_t id, bool is_rc, uint32_t &value)
{
    auto &faults = state().faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->sig != sig || it->id != id || it->is_rc != is_rc)
            continue;
        if (it->skip > 0) {
            it->skip--;
            continue;
        }
        value = it->value;
        if (it->count > 0 && --it->count == 0)
            faults.erase(it);
        return true;
    }
    return false;
}

bool decl_matches(const plat_mgmt_callback &cb, const CallbackDecl &d)
{
    if (cb.location != PLAT_MGMT_CB_IN_DRIVER || cb.user_fn || cb.flags != 1 || cb.id != d.id ||
        cb.param_count != d.count)
        return false;
    for (uint32_t i = 0; i < d.count; i++)
        if (cb.param_sizes[i] != d.sizes[i] || cb.param_dirs[i] != d.dirs[i])
            return false;
    return true;
}

// The record must be exactly the driver's: version, vendor and every callback.
bool signature_matches(const plat_mgmt_signature &sig, const Driver &drv)
{
    if (sig.version != drv.version || strncmp(sig.vendor, kVendor, sizeof sig.vendor) != 0 ||
        sig.callback_count != drv.decl_count || !sig.callbacks)
        return false;
    for (size_t i = 0; i < drv.decl_count; i++)
        if (!decl_matches(sig.callbacks[i], drv.decls[i]))
            return false;
    return true;
}

// The parameters of a traced call as the driver was given them.
std::vector<std::vector<uint8_t>> traced(const CallbackDecl &decl, uint32_t count, void *const *ptrs)
{
    std::vector<std::vector<uint8_t>> params(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *p = static_cast<const uint8_t *>(ptrs[i]);
        params[i].assign(p, p + decl.sizes[i]);
    }
    return params;
}

const CallbackDecl *find_decl(const Driver &drv, uint64_t id)
{
    for (size_t i = 0; i < drv.decl_count; i++)
        if (drv.decls[i].id == id)
            return &drv.decls[i];
    for (size_t i = 0; i < drv.extra_count; i++)
        if (drv.extra[i].id == id)
            return &drv.extra[i];
    return nullptr;
}

// Where each parameter's copy starts in the call's one buffer: aligned as an allocation would be,
// for the pointers some blocks carry.
constexpr size_t kParamAlign = 16;

size_t aligned(size_t bytes)
{
    return (bytes + kParamAlign - 1) / kParamAlign * kParamAlign;
}

// The driver serves platform-owned copies of the parameters, as across the user-kernel boundary:
// the input ones copied in, the output ones zeroed, all in one buffer, on the stack for the
// common small calls.
int invoke(const Driver &drv, const CallbackDecl &decl, uint32_t count, void **params)
{
    if (count != decl.count || (count > 0 && !params))
        return PLAT_RC_BAD_PARAMS;
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (!params[i])
            return PLAT_RC_BAD_PARAMS;
        total += aligned(decl.sizes[i]);
    }
    alignas(kParamAlign) uint8_t small[1024];
    std::vector<uint8_t> large;
    uint8_t *area = small;
    if (total > sizeof small) {
        large.resize(total);  // allocated as aligned as the stack buffer
        area = large.data();
    }
    void *ptrs[PLAT_MGMT_MAX_PARAMS] = {};
    for (uint32_t i = 0, at = 0; i < count; at += uint32_t(aligned(decl.sizes[i])), i++) {
        ptrs[i] = area + at;
        if (decl.dirs[i] != PLAT_MGMT_PARAM_OUT)
            memcpy(ptrs[i], params[i], decl.sizes[i]);
        else
            memset(ptrs[i], 0, decl.sizes[i]);
    }
    State &st = state();
    if (st.tracing)
        st.calls.push_back({drv.sig_name, decl.id, traced(decl, count, ptrs)});
    // Stands for a user's kill arriving while this access is on its way to the device.
    if (st.stop_at != 0 && ++st.callbacks == st.stop_at)
        raise(st.stop_signal);
    uint32_t rc;
    if (take_fault(drv.sig_name, decl.id, true, rc))
        return int(rc);
    st.fault_io = !setup().note_driver_access();
    int res = drv.serve(decl.id, ptrs);
    st.fault_io = false;
    if (res != PLAT_RC_OK)
        return res;
    for (uint32_t i = 0; i < count; i++)
        if (decl.dirs[i] != PLAT_MGMT_PARAM_IN)
            memcpy(params[i], ptrs[i], decl.sizes[i]);
    return PLAT_RC_OK;
}

}  // namespace

sim::Setup &setup()
{
    State &st = state();
    if (!st.setup) {
        nkvt_reset();
        st.setup = std::make_unique<sim::Setup>(sim::default_config());
    }
    return *st.setup;
}

bool take_status_fault(const char *sig, uint64_t id, uint32_t &status)
{
    State &st = state();
    if (st.fault_io) {
        st.fault_io = false;
        status = DRV_IO;
        return true;
    }
    return take_fault(sig, id, false, status);
}

}  // namespace plat

using namespace plat;

extern "C" int vmk_MgmtUserInit(const plat_mgmt_signature *sig, uint64_t instance, plat_mgmt_handle *handle)
{
    if (!sig || !handle)
        return PLAT_RC_BAD_PARAMS;
    State &st = state();
    char name[PLAT_MGMT_NAME_LEN + 1] = {};
    memcpy(name, sig->name, PLAT_MGMT_NAME_LEN);
    auto refused = st.refused.find(name);
    if (refused != st.refused.end())
        return refused->second;
    for (const Driver *d : kDrivers) {
        if (strcmp(name, d->sig_name) != 0)
            continue;
        if (!signature_matches(*sig, *d))
            return PLAT_RC_BAD_SIGNATURE;
        *handle = st.next_handle++;
        st.handles[*handle] = d;
        return PLAT_RC_OK;
    }
    return PLAT_RC_NOT_FOUND;
}

extern "C" int vmk_MgmtUserCallbackInvokeInt(plat_mgmt_handle handle, uint64_t instance, uint64_t callback_id,
                                             uint32_t param_count, void **params)
{
    State &st = state();
    auto h = st.handles.find(handle);
    if (h == st.handles.end())
        return PLAT_RC_BAD_HANDLE;
    const CallbackDecl *decl = find_decl(*h->second, callback_id);
    if (!decl)
        return PLAT_RC_NO_CALLBACK;
    // The callers are C: a stand-in that runs out of memory fails the call, as a driver would,
    // instead of throwing through code that cannot unwind.
    try {
        return invoke(*h->second, *decl, param_count, params);
    } catch (const std::bad_alloc &) {
        return PLAT_RC_NO_MEMORY;
    }
}

extern "C" int vmk_MgmtUserDestroy(plat_mgmt_handle handle)
{
    return state().handles.erase(handle) ? PLAT_RC_OK : PLAT_RC_BAD_HANDLE;
}

namespace plat_sim
{

bool load_config(const char *path, std::string *err)
{
    sim::Config cfg = sim::default_config();
    std::string msg;
    bool ok = (!path || sim::load_config(path, cfg, msg)) && install(state(), std::move(cfg), msg);
    if (!ok && err)
        *err = msg;
    return ok;
}

sim::Setup &setup()
{
    return plat::setup();
}

void refuse_signature(const std::string &sig, int rc)
{
    state().refused[sig] = rc;
}

void fault_rc(const std::string &sig, uint64_t callback, int rc, unsigned skip, unsigned count)
{
    state().faults.push_back({sig, callback, true, uint32_t(rc), skip, count});
}

void fault_status(const std::string &sig, uint64_t callback, uint32_t status, unsigned skip, unsigned count)
{
    state().faults.push_back({sig, callback, false, status, skip, count});
}

void clear_faults()
{
    state().faults.clear();
    state().refused.clear();
}

unsigned live_handles(const std::string &sig)
{
    unsigned n = 0;
    for (auto &h : state().handles)
        n += sig == h.second->sig_name;
    return n;
}

void trace(bool on)
{
    state().tracing = on;
}

std::vector<Call> calls()
{
    return state().calls;
}

void clear_calls()
{
    state().calls.clear();
}

}  // namespace plat_sim
