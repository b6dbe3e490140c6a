// The rollback journal of the commands that write several TLVs (set, set_raw): before the first
// write, the next-boot data of every TLV the command will write is saved in a file beside the
// device's lock file; it is removed after the last write. A run killed in between (SIGKILL, or any
// signal that ends it at once) leaves the journal, and the next run that takes the device's lock
// first writes back the saved data of each TLV that no longer holds it, so the device holds the old
// configuration or the new one, never a part. The folder is on /run, which most systems keep in
// memory and empty at boot: a power loss or a crash of the host loses the journal, and with it the
// undo of a run it cut short.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "config_base/lock_folder.h"
#include "config_base/nv_access.h"

class NvJournal;

// One TLV as it was before a command wrote it.
struct JournalTlv {
    std::string name;
    // Whether the NV area held it; one that was not is removed again rather than written back.
    bool present = true;
    NvTlvImage image;
    // A TLV for all ports, all hosts or all functions, which the device keeps as the per-port or
    // per-host TLVs of its index: image holds only its type, and stored the TLVs of that index the
    // NV area held, as it held them. Its undo writes each of those back that changed and erases
    // every other TLV of that index the NV area holds by then (one not stored holds its default).
    bool forAll = false;
    std::vector<NvTlvImage> stored;
};

// A TLV for all ports, hosts or functions read without the TLVs of its index (journals of the first
// and second version kept only what the word itself read): what they held before is unknown, so it
// is never played back, neither written nor erased.
bool unknownBefore(const JournalTlv &tlv);

struct NamedTlvType {
    std::string name;
    uint32_t type;
    uint16_t length;  // the data bytes asked for in-band
};

// Reads the TLVs as they are now; throws QvrcfgException when one cannot be read. A TLV without
// next-boot data is not present; otherwise it is present unless the device's list of stored TLVs,
// when it gives one, leaves it out. For a TLV for all ports or hosts the list tells which TLVs of its
// index are stored, and each of those is read; without the list its undo cannot be known, and the
// write is refused before anything is written.
std::vector<JournalTlv> saveTlvs(mfile *mf, const std::vector<NamedTlvType> &tlvs);

// Which saved TLVs an undo writes back: every one the run wrote, as the run itself knows them, or,
// in a journal's playback, where how far the killed run got is unknown, only those that no longer
// hold what was saved (one that cannot be read to compare is written back).
enum class UndoScope { WRITTEN, CHANGED };

// Puts the first count TLVs back, the last first; the names go to restored or changed (left as the
// command made them): each TLV once, known by its type word with its port, host or function, as the
// last step that reached it left it, so two ports' TLVs of one name are that name twice. For a TLV
// for all ports or hosts the names are those of the per-port or per-host TLVs written back or
// erased, and only of those that had changed.
void restoreTlvs(mfile *mf, const std::vector<JournalTlv> &tlvs, size_t count, UndoScope scope,
                 std::vector<std::string> &restored, std::vector<std::string> &changed);

// The TLVs of a journal read back that can be played back; the names of the others (unknownBefore)
// go to notRestored, each word once, and those TLVs stay as the killed run left them.
std::vector<JournalTlv> playableTlvs(const std::vector<JournalTlv> &tlvs,
                                     std::vector<std::string> &notRestored);
// What a journal's playback did, for its line: the TLVs written back or erased, and those it could
// not put back, with what to check.
std::string playedBackText(const std::vector<std::string> &restored,
                           const std::vector<std::string> &notRestored);

// The writes of one command as one step: the TLVs as they are go to the journal first; signals are
// held back until the last write, and a failure or a signal after some of the writes puts the
// written TLVs back, so the device holds the old configuration or the new one. The TLV whose write
// failed goes back too when the write landed after all. write(i) writes tlvs[i] and throws on
// failure; the failure is thrown again with what was restored.
void writeAllOrNothing(mfile *mf, const NvJournal &journal, const std::vector<NamedTlvType> &tlvs,
                       const std::function<void(size_t)> &write);

// The names joined by ", ", for the messages that list TLVs.
std::string joinTlvNames(const std::vector<std::string> &names);
// A TLV named by its type word, as set_raw names them: "0x" and eight hex digits.
std::string tlvTypeName(uint32_t type);

// A journal's text as NvJournal::load reads it: the TLVs and the identity it was written for; false
// when the text is no journal.
bool readJournalText(std::istream &in, std::vector<JournalTlv> &tlvs, std::string &recordedDevice);

class NvJournal
{
  public:
    // Keeps no journal.
    NvJournal() = default;
    // The journal called name in the held folder. device: the identity of the device the writes
    // are for (device_identity.h), recorded with the TLVs.
    NvJournal(std::shared_ptr<const LockFolder> folder, std::string name, std::string device)
        : folder(std::move(folder)), name(std::move(name)), device(std::move(device))
    {
    }

    // Written whole into a new file, synced and renamed into place; throws QvrcfgException on failure.
    // What a killed run left at the temporary name is removed first; anything there but a regular
    // file or a link is kept, and the journal is not written.
    void save(const std::vector<JournalTlv> &tlvs) const;
    // False when there is none; throws QvrcfgException when one is there but cannot be read.
    // recordedDevice: the identity the journal was written for; empty for a journal of an earlier
    // version, which recorded none. Only the running user's own regular file is read: for anything
    // else at the name (a link, a FIFO, a socket, another user's file) kept says why it stays, and
    // tlvs stay empty.
    bool load(std::vector<JournalTlv> &tlvs, std::string &recordedDevice, std::string &kept) const;
    void discard() const;
    // The journal's path, for messages; empty when none is kept.
    std::string getPath() const { return folder ? folder->pathOf(name) : std::string(); }
    const std::string &getDevice() const { return device; }

  private:
    std::shared_ptr<const LockFolder> folder;
    std::string name;
    std::string device;
};
