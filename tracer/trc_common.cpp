#include "tracer/trc_common.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_services/devtype.h"
#include "tracer/trc_log.h"

namespace
{

char trc_last_error[TRC_LAST_ERROR_SIZE];
char g_last_error_copy[TRC_LAST_ERROR_SIZE];

// One row per tracer device type: its name, the device it serves and its family. Searched in
// this order; the last row is the fallback for every type without a row.
struct dev_type_row {
    uint32_t type;
    const char *name;
    uint32_t device;  // the device-type id of device identification
    int family;
};

const dev_type_row kDevTypes[] = {
    {TRC_DEV_HV2, "hv2", DeviceHalvor2, TRC_FAMILY_OLD},
    {TRC_DEV_HV3, "hv3", DeviceHalvor3, TRC_FAMILY_OLD},
    {TRC_DEV_PL, "pl", DevicePellam, TRC_FAMILY_PL},
    {TRC_DEV_OVK, "ovk", DeviceOrvik, TRC_FAMILY_OVK},
    {TRC_DEV_HV3PLUS, "hv3plus", DeviceHalvor3Plus, TRC_FAMILY_OLD},
    {TRC_DEV_GLD, "gld", DeviceGorland, TRC_FAMILY_GLD},
    {TRC_DEV_HV4, "hv4", DeviceHalvor4, TRC_FAMILY_HV4},
    {TRC_DEV_TRV, "trv", DeviceMarlow, TRC_FAMILY_GLD},
    {TRC_DEV_HV4LE, "hv4le", DeviceHalvor4LE, TRC_FAMILY_HV4},
    {TRC_DEV_GLD2, "gld2", DeviceGorland2, TRC_FAMILY_GLD},
    {TRC_DEV_HV5, "hv5", DeviceHalvor5, TRC_FAMILY_HV5},
    {TRC_DEV_SEVRIN, "sevrin", DeviceSevrin, TRC_FAMILY_HV5},
    {TRC_DEV_HV6, "hv6", DeviceHalvor6, TRC_FAMILY_HV6},
    {TRC_DEV_DRAVON, "dravon", DeviceDravon, TRC_FAMILY_DRAVON},
    {TRC_DEV_MARLOW2, "marlow2", DeviceMarlow2, TRC_FAMILY_DRAVON},
    {TRC_DEV_MARLOW3, "marlow3", DeviceMarlow3, TRC_FAMILY_DRAVON},
    {TRC_DEV_HV6VE, "hv6ve", DeviceHalvor6VE, TRC_FAMILY_HV6},
    {TRC_DEV_HV6LE, "hv6le", DeviceHalvor6LE, TRC_FAMILY_HV6},
    {TRC_DEV_SEVRIN2, "sevrin2", DeviceSevrin2, TRC_FAMILY_HV6},
    {TRC_DEV_HV7, "hv7", DeviceHalvor7, TRC_FAMILY_HV6},
    {TRC_DEV_UNKNOWN, "unknown", DeviceEndOfTable, TRC_FAMILY_NONE},
};

// The row of a type; the fallback row answers for a type without one.
const dev_type_row &row_of(uint32_t type)
{
    const dev_type_row *row = kDevTypes;
    while (row->type != TRC_DEV_UNKNOWN && row->type != type) {
        row++;
    }
    return *row;
}

const char *const kExitCodeNames[] = {
    "TRC_RET_OK",      "TRC_RET_INVALID_OBJ_ERR", "TRC_RET_MEM_ERR",    "TRC_RET_GENERAL_ERR",
    "TRC_RET_DEV_ERR", "TRC_RET_IO_ERR",          "TRC_RET_SYNTAX_ERR", "TRC_RET_KVT_ERR",
};

// Shared by both widths: the whole text must be one unsigned number in C notation.
int string_to_number(const char *text, uint64_t limit, unsigned bits, uint64_t *out)
{
    if (text == nullptr) {
        trc_set_last_error("Bad integer string : NULL");
        return TRC_RET_INVALID_OBJ_ERR;
    }
    if (*text == '\0') {
        trc_set_last_error("Bad integer string syntax: EMPTY STRING");
        return TRC_RET_SYNTAX_ERR;
    }
    const char *p = text;
    while (trc_is_space(*p)) {
        p++;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long value = (*p == '-' || *p == '+') ? 0 : strtoull(p, &end, 0);
    if (end == nullptr || end == p) {
        trc_set_last_error("Bad integer string syntax: %s", text);
        return TRC_RET_SYNTAX_ERR;
    }
    if (errno == ERANGE || value > limit) {
        trc_set_last_error("Integer is out of (%u bit widtt)range : %s", bits, text);
        return TRC_RET_SYNTAX_ERR;
    }
    while (trc_is_space(*end)) {
        end++;
    }
    if (*end != '\0') {
        trc_set_last_error("Bad integer string syntax: %s", text);
        return TRC_RET_SYNTAX_ERR;
    }
    *out = value;
    return TRC_RET_OK;
}

// The bounds of a text without its surrounding white space.
void trim_bounds(const char *text, const char **begin, size_t *len)
{
    while (trc_is_space(*text)) {
        text++;
    }
    size_t n = strlen(text);
    while (n > 0 && trc_is_space(text[n - 1])) {
        n--;
    }
    *begin = text;
    *len = n;
}

}  // namespace

void trc_set_last_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(trc_last_error, sizeof(trc_last_error), format, args);
    va_end(args);
}

void trc_set_last_error_text(const char *text, size_t len)
{
    len = len < sizeof(trc_last_error) - 1 ? len : sizeof(trc_last_error) - 1;
    memmove(trc_last_error, text, len);
    trc_last_error[len] = '\0';
}

const char *trc_get_last_error_ref()
{
    return trc_last_error;
}

const char *trc_get_last_error()
{
    memcpy(g_last_error_copy, trc_last_error, sizeof(g_last_error_copy));
    return g_last_error_copy;
}

const char *trc_get_exit_code_str(int code)
{
    if (code < 0 || code >= static_cast<int>(sizeof(kExitCodeNames) / sizeof(kExitCodeNames[0]))) {
        return "TRC_RET_UNKNOWN_ERR";
    }
    return kExitCodeNames[code];
}

const char *trc_dev_type_to_str(uint32_t type)
{
    return row_of(type).name;
}

uint32_t trc_str_to_dev_type(const char *name)
{
    for (const dev_type_row &row : kDevTypes) {
        if (name != nullptr && strcmp(row.name, name) == 0) {
            return row.type;
        }
    }
    return TRC_DEV_UNKNOWN;
}

uint32_t trc_get_device_event_size(uint32_t type)
{
    return 8;
}

int trc_dev_family_of(uint32_t type)
{
    return row_of(type).family;
}

uint32_t trc_dev_type_of_device(uint32_t device_type_id)
{
    const dev_type_row *row = kDevTypes;
    while (row->type != TRC_DEV_UNKNOWN && row->device != device_type_id) {
        row++;
    }
    return row->type;
}

int trc_is_legacy_hv(uint32_t type)
{
    return trc_dev_family_of(type) == TRC_FAMILY_OLD;
}

int trc_is_pl(uint32_t type)
{
    return type == TRC_DEV_PL;
}
int trc_is_ovk(uint32_t type)
{
    return type == TRC_DEV_OVK;
}
int trc_is_gld(uint32_t type)
{
    return type == TRC_DEV_GLD;
}
int trc_is_hv4(uint32_t type)
{
    return type == TRC_DEV_HV4;
}
int trc_is_trv(uint32_t type)
{
    return type == TRC_DEV_TRV;
}
int trc_is_hv4le(uint32_t type)
{
    return type == TRC_DEV_HV4LE;
}
int trc_is_gld2(uint32_t type)
{
    return type == TRC_DEV_GLD2;
}
int trc_is_hv5(uint32_t type)
{
    return type == TRC_DEV_HV5;
}
int trc_is_hv6(uint32_t type)
{
    return type == TRC_DEV_HV6;
}
int trc_is_dravon(uint32_t type)
{
    return type == TRC_DEV_DRAVON;
}
int trc_is_marlow2(uint32_t type)
{
    return type == TRC_DEV_MARLOW2;
}
int trc_is_sevrin(uint32_t type)
{
    return type == TRC_DEV_SEVRIN;
}
int trc_is_hv6ve(uint32_t type)
{
    return type == TRC_DEV_HV6VE;
}
int trc_is_sevrin2(uint32_t type)
{
    return type == TRC_DEV_SEVRIN2;
}
int trc_is_marlow3(uint32_t type)
{
    return type == TRC_DEV_MARLOW3;
}
int trc_is_hv6le(uint32_t type)
{
    return type == TRC_DEV_HV6LE;
}
int trc_is_hv7(uint32_t type)
{
    return type == TRC_DEV_HV7;
}

// The families whose event ids are assigned at configuration time.
int trc_is_dynamic_id_dev(uint32_t type)
{
    int family = trc_dev_family_of(type);
    return family == TRC_FAMILY_HV6 || family == TRC_FAMILY_DRAVON;
}

int64_t trc_get_file_size(const char *path)
{
    TRC_FUNC_SCOPE();
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        trc_set_last_error("Failed to open the file for reading: %s, Reason: %s", path, strerror(errno));
        return 0;
    }
    int64_t size = 0;
    if (fseeko(file, 0, SEEK_END) != 0) {
        trc_set_last_error("Reached End Of the file: %s, Reason: %s", path, strerror(errno));
    } else {
        off_t pos = ftello(file);
        if (pos < 0) {
            trc_set_last_error("Failed to get file size: %s, Reason: %s", path, strerror(errno));
        } else {
            size = pos;
        }
    }
    fclose(file);
    return size;
}

int trc_open_regular_file(const char *path, int flags)
{
    // Non-blocking while checking, so a FIFO planted at the path cannot stall the open.
    int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

int trc_is_directory(const char *path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int trc_string_to_u32(const char *text, uint32_t *out)
{
    uint64_t value = 0;
    int rc = string_to_number(text, UINT32_MAX, 32, &value);
    if (rc == TRC_RET_OK) {
        *out = static_cast<uint32_t>(value);
    }
    return rc;
}

int trc_string_to_u64(const char *text, uint64_t *out)
{
    return string_to_number(text, UINT64_MAX, 64, out);
}

int trc_is_space(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u == 4 || (u >= 9 && u <= 13) || u == 32 || u == 0x85 || u == 0xa0;
}

int trc_is_empty_line(const char *text)
{
    for (; *text != '\0'; text++) {
        if (!trc_is_space(*text)) {
            return 0;
        }
    }
    return 1;
}

int trc_is_comment_line(const char *text)
{
    while (trc_is_space(*text)) {
        text++;
    }
    return text[0] == '#' || (text[0] == '"' && text[1] == '#');
}

int trc_str_trim_cmp(const char *a, const char *b)
{
    const char *pa = nullptr;
    const char *pb = nullptr;
    size_t la = 0;
    size_t lb = 0;
    trim_bounds(a, &pa, &la);
    trim_bounds(b, &pb, &lb);
    for (size_t i = 0; i < la && i < lb; i++) {
        signed char ca = static_cast<signed char>(pa[i]);
        signed char cb = static_cast<signed char>(pb[i]);
        if (ca != cb) {
            return ca > cb ? 1 : -1;
        }
    }
    if (la == lb) {
        return 0;
    }
    return la < lb ? -1 : 1;
}

void trc_copy_str(char *dst, size_t size, const char *src)
{
    if (size == 0) {
        return;
    }
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

namespace
{

volatile sig_atomic_t g_input_stop;

ssize_t wait_and_read(void *cookie, char *buf, size_t size)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    // Wait first: a FIFO without a writer yet reads as its end, but poll(2) waits for one.
    for (;;) {
        if (g_input_stop) {
            errno = EINTR;
            return -1;
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        ssize_t n = read(fd, buf, size);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return n;
        }
    }
}

int close_input(void *cookie)
{
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

}  // namespace

void trc_request_input_stop(void)
{
    g_input_stop = 1;
}

int trc_input_stop_requested(void)
{
    return g_input_stop != 0;
}

FILE *trc_open_input(const char *path)
{
    // Without a writer yet, a FIFO opened this way waits in poll(2), which a signal always ends.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        return nullptr;
    }
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
        int flags = fcntl(fd, F_GETFL);
        FILE *file = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
        if (file == nullptr) {
            close(fd);
        }
        return file;
    }
    cookie_io_functions_t io = {wait_and_read, nullptr, nullptr, close_input};
    FILE *file = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), "rb", io);
    if (file == nullptr) {
        close(fd);
    }
    return file;
}
