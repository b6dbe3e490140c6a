/*
 * Turns the text of a set-up into a Config, and opens the devices it describes when they are first
 * asked for. parse_config cuts the text into lines and words, and parse_line hands each line to
 * the first table that knows its keyword: the set-up's own lines, then the units' lines. A line
 * that neither knows is kept as a directive. Nodes and unit lines find their device by label, so
 * its device line has to come earlier. Setup then owns the Config, with one slot per device for
 * the open Device and one for its access fault.
 */
#include "sim/sim_config.h"

#include <ctype.h>
#include <stdio.h>

#include <fstream>
#include <new>
#include <sstream>

#include "sim/sim_units.h"
#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

// Goes through parse_config like a file, so each device line stands ahead of the lines that name
// its label. default_config does not look at the result: this text has to parse, since a bad line
// would end the set-up there.
const char kDefaultConfig[] =
    "device adapter0 model=Halvor5 pci=0000:03:00\n"
    "node qd0_pciconf0 device=adapter0 fn=0 uplinks=vmnic0\n"
    "node qd0_pci_cr0 device=adapter0 fn=0\n"
    "device switch0 model=Dravon pci=0000:07:00\n"
    "node qd1_pciconf0 device=switch0 fn=0\n"
    // The adapter's firmware hands out the tracer ownership.
    "trace_owner adapter0\n"
    // The configuration store the tool package's parameter databases describe, with defaults, a
    // few values in force that differ from them, and the model texts.
    "nv_query_caps adapter0 default=1 current=1\n"
    "nv_tlv adapter0 0x80 default=8000000800000005 current=8000000400000005\n"
    "nv_tlv adapter0 0x81 default=80000040\n"
    "nv_tlv adapter0 0x84 default=00000000\n"
    "nv_tlv adapter0 0x86 default=71642d73696d2d616461707465720000\n"
    "nv_tlv adapter0 0x90 default=01010101\n"
    "nv_tlv adapter0 0x01010010 default=00000000\n"
    "nv_tlv adapter0 0x01020010 default=00000000\n"
    "nv_tlv adapter0 0x01010012 default=00000002\n"
    "nv_tlv adapter0 0x01020012 default=00000002 current=00000001\n"
    "nv_tlv adapter0 0x01010020 default=8000000100000003\n"
    "nv_tlv adapter0 0x01020020 default=8000000100000003\n"
    "nv_tlv adapter0 0x03000006 default=0000003f\n"
    // The component update unit, taking the three kinds of binary configuration file.
    "fw_update adapter0\n"
    "fw_component adapter0 5\n"
    "fw_component adapter0 6\n"
    "fw_component adapter0 7\n"
    "nv_info adapter0 name Halvor5 dual-port adapter (simulated)\n"
    "nv_info adapter0 description Simulated fifth-generation adapter of the qtk test bench\n"
    "nv_query_caps switch0 default=1 current=1\n"
    "nv_tlv switch0 0xa0 default=00000000\n"
    "nv_tlv switch0 0x010100a1 default=80000064\n"
    "nv_tlv switch0 0x010200a1 default=80000064\n"
    "nv_info switch0 name Dravon switch (simulated)\n";

bool parse_pci(const std::string &text, DeviceSpec &d)
{
    unsigned dom, bus, dev;
    // Catches text after the third number: "0000:03:00" converts three items, while "0000:03:00.0"
    // also fills tail, converts four and is refused.
    char tail;
    if (sscanf(text.c_str(), "%x:%x:%x%c", &dom, &bus, &dev, &tail) != 3 || dom > 0xffff || bus > 0xff ||
        dev > 0x1f)
        return false;
    d.domain = uint16_t(dom);
    d.bus = uint8_t(bus);
    d.dev = uint8_t(dev);
    return true;
}

// An empty piece between two separators is kept, so "a,,b" gives three items, but a separator at
// the very end adds none.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, sep))
        out.push_back(item);
    return out;
}

// Splits "key=value" words after the first two; false on a word without '='.
bool key_values(const std::vector<std::string> &words, std::vector<std::pair<std::string, std::string>> &kv)
{
    for (size_t i = 2; i < words.size(); i++) {
        std::string key, value;
        if (!split_setting(words[i], key, value))
            return false;
        kv.emplace_back(key, value);
    }
    return true;
}

// A numeric device setting. max is handed to parse_number as the limit and has to fit the type
// that store casts to, or the cast would drop high bits.
struct NumberKey {
    const char *key;
    uint64_t max;
    void (*store)(DeviceSpec &, uint64_t);
};

const NumberKey kDeviceNumbers[] = {
    {"rev", 0xff, [](DeviceSpec &d, uint64_t v) { d.id.revision = uint8_t(v); }},
    {"hw_id", 0xffff, [](DeviceSpec &d, uint64_t v) { d.id.hw_id = uint16_t(v); }},
    {"pci_id", 0xffff, [](DeviceSpec &d, uint64_t v) { d.pci_id = uint16_t(v); }},
    {"vendor", 0xffff, [](DeviceSpec &d, uint64_t v) { d.vendor_id = uint16_t(v); }},
    {"subsys", 0xffff, [](DeviceSpec &d, uint64_t v) { d.subsys_id = uint16_t(v); }},
    {"subsys_vendor", 0xffff, [](DeviceSpec &d, uint64_t v) { d.subsys_vendor_id = uint16_t(v); }},
    {"vsec", 1, [](DeviceSpec &d, uint64_t v) { d.vsec = v != 0; }},
    {"wa_index", 0xffff, [](DeviceSpec &d, uint64_t v) { d.wa_index = uint32_t(v); }},
    {"wa_busy_polls", 0xffffffff, [](DeviceSpec &d, uint64_t v) { d.wa_busy_polls = uint32_t(v); }},
    {"mac", 0xffffffffffff, [](DeviceSpec &d, uint64_t v) { d.base_mac = v; }},
};

bool parse_device(const std::vector<std::string> &w, Config &cfg, std::string &err)
{
    std::vector<std::pair<std::string, std::string>> kv;
    if (w.size() < 2 || !safe_name(w[1]) || !key_values(w, kv)) {
        err = "device needs a label of letters, digits, '_' or '-' and key=value settings";
        return false;
    }
    // Labels have to be unique, because node and unit lines look devices up by them.
    for (const DeviceSpec &d : cfg.devices)
        if (d.label == w[1]) {
            err = "device " + w[1] + " is defined twice";
            return false;
        }
    DeviceSpec d;
    d.label = w[1];
    // The model is applied first, wherever it stands in the line, because its ids are defaults
    // that the second pass may replace: "rev=3 model=Halvor5" still ends with revision 3. An
    // unknown model leaves d.model null, which is refused below.
    for (auto &p : kv)
        if (p.first == "model" && (d.model = find_model(p.second)) != nullptr) {
            d.id.hw_id = d.model->hw_id;
            d.id.revision = d.model->revision;
            d.pci_id = d.model->pci_id;
            d.vsec = d.model->vsec;
            d.vendor_id = d.subsys_vendor_id = PCI_VENDOR_ID_MAKER;
        }
    if (!d.model) {
        err = "device " + d.label + " needs model=<a known model>";
        return false;
    }
    for (auto &p : kv) {
        if (p.first == "model")
            continue;
        if (p.first == "pci") {
            if (!parse_pci(p.second, d)) {
                err = "bad pci=" + p.second + " (want domain:bus:device in hex)";
                return false;
            }
            continue;
        }
        const NumberKey *nk = nullptr;
        for (const NumberKey &k : kDeviceNumbers)
            if (p.first == k.key)
                nk = &k;
        uint64_t v;
        // An unknown key and a number out of range share one message.
        if (!nk || !parse_number(p.second, nk->max, v)) {
            err = "bad device setting " + p.first + "=" + p.second;
            return false;
        }
        nk->store(d, v);
    }
    // Added only when the whole line has parsed, so a refused line leaves no half-filled device
    // behind.
    cfg.devices.push_back(d);
    return true;
}

bool parse_node(const std::vector<std::string> &w, Config &cfg, std::string &err)
{
    std::vector<std::pair<std::string, std::string>> kv;
    if (w.size() < 2 || w[1].size() > NODE_NAME_MAX || w[1].find('/') != std::string::npos ||
        !key_values(w, kv)) {
        err = "node needs a name of at most 31 characters without '/' and key=value settings";
        return false;
    }
    NodeSpec n;
    n.name = w[1];
    bool have_device = false;
    for (auto &p : kv) {
        uint64_t v;
        if (p.first == "device") {
            for (size_t i = 0; i < cfg.devices.size(); i++)
                if (cfg.devices[i].label == p.second) {
                    // An index stays good while later device lines grow the vector, which a
                    // pointer into it would not. A label that matches no device leaves have_device
                    // false and is reported after the loop.
                    n.device = i;
                    have_device = true;
                }
        } else if (p.first == "fn" && parse_number(p.second, 7, v)) {
            n.function = uint8_t(v);
        } else if (p.first == "uplinks") {
            n.uplinks = split(p.second, ',');
            // The driver's answer holds two names of 32 bytes.
            bool ok = n.uplinks.size() <= 2;
            for (auto &u : n.uplinks)
                ok = ok && !u.empty() && u.size() < 32;
            if (!ok) {
                err = "uplinks takes one or two names of at most 31 characters";
                return false;
            }
        } else {
            // Also reached by fn with a bad value, such as fn=9, because the number is checked in
            // that branch's condition.
            err = "bad node setting " + p.first + "=" + p.second;
            return false;
        }
    }
    if (!have_device) {
        err = "node " + n.name + " needs device=<label of an earlier device line>";
        return false;
    }
    if (cfg.nodes.size() >= 64) {
        err = "the driver lists at most 64 nodes";
        return false;
    }
    cfg.nodes.push_back(n);
    return true;
}

bool parse_state_dir(const std::vector<std::string> &w, Config &cfg, std::string &err)
{
    // Words are split at white space, so a path with a blank in it arrives as three words and is
    // refused. Of several state_dir lines the last one holds.
    if (w.size() != 2) {
        err = "state_dir takes one path";
        return false;
    }
    cfg.state_dir = w[1];
    return true;
}

// The set-up's own lines.
struct SetupLine {
    const char *keyword;
    bool (*parse)(const std::vector<std::string> &words, Config &cfg, std::string &err);
};

const SetupLine kSetupLines[] = {
    {.keyword = "state_dir", .parse = parse_state_dir},
    {.keyword = "device", .parse = parse_device},
    {.keyword = "node", .parse = parse_node},
};

// A unit's lines: which keywords are the unit's, and reading one into the unit's part of the
// device the line names.
struct UnitLines {
    bool (*is_line)(const std::string &keyword);
    bool (*parse)(const std::vector<std::string> &words, DeviceSpec &d, std::string &err);
};

// Fits a unit's parser, which knows only its own set-up struct, to the one signature that
// UnitLines stores. The member and the parser are template arguments, so each pair becomes a plain
// function that needs no captured state.
template <auto member, auto parse>
bool parse_into(const std::vector<std::string> &words, DeviceSpec &d, std::string &err)
{
    return parse(words, d.*member, err);
}

// The first entry whose is_line accepts the keyword takes the line, so no two units may claim the
// same keyword. A new unit needs an entry here and a member of DeviceSpec for its set-up.
const UnitLines kUnitLines[] = {
    {.is_line = is_nv_directive, .parse = parse_into<&DeviceSpec::nv, parse_nv_directive>},
    {.is_line = is_fourth_gen_directive, .parse = parse_into<&DeviceSpec::fg, parse_fourth_gen_directive>},
    {.is_line = is_fw_update_directive,
     .parse = parse_into<&DeviceSpec::fw_update, parse_fw_update_directive>},
    {.is_line = is_i2c_directive, .parse = parse_into<&DeviceSpec::i2c, parse_i2c_directive>},
    {.is_line = is_tracer_directive, .parse = parse_into<&DeviceSpec::tracer, parse_tracer_directive>},
    {.is_line = is_access_fault_directive, .parse = parse_into<&DeviceSpec::fault, parse_access_fault>},
    {.is_line = is_core_clock_directive,
     .parse = parse_into<&DeviceSpec::core_clock, parse_core_clock_directive>},
    {.is_line = is_trace_owner_directive,
     .parse = parse_into<&DeviceSpec::trace_owner, parse_trace_owner_directive>},
};

// A unit's line seeds the device it names.
bool parse_unit_line(const UnitLines &unit, const std::vector<std::string> &w, Config &cfg, std::string &err)
{
    for (DeviceSpec &d : cfg.devices)
        if (w.size() >= 2 && d.label == w[1])
            return unit.parse(w, d, err);
    err = w[0] + " needs the label of an earlier device line";
    return false;
}

// Every other line is kept for the front end that reads the file.
bool parse_line(const std::vector<std::string> &w, int line, Config &cfg, std::string &err)
{
    // w[0] exists because parse_config skips lines without words.
    for (const SetupLine &l : kSetupLines)
        if (w[0] == l.keyword)
            return l.parse(w, cfg, err);
    for (const UnitLines &unit : kUnitLines)
        if (unit.is_line(w[0]))
            return parse_unit_line(unit, w, cfg, err);
    cfg.directives.push_back({line, w});
    return true;
}

}  // namespace

bool parse_config(const std::string &text, Config &cfg, std::string &err)
{
    // Whatever the caller had in cfg is dropped. After an error cfg holds the lines read before
    // the bad one, so it should be used only when the result is true.
    cfg = Config();
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the text.
    for (int no = 1; std::getline(in, line); no++) {
        // A '#' starts a comment anywhere, even inside a word, so no value can contain one.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream ws(line);
        std::vector<std::string> words;
        for (std::string w; ws >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        if (!parse_line(words, no, cfg, err)) {
            err = "line " + std::to_string(no) + ": " + err;
            return false;
        }
    }
    // Filled in after the last line, so a state_dir line may stand anywhere in the text.
    if (cfg.state_dir.empty())
        cfg.state_dir = default_state_dir();
    return true;
}

bool load_config(const std::string &path, Config &cfg, std::string &err)
{
    std::ifstream in(path);
    if (!in) {
        err = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (!parse_config(ss.str(), cfg, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
}

Config default_config()
{
    Config cfg;
    std::string err;
    parse_config(kDefaultConfig, cfg, err);
    return cfg;
}

// cfg_ is declared before the two vectors and so is initialised first; their sizes are read from
// it and not from cfg, which has been moved from by then.
Setup::Setup(Config cfg) : cfg_(std::move(cfg)), devices_(cfg_.devices.size()), faults_(cfg_.devices.size())
{
}

// Makes the device's fault at first use, or returns null when its set-up has none. Both device()
// and note_driver_access come here, so a device's own accesses and the driver callbacks go through
// the same object, which Setup owns. It may throw bad_alloc, which both callers catch.
AccessFault *Setup::fault(size_t index)
{
    const DeviceSpec &spec = cfg_.devices[index];
    if (!spec.fault.active)
        return nullptr;
    if (!faults_[index])
        faults_[index] = std::make_unique<AccessFault>(spec.fault, cfg_.state_dir, spec.label);
    return faults_[index].get();
}

bool Setup::note_driver_access()
{
    bool ok = true;
    // Out of memory the fault is not counted; the callback itself then fails on its own.
    try {
        for (size_t i = 0; i < devices_.size(); i++)
            if (AccessFault *f = fault(i))
                ok = f->pass(AccessKind::DRIVER) && ok;
    } catch (const std::bad_alloc &) {
    }
    return ok;
}

Device *Setup::device(size_t index)
{
    if (index >= devices_.size())
        return nullptr;
    if (!devices_[index]) {
        const DeviceSpec &spec = cfg_.devices[index];
        // Out of memory the device does not open: the driver answers an I/O error instead of
        // letting the exception cross the driver's C callbacks.
        try {
            auto dev = std::make_unique<Device>(spec.label, spec.id, cfg_.state_dir);
            if (!dev->ok())
                return nullptr;
            attach_standard_units(*dev, spec);
            attach_i2c_bus(*dev, spec.i2c);
            dev->set_access_fault(fault(index));
            // Stored last, so a device that failed to open leaves its slot empty and the next call
            // tries again from the start.
            devices_[index] = std::move(dev);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    return devices_[index].get();
}

const NodeSpec *Setup::find_node(const std::string &name) const
{
    // When two nodes share a name, the earlier line wins.
    for (const NodeSpec &n : cfg_.nodes)
        if (n.name == name)
            return &n;
    return nullptr;
}

}  // namespace sim
