#include "sim/sim_tracer_owner.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>

#include "sim/sim_config.h"
#include "sim/sim_directives.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fw_update.h"
#include "sim/sim_wire.h"
#include "wire/reg_access_defs.h"

namespace sim
{

namespace
{

// The registers' wire fields, from their tables.
constexpr size_t kMtrcCapBytes = 132;
constexpr WireField kTraceOwnerField{0, 1};
constexpr size_t kMcamBytes = 72, kMcamRegMask = 8;
constexpr WireField kMcamGroup{24, 8};

const char kBlob[] = "tracer-owner";
constexpr long kOtherHost = -1;  // the owner of a busy line: no process of this host

struct OwnerState {
    long owner = 0;  // 0 free, a process id, or kOtherHost
    uint32_t requests = 0;
};

bool alive(long pid)
{
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

OwnerState load(Device &dev, const TraceOwnerSetup &setup)
{
    OwnerState s;
    std::string text;
    long owner = 0;
    unsigned requests = 0;
    if (dev.load_blob(kBlob, text) && sscanf(text.c_str(), "owner=%ld requests=%u", &owner, &requests) == 2) {
        s.owner = owner;
        s.requests = requests;
    } else if (setup.busy_always || setup.busy > 0) {
        s.owner = kOtherHost;
    }
    // A process that has ended holds nothing.
    if (s.owner > 0 && !alive(s.owner))
        s.owner = 0;
    return s;
}

bool save(Device &dev, const OwnerState &s)
{
    char text[64];
    snprintf(text, sizeof text, "owner=%ld requests=%u", s.owner, unsigned(s.requests));
    return dev.save_blob(kBlob, text);
}

uint8_t serve_mtrc_cap(Device &dev, const TraceOwnerSetup &setup, uint8_t method, uint8_t *data, size_t len)
{
    long me = long(getpid());
    OwnerState s = load(dev, setup);
    if (method == REG_ACCESS_METHOD_GET) {
        WireImage img(kMtrcCapBytes);
        img.set(kTraceOwnerField, s.owner == me ? 1 : 0);
        img.answer(data, len);
        return REG_STATUS_OK;
    }
    WireImage req(kMtrcCapBytes, data, len);
    if (req.get(kTraceOwnerField)) {
        if (setup.status)
            return setup.status;
        s.requests++;
        if (s.owner == kOtherHost && !setup.busy_always && s.requests > setup.busy)
            s.owner = 0;
        if (s.owner == 0)
            s.owner = me;
    } else {
        if (setup.release_status)
            return setup.release_status;
        if (s.owner == me)
            s.owner = 0;
    }
    return save(dev, s) ? REG_STATUS_OK : REG_STATUS_FW_INTERNAL_ERROR;
}

// MCAM as the register it was (another unit's, or a plain image), with MTRC_CAP announced in
// group 0: element i, bit b of the mask stands for register 0x9000 + 0x80 x group + 8 x (15 - i) + b.
uint8_t serve_mcam(Device &dev, RegisterEngine &engine, const RegisterEngine::Handler &before, uint8_t method,
                   uint8_t *data, size_t len)
{
    uint32_t group = WireImage(kMcamBytes, data, len).get(kMcamGroup);
    uint8_t status = before ? before(dev, method, data, len)
                            : engine.answer_from_image(dev, REG_ID_MCAM, method, data, len);
    if (status != REG_STATUS_OK || method != REG_ACCESS_METHOD_GET || group != 0)
        return status;
    WireImage img(kMcamBytes, data, len);
    unsigned rel = REG_ID_MTRC_CAP - 0x9000u;
    *img.at(kMcamRegMask + 15 - rel / 8) |= uint8_t(1u << (rel % 8));
    img.answer(data, len);
    return status;
}

bool status_value(const std::string &text, uint8_t &out)
{
    uint64_t v = 0;
    if (!parse_number(text, 0x7f, v) || v == 0)
        return false;
    out = uint8_t(v);
    return true;
}

// trace_owner <device> [busy=N|busy=always] [status=N] [release_status=N]
bool parse_line(const std::vector<std::string> &w, TraceOwnerSetup &setup, std::string &err)
{
    TraceOwnerSetup s;
    s.present = true;
    for (size_t i = 2; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        std::string key = eq == std::string::npos ? w[i] : w[i].substr(0, eq);
        std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        uint64_t n = 0;
        bool ok;
        if (key == "busy" && value == "always") {
            s.busy_always = true;
            ok = true;
        } else if (key == "busy") {
            ok = parse_number(value, UINT32_MAX, n);
            s.busy = uint32_t(n);
        } else if (key == "status")
            ok = status_value(value, s.status);
        else if (key == "release_status")
            ok = status_value(value, s.release_status);
        else
            ok = false;
        if (!ok) {
            err = "bad trace_owner setting " + w[i] +
                  " (busy=N|always, status=1..0x7f, release_status=1..0x7f)";
            return false;
        }
    }
    setup = s;
    return true;
}

const UnitLine<TraceOwnerSetup> kDirectives[] = {
    {"trace_owner", parse_line},
};

}  // namespace

bool is_trace_owner_directive(const std::string &keyword)
{
    return is_directive_of(kDirectives, keyword);
}

bool parse_trace_owner_directive(const std::vector<std::string> &words, TraceOwnerSetup &setup,
                                 std::string &err)
{
    return parse_directive_of(kDirectives, words, setup, err, "a trace_owner line");
}

TraceOwner trace_owner(Device &dev)
{
    Device::Lock lock(dev);
    OwnerState s = load(dev, TraceOwnerSetup());
    if (s.owner == 0)
        return TraceOwner::NONE;
    return s.owner == long(getpid()) ? TraceOwner::THIS_PROCESS : TraceOwner::OTHER;
}

uint32_t trace_owner_requests(Device &dev)
{
    Device::Lock lock(dev);
    return load(dev, TraceOwnerSetup()).requests;
}

void attach_trace_owner(Device &dev, const TraceOwnerSetup &setup)
{
    Firmware *fw = firmware_of(dev);
    if (!setup.present || fw == nullptr || !fw->layout().icmd)
        return;
    RegisterEngine &engine = fw->registers();
    engine.set_handler(REG_ID_MTRC_CAP, [setup](Device &d, uint8_t method, uint8_t *data, size_t len) {
        return serve_mtrc_cap(d, setup, method, data, len);
    });
    RegisterEngine::Handler before = engine.handler(REG_ID_MCAM);
    RegisterEngine *e = &engine;
    engine.set_handler(REG_ID_MCAM, [e, before](Device &d, uint8_t method, uint8_t *data, size_t len) {
        return serve_mcam(d, *e, before, method, data, len);
    });
}

}  // namespace sim
