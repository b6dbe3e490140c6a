// What the sweeps of sormat share: the account of what the program did under a fault kind, the
// simulated adapter's state read back without the fault, the fault-free output that a retried
// read leaves its traces in, the sweep of query and set through one access kind, and the table of
// every device command on every device with the checks of each faulted run.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fourth_gen.h"
#include "sim/sim_nv_store.h"
#include "tests/config_model/test_databases.h"
#include "tests/config_tool/sormat_test_support.h"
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
    // A failed read of the model texts shows them as N/A, a failed identification leaves the
    // device type empty: such a line is put back as the fault-free run shows it.
    struct Unread {
        const char *head, *shown;
    };
    for (const Unread &u : {Unread{"Name:           ", "N/A"}, Unread{"Description:    ", "N/A"},
                            Unread{"Device type:    ", ""}}) {
        size_t at = result.find(u.head), was = clean.find(u.head);
        if (at == std::string::npos || was == std::string::npos) {
            continue;
        }
        size_t from = at + strlen(u.head), end = result.find('\n', at);
        std::string value = result.substr(from, end - from);
        value.erase(value.find_last_not_of(' ') + 1);
        if (value == u.shown) {
            result.replace(at, end - at, clean.substr(was, clean.find('\n', was) - was));
        }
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
                std::string what = std::string(c.name) + " " + through + ", any " + then + " at " +
                                   std::to_string(n) + " of " + std::to_string(total);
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
            std::cout << "[ sweep ] " << c.name << " " << through << ", any " << then << " of " << total
                      << ": " << tally.text() << "\n";
        }
    }
}

// The table of device commands on every device: CommandSweep runs one path (kPaths) on one target
// (kTargets), through the access kind its subclass sets up, under every fault of the kinds a sweep
// gives. After
// each run: a "-E- " message and a non-zero exit, or a success whose result is the fault-free
// run's; no half-written output and no temporary file left; the NV store as before the run or as
// the fault-free run leaves it; the device lock and the firmware semaphores free; and the same
// command succeeds when run again.

inline const std::string kSormat = std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build";

// A fault kind a path is swept with; signals only where the program serves the access itself.
struct FaultKind {
    const char *kind;
    const char *then;
};

struct Target {
    const char *name;
    const char *label;  // the simulated device
    const char *node;
    const char *db;  // "host", "switch" or "" (fourth generation: none)
    std::vector<std::string> set;
};

inline const Target kTargets[] = {
    {"adapter", "adapter0", "qd0_pciconf0", "host", {"NUM_OF_VFS=2", "PORT_TYPE_P1=IB"}},
    {"fourth_gen", "old0", "qd3_pciconf0", "", {"NUM_OF_VFS=12", "BOOT_RETRY_CNT_P1=5"}},
    {"switch", "switch0", "qd1_pciconf0", "switch", {"SPLIT_MODE=QUARTER", "PORT_ENABLE=False"}},
};

inline const char kFourthGen[] =
    "device old0 model=Halvor3 pci=0000:05:00\nnode qd3_pciconf0 device=old0 fn=0\n";
inline const char kFwUpdate[] =
    "fw_update adapter0 init_polls=2\nfw_component adapter0 1\nfw_component adapter0 5\nfw_component "
    "adapter0 6\n";
inline const char kOldContent[] = "old content\n";

struct Path {
    const char *name;
    std::vector<std::string>
        args;     // "$out": the output file, "$in": the input file, "$set": the target's set
    bool seeded;  // runs on a device the target's set has changed
    bool adapterOnly;
};

inline const Path kPaths[] = {
    {"query", {"q"}, true, false},
    {"set", {"-y", "set", "$set"}, false, false},
    {"reset", {"-y", "reset"}, true, false},
    {"clear_semaphore", {"clear_semaphore"}, true, false},
    {"show_confs", {"show_confs"}, true, false},
    {"backup", {"-f", "$out", "backup"}, true, false},
    {"set_raw", {"-y", "-f", "$in", "set_raw"}, false, false},
    {"apply", {"apply", "$in"}, false, true},
};

// What a run left behind, to compare with the fault-free run.
struct Aftermath {
    std::string nv;      // every stored blob of the device
    std::string output;  // the output file, "" when absent
};

// The line's words, apart at blanks.
inline std::vector<std::string> wordsOf(const std::string &line)
{
    std::vector<std::string> words;
    std::stringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Whether a line is a row of a query table: its name after nine characters, a blank or the star
// that marks a row whose values differ, then eight blanks.
inline bool isTableRow(const std::string &line)
{
    return line.size() > 9 && line.compare(1, 8, std::string(8, ' ')) == 0 &&
           (line[0] == ' ' || line[0] == '*') && line[9] != ' ';
}

// A table row's cells: its name and its values, without the star, which follows from the values:
// a next-boot value shown N/A can add it to a row or drop it.
inline std::vector<std::string> rowCells(const std::string &line)
{
    return wordsOf(line.substr(9));
}

// Whether every line of out is a line of clean or a row of clean's table with the value the device
// holds shown N/A: the next-boot column, the one beside the new value in a set's table (its
// current value) and the last in a query's. The name, a new value or any other column is never
// unread.
inline bool onlyUnreadParameters(const std::string &out, const std::string &clean)
{
    std::set<std::string> lines;
    std::vector<std::vector<std::string>> rows;
    bool setTable = false;
    std::stringstream in(clean);
    for (std::string line; std::getline(in, line);) {
        lines.insert(line);
        const std::vector<std::string> words = wordsOf(line);
        if (!words.empty() && words.front() == "Configurations:") {
            setTable = words.back() == "New";
        }
        if (isTableRow(line)) {
            rows.push_back(rowCells(line));
        }
    }
    // The next-boot column's place, counted from the row's end.
    const size_t fromEnd = setTable ? 2 : 1;
    auto unreadRow = [&](const std::vector<std::string> &words) {
        if (words.size() <= fromEnd || words[words.size() - fromEnd] != "N/A") {
            return false;
        }
        for (const std::vector<std::string> &was : rows) {
            bool same = was.size() == words.size();
            for (size_t i = 0; same && i < words.size(); i++) {
                same = i == words.size() - fromEnd || words[i] == was[i];
            }
            if (same) {
                return true;
            }
        }
        return false;
    };
    std::stringstream got(out);
    for (std::string line; std::getline(got, line);) {
        if (lines.count(line) == 0 && !(isTableRow(line) && unreadRow(rowCells(line)))) {
            return false;
        }
    }
    return true;
}

class CommandSweep : public testing::TestWithParam<std::tuple<int, int>>
{
  protected:
    // The set-up lines the access kind adds.
    virtual std::string kindLines() const { return ""; }
    // Makes the runs of the path, on the prepared device and inputs, take the access kind; false
    // with why when they cannot.
    virtual bool routeRuns(std::string & /*why*/) { return true; }
    // The name of the access kind's own device semaphore when a run left it held (with release,
    // freed); "" when free or when the kind has none.
    virtual std::string kindSemaphore(bool /*release*/) const { return ""; }
    // clear_semaphore on the target, as a user runs it after a dead run.
    virtual sweep::Outcome runClearSemaphore() { return bench->run(clearArgv(), env()); }

    // The set-up of every sweep: the devices, their TLVs and the adapter's component updates.
    static std::string lines()
    {
        return std::string(sormat_test::kDevices) + sormat_test::kSeededTlvs + kFourthGen + kFwUpdate;
    }

    void SetUp() override
    {
        target = &kTargets[std::get<0>(GetParam())];
        path = &kPaths[std::get<1>(GetParam())];
        bench = std::make_unique<sweep::Bench>(lines() + kindLines());
        if (std::string(target->db) == "host" && std::string(path->name) == "apply") {
            // The signing rows give the configuration file its applicability and identity.
            db = databases.build("sweep_host.db",
                                 {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
        } else if (std::string(target->db) == "host") {
            db = sormat_test::hostDatabase(databases);
        } else if (std::string(target->db) == "switch") {
            db = sormat_test::switchDatabase(databases);
        }
    }

    std::vector<std::string> argv(const Path *p = nullptr) const
    {
        p = p != nullptr ? p : path;
        std::vector<std::string> words = {kSormat, "-d", target->node};
        if (!db.empty()) {
            words.insert(words.end(), {"-b", db});
        }
        for (const std::string &a : p->args) {
            if (a == "$set") {
                words.insert(words.end(), target->set.begin(), target->set.end());
            } else if (a == "$out") {
                words.push_back(bench->file("out.raw"));
            } else if (a == "$in") {
                words.push_back(bench->file(std::string(p->name) == "apply" ? "conf.bin" : "in.raw"));
            } else {
                words.push_back(a);
            }
        }
        return words;
    }

    std::vector<std::string> clearArgv() const
    {
        std::vector<std::string> words = {kSormat, "-d", target->node};
        if (!db.empty()) {
            words.insert(words.end(), {"-b", db});
        }
        words.push_back("clear_semaphore");
        return words;
    }

    // The bench's own lock folders: for the device locks, and for direct PCI handles, whose lock
    // files would otherwise be shared with other tests' runs on the same PCI addresses.
    std::vector<std::string> env() const
    {
        return {"SORMAT_TEST_LOCK_DIR=" + bench->dir(), "QTK_TEST_PCI_LOCK_DIR=" + bench->file("pcilocks")};
    }

    // The devices as the set-up seeds them, the inputs the path reads and the old output.
    void fresh()
    {
        bench->reset_devices();
        if (path->seeded) {
            (void)system(("cp -a '" + bench->file("seed") + "' '" + bench->state_dir() + "'").c_str());
        }
        sweep::write_file(bench->file("out.raw"), kOldContent);
    }

    // The seeded state (the target's set made), the backup that set_raw reads and the
    // configuration file that apply reads.
    bool prepareInputs(std::string &why)
    {
        bench->arm(sweep::Fault());
        bench->reset_devices();
        sweep::Outcome o = bench->run(argv(&kPaths[1]), env());
        why = "set: " + o.text();
        if (!o.succeeded()) {
            return false;
        }
        // A device without backup has no set_raw either: that path then finds no input.
        sweep::Outcome b = bench->run(argv(&kPaths[5]), env());
        if (b.succeeded() && rename(bench->file("out.raw").c_str(), bench->file("in.raw").c_str()) != 0) {
            return false;
        }
        (void)system(("cp -a '" + bench->state_dir() + "' '" + bench->file("seed") + "'").c_str());
        if (std::string(path->name) == "apply") {
            sweep::write_file(
                bench->file("in.xml"),
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config "
                            "xmlns=\"urn:quorvane:sormat:nvconfig\">\n"
                            "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</"
                            "psid_branch></file_applicable_to>\n"
                            "<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n</config>\n"));
            std::vector<std::string> words = {
                kSormat, "-b", db, "create_conf", bench->file("in.xml"), bench->file("conf.bin")};
            sweep::Outcome c = bench->run(words, env());
            why = "create_conf: " + c.text();
            return c.succeeded();
        }
        return true;
    }

    // The NV store by next-boot values (a TLV written back with its old data equals one never
    // written), the other stored blobs as they are, and the output file.
    Aftermath aftermath() const
    {
        Aftermath a;
        std::string dev = bench->state_dir() + "/" + target->label;
        std::vector<std::string> blobs;
        if (DIR *d = opendir(dev.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".blob") == 0 &&
                    name != "nv-store.blob" && name != "fg-nv-store.blob") {
                    blobs.push_back(name);
                }
            }
            closedir(d);
        }
        std::sort(blobs.begin(), blobs.end());
        for (const std::string &b : blobs) {
            a.nv += b + ":" + sweep::read_file(dev + "/" + b) + "\n";
        }
        a.nv += nextBootValues();
        a.output = sweep::exists(bench->file("out.raw")) ? sweep::read_file(bench->file("out.raw")) : "";
        return a;
    }

    // The set-up without its fault, brought to life in this process, and the target device in it.
    struct Live {
        std::unique_ptr<sim::Setup> setup;
        sim::Device *dev = nullptr;
    };
    Live live() const
    {
        Live l;
        sim::Config cfg;
        std::string err;
        if (!sim::load_config(bench->config_path(), cfg, err)) {
            return l;
        }
        for (sim::DeviceSpec &d : cfg.devices) {
            d.fault = sim::AccessFaultSetup();
        }
        l.setup = std::make_unique<sim::Setup>(cfg);
        for (size_t i = 0; i < cfg.devices.size(); i++) {
            if (cfg.devices[i].label == target->label) {
                l.dev = l.setup->device(i);
            }
        }
        return l;
    }

    static std::string hex(const std::vector<uint8_t> &data)
    {
        std::string text;
        for (uint8_t b : data) {
            text += "0123456789abcdef"[b >> 4];
            text += "0123456789abcdef"[b & 15];
        }
        return text;
    }

    std::string nextBootValues() const
    {
        Live l = live();
        if (l.dev == nullptr) {
            return "";
        }
        std::string text;
        if (sim::FourthGenConfig *fg = sim::fourth_gen_of(*l.dev)) {
            for (const auto &e : fg->stored(*l.dev)) {
                text += "fg " + std::to_string(e.first.first) + "/" + std::to_string(e.first.second) + "=" +
                        hex(e.second) + "\n";
            }
        }
        sim::NvStore *store = sim::nv_store_of(*l.dev);
        if (store == nullptr) {
            return text;
        }
        std::set<uint32_t> types;
        for (const auto &t : store->setup().tlvs) {
            types.insert(t.first);
        }
        for (const sim::NvEntry &e : store->stored(*l.dev)) {
            types.insert(e.type);
        }
        for (uint32_t type : types) {
            sim::NvTlv tlv;
            text += std::to_string(type) + "=" +
                    (store->read(*l.dev, type, sim::NvKind::NEXT, tlv) ? hex(tlv.data) : "") + "\n";
        }
        return text;
    }

    // Temporary files left in the bench folder.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        if (DIR *d = opendir(bench->dir().c_str())) {
            while (dirent *e = readdir(d)) {
                std::string name = e->d_name;
                if (name.find(".tmp") != std::string::npos) {
                    found.push_back(name);
                }
            }
            closedir(d);
        }
        return found;
    }

    // The firmware semaphores of the device that are held, by name; with release, frees them.
    std::string heldSemaphores(bool release = false) const
    {
        Live l = live();
        sim::Firmware *fw = l.dev != nullptr ? sim::firmware_of(*l.dev) : nullptr;
        if (fw == nullptr) {
            return "";
        }
        const std::pair<sim::SemaphoreKind, const char *> kinds[] = {
            {sim::SemaphoreKind::ICMD, "icmd"},
            {sim::SemaphoreKind::ICMD_VSEC, "icmd_vsec"},
            {sim::SemaphoreKind::TOOLS_HCR, "tools_hcr"}};
        std::string held;
        for (const auto &k : kinds) {
            if (fw->semaphore(*l.dev, k.first) != 0) {
                held += std::string(k.second) + " ";
                if (release) {
                    fw->hold_semaphore(*l.dev, k.first, 0);
                }
            }
        }
        return held;
    }

    void freeSemaphores() const { heldSemaphores(true); }

    // Takes the semaphore of the device's command interface (the tools HCR's, the VSEC ICMD's or
    // the cr-space ICMD's) for holder; the names of those held then.
    std::string holdSemaphores(uint32_t holder) const
    {
        Live l = live();
        sim::Firmware *fw = l.dev != nullptr ? sim::firmware_of(*l.dev) : nullptr;
        if (fw == nullptr) {
            return "";
        }
        const sim::FirmwareLayout &layout = fw->layout();
        sim::SemaphoreKind kind = layout.tools_hcr   ? sim::SemaphoreKind::TOOLS_HCR
                                  : layout.icmd_vsec ? sim::SemaphoreKind::ICMD_VSEC
                                                     : sim::SemaphoreKind::ICMD;
        fw->hold_semaphore(*l.dev, kind, holder);
        return heldSemaphores();
    }

    bool lockFree() const
    {
        bool free = true;
        if (DIR *d = opendir(bench->dir().c_str())) {
            while (dirent *e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
                    int fd = open(bench->file(name).c_str(), O_RDWR | O_CLOEXEC);
                    free = free && fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
                    if (fd >= 0) {
                        close(fd);
                    }
                }
            }
            closedir(d);
        }
        return free;
    }

    // Every access of each kind faulted in turn (sweep::sample picks the N), with the checks of
    // each run that the head of this file names.
    void sweepEveryAccess(const std::vector<FaultKind> &kinds)
    {
        if (path->adapterOnly && std::string(target->name) != "adapter") {
            GTEST_SKIP() << path->name << " is a command of the fifth-generation adapter";
        }
        std::string why;
        ASSERT_TRUE(prepareInputs(why)) << why;
        if (!routeRuns(why)) {
            GTEST_SKIP() << path->name << " on " << target->name << ": " << why;
        }
        // The fault-free run: the path must work on the target at all, and gives what a success leaves.
        fresh();
        Aftermath before = aftermath();
        sweep::Outcome clean = bench->run_with(sweep::counting(target->label, "any"), argv(), env());
        if (!clean.succeeded() && clean.text().find("not supported") != std::string::npos) {
            GTEST_SKIP() << path->name << " on " << target->name << ": " << clean.text();
        }
        if (!clean.succeeded() && std::string(path->name) == "set_raw" &&
            !sweep::exists(bench->file("in.raw"))) {
            GTEST_SKIP() << "set_raw on " << target->name << ": no backup to restore";
        }
        ASSERT_TRUE(clean.succeeded()) << clean.text();
        Aftermath done = aftermath();
        // The accesses of each kind the path makes; the fault-free run counted them all.
        std::map<std::string, uint64_t> counts = {{"any", bench->count(target->label)}};
        for (const FaultKind &fk : kinds) {
            if (counts.count(fk.kind) == 0) {
                fresh();
                sweep::Outcome counted =
                    bench->run_with(sweep::counting(target->label, fk.kind), argv(), env());
                ASSERT_TRUE(counted.succeeded()) << fk.kind << " counted\n" << counted.text();
                counts[fk.kind] = bench->count(target->label);
            }
            uint64_t total = counts[fk.kind];
            ASSERT_GT(total, 0u) << fk.kind;
            Tally tally;
            for (uint64_t n : sweep::sample(total, sampleSpread, sampleEnds)) {
                sweep::Fault fault;
                fault.device = target->label;
                fault.at = n;
                fault.kind = fk.kind;
                fault.then = fk.then;
                std::string what = std::string(path->name) + " on " + target->name + ", " + fk.kind + " " +
                                   fk.then + " at " + std::to_string(n) + " of " + std::to_string(total);
                fresh();
                sweep::Outcome o = bench->run_with(fault, argv(), env());
                tally.tried++;
                if (getenv("QTK_SWEEP_VERBOSE") != nullptr) {
                    std::cout << what << ": " << o.elapsed_ms << " ms, exit " << o.exit_code << " signal "
                              << o.term_signal << "\n";
                }
                ASSERT_FALSE(o.timed_out) << what << ": hangs\n" << o.text();
                if (!o.fired) {
                    tally.outcomes["not reached"]++;
                    continue;
                }
                Aftermath after = aftermath();
                bool killed = o.term_signal != 0;
                if (killed) {
                    tally.outcomes[std::string("killed by ") + strsignal(o.term_signal)]++;
                    EXPECT_NE(std::string(fk.then).find("signal"), std::string::npos) << what << "\n"
                                                                                      << o.text();
                } else if (o.exit_code == 0) {
                    // A fourth-generation parameter is supported only when its default request
                    // succeeds: a failed request shows it N/A or leaves it out.
                    bool unread = std::string(target->name) == "fourth_gen" && o.out != clean.out &&
                                  onlyUnreadParameters(o.out, clean.out);
                    tally.outcomes[unread ? "success, unread parameters N/A or left out"
                                          : "retried, success"]++;
                    // A success is the fault-free run's success; only the model texts may read N/A,
                    // which is how a failed read of them shows.
                    if (!unread) {
                        EXPECT_EQ(withoutUnreadTexts(o.out, clean.out), clean.out) << what;
                    }
                    EXPECT_EQ(after.nv, done.nv) << what << ": success with another NV store\n" << o.text();
                    EXPECT_EQ(after.output, done.output) << what << ": success with another output";
                } else {
                    tally.outcomes["-E- and exit " + std::to_string(o.exit_code)]++;
                    EXPECT_NE(o.text().find("-E- "), std::string::npos) << what << ": no message\n"
                                                                        << o.text();
                }
                if (o.exit_code != 0) {
                    // Nothing half-written: the output is the old one or gone, the store as before
                    // or as the whole command leaves it, unless the message names what is left changed.
                    EXPECT_TRUE(after.output == "" || after.output == kOldContent ||
                                (killed && after.output == done.output))
                        << what << ": half-written output\n"
                        << o.text();
                    // set_raw writes the file's TLVs one after the other and undoes none when one fails
                    // or a signal ends it between two.
                    std::string name = path->name;
                    bool told = o.text().find("left changed") != std::string::npos ||
                                (name == "set_raw" &&
                                 (killed ||
                                  o.text().find("-E- Failed to run set_raw command: ") != std::string::npos));
                    // SIGKILL cannot be held back: a kill between two TLV writes leaves the first.
                    bool whole = after.nv == before.nv || after.nv == done.nv;
                    if (!whole && killed && o.term_signal == SIGKILL) {
                        tally.outcomes["killed between two writes, NV store partly changed"]++;
                    } else {
                        EXPECT_TRUE(whole || told) << what << ": NV store half changed\n" << o.text();
                    }
                }
                EXPECT_EQ(leftovers(), std::vector<std::string>()) << what;
                EXPECT_TRUE(lockFree()) << what;
                std::string held = heldSemaphores();
                bool dead = o.term_signal == SIGKILL || std::string(fk.then) == "stop";
                if (!dead) {
                    EXPECT_EQ(held, "") << what << ": semaphore left held\n" << o.text();
                }
                // Only a run killed outright can keep the access kind's own semaphore, which no
                // program forces: the sweep frees it, as a reset of the device would.
                std::string kindHeld = kindSemaphore(false);
                if (!kindHeld.empty() && o.term_signal == SIGKILL) {
                    tally.outcomes["killed holding the " + kindHeld]++;
                    kindSemaphore(true);
                } else {
                    EXPECT_EQ(kindHeld, "") << what << ": left held\n" << o.text();
                }
                // The same command again, without the fault, from where the faulted run left the device;
                // a semaphore that a dead run or a dead device kept is what clear_semaphore is for.
                sweep::write_file(bench->file("out.raw"), kOldContent);
                bench->arm(sweep::Fault());
                if (dead && !held.empty()) {
                    // clear_semaphore waits seconds before it forces a held semaphore: the full sweep
                    // uses it, the sample frees the semaphore as it would.
                    if (sweep::full_sweep()) {
                        sweep::Outcome cleared = runClearSemaphore();
                        EXPECT_TRUE(cleared.succeeded()) << what << ": clear_semaphore fails\n"
                                                         << cleared.text();
                    } else {
                        freeSemaphores();
                    }
                }
                sweep::Outcome again = bench->run(argv(), env());
                if (getenv("QTK_SWEEP_VERBOSE") != nullptr) {
                    std::cout << "  again: " << again.elapsed_ms << " ms, held " << held << "\n";
                }
                EXPECT_TRUE(again.succeeded()) << what << ": the next run fails\n" << again.text();
            }
            RecordProperty(std::string(fk.kind) + "_" + fk.then, tally.text());
            std::cout << "[ sweep ] " << path->name << " on " << target->name << through << ", " << fk.kind
                      << " " << fk.then << " of " << total << ": " << tally.text() << "\n";
        }
    }

    // A live holder (another process) keeps the device's firmware semaphores: every command but
    // clear_semaphore fails with its message in bounded time, leaves the holder's semaphore and
    // the device as they were, and runs once the holder lets go.
    void semaphoreAnotherProcessHolds()
    {
        if (path->adapterOnly && std::string(target->name) != "adapter") {
            GTEST_SKIP() << path->name << " is a command of the fifth-generation adapter";
        }
        std::string why;
        ASSERT_TRUE(prepareInputs(why)) << why;
        fresh();
        sweep::Outcome clean = bench->run_with(sweep::Fault(), argv(), env());
        if (!clean.succeeded()) {
            GTEST_SKIP() << path->name << " does not run on " << target->name << ": " << clean.text();
        }
        fresh();
        Aftermath before = aftermath();
        std::string held = holdSemaphores(0x7fff0042);
        ASSERT_NE(held, "");
        sweep::Outcome o = bench->run(argv(), env(), 120);
        ASSERT_FALSE(o.timed_out) << o.text();
        if (std::string(path->name) == "clear_semaphore") {
            EXPECT_TRUE(o.succeeded()) << o.text();
            EXPECT_EQ(heldSemaphores(), "");
        } else {
            EXPECT_EQ(o.exit_code, 3) << o.text();
            EXPECT_NE(o.text().find("-E- "), std::string::npos) << o.text();
            EXPECT_EQ(heldSemaphores(), held) << "the holder's semaphore was taken over";
            Aftermath after = aftermath();
            EXPECT_EQ(after.nv, before.nv);
            EXPECT_EQ(after.output, kOldContent);
            freeSemaphores();
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>());
        EXPECT_TRUE(lockFree());
        sweep::Outcome again = bench->run(argv(), env());
        EXPECT_TRUE(again.succeeded()) << again.text();
    }

    TestDatabases databases;
    std::string db;
    std::string through;  // how the runs reach the device, for the account
    // The N of the default sample (sweep::sample): the first and last sampleEnds, sampleSpread between.
    uint64_t sampleSpread = 6, sampleEnds = 3;
    const Target *target = nullptr;
    const Path *path = nullptr;
    std::unique_ptr<sweep::Bench> bench;
};

// The name of a case of the table: target_path.
inline std::string caseName(const testing::TestParamInfo<std::tuple<int, int>> &info)
{
    return std::string(kTargets[std::get<0>(info.param)].name) + "_" + kPaths[std::get<1>(info.param)].name;
}

}  // namespace sormat_sweep
