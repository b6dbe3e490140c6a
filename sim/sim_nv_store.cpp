/*
 * Serves the registers that write, read, erase, list and describe a device's TLV configuration.
 * Handlers set by attach_nv_store enter NvStore::serve, which checks the method and dispatches;
 * each register's function first asks fault_status whether a configured fault applies, then
 * decodes the frame and works on the store. Written values live in one text blob of the device,
 * loaded anew for each use and saved whole under the device lock. The configured TLV table
 * supplies defaults, current values and permissions. The last part parses the nv_ configuration
 * lines into the NvSetup a store is built from.
 */
#include "sim/sim_nv_store.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "sim/sim_config.h"
#include "sim/sim_directives.h"
#include "sim/sim_firmware.h"
#include "sim/sim_nv_type.h"
#include "sim/sim_wire.h"
#include "wire/reg_access_defs.h"

namespace sim
{

namespace
{

// Never reached by a front end: where a device keeps the handle on its store.
constexpr uint32_t SPACE_NV_STORE = 0x1f1;
// Saving and loading must use the same name; values saved under another one would no longer be
// found.
const char kBlob[] = "nv-store";

constexpr uint8_t kMqisModelName = 1;
constexpr uint8_t kMqisDescription = 2;

// The registers' wire fields, from their tables. The fifth-generation TLV header (12 bytes) leads
// NVDA and NVDI and stands at byte 16 of MNVGN.
constexpr size_t kHdrBytes = 12;
// Positions count from the start of the header, so code that sets a field in MNVGN passes the
// header's byte offset, 16, along with it.
constexpr WireField kHdrLength{23, 9}, kHdrWriterHostId{20, 3}, kHdrVersion{16, 4}, kHdrWriterId{11, 5},
    kHdrReadCurrent{9, 1}, kHdrDefault{8, 1}, kHdrRdEn{7, 1}, kHdrOverEn{6, 1}, kHdrType{32, 32};
constexpr size_t kNvdaBytes = 268, kNvdaData = 12;
constexpr size_t kNvdiBytes = 12;
constexpr size_t kNvqcBytes = 8;
constexpr WireField kNvqcType{0, 32}, kNvqcSupportRd{63, 1}, kNvqcSupportWr{62, 1}, kNvqcVersion{56, 4};
constexpr size_t kNvqgcBytes = 16;
constexpr WireField kNvqgcReadFactory{31, 1}, kNvqgcReadCurrent{30, 1};
constexpr size_t kMnvgnBytes = 156, kMnvgnHdr = 16, kMnvgnData = 28;
constexpr WireField kMnvgnPointer{0, 32};
constexpr size_t kMfrlBytes = 8;
constexpr WireField kMfrlResetLevel{56, 8};
constexpr size_t kMqisBytes = 24, kMqisString = 16, kMqisStringBytes = 8;
constexpr WireField kMqisInfoType{24, 8}, kMqisInfoLength{48, 16}, kMqisReadOffset{64, 16},
    kMqisReadLength{80, 16};

// The get and set flags decide which methods serve accepts. The typed flag decides whether an
// nv_fault line for the register may name a TLV type.
struct NvRegister {
    const char *name;
    uint16_t id;
    bool typed;  // its accesses name a TLV type
    bool get, set;
};

// Drives the handlers that are attached, the method check and the names in nv_fault lines. A new
// row also needs a case in serve_register, where an id without one is served as MQIS.
const NvRegister kRegisters[] = {
    {"nvda", REG_ID_NVDA, true, true, true},     {"nvdi", REG_ID_NVDI, true, false, true},
    {"nvia", REG_ID_NVIA, false, false, true},   {"nvqc", REG_ID_NVQC, true, true, false},
    {"nvqgc", REG_ID_NVQGC, false, true, false}, {"mnvgn", REG_ID_MNVGN, false, true, false},
    {"mfrl", REG_ID_MFRL, false, true, true},    {"mqis", REG_ID_MQIS, false, true, false},
};

const NvRegister *find_register(uint16_t id)
{
    for (const NvRegister &r : kRegisters)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Leaves the type and the read flags to the caller. The length is passed separately because an
// answer may carry fewer bytes than the TLV holds, or announce more than it carries.
void fill_header(WireImage &img, size_t at, const NvTlv &tlv, size_t length)
{
    img.set(kHdrLength, uint32_t(length), unsigned(at));
    img.set(kHdrWriterId, tlv.writer_id, unsigned(at));
    img.set(kHdrWriterHostId, tlv.writer_host_id, unsigned(at));
    img.set(kHdrVersion, tlv.version, unsigned(at));
    img.set(kHdrRdEn, tlv.rd_en, unsigned(at));
    img.set(kHdrOverEn, tlv.over_en, unsigned(at));
}

// Trusts the header's length, so the caller must first have checked that this many bytes follow at
// data, as serve_nvda does.
NvTlv from_header(const WireImage &img, const uint8_t *data)
{
    NvTlv tlv;
    tlv.data.assign(data, data + img.get(kHdrLength));
    tlv.writer_id = uint8_t(img.get(kHdrWriterId));
    tlv.writer_host_id = uint8_t(img.get(kHdrWriterHostId));
    tlv.version = uint8_t(img.get(kHdrVersion));
    tlv.rd_en = img.get(kHdrRdEn) != 0;
    tlv.over_en = img.get(kHdrOverEn) != 0;
    return tlv;
}

// Compares everything that an answer can carry, so that TLVs read through one word for all ports
// count as equal only if their answers would be.
bool same_tlv(const NvTlv &a, const NvTlv &b)
{
    return a.data == b.data && a.writer_id == b.writer_id && a.writer_host_id == b.writer_host_id &&
           a.version == b.version && a.rd_en == b.rd_en && a.over_en == b.over_en;
}

int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters because tolower is undefined for a negative char other than EOF.
    c = char(tolower(uint8_t(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Empty text is valid and gives no bytes. A bad digit can leave out partly filled, so callers drop
// the result on failure.
bool parse_hex(const std::string &text, std::vector<uint8_t> &out)
{
    if (text.size() % 2 != 0 || text.size() / 2 > NV_DATA_MAX)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

std::string to_hex(const std::vector<uint8_t> &data)
{
    std::string out;
    // Two digits and the terminating zero.
    char byte[3];
    for (uint8_t b : data) {
        snprintf(byte, sizeof byte, "%02x", unsigned(b));
        out += byte;
    }
    return out;
}

// The NV area as one text line per TLV: type, writer id, writer host id, version, rd_en, over_en
// and the data in hex ("-" for none). A line that does not read back is dropped.
std::string encode(const std::vector<NvEntry> &entries)
{
    std::string text;
    char head[64];
    for (const NvEntry &e : entries) {
        const NvTlv &t = e.tlv;
        // Type 0x12 from writer 1, host 0, version 2, readable, not overridable, with bytes 0a ff
        // becomes "00000012 1 0 2 1 0 0aff".
        snprintf(head, sizeof head, "%08x %u %u %u %u %u ", unsigned(e.type), unsigned(t.writer_id),
                 unsigned(t.writer_host_id), unsigned(t.version), unsigned(t.rd_en), unsigned(t.over_en));
        // The "-" keeps the seventh field present; without it sscanf in decode would match six and
        // the line would be dropped.
        text += head + (t.data.empty() ? std::string("-") : to_hex(t.data)) + "\n";
    }
    return text;
}

std::vector<NvEntry> decode(const std::string &text)
{
    std::vector<NvEntry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned type, writer, host, version, rd, over;
        // Room for the longest value's digits, one character more and the terminating zero. The
        // extra character makes an overlong value odd in length, so parse_hex refuses it instead
        // of taking a cut one. The 513 in the format must stay one below this size.
        char hex[2 * NV_DATA_MAX + 2];
        NvEntry e;
        // The limits are those of the header's fields: 5 bits for the writer, 3 for the host and 4
        // for the version.
        if (sscanf(line.c_str(), "%8x %u %u %u %u %u %513s", &type, &writer, &host, &version, &rd, &over,
                   hex) != 7 ||
            writer > 31 || host > 7 || version > 15 || rd > 1 || over > 1)
            continue;
        if (strcmp(hex, "-") != 0 && !parse_hex(hex, e.tlv.data))
            continue;
        e.type = type;
        e.tlv.writer_id = uint8_t(writer);
        e.tlv.writer_host_id = uint8_t(host);
        e.tlv.version = uint8_t(version);
        e.tlv.rd_en = rd != 0;
        e.tlv.over_en = over != 0;
        entries.push_back(e);
    }
    return entries;
}

class NvStoreAnchor : public Unit
{
  public:
    explicit NvStoreAnchor(std::shared_ptr<NvStore> store) : store(std::move(store)) {}
    const char *name() const override { return "nv_store"; }
    std::shared_ptr<NvStore> store;
};

}  // namespace

// Status 0 is allowed because a fault may change only the contents of an answer, such as its
// pointer or read length. Any other status has to be an error.
bool NvStore::add_fault(const NvFault &fault)
{
    if (fault.status != 0 && !reg_access_status_is_error(fault.status))
        return false;
    setup_.faults.push_back(fault);
    return true;
}

// Entries come in the order they were first written, which is also the order of the MNVGN walk. If
// nothing is loaded, the text stays empty and so does the list. Callers such as store_all already
// hold the lock, so this one nests inside theirs.
std::vector<NvEntry> NvStore::stored(Device &dev)
{
    Device::Lock lock(dev);
    std::string text;
    dev.load_blob(kBlob, text);
    return decode(text);
}

bool NvStore::store(Device &dev, uint32_t type, const NvTlv &tlv)
{
    return store_all(dev, {{type, tlv}});
}

// Lists the TLV types that one type word stands for. The scope of ports, hosts and functions is
// taken from the configured table alone, so a TLV that was merely written does not widen it.
std::vector<uint32_t> NvStore::members(uint32_t type) const
{
    std::vector<uint32_t> known_types;
    for (const auto &k : setup_.tlvs)
        known_types.push_back(k.first);
    return nv_kept_types(type, nv_scope_of(known_types));
}

// Stores all the entries or none: every failure returns before the single save at the end. When
// two entries name the same type, the later one wins.
bool NvStore::store_all(Device &dev, const std::vector<NvEntry> &written)
{
    Device::Lock lock(dev);
    if (!lock.held())
        return false;
    for (const NvEntry &w : written)
        if (w.tlv.data.size() > NV_DATA_MAX)
            return false;
    std::vector<NvEntry> entries = stored(dev);
    for (const NvEntry &w : written) {
        std::vector<uint32_t> kept = members(w.type);
        if (kept.empty())
            return false;  // all ports (hosts, functions) of a device that has none
        for (uint32_t type : kept) {
            // An existing entry is replaced in place and keeps its position in the walk; a new one
            // goes to the end.
            auto same = std::find_if(entries.begin(), entries.end(),
                                     [type](const NvEntry &e) { return e.type == type; });
            if (same != entries.end())
                same->tlv = w.tlv;
            else
                entries.push_back({type, w.tlv});
        }
    }
    // One write of the area's state: a process killed at any point leaves all of it or none.
    return dev.save_blob(kBlob, encode(entries));
}

// Removes the TLVs that the word stands for. Erasing one that was not stored still succeeds; only
// a lock not held, a word that stands for nothing or a failed save gives false.
bool NvStore::erase(Device &dev, uint32_t type)
{
    Device::Lock lock(dev);
    const std::vector<uint32_t> kept = members(type);
    if (!lock.held() || kept.empty())
        return false;
    std::vector<NvEntry> entries = stored(dev);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&kept](const NvEntry &e) {
                                     return std::find(kept.begin(), kept.end(), e.type) != kept.end();
                                 }),
                  entries.end());
    return dev.save_blob(kBlob, encode(entries));
}

bool NvStore::erase_all(Device &dev)
{
    Device::Lock lock(dev);
    // An empty blob decodes to no entries, so reads fall back to the configured values.
    return lock.held() && dev.save_blob(kBlob, "");
}

// Gives one answer for all TLVs the word stands for. With two ports, equal values give OK,
// differing values or a value on just one give BAD_PARAMETER, and none at all gives
// RESOURCE_UNAVAILABLE. The caller should use out only on OK, since it may have been filled before
// a mismatch showed.
uint8_t NvStore::read_status(Device &dev, uint32_t type, NvKind kind, NvTlv &out)
{
    const std::vector<uint32_t> kept = members(type);
    size_t answered = 0;
    for (uint32_t word : kept) {
        NvTlv tlv;
        if (!read_one(dev, word, kind, tlv))
            continue;
        // The first answer has nothing to be compared with; out is not yet set from this loop.
        if (answered > 0 && !same_tlv(tlv, out))
            return REG_STATUS_BAD_PARAMETER;
        out = tlv;
        answered++;
    }
    if (answered == 0)
        return REG_STATUS_RESOURCE_UNAVAILABLE;
    // Some of them hold a value and others none: no one answer tells them.
    return answered == kept.size() ? uint8_t(REG_STATUS_OK) : uint8_t(REG_STATUS_BAD_PARAMETER);
}

bool NvStore::read(Device &dev, uint32_t type, NvKind kind, NvTlv &out)
{
    return read_status(dev, type, kind, out) == REG_STATUS_OK;
}

// Looks up a single TLV. NEXT prefers the stored value, CURRENT the configured current one, and
// both fall back to the configured default. A stored TLV without a table entry is therefore found
// only through NEXT.
bool NvStore::read_one(Device &dev, uint32_t type, NvKind kind, NvTlv &out)
{
    if (kind == NvKind::NEXT)
        for (const NvEntry &e : stored(dev))
            if (e.type == type) {
                out = e.tlv;
                return true;
            }
    auto known = setup_.tlvs.find(type);
    if (known == setup_.tlvs.end())
        return false;
    const std::optional<NvTlv> &value = kind == NvKind::CURRENT && known->second.current
                                            ? known->second.current
                                            : known->second.default_value;
    if (value)
        out = *value;
    return value.has_value();
}

uint8_t NvStore::serve(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t len)
{
    const NvRegister *reg = find_register(reg_id);
    // A method that the register does not offer is refused before any fault is looked up.
    if (!reg || (method == REG_ACCESS_METHOD_GET && !reg->get) ||
        (method == REG_ACCESS_METHOD_SET && !reg->set))
        return REG_STATUS_METHOD_NOT_SUPPORTED;
    Access a{method, data, len, {}};
    uint8_t status = serve_register(dev, reg_id, a);
    // A landed fault reports its status only after the access has taken effect. An access that was
    // refused for its own reasons keeps its own status.
    return status == REG_STATUS_OK && a.fault && a.fault->landed ? uint8_t(a.fault->status) : status;
}

uint8_t NvStore::serve_register(Device &dev, uint16_t reg_id, Access &a)
{
    switch (reg_id) {
        case REG_ID_NVDA:
            return serve_nvda(dev, a);
        case REG_ID_NVDI:
            return serve_nvdi(dev, a);
        case REG_ID_NVIA:
            return serve_nvia(dev, a);
        case REG_ID_NVQC:
            return serve_nvqc(dev, a);
        case REG_ID_NVQGC:
            return serve_nvqgc(a);
        case REG_ID_MNVGN:
            return serve_mnvgn(dev, a);
        case REG_ID_MFRL:
            return serve_mfrl(a);
        // Only MQIS is left here, because serve has already refused ids that are not in
        // kRegisters.
        default:
            return serve_mqis(a);
    }
}

// A nonzero result means the caller must return it at once, before changing anything. A matching
// fault is also kept in the access, where serve_mnvgn and serve_mqis look for changes to their
// answers and serve for a landed status.
uint8_t NvStore::fault_status(uint16_t reg_id, Access &a, std::optional<uint32_t> type)
{
    NvFault hit;
    auto on_register = [reg_id](const NvFault &f) { return f.reg_id == reg_id; };
    if (!take_fault(setup_.faults, on_register, a.method, type, hit))
        return REG_STATUS_OK;
    a.fault = hit;
    // A landed fault lets the access be served; serve answers the status afterwards.
    return hit.landed ? uint8_t(REG_STATUS_OK) : uint8_t(hit.status);
}

const NvKnownTlv *NvStore::known(uint32_t type) const
{
    auto it = setup_.tlvs.find(type);
    return it == setup_.tlvs.end() ? nullptr : &it->second;
}

// One TLV that forbids the access refuses it for the whole word. Types without a table entry are
// allowed, which lets a tool write TLVs that the configuration does not know.
bool NvStore::allows(uint32_t type, bool write) const
{
    for (uint32_t word : members(type))
        if (const NvKnownTlv *k = known(word); k && !(write ? k->write : k->read))
            return false;
    return true;
}

uint8_t NvStore::serve_nvda(Device &dev, Access &a)
{
    WireImage req(kNvdaBytes, a.data, a.len);
    uint32_t type = req.get(kHdrType);
    if (uint8_t status = fault_status(REG_ID_NVDA, a, type))
        return status;
    // The frame carries the header and as many data bytes as it announced.
    size_t room = a.len > kHdrBytes ? a.len - kHdrBytes : 0;
    // A 20-byte frame leaves room for 8 data bytes, and a full one of 268 for 256.
    room = std::min(room, NV_DATA_MAX);
    if (a.method == REG_ACCESS_METHOD_SET) {
        // A write that announces more data than the frame holds is refused, whereas a read below
        // is shortened to fit. This check must come before from_header, which copies the announced
        // length.
        if (!allows(type, true) || req.get(kHdrLength) > room)
            return REG_STATUS_BAD_PARAMETER;
        return store(dev, type, from_header(req, req.at(kNvdaData))) ? REG_STATUS_OK
                                                                     : REG_STATUS_FW_INTERNAL_ERROR;
    }
    if (!allows(type, false))
        return REG_STATUS_BAD_PARAMETER;
    // The default flag wins when a request sets both flags.
    NvKind kind = req.get(kHdrDefault)       ? NvKind::DEFAULT
                  : req.get(kHdrReadCurrent) ? NvKind::CURRENT
                                             : NvKind::NEXT;
    NvTlv tlv;
    if (uint8_t status = read_status(dev, type, kind, tlv))
        return status;
    // The answer keeps the request's type and read flags.
    WireImage ans(kNvdaBytes);
    ans.set(kHdrType, type);
    ans.set(kHdrDefault, req.get(kHdrDefault));
    ans.set(kHdrReadCurrent, req.get(kHdrReadCurrent));
    // A 16-byte value asked for with length 8 in a full frame answers 8 bytes, and the header then
    // says 8 too.
    size_t length = std::min({tlv.data.size(), size_t(req.get(kHdrLength)), room});
    std::copy_n(tlv.data.data(), length, ans.at(kNvdaData));
    fill_header(ans, 0, tlv, length);
    ans.answer(a.data, a.len);
    return REG_STATUS_OK;
}

uint8_t NvStore::serve_nvdi(Device &dev, Access &a)
{
    uint32_t type = WireImage(kNvdiBytes, a.data, a.len).get(kHdrType);
    if (uint8_t status = fault_status(REG_ID_NVDI, a, type))
        return status;
    // Erasing a TLV needs the same permission as writing it.
    if (!allows(type, true))
        return REG_STATUS_BAD_PARAMETER;
    return erase(dev, type) ? REG_STATUS_OK : REG_STATUS_FW_INTERNAL_ERROR;
}

uint8_t NvStore::serve_nvia(Device &dev, Access &a)
{
    // The request names no type, so the fault lookup gets none and the permissions of single TLVs
    // are not consulted.
    if (uint8_t status = fault_status(REG_ID_NVIA, a))
        return status;
    return erase_all(dev) ? REG_STATUS_OK : REG_STATUS_FW_INTERNAL_ERROR;
}

uint8_t NvStore::serve_nvqc(Device &dev, Access &a)
{
    uint32_t type = WireImage(kNvqcBytes, a.data, a.len).get(kNvqcType);
    if (uint8_t status = fault_status(REG_ID_NVQC, a, type))
        return status;
    WireImage ans(kNvqcBytes);
    ans.set(kNvqcType, type);
    // A word for all ports or hosts is supported as far as every TLV it stands for is; its version
    // is the first one's.
    const std::vector<uint32_t> kept = members(type);
    const std::vector<NvEntry> entries = stored(dev);
    // Both start true and are narrowed by each TLV in turn, so one readable port and one
    // unreadable port give no read support. A word that stands for nothing starts, and stays,
    // unsupported.
    bool rd = !kept.empty(), wr = !kept.empty();
    for (size_t i = 0; i < kept.size(); i++) {
        bool word_rd = false, word_wr = false;
        uint8_t version = 0;
        if (const NvKnownTlv *k = known(kept[i])) {
            word_rd = k->read;
            word_wr = k->write;
            version = k->version;
        } else {
            // A TLV the firmware has no table entry for is still served once something wrote it.
            for (const NvEntry &e : entries)
                if (e.type == kept[i]) {
                    word_rd = word_wr = true;
                    version = e.tlv.version;
                }
        }
        rd = rd && word_rd;
        wr = wr && word_wr;
        if (i == 0)
            ans.set(kNvqcVersion, version);
    }
    ans.set(kNvqcSupportRd, rd);
    ans.set(kNvqcSupportWr, wr);
    ans.answer(a.data, a.len);
    return REG_STATUS_OK;
}

uint8_t NvStore::serve_nvqgc(Access &a)
{
    if (uint8_t status = fault_status(REG_ID_NVQGC, a))
        return status;
    // Only reports the configured capabilities; serve_nvda does not consult them when it answers a
    // read.
    WireImage ans(kNvqgcBytes);
    ans.set(kNvqgcReadFactory, setup_.read_defaults);
    ans.set(kNvqgcReadCurrent, setup_.read_current);
    ans.answer(a.data, a.len);
    return REG_STATUS_OK;
}

// The pointer names the stored TLV to answer (0 the first); the reply points at the one after it,
// and carries pointer 0 and no TLV past the last.
uint8_t NvStore::serve_mnvgn(Device &dev, Access &a)
{
    uint32_t request = WireImage(kMnvgnBytes, a.data, a.len).get(kMnvgnPointer);
    if (uint8_t status = fault_status(REG_ID_MNVGN, a))
        return status;
    std::vector<NvEntry> entries = stored(dev);
    // With three stored TLVs, requests 0, 1 and 2 answer one each with pointers 1, 2 and 3, and
    // request 3 gets the empty answer with pointer 0 that ends the walk.
    uint64_t index = request;
    // An endless walk wraps the index but not the pointer: with three TLVs, request 4 answers
    // entry 1 and points at 5. The check for entries avoids a division by zero.
    if (a.fault && a.fault->endless_walk && !entries.empty())
        index %= entries.size();
    WireImage ans(kMnvgnBytes);
    if (index < entries.size()) {
        const NvEntry &e = entries[index];
        // The header tells the TLV's whole length; the answer holds its first 128 bytes.
        fill_header(ans, kMnvgnHdr, e.tlv, e.tlv.data.size());
        ans.set(kHdrType, e.type, kMnvgnHdr);
        std::copy_n(e.tlv.data.data(), std::min(e.tlv.data.size(), NV_WALK_DATA), ans.at(kMnvgnData));
        ans.set(kMnvgnPointer, request + 1);
    }
    // Applied last, so a configured pointer replaces the regular one, even in the answer past the
    // end.
    if (a.fault && a.fault->pointer)
        ans.set(kMnvgnPointer, *a.fault->pointer);
    ans.answer(a.data, a.len);
    return REG_STATUS_OK;
}

uint8_t NvStore::serve_mfrl(Access &a)
{
    if (uint8_t status = fault_status(REG_ID_MFRL, a))
        return status;
    // The level is only remembered for later reads, in the store object and not in the saved blob.
    // No reset is carried out here.
    if (a.method == REG_ACCESS_METHOD_SET) {
        reset_level_ = uint8_t(WireImage(kMfrlBytes, a.data, a.len).get(kMfrlResetLevel));
        return REG_STATUS_OK;
    }
    WireImage ans(kMfrlBytes);
    ans.set(kMfrlResetLevel, reset_level_);
    ans.answer(a.data, a.len);
    return REG_STATUS_OK;
}

uint8_t NvStore::serve_mqis(Access &a)
{
    if (uint8_t status = fault_status(REG_ID_MQIS, a))
        return status;
    WireImage img(kMqisBytes, a.data, a.len);
    uint32_t info_type = img.get(kMqisInfoType);
    const std::string *text = info_type == kMqisModelName     ? &setup_.model_name
                              : info_type == kMqisDescription ? &setup_.description
                                                              : nullptr;
    // The length field has 16 bits, so longer text is cut at 0xffff. An unknown info type counts
    // as empty text.
    size_t total = text ? std::min<size_t>(text->size(), 0xffff) : 0;
    size_t offset = img.get(kMqisReadOffset);
    // Each answer holds at most 8 characters, so a tool reads the text in steps: for 20
    // characters, offset 16 with length 8 returns the last 4. Testing the offset first keeps total
    // - offset from wrapping below zero.
    size_t length =
        offset < total ? std::min({size_t(img.get(kMqisReadLength)), kMqisStringBytes, total - offset}) : 0;
    // The answer keeps the request's type and offset.
    memset(img.at(kMqisString), 0, kMqisStringBytes);
    // A length above zero also implies that text is not null.
    if (length > 0)
        memcpy(img.at(kMqisString), text->data() + offset, length);
    img.set(kMqisInfoLength, uint32_t(total));
    img.set(kMqisReadLength, uint32_t(length));
    // The fault changes only the length that is announced; the string bytes stay as they were
    // read.
    if (a.fault && a.fault->read_length)
        img.set(kMqisReadLength, *a.fault->read_length);
    // The answer is built afresh so that only these four fields and the string go back, not other
    // bits of the request.
    WireImage ans(kMqisBytes);
    for (WireField f : {kMqisInfoType, kMqisInfoLength, kMqisReadOffset, kMqisReadLength})
        ans.set(f, img.get(f));
    memcpy(ans.at(kMqisString), img.at(kMqisString), kMqisStringBytes);
    ans.answer(a.data, a.len);
    return REG_STATUS_OK;
}

// Null when attach_nv_store attached nothing. The device keeps ownership through the anchor, so
// the pointer must not outlive it.
NvStore *nv_store_of(Device &dev)
{
    auto *anchor = dynamic_cast<NvStoreAnchor *>(dev.unit_at(SPACE_NV_STORE, 0));
    return anchor ? anchor->store.get() : nullptr;
}

void attach_nv_store(Device &dev, const NvSetup &setup)
{
    Firmware *fw = firmware_of(dev);
    // A store needs at least one nv_ line in the configuration and a firmware with ICMD, which
    // must be attached to the device before this runs.
    if (!setup.present || !fw || !fw->layout().icmd)
        return;
    auto store = std::make_shared<NvStore>(setup);
    dev.attach(SPACE_NV_STORE, 0, 4, std::make_shared<NvStoreAnchor>(store));
    // The anchor keeps the store as long as the device, whose firmware holds the handlers.
    NvStore *raw = store.get();
    for (const NvRegister &r : kRegisters) {
        // Copied into the handler by value, since the handler is called long after this loop has
        // ended.
        uint16_t id = r.id;
        fw->registers().set_handler(id, [raw, id](Device &d, uint8_t method, uint8_t *data, size_t len) {
            return raw->serve(d, id, method, data, len);
        });
    }
}

// Configuration lines.

namespace
{

// nv_tlv <device> <type> [default=HEX] [current=HEX] [writer=N] [version=N] [rd=0|1] [wr=0|1]
bool parse_tlv(const std::vector<std::string> &w, NvSetup &setup, std::string &err)
{
    uint64_t type;
    // Word 0 is the keyword and word 1 the device, so the type is word 2 and settings start at
    // word 3.
    if (w.size() < 3 || !parse_number(w[2], 0xffffffff, type)) {
        err = "nv_tlv needs a device and a TLV type number";
        return false;
    }
    if (nv_is_for_all(uint32_t(type))) {
        err = "nv_tlv " + w[2] + ": a word for all ports, hosts or functions stands for the per-port or " +
              "per-host TLVs of its index; name those";
        return false;
    }
    NvKnownTlv known;
    NvTlv header;  // what the default and the current value carry besides their data
    // Index 0 holds the default and 1 the current data, picked below by the comparison with
    // "current". The data waits here because writer or version may follow it on the line and still
    // has to reach both values.
    std::optional<std::vector<uint8_t>> data[2];
    for (size_t i = 3; i < w.size(); i++) {
        std::string key, value;
        uint64_t n = 0;
        bool ok = split_setting(w[i], key, value);
        if (ok && (key == "default" || key == "current")) {
            // Starts an empty value, so a repeated key replaces the earlier data, and "default="
            // with nothing after it is a value of no bytes rather than no value.
            data[key == "current"].emplace();
            ok = parse_hex(value, *data[key == "current"]);
        } else if (ok && key == "writer" && (ok = parse_number(value, 31, n))) {
            header.writer_id = uint8_t(n);
        } else if (ok && key == "version" && (ok = parse_number(value, 15, n))) {
            // Kept in both places: the header's version goes out with the values, and the table
            // entry's is what NVQC reports.
            header.version = known.version = uint8_t(n);
        } else if (ok && (key == "rd" || key == "wr") && (ok = parse_number(value, 1, n))) {
            (key == "rd" ? known.read : known.write) = n != 0;
        } else {
            // Also reached when a known key has a number out of range: the failed parse has
            // already cleared ok, so the remaining conditions are skipped.
            ok = false;
        }
        if (!ok) {
            err = "bad nv_tlv setting " + w[i] + " (data: at most 256 bytes in hex digit pairs)";
            return false;
        }
    }
    // Must keep the same order as data: default first, then current.
    std::optional<NvTlv> *values[2] = {&known.default_value, &known.current};
    for (int i = 0; i < 2; i++)
        if (data[i]) {
            values[i]->emplace(header);
            (*values[i])->data = *data[i];
        }
    // A later line for the same type replaces the whole entry. One with neither default nor
    // current still makes the type known, with its permissions, but a read finds no value until
    // one is stored.
    setup.tlvs[uint32_t(type)] = known;
    return true;
}

// nv_query_caps <device> [default=0|1] [current=0|1]
bool parse_query_caps(const std::vector<std::string> &w, NvSetup &setup, std::string &err)
{
    // Both settings are optional, and one that is not named keeps its earlier value.
    for (size_t i = 2; i < w.size(); i++) {
        std::string key, value;
        uint64_t n;
        if (!split_setting(w[i], key, value) || (key != "default" && key != "current") ||
            !parse_number(value, 1, n)) {
            err = "bad nv_query_caps setting " + w[i];
            return false;
        }
        (key == "default" ? setup.read_defaults : setup.read_current) = n != 0;
    }
    return true;
}

// nv_info <device> name|description <text ...>
bool parse_info(const std::vector<std::string> &w, NvSetup &setup, std::string &err)
{
    if (w.size() < 3 || (w[2] != "name" && w[2] != "description")) {
        err = "nv_info needs a device, name or description, and the text";
        return false;
    }
    std::string text;
    // Puts the split words back together with single spaces. A line that ends after name or
    // description sets an empty text.
    for (size_t i = 3; i < w.size(); i++)
        text += (i > 3 ? " " : "") + w[i];
    (w[2] == "name" ? setup.model_name : setup.description) = text;
    return true;
}

// The fault's reg_id must come from kRegisters, as read_register sets it; the lookup result is
// used without a null check.
const NvRegister &register_of(const NvFault &f)
{
    return *find_register(f.reg_id);
}

bool read_register(const std::vector<std::string> &w, NvFault &f, std::string &err)
{
    for (const NvRegister &r : kRegisters)
        if (w.size() >= 3 && w[2] == r.name) {
            f.reg_id = r.id;
            return true;
        }
    // The names are written out by hand here and must follow kRegisters when a register is added.
    err = "nv_fault needs a device and one of nvda, nvdi, nvia, nvqc, nvqgc, mnvgn, mfrl, mqis";
    return false;
}

bool read_read_length(const std::string &value, NvFault &f)
{
    uint64_t n = 0;
    // Only serve_mqis looks at read_length, so the key is refused for other registers. The limit
    // is that of the 16-bit wire field.
    if (f.reg_id != REG_ID_MQIS || !parse_number(value, 0xffff, n))
        return false;
    f.read_length = uint16_t(n);
    return true;
}

bool read_pointer(const std::string &value, NvFault &f)
{
    uint64_t n = 0;
    // Only the MNVGN walk answers with a pointer, so both a number and "endless" are refused
    // elsewhere.
    if (f.reg_id != REG_ID_MNVGN)
        return false;
    if (value == "endless")
        return f.endless_walk = true;
    if (!parse_number(value, 0xffffffff, n))
        return false;
    f.pointer = uint32_t(n);
    return true;
}

bool read_landed(const std::string &value, NvFault &f)
{
    // Any value other than 0 or 1 makes the setting invalid.
    f.landed = value == "1";
    return value == "0" || value == "1";
}

bool read_status(const std::string &value, NvFault &f)
{
    return read_fault_status(value, REG_STATUS_DEVICE_BUSY, true, f.status);
}

bool read_type(const std::string &value, NvFault &f)
{
    // Registers that are not typed call fault_status without a type, so a type on their faults
    // would have nothing to be compared with.
    return register_of(f).typed && read_fault_type(value, 0xffffffff, f.type);
}

// Ties each key of an nv_fault line to the function that checks its value and stores it in the
// fault. A new key needs a row here and a place in the serving code that acts on it.
const FaultKey<NvFault> kFaultKeys[] = {
    {.key = "status", .read = read_status},
    {.key = "method", .read = read_fault_method<NvFault>},
    {.key = "type", .read = read_type},
    {.key = "read_length", .read = read_read_length},
    {.key = "pointer", .read = read_pointer},
    {.key = "skip", .read = read_fault_skip<NvFault, 0xffffffff>},
    {.key = "count", .read = read_fault_count<NvFault, 0xffffffff>},
    {.key = "landed", .read = read_landed},
};

std::string bad_fault_word(const char *keyword, FaultWordError, const FaultWord &w, const NvFault &f)
{
    // The message names the register as well, because some keys are valid for certain registers
    // only.
    return bad_fault_setting(keyword, w.word, register_of(f).name);
}

const FaultLine<NvFault> kFaultLine = {
    .keyword = "nv_fault",
    .target = read_register,
    .keys = kFaultKeys,
    .key_count = std::size(kFaultKeys),
    .bad_word = bad_fault_word,
    .needs_status = nullptr,
};

// nv_fault <device> <register> [status=N|busy] [method=get|set] [type=N] [read_length=N] [pointer=N]
//          [skip=N] [count=N] [landed=0|1]
bool parse_fault(const std::vector<std::string> &w, NvSetup &setup, std::string &err)
{
    return parse_fault_line(kFaultLine, w, setup.faults, err);
}

// Both functions below use this table, so a new row makes the keyword recognised and parsed at
// once.
const UnitLine<NvSetup> kDirectives[] = {
    {"nv_tlv", parse_tlv},
    {"nv_query_caps", parse_query_caps},
    {"nv_info", parse_info},
    {"nv_fault", parse_fault},
};

}  // namespace

bool is_nv_directive(const std::string &keyword)
{
    return is_directive_of(kDirectives, keyword);
}

bool parse_nv_directive(const std::vector<std::string> &words, NvSetup &setup, std::string &err)
{
    // Any nv_ line asks for a store, even one without settings such as a bare nv_query_caps;
    // attach_nv_store attaches nothing while this flag is false.
    if (!words.empty() && is_directive_of(kDirectives, words[0]))
        setup.present = true;
    return parse_directive_of(kDirectives, words, setup, err, "an NV store line");
}

}  // namespace sim
