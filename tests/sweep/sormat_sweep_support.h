// What the sweeps of sormat share: the account of what the program did under a fault kind, the
// simulated adapter's state read back without the fault, the fault-free output that a retried
// read leaves its traces in, and the sweep of query and set through one access kind.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "sim/sim_nv_store.h"
#include "tests/sweep/sweep_support.h"

namespace sormat_sweep
{

// One line of the sweep's account: what the program did under each fault of a kind.
struct Tally {
    int tried = 0;
    std::map<std::string, int> outcomes;
    std::string text() const
    {
        std::string t = std::to_string(tried) + " N:";
        for (const auto &o : outcomes) {
            t += " " + o.first + " " + std::to_string(o.second);
        }
        return t;
    }
};

// Calls use(dev) with the bench's simulated device `label`, opened without the armed fault; false
// when the set-up cannot be read.
inline bool withDevice(const sweep::Bench &bench, const std::string &label,
                       const std::function<void(sim::Device &)> &use)
{
    sim::Config cfg;
    std::string err;
    if (!sim::load_config(bench.config_path(), cfg, err)) {
        return false;
    }
    for (sim::DeviceSpec &d : cfg.devices) {
        d.fault = sim::AccessFaultSetup();
    }
    sim::Setup setup(cfg);
    for (size_t i = 0; i < cfg.devices.size(); i++) {
        sim::Device *dev = cfg.devices[i].label == label ? setup.device(i) : nullptr;
        if (dev != nullptr) {
            use(*dev);
        }
    }
    return true;
}

constexpr sim::SemaphoreKind kSemaphores[] = {sim::SemaphoreKind::ICMD, sim::SemaphoreKind::ICMD_VSEC,
                                              sim::SemaphoreKind::TOOLS_HCR};

// Frees every firmware semaphore of the device.
inline void releaseSemaphores(const sweep::Bench &bench, const std::string &label)
{
    ASSERT_TRUE(withDevice(bench, label, [](sim::Device &dev) {
        sim::Firmware *fw = sim::firmware_of(dev);
        for (sim::SemaphoreKind k : kSemaphores) {
            if (fw != nullptr && fw->semaphore(dev, k) != 0) {
                fw->hold_semaphore(dev, k, 0);
            }
        }
    }));
}

// Whether any firmware semaphore of the device is held.
inline bool anySemaphoreHeld(const sweep::Bench &bench, const std::string &label)
{
    bool held = false;
    bool read = withDevice(bench, label, [&held](sim::Device &dev) {
        sim::Firmware *fw = sim::firmware_of(dev);
        for (sim::SemaphoreKind k : kSemaphores) {
            held = held || (fw != nullptr && fw->semaphore(dev, k) != 0);
        }
    });
    return held || !read;
}

// The next-boot data of one TLV of the device, empty when it has none.
inline std::vector<uint8_t> nextBoot(const sweep::Bench &bench, const std::string &label, uint32_t type)
{
    std::vector<uint8_t> data;
    withDevice(bench, label, [&](sim::Device &dev) {
        sim::NvStore *store = sim::nv_store_of(dev);
        sim::NvTlv tlv;
        if (store != nullptr && store->read(dev, type, sim::NvKind::NEXT, tlv)) {
            data = tlv.data;
        }
    });
    return data;
}

// The adapter's NUM_OF_VFS and PORT_TYPE_P1 for next boot, as "vfs/type".
inline std::string vfsAndPortType(const sweep::Bench &bench)
{
    std::vector<uint8_t> global = nextBoot(bench, "adapter0", 0x80);
    std::vector<uint8_t> port = nextBoot(bench, "adapter0", 0x01010002);
    if (global.size() < 4 || port.size() < 4) {
        return "unreadable";
    }
    return std::to_string(global[3]) + "/" + std::to_string(port[3] & 3);
}

// The output with what a read that failed on the way leaves in it put back as the fault-free run
// shows it.
inline std::string withoutUnreadTexts(const std::string &out, const std::string &clean)
{
    std::string result = out;
    // Identification reads the id word again when the first read fails; the failed read prints
    // its line on the way.
    const std::string fatal = "FATAL - crspace read (0xf0014) failed: Input/output error\n";
    for (size_t at; (at = result.find(fatal)) != std::string::npos;) {
        result.erase(at, fatal.size());
    }
    // A failed reset-level write after a set asks for a power cycle instead of a reboot.
    const std::string powerCycle = "Please power cycle machine", reboot = "Please reboot machine";
    size_t cycle = result.find(powerCycle);
    if (cycle != std::string::npos && clean.find(reboot) != std::string::npos) {
        result.replace(cycle, powerCycle.size(), reboot);
    }
    // A failed read of the model texts shows them as N/A.
    for (const char *head : {"Name:           ", "Description:    "}) {
        size_t at = result.find(head);
        size_t was = clean.find(head);
        if (at == std::string::npos || was == std::string::npos ||
            result.compare(at + strlen(head), 3, "N/A") != 0) {
            continue;
        }
        result.replace(at, result.find('\n', at) - at, clean.substr(was, clean.find('\n', was) - was));
    }
    return result;
}

// query and set on the simulated adapter through one access kind (`through` names it in the
// account), every access of the device failing once or the device stopping at it. run(fault, args)
// runs sormat under the fault with the command's arguments; normalise takes out of an output what
// differs between any two runs. After each run: no hang; "-E- " and a non-zero exit, or the
// fault-free output; the set whole on success, whole or undone on a failure; the same command
// succeeding again.
inline void sweepQueryAndSet(
    sweep::Bench &bench, const std::string &through,
    const std::function<sweep::Outcome(const sweep::Fault &, const std::vector<std::string> &)> &run,
    const std::function<std::string(const std::string &)> &normalise = [](const std::string &s) { return s; })
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {{"query", {"q"}}, {"set", {"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=IB"}}};
    for (const Case &c : cases) {
        bench.reset_devices();
        sweep::Outcome clean = run(sweep::counting("adapter0", "any"), c.args);
        ASSERT_TRUE(clean.succeeded()) << c.name << "\n" << clean.text();
        uint64_t total = bench.count("adapter0");
        ASSERT_GT(total, 0u);
        const std::string cleanOut = normalise(clean.out);
        for (const char *then : {"fail", "stop"}) {
            Tally tally;
            for (uint64_t n : sweep::sample(total)) {
                std::string what = std::string(c.name) + " " + through + ", any " + then + " at " + std::to_string(n) +
                                   " of " + std::to_string(total);
                sweep::Fault fault;
                fault.at = n;
                fault.then = then;
                bench.reset_devices();
                sweep::Outcome o = run(fault, c.args);
                tally.tried++;
                ASSERT_FALSE(o.timed_out) << what << ": hangs";
                if (std::string(c.name) == "set" && o.fired) {
                    std::string now = vfsAndPortType(bench);
                    if (o.exit_code == 0) {
                        EXPECT_EQ(now, "2/1") << what;
                    } else if (o.text().find("left changed") == std::string::npos) {
                        EXPECT_TRUE(now == "8/2" || now == "2/1") << what << ": " << now << "\n" << o.text();
                    }
                }
                if (!o.fired) {
                    tally.outcomes["not reached"]++;
                } else if (o.exit_code == 0) {
                    tally.outcomes["retried, success"]++;
                    EXPECT_EQ(withoutUnreadTexts(normalise(o.out), cleanOut), cleanOut) << what;
                } else {
                    tally.outcomes["-E- and exit " + std::to_string(o.exit_code)]++;
                    EXPECT_NE(o.text().find("-E- "), std::string::npos) << what << "\n" << o.text();
                }
                // A device that stopped answering keeps the semaphore the run had taken, which
                // clear_semaphore is for; the sample frees it directly.
                if (std::string(then) == "stop") {
                    releaseSemaphores(bench, "adapter0");
                }
                sweep::Outcome again = run(sweep::Fault(), c.args);
                EXPECT_TRUE(again.succeeded()) << what << ": the next run fails\n" << again.text();
            }
            std::cout << "[ sweep ] " << c.name << " " << through << ", any " << then << " of " << total << ": "
                      << tally.text() << "\n";
        }
    }
}

}  // namespace sormat_sweep
