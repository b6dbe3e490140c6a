#include "tracer/trc_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_access/out_file_names.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_file.h"
#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"
#include "wire/wire_be32.h"

namespace
{

constexpr size_t kHeaderSize = tools_trelvik_dump_header_dynamic_SIZE;
constexpr size_t kCrCfBytes = TRC_DUMP_CR_CF_COUNT * 4;
constexpr uint32_t kReadBlockEvents = 4096;
constexpr uint32_t kFirstCapacity = 1u << 16;
const char kSignature[4] = {'Q', 'v', 'r', '\0'};

// A short read is either an I/O error (errno says which) or the end of the file.
const char *read_failure_reason(FILE *file)
{
    return ferror(file) ? strerror(errno) : "unexpected end of file";
}

int read_header(trc_dump *dump, FILE *file, const char *path)
{
    uint8_t raw[kHeaderSize];
    if (fread(raw, 1, sizeof(raw), file) != sizeof(raw)) {
        trc_set_last_error("Failed to read trelvik dump file, Reason: %s", read_failure_reason(file));
        return TRC_RET_IO_ERR;
    }
    tools_trelvik_dump_header_unpack(&dump->header, raw);
    if (dump->header.is_dynamic_db != 0) {
        tools_trelvik_dump_header_dynamic_unpack(&dump->dynamic_header, raw);
    }
    if (memcmp(raw, kSignature, sizeof(kSignature)) != 0) {
        trc_set_last_error("Invalid/Corrupted TRC file (%s), expected trc signature: %s, got in file: %s",
                           path, "Qvr", dump->header.signature);
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

int read_cr_cf_values(trc_dump *dump, FILE *file)
{
    uint8_t raw[kCrCfBytes];
    size_t got = fread(raw, 1, sizeof(raw), file);
    for (size_t i = 0; i < got / 4; i++) {
        dump->cr_cf_values[i] = wire_get_be32(raw + 4 * i);
    }
    if (got != sizeof(raw)) {
        trc_set_last_error("Failed to read dump header dowrd[%u] from dump file , Reason: %s",
                           static_cast<unsigned>(got / 4), read_failure_reason(file));
        return TRC_RET_IO_ERR;
    }
    return TRC_RET_OK;
}

int check_header(const trc_dump *dump)
{
    const tools_trelvik_dump_header &h = dump->header;
    if (h.ver_major > TRC_DUMP_VER_MAJOR) {
        trc_set_last_error(
            "TRC file version major(%u) is larger the current version(%u).In order to parse the file "
            "please use a newer tool version with version major(%u)",
            h.ver_major, TRC_DUMP_VER_MAJOR, h.ver_major);
        return TRC_RET_GENERAL_ERR;
    }
    if (h.event_num == 0) {
        trc_set_last_error("Dump file contains no events");
        return TRC_RET_GENERAL_ERR;
    }
    // The parser hands events over chunk by chunk; a chunk of 0 events would never end.
    if (h.chunk_size == 0) {
        trc_set_last_error("Dump file header has an invalid chunk size: 0");
        return TRC_RET_GENERAL_ERR;
    }
    if (!trc_event_has_format(h.qvr_device_type)) {
        trc_set_last_error("Dump file names an unsupported device type: %u", h.qvr_device_type);
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

void set_missing_event_error(uint64_t index, const char *reason)
{
    trc_set_last_error("Failed to read event[%d] from dump file (%d bytes), Reason: %s",
                       static_cast<int>(index), TRC_EVENT_SIZE, reason);
}

void set_trailing_data_error(const char *path, uint32_t event_num)
{
    trc_set_last_error(
        "Invalid/Corrupted TRC file (%s), read all %d events as indecated in header,but the file "
        "contains more evetns.",
        path, static_cast<int>(event_num));
}

// For a regular file the declared events must fill the rest of it exactly; checked in 64 bits
// before anything is allocated, so a corrupt count cannot ask for gigabytes.
int check_file_size(FILE *file, const char *path, uint32_t event_num)
{
    struct stat st;
    off_t start = ftello(file);
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || start < 0) {
        return TRC_RET_OK;
    }
    uint64_t available = st.st_size > start ? static_cast<uint64_t>(st.st_size - start) : 0;
    uint64_t needed = uint64_t{event_num} * TRC_EVENT_SIZE;
    if (available < needed) {
        set_missing_event_error(available / TRC_EVENT_SIZE, "unexpected end of file");
        return TRC_RET_IO_ERR;
    }
    if (available > needed) {
        set_trailing_data_error(path, event_num);
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// Grows the event array as data actually arrives, so input that is not a regular file is
// bounded by what it holds rather than by the header's count.
int read_events(trc_dump *dump, FILE *file, const char *path)
{
    const uint32_t total = dump->header.event_num;
    const uint32_t type = dump->header.qvr_device_type;
    uint32_t capacity = 0;
    uint8_t block[kReadBlockEvents * TRC_EVENT_SIZE];
    for (uint32_t done = 0; done < total;) {
        uint32_t want = total - done < kReadBlockEvents ? total - done : kReadBlockEvents;
        if (done + want > capacity) {
            uint64_t grown = capacity == 0 ? kFirstCapacity : uint64_t{capacity} * 2;
            capacity = static_cast<uint32_t>(grown < total ? grown : total);
            void *events = TRC_REALLOC(dump->events, size_t{capacity} * sizeof(trc_event));
            if (events == nullptr) {
                trc_set_last_error("Failed to allocate memory for dump events");
                return TRC_RET_MEM_ERR;
            }
            dump->events = static_cast<trc_event *>(events);
        }
        size_t got = fread(block, TRC_EVENT_SIZE, want, file);
        for (size_t i = 0; i < got; i++) {
            trc_event_init_from_buf(&dump->events[done + i], block + i * TRC_EVENT_SIZE, type);
        }
        if (got != want) {
            set_missing_event_error(done + got, read_failure_reason(file));
            return TRC_RET_IO_ERR;
        }
        done += want;
    }
    if (fgetc(file) != EOF) {
        set_trailing_data_error(path, total);
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The header, the crspace-chooser section and every check that needs no event read.
int load_head(trc_dump *dump, FILE *file, const char *path)
{
    int rc = read_header(dump, file, path);
    if (rc == TRC_RET_OK &&
        (dump->header.is_cr_cf_included != 0 || dump->header.ver_minor < TRC_DUMP_VER_MINOR)) {
        rc = read_cr_cf_values(dump, file);
    }
    if (rc == TRC_RET_OK) {
        rc = check_header(dump);
    }
    if (rc == TRC_RET_OK) {
        rc = check_file_size(file, path, dump->header.event_num);
    }
    return rc;
}

int load(trc_dump *dump, FILE *file, const char *path)
{
    int rc = load_head(dump, file, path);
    if (rc == TRC_RET_OK) {
        rc = read_events(dump, file, path);
    }
    return rc;
}

bool is_regular(FILE *file)
{
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

int write_body(trc_dump *dump, FILE *file)
{
    uint8_t raw[kHeaderSize] = {};
    tools_trelvik_dump_header_dynamic_pack(&dump->dynamic_header, raw);
    if (fwrite(raw, 1, sizeof(raw), file) != sizeof(raw)) {
        trc_set_last_error("Failed to write dump header, Reason: %s", strerror(errno));
        return TRC_RET_GENERAL_ERR;
    }
    if (dump->header.is_cr_cf_included != 0) {
        uint8_t words[kCrCfBytes];
        for (size_t i = 0; i < TRC_DUMP_CR_CF_COUNT; i++) {
            wire_put_be32(words + 4 * i, dump->cr_cf_values[i]);
        }
        size_t put = fwrite(words, 4, TRC_DUMP_CR_CF_COUNT, file);
        if (put != TRC_DUMP_CR_CF_COUNT) {
            trc_set_last_error("Failed to write dump cr_cf_value dowrd[%u] to dump file , Reason: %s",
                               static_cast<unsigned>(put), strerror(errno));
            return TRC_RET_GENERAL_ERR;
        }
    }
    // The in-memory events are already their file bytes.
    size_t put = fwrite(dump->events, TRC_EVENT_SIZE, dump->header.event_num, file);
    if (put != dump->header.event_num) {
        trc_set_last_error("Failed to write event[%d] to dump file (%d bytes), Reason: %s",
                           static_cast<int>(put), TRC_EVENT_SIZE, strerror(errno));
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

}  // namespace

struct trc_dump_reader {
    FILE *file; /* null when the events are in memory */
    const trc_dump *dump;
    uint32_t done;
    trc_event *window;
    uint32_t window_size;
    struct stat opened; /* the file the dump was read from */
};

trc_dump *trc_dump_open_file(const char *path, trc_dump_reader **reader)
{
    TRC_FUNC_SCOPE();
    *reader = nullptr;
    trc_dump_reader *r = static_cast<trc_dump_reader *>(TRC_CALLOC(sizeof(trc_dump_reader)));
    trc_dump *dump = r == nullptr ? nullptr : static_cast<trc_dump *>(TRC_CALLOC(sizeof(trc_dump)));
    if (dump == nullptr) {
        trc_set_last_error("Failed to allocate %d [bytes] for trc_dump object",
                           static_cast<int>(sizeof(trc_dump)));
        TRC_FREE(r);
        return nullptr;
    }
    FILE *file = trc_open_input(path);
    if (file == nullptr) {
        trc_set_last_error("Failed to open the dump file for reading: %s, Reason: %s", path, strerror(errno));
        trc_dump_destroy(dump);
        TRC_FREE(r);
        return nullptr;
    }
    bool regular = is_regular(file);
    if (fstat(fileno(file), &r->opened) != 0) {
        memset(&r->opened, 0, sizeof(r->opened));
    }
    int rc = regular ? load_head(dump, file, path) : load(dump, file, path);
    if (rc != TRC_RET_OK || !regular) {
        fclose(file);
        file = nullptr;
    }
    if (rc != TRC_RET_OK) {
        trc_dump_destroy(dump);
        TRC_FREE(r);
        return nullptr;
    }
    r->file = file;
    r->dump = dump;
    *reader = r;
    return dump;
}

int trc_dump_reader_next(trc_dump_reader *r, uint32_t max_events, const trc_event **events, uint32_t *count)
{
    const uint32_t total = r->dump->header.event_num;
    uint32_t want = total - r->done < max_events ? total - r->done : max_events;
    *events = nullptr;
    *count = 0;
    if (want == 0) {
        return TRC_RET_OK;
    }
    if (r->file == nullptr) {
        *events = r->dump->events + r->done;
        *count = want;
        r->done += want;
        return TRC_RET_OK;
    }
    if (want > r->window_size) {
        void *grown = TRC_REALLOC(r->window, size_t{want} * sizeof(trc_event));
        if (grown == nullptr) {
            trc_set_last_error("Failed to allocate memory for dump events");
            return TRC_RET_MEM_ERR;
        }
        r->window = static_cast<trc_event *>(grown);
        r->window_size = want;
    }
    // The events in memory are their file bytes, so a window is read straight into place.
    size_t got = fread(r->window, TRC_EVENT_SIZE, want, r->file);
    if (got != want) {
        set_missing_event_error(r->done + got, read_failure_reason(r->file));
        return TRC_RET_IO_ERR;
    }
    trc_event_init_from_buf(&r->window[0], reinterpret_cast<const uint8_t *>(&r->window[0]),
                            r->dump->header.qvr_device_type);
    r->done += want;
    *events = r->window;
    *count = want;
    return TRC_RET_OK;
}

bool trc_dump_reader_reads(const trc_dump_reader *reader, dev_t dev, ino_t ino)
{
    return reader->opened.st_dev == dev && reader->opened.st_ino == ino;
}

void trc_dump_reader_close(trc_dump_reader *reader)
{
    TRC_FUNC_SCOPE();
    if (reader == nullptr) {
        return;
    }
    if (reader->file != nullptr) {
        fclose(reader->file);
    }
    TRC_FREE(reader->window);
    TRC_FREE(reader);
}

trc_dump *trc_dump_load_file(const char *path)
{
    TRC_FUNC_SCOPE();
    trc_dump *dump = static_cast<trc_dump *>(TRC_CALLOC(sizeof(trc_dump)));
    if (dump == nullptr) {
        trc_set_last_error("Failed to allocate %d [bytes] for trc_dump object",
                           static_cast<int>(sizeof(trc_dump)));
        return nullptr;
    }
    FILE *file = trc_open_input(path);
    if (file == nullptr) {
        trc_set_last_error("Failed to open the dump file for reading: %s, Reason: %s", path, strerror(errno));
        trc_dump_destroy(dump);
        return nullptr;
    }
    int rc = load(dump, file, path);
    fclose(file);
    if (rc != TRC_RET_OK) {
        trc_dump_destroy(dump);
        return nullptr;
    }
    return dump;
}

int trc_dump_create_file(trc_out_file *out, const char *path)
{
    TRC_FUNC_SCOPE();
    if (trc_out_file_open(out, path, TRC_OUT_FILE_SYNCED) != 0) {
        trc_set_last_error("Failed to open the dump file for writing: %s, Reason: %s", path,
                           out_file_reason(errno));
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

int trc_dump_write_file(trc_dump *dump, trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    if (dump->header.event_num == 0) {
        trc_out_file_abort(out);
        trc_set_last_error("Number of events is: 0");
        return TRC_RET_GENERAL_ERR;
    }
    memcpy(dump->header.signature, kSignature, sizeof(kSignature));
    dump->header.signature[4] = '\0';
    dump->header.ver_major = TRC_DUMP_VER_MAJOR;
    dump->header.ver_minor = TRC_DUMP_VER_MINOR;
    dump->dynamic_header.common_header = dump->header;
    int rc = write_body(dump, out->file);
    if (rc != TRC_RET_OK) {
        trc_out_file_abort(out);
    } else if (trc_out_file_commit(out) != 0) {
        trc_set_last_error("Failed to close the dump file: %s, Resaon: %s", out->out.path, strerror(errno));
        rc = TRC_RET_GENERAL_ERR;
    }
    return rc;
}

int trc_dump_save_file(trc_dump *dump, const char *path)
{
    TRC_FUNC_SCOPE();
    if (dump->header.event_num == 0) {
        trc_set_last_error("Number of events is: 0");
        return TRC_RET_GENERAL_ERR;
    }
    trc_out_file out;
    if (trc_dump_create_file(&out, path) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    return trc_dump_write_file(dump, &out);
}

int trc_dump_destroy(trc_dump *dump)
{
    TRC_FUNC_SCOPE();
    if (dump == nullptr) {
        return TRC_RET_INVALID_OBJ_ERR;
    }
    TRC_FREE(dump->events);
    TRC_FREE(dump);
    return TRC_RET_OK;
}

int trc_dump_header_print(const trc_dump *dump, FILE *stream)
{
    TRC_FUNC_SCOPE();
    const tools_trelvik_dump_header &h = dump->header;
    bool ok = fprintf(stream, "Dump Header:\n") >= 0 && fprintf(stream, "------------\n") >= 0 &&
              fprintf(stream, "TRC dump version                 : %d.%d\n", static_cast<int>(h.ver_major),
                      static_cast<int>(h.ver_minor)) >= 0 &&
              fprintf(stream, "Device frequency                 : 0x%x (%d)\n", h.dev_freq,
                      static_cast<int>(h.dev_freq)) >= 0 &&
              fprintf(stream, "Quorvane device type             : 0x%x (%s)\n", h.qvr_device_type,
                      trc_dev_type_to_str(h.qvr_device_type)) >= 0 &&
              fprintf(stream, "Events Num                       : %d\n", static_cast<int>(h.event_num)) >= 0;
    if (!ok) {
        trc_set_last_error("Error while printing dump header to output stream");
        return TRC_RET_IO_ERR;
    }
    return TRC_RET_OK;
}

int trc_dump_events_print(const trc_dump *dump, FILE *stream)
{
    TRC_FUNC_SCOPE();
    bool ok = fprintf(stream, "Events:\n") >= 0 && fprintf(stream, "-------\n") >= 0;
    for (uint32_t n = 0; ok && n < dump->header.event_num; n++) {
        ok = fprintf(stream, "%5d (%%32 = %2d) ", static_cast<int>(n), static_cast<int>(n % 32)) >= 0 &&
             trc_event_print_raw_str(&dump->events[n], stream) == TRC_RET_OK && fputs("\n", stream) >= 0;
    }
    if (!ok) {
        trc_set_last_error("Error while printing dump events to output stream");
        return TRC_RET_IO_ERR;
    }
    return TRC_RET_OK;
}

int trc_dump_print(const trc_dump *dump, FILE *stream)
{
    TRC_FUNC_SCOPE();
    if (trc_dump_header_print(dump, stream) != TRC_RET_OK || fputs("\n\n", stream) < 0 ||
        trc_dump_events_print(dump, stream) != TRC_RET_OK) {
        trc_set_last_error("Error while printing dump to output stream, Reason: %s", trc_get_last_error());
        return TRC_RET_IO_ERR;
    }
    return TRC_RET_OK;
}

const char *trc_trace_mode_str(uint32_t mode)
{
    static const char *const kModes[] = {"Fifo Mode", "Memory Mode", "Network Mode"};
    return mode < sizeof(kModes) / sizeof(kModes[0]) ? kModes[mode] : "Unknown Mode";
}

const char *TRC_MEM_access_str(uint32_t access)
{
    static const char *const kAccess[] = {"OB GW Access",       "Memory Access MEM",
                                          "Memory Access DMEM", "Memory Access FMEM",
                                          "Memory Access VMEM", "Memory Access UDRIVER_MEM"};
    return access < sizeof(kAccess) / sizeof(kAccess[0]) ? kAccess[access] : "Unknown Access";
}
