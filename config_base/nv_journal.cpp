#include "config_base/nv_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <sstream>

#include "config_base/qvrcfg_exception.h"
#include "config_base/sormat_signals.h"

namespace
{

const char kJournalHeader[] = "sormat journal 3";
// The second version records no TLV for all ports or hosts, the first no device either; both are
// read as before.
const char kJournalHeaderV2[] = "sormat journal 2";
const char kJournalHeaderV1[] = "sormat journal 1";
const char kDevicePrefix[] = "device ";
// The presence mark of a TLV for all ports or hosts; the TLVs of its index that were stored follow
// it, each on a line of its own that starts with the member prefix.
const unsigned kForAllMark = 2;
const char kMemberPrefix[] = "+ ";
const char kNothingChanged[] = "No TLV was left changed.";

std::string hexOf(const std::vector<uint8_t> &data)
{
    if (data.empty()) {
        return "-";
    }
    std::string text;
    char byte[3];
    for (uint8_t b : data) {
        snprintf(byte, sizeof(byte), "%02x", b);
        text += byte;
    }
    return text;
}

bool bytesOf(const std::string &text, std::vector<uint8_t> &data)
{
    data.clear();
    if (text == "-") {
        return true;
    }
    if (text.size() % 2 != 0 || text.size() / 2 > kNvdaDataSize) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        char *end = nullptr;
        std::string pair = text.substr(i, 2);
        unsigned long value = strtoul(pair.c_str(), &end, 16);
        if (*end != '\0' || !isxdigit(static_cast<unsigned char>(pair[0])) ||
            !isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        data.push_back(uint8_t(value));
    }
    return true;
}

std::string imageLine(const NvTlvImage &i, unsigned mark, const std::string &name)
{
    char head[96];
    snprintf(head, sizeof(head), "%08x %u %u %u %u %d %d ", i.type, mark, unsigned(i.writerId),
             unsigned(i.writerHostId), unsigned(i.version), i.rdEn ? 1 : 0, i.overEn ? 1 : 0);
    return head + hexOf(i.data) + " " + name + "\n";
}

std::string lineOf(const JournalTlv &tlv)
{
    if (!tlv.forAll) {
        return imageLine(tlv.image, tlv.present ? 1 : 0, tlv.name);
    }
    std::string text = imageLine(tlv.image, kForAllMark, tlv.name);
    for (const NvTlvImage &member : tlv.stored) {
        text += kMemberPrefix + imageLine(member, 1, tlvTypeName(member.type));
    }
    return text;
}

bool parseLine(const std::string &line, JournalTlv &tlv)
{
    std::istringstream in(line);
    std::string type, data;
    unsigned present = 0, writer = 0, host = 0, version = 0, rd = 0, over = 0;
    if (!(in >> type >> present >> writer >> host >> version >> rd >> over >> data >> tlv.name)) {
        return false;
    }
    char *end = nullptr;
    tlv.image.type = uint32_t(strtoul(type.c_str(), &end, 16));
    tlv.forAll = present == kForAllMark;
    tlv.present = present == 1;
    tlv.image.writerId = uint8_t(writer);
    tlv.image.writerHostId = uint8_t(host);
    tlv.image.version = uint8_t(version);
    tlv.image.rdEn = rd != 0;
    tlv.image.overEn = over != 0;
    return *end == '\0' && type.size() == 8 && present <= kForAllMark && bytesOf(data, tlv.image.data) &&
           (!tlv.forAll || nvTypeIsForAll(tlv.image.type));
}

// The whole file behind fd; false when a read fails.
bool readAll(int fd, std::string &text)
{
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n == 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
        text.append(chunk, n > 0 ? size_t(n) : 0);
    }
}

// Writes the saved data of the first `count` TLVs back, the last written first; says which TLVs
// were restored and which are left changed. The journal goes once nothing is left changed.
std::string restoreWritten(mfile *mf, const NvJournal &journal, const std::vector<JournalTlv> &saved,
                           size_t count)
{
    std::vector<std::string> restored;
    std::vector<std::string> changed;
    restoreTlvs(mf, saved, count, UndoScope::WRITTEN, restored, changed);
    if (changed.empty()) {
        journal.discard();
    }
    if (count == 0) {
        return "No TLV was written.";
    }
    if (changed.empty() && restored.empty()) {
        return kNothingChanged;
    }
    if (changed.empty()) {
        return "The TLVs written were restored: " + joinTlvNames(restored) + ".";
    }
    std::string text = "Restoring failed, these TLVs are left changed: " + joinTlvNames(changed) + ".";
    return restored.empty() ? text : text + " Restored: " + joinTlvNames(restored) + ".";
}

bool sameImage(const NvTlvImage &a, const NvTlvImage &b)
{
    return a.data == b.data && a.writerId == b.writerId && a.writerHostId == b.writerHostId &&
           a.version == b.version && a.rdEn == b.rdEn && a.overEn == b.overEn;
}

bool isForAllMember(const JournalTlv &entry, uint32_t type)
{
    return type == entry.image.type || nvTypeCovers(entry.image.type, type);
}

// What the undo of a TLV for all ports or hosts takes: erase, the TLVs of its index the NV area
// holds now and did not hold before; putBack, those it held that hold other data now, or none.
// False when the NV area cannot be listed.
bool forAllUndo(mfile *mf, const JournalTlv &entry, std::vector<uint32_t> &erase,
                std::vector<const NvTlvImage *> &putBack)
{
    std::set<uint32_t> now;
    if (!nvStoredTypes(mf, now)) {
        return false;
    }
    std::set<uint32_t> before;
    for (const NvTlvImage &image : entry.stored) {
        before.insert(image.type);
    }
    for (uint32_t type : now) {
        if (isForAllMember(entry, type) && before.count(type) == 0) {
            erase.push_back(type);
        }
    }
    for (const NvTlvImage &image : entry.stored) {
        NvTlvImage current;
        // One that cannot be read is written back all the same.
        if (now.count(image.type) == 0 ||
            nvReadImage(mf, image.type, uint16_t(image.data.size()), current) != ME_OK ||
            !sameImage(current, image)) {
            putBack.push_back(&image);
        }
    }
    return true;
}

// The TLVs an undo reached, each once, in the order first reached, known by their type words (a
// port's TLV shares its name with the other ports'): a port's TLV is put back by its own entry and
// by the TLV for all ports of its index alike. Every step aims at the state before the command, so
// the last one that reached a TLV tells whether it holds that state.
class UndoOutcomes
{
  public:
    void note(uint32_t type, const std::string &name, bool ok)
    {
        for (Outcome &outcome : outcomes) {
            if (outcome.type == type) {
                outcome.ok = ok;
                return;
            }
        }
        outcomes.push_back(Outcome{type, name, ok});
    }
    void report(std::vector<std::string> &restored, std::vector<std::string> &changed) const
    {
        for (const Outcome &outcome : outcomes) {
            (outcome.ok ? restored : changed).push_back(outcome.name);
        }
    }

  private:
    struct Outcome {
        uint32_t type;
        std::string name;
        bool ok;
    };

    std::vector<Outcome> outcomes;
};

void restoreForAll(mfile *mf, const JournalTlv &entry, UndoOutcomes &outcomes)
{
    std::vector<uint32_t> erase;
    std::vector<const NvTlvImage *> putBack;
    if (!forAllUndo(mf, entry, erase, putBack)) {
        outcomes.note(entry.image.type, entry.name, false);
        return;
    }
    for (uint32_t type : erase) {
        outcomes.note(type, tlvTypeName(type), nvInvalidate(mf, type) == ME_OK);
    }
    for (const NvTlvImage *image : putBack) {
        outcomes.note(image->type, tlvTypeName(image->type), nvWriteImage(mf, *image) == ME_OK);
    }
}

// Whether a TLV holds other next-boot data than before: one whose write failed may hold it (the device
// took the write and its answer was lost on the way), one a killed run reached does. Unreadable
// counts as changed.
bool changedSinceSaved(mfile *mf, const JournalTlv &entry)
{
    if (entry.forAll) {
        std::vector<uint32_t> erase;
        std::vector<const NvTlvImage *> putBack;
        return !forAllUndo(mf, entry, erase, putBack) || !erase.empty() || !putBack.empty();
    }
    NvTlvImage now;
    int status = nvReadImage(mf, entry.image.type, uint16_t(entry.image.data.size()), now);
    if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        return entry.present;
    }
    // One that was not stored has changed once the NV area holds it; a read would answer its default.
    std::set<uint32_t> stored;
    if (status == ME_OK && !entry.present && nvStoredTypes(mf, stored)) {
        return stored.count(entry.image.type) != 0;
    }
    return status != ME_OK || !sameImage(now, entry.image);
}

}  // namespace

void writeAllOrNothing(mfile *mf, const NvJournal &journal, const std::vector<NamedTlvType> &tlvs,
                       const std::function<void(size_t)> &write)
{
    std::vector<JournalTlv> saved = saveTlvs(mf, tlvs);
    journal.save(saved);
    deferSignals(1);
    size_t written = 0;
    std::string failure;
    for (; written < tlvs.size(); written++) {
        if (getDeferredSignal() != 0) {
            break;
        }
        try {
            write(written);
        } catch (const QvrcfgException &e) {
            failure = e.what();
            break;
        } catch (const std::exception &e) {
            // Memory exhausted halfway is a failure like any other: the written TLVs go back.
            failure = e.what();
            break;
        }
    }
    int sig = getDeferredSignal();
    if (failure.empty() && sig == 0) {
        journal.discard();
        raiseDeferredSignal();
        return;
    }
    if (!failure.empty() && changedSinceSaved(mf, saved[written])) {
        written++;
    }
    std::string report = restoreWritten(mf, journal, saved, written);
    if (sig != 0) {
        printf("\n-E- Interrupted by signal %d while writing the configuration. %s\n", sig, report.c_str());
        fflush(stdout);
        raiseDeferredSignal();
        throw QvrcfgException("Interrupted by signal %d. %s", sig, report.c_str());
    }
    raiseDeferredSignal();
    throw QvrcfgException("%s. %s", failure.c_str(), report.c_str());
}

std::vector<JournalTlv> saveTlvs(mfile *mf, const std::vector<NamedTlvType> &tlvs)
{
    std::set<uint32_t> stored;
    bool listed = nvStoredTypes(mf, stored);
    std::vector<JournalTlv> saved;
    for (const NamedTlvType &named : tlvs) {
        JournalTlv entry;
        entry.name = named.name;
        if (nvTypeIsForAll(named.type)) {
            if (!listed) {
                throw QvrcfgException(
                    "%s is a TLV for all ports or hosts, and the device does not list the TLVs it stores, so "
                    "the per-port or per-host TLVs it replaces could not be put back after a failure; "
                    "nothing was written",
                    named.name.c_str());
            }
            entry.forAll = true;
            entry.present = false;
            entry.image.type = named.type;
            for (uint32_t type : stored) {
                if (!isForAllMember(entry, type)) {
                    continue;
                }
                NvTlvImage image;
                int status = nvReadImage(mf, type, named.length, image);
                if (status != ME_OK) {
                    throw QvrcfgException("Failed to get %s settings %s", tlvTypeName(type).c_str(),
                                          merror_text(status));
                }
                entry.stored.push_back(image);
            }
            saved.push_back(entry);
            continue;
        }
        int status = nvReadImage(mf, named.type, named.length, entry.image);
        if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
            entry.present = false;
            entry.image.type = named.type;
        } else if (status != ME_OK) {
            throw QvrcfgException("Failed to get %s settings %s", named.name.c_str(), merror_text(status));
        } else {
            entry.present = !listed || stored.count(named.type) != 0;
        }
        saved.push_back(entry);
    }
    return saved;
}

void restoreTlvs(mfile *mf, const std::vector<JournalTlv> &tlvs, size_t count, UndoScope scope,
                 std::vector<std::string> &restored, std::vector<std::string> &changed)
{
    UndoOutcomes outcomes;
    for (size_t i = count; i-- > 0;) {
        const JournalTlv &tlv = tlvs[i];
        if (tlv.forAll) {
            restoreForAll(mf, tlv, outcomes);
            continue;
        }
        if (scope == UndoScope::CHANGED && !changedSinceSaved(mf, tlv)) {
            continue;
        }
        int status = tlv.present ? nvWriteImage(mf, tlv.image) : nvInvalidate(mf, tlv.image.type);
        outcomes.note(tlv.image.type, tlv.name, status == ME_OK);
    }
    outcomes.report(restored, changed);
}

bool unknownBefore(const JournalTlv &tlv)
{
    return !tlv.forAll && nvTypeIsForAll(tlv.image.type);
}

std::vector<JournalTlv> playableTlvs(const std::vector<JournalTlv> &tlvs,
                                     std::vector<std::string> &notRestored)
{
    std::vector<JournalTlv> playable;
    std::set<uint32_t> heldBack;
    for (const JournalTlv &tlv : tlvs) {
        if (unknownBefore(tlv)) {
            if (heldBack.insert(tlv.image.type).second) {
                notRestored.push_back(tlv.name);
            }
        } else {
            playable.push_back(tlv);
        }
    }
    return playable;
}

std::string playedBackText(const std::vector<std::string> &restored,
                           const std::vector<std::string> &notRestored)
{
    if (restored.empty() && notRestored.empty()) {
        return kNothingChanged;
    }
    std::string text = restored.empty() ? "" : "restored " + joinTlvNames(restored);
    if (!notRestored.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("not restored: ") + joinTlvNames(notRestored) +
                ", as a journal of an earlier version does not hold what the ports or hosts of a TLV for all "
                "of them held before; check their configuration";
    }
    return text + ".";
}

std::string tlvTypeName(uint32_t type)
{
    char name[16];
    snprintf(name, sizeof(name), "0x%08x", type);
    return name;
}

std::string joinTlvNames(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

void NvJournal::save(const std::vector<JournalTlv> &tlvs) const
{
    if (!folder) {
        return;
    }
    std::string text = std::string(kJournalHeader) + "\n" + kDevicePrefix + device + "\n";
    for (const JournalTlv &tlv : tlvs) {
        text += lineOf(tlv);
    }
    const std::string temp = name + ".tmp";
    // Made new: a killed run's longer file, or a link at the name, is removed rather than written
    // through; what no run makes (a FIFO, a socket, a folder) is left as it is.
    struct stat found;
    if (folder->look(temp, found)) {
        if (!S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode)) {
            throw QvrcfgException("The journal's temporary file %s is kept: %s", folder->pathOf(temp).c_str(),
                                  entryProblem(found).c_str());
        }
        folder->remove(temp);
    }
    int fd = folder->createNew(temp, O_WRONLY);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? size_t(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !folder->rename(temp, name)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // Only a file of this run's own is removed: one that was there before stays.
        if (fd >= 0) {
            folder->remove(temp);
        }
        throw QvrcfgException("Failed to write the journal %s: %s", getPath().c_str(), strerror(error));
    }
    folder->sync();
}

bool readJournalText(std::istream &in, std::vector<JournalTlv> &tlvs, std::string &recordedDevice)
{
    tlvs.clear();
    recordedDevice.clear();
    std::string line;
    bool ok = std::getline(in, line) &&
              (line == kJournalHeader || line == kJournalHeaderV2 || line == kJournalHeaderV1);
    // This version marks every TLV for all ports or hosts as one: a plain mark on one is no line of it.
    const bool current = line == kJournalHeader;
    if (ok && line != kJournalHeaderV1) {
        const std::string prefix = kDevicePrefix;
        ok = std::getline(in, line) && line.compare(0, prefix.size(), prefix) == 0;
        recordedDevice = ok ? line.substr(prefix.size()) : "";
    }
    const std::string member = kMemberPrefix;
    while (ok && std::getline(in, line)) {
        JournalTlv tlv;
        ok = parseLine(line.compare(0, member.size(), member) == 0 ? line.substr(member.size()) : line, tlv);
        if (ok && line.compare(0, member.size(), member) == 0) {
            // A stored TLV of the TLV for all ports or hosts before it, of that one's index.
            ok = !tlvs.empty() && tlvs.back().forAll && tlv.present &&
                 isForAllMember(tlvs.back(), tlv.image.type);
            if (ok) {
                tlvs.back().stored.push_back(tlv.image);
            }
            continue;
        }
        ok = ok && !(current && unknownBefore(tlv));
        tlvs.push_back(tlv);
    }
    return ok;
}

bool NvJournal::load(std::vector<JournalTlv> &tlvs, std::string &recordedDevice, std::string &kept) const
{
    tlvs.clear();
    recordedDevice.clear();
    kept.clear();
    if (!folder) {
        return false;
    }
    // What the device gets back must be this user's own: a link, another user's file or any other
    // shape stays, looked at and never opened.
    struct stat found;
    int fd = folder->openOwn(name, O_RDONLY, found);
    if (fd < 0 && found.st_mode == 0 && errno == ENOENT) {
        return false;
    }
    if (fd < 0 && found.st_mode != 0) {
        bool named = S_ISREG(found.st_mode) || S_ISLNK(found.st_mode);
        kept = "The journal " + getPath() +
               " is kept: " + (named ? entryProblem(found) : "it is not a regular file");
        return true;
    }
    std::string text;
    bool ok = fd >= 0 && readAll(fd, text);
    if (fd >= 0) {
        close(fd);
    }
    std::istringstream in(text);
    if (!ok || !readJournalText(in, tlvs, recordedDevice)) {
        throw QvrcfgException(
            "The journal %s of an earlier run cannot be read; remove it once the device's "
            "configuration is checked",
            getPath().c_str());
    }
    return true;
}

void NvJournal::discard() const
{
    if (folder && folder->remove(name)) {
        folder->sync();
    }
}
