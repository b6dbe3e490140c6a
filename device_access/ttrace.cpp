#include "device_access/ttrace.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device_access/out_file.h"
#include "device_access/out_file_input.h"
#include "device_access/out_file_names.h"

namespace
{

// Says that the program was asked to stop: the configuration's wait for data and a FIFO log's wait
// for its reader end then. Null: nothing ends them.
int (*g_stop_requested)(void) = nullptr;

// Misuse of the context ends the process in every build type, not only where assert is on.
[[noreturn]] void ttrace_fatal(const char *expr, const char *func, int line)
{
    fprintf(stderr, "ttrace.cpp:%d: %s: Assertion `%s' failed.\n", line, func, expr);
    abort();
}
#define TTRACE_REQUIRE(expr) ((expr) ? (void)0 : ttrace_fatal(#expr, __func__, __LINE__))

enum : uint32_t { TTRACE_LOG_FULL_OVERWRITE = 0, TTRACE_LOG_FULL_WRAPAROUND = 1 };

const char kDefaultTimestampFormat[] = "%d/%m/%y %H:%M:%S";

// Enabled only through the general [VERBOSITY] section, in every module.
const ttrace_class kDefaultClasses[] = {{"TRACE", 0}, {"DEBUG", 1}, {"INFO", 2},
                                        {"WARN", 3},  {"ERROR", 4}, {"CRITICAL", 5}};

const char kHelpHead[] = R"(
<--------------------- INI FILE STARTS HERE ------------------------------->

# config file for ViraDodud 0.1a
# note that section and key names are CASE-SENSITIVE

# Name of file to log to
# Use stdout/stderr for standard output and standard error, respectively
LOG_FILE = stderr

# Maximum allowable file size for log file, in characters
# Use 0 for unlimited
MAX_SIZE = 0

# What to do if log file already exists.
# Options are: APPEND or OVERWRITE
LOG_EXIST = OVERWRITE

# What to do when log file reaches MAX_SIZE
# Options are: OVERWRITE to dump the file and start over,
#              or WRAPAROUND to keep file contents and write over them,
#              starting at the beginning of the file
LOG_FULL = OVERWRITE

# The string for formatting timestamp values in the log file, in the format
# accepted by strftime. This does not include microseconds, which are
# always printed following a separating period after the rest of the timestamp.
# Note that the size of the formatted string must not exceed 40 characters.
TIMESTAMP_FORMAT = "%d/%m/%y %H:%M:%S"

# Verbosity settings global to all modules
# All supported verbosity options are listed. Use YES or NO.
# Omitted keys default to NO
[VERBOSITY]
TRACE = NO
DEBUG = NO
INFO = NO
WARN = NO
ERROR = NO
CRITICAL = NO

# Per-module verbosity settings. Each section name is of the form
# [VERBOSITY.<modulename>]. Keys work the same as for the
# general section

)";

const char kHelpTail[] = R"(<---------------------- INI FILE ENDS HERE -------------------------------->

You are seeing this help message because the TTRACE_HELP environment
variable is set. Unset this environment variable and run the application
again to return to normal operation.
)";

// The loaded ini file: values by "section:key". Names keep their case, which the Debian
// iniparser folds to lower case; hence this small reader of our own.
using ttrace_ini = std::unordered_map<std::string, std::string>;

std::string_view strip(std::string_view text)
{
    const char *blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_blank_or_comment(std::string_view text)
{
    text = strip(text);
    return text.empty() || text[0] == ';' || text[0] == '#';
}

// Reads one line into `ini`; false when it is none of blank, comment, "[section]" or "key = value".
bool ini_parse_line(std::string_view line, std::string &section, ttrace_ini &ini)
{
    line = strip(line);
    if (is_blank_or_comment(line))
        return true;
    if (line[0] == '[') {
        size_t close = line.find(']');
        if (close == std::string_view::npos || !is_blank_or_comment(line.substr(close + 1)))
            return false;
        section = strip(line.substr(1, close - 1));
        return true;
    }
    size_t equals = line.find('=');
    std::string_view key = strip(line.substr(0, equals));
    if (equals == std::string_view::npos || key.empty())
        return false;
    std::string_view value = strip(line.substr(equals + 1));
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
        size_t close = value.find(value[0], 1);
        if (close == std::string_view::npos || !is_blank_or_comment(value.substr(close + 1)))
            return false;
        value = value.substr(1, close - 1);
    } else {
        value = strip(value.substr(0, value.find_first_of(";#")));
    }
    ini[section + ':' + std::string(key)] = std::string(value);
    return true;
}

// The program was asked to stop.
bool stop_asked()
{
    return g_stop_requested != nullptr && g_stop_requested() != 0;
}

// False with errno set when the file cannot be opened or read (*read_failed set for the latter).
bool ini_read_file(const char *path, std::string &text, bool *read_failed)
{
    // A pipe or a FIFO is read as its data comes, until the program's stop ends a wait for none.
    FILE *file = out_file_fopen_input_waiting(path, g_stop_requested);
    if (!file)
        return false;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    int read_error = !ferror(file) ? 0 : errno ? errno : EIO;
    fclose(file);
    // A directory opens, and only its read fails (EISDIR): no file to load, told as ever.
    *read_failed = read_error != 0 && read_error != EISDIR;
    errno = read_error;
    return read_error == 0;
}

// Null with errno set when the file cannot be opened or read (*read_failed set where it was opened
// but not read whole), EINVAL for a line that does not parse.
std::unique_ptr<ttrace_ini> ini_load(const char *path, bool *read_failed)
{
    std::string text;
    if (!ini_read_file(path, text, read_failed))
        return nullptr;

    auto ini = std::make_unique<ttrace_ini>();
    std::string section;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        if (!ini_parse_line(rest.substr(0, end), section, *ini)) {
            errno = EINVAL;
            return nullptr;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return ini;
}

const char *ini_string(const ttrace_ini &ini, const std::string &key, const char *fallback)
{
    auto found = ini.find(key);
    return found == ini.end() ? fallback : found->second.c_str();
}

long long ini_int(const ttrace_ini &ini, const std::string &key, long long fallback)
{
    const char *value = ini_string(ini, key, nullptr);
    return value ? strtoll(value, nullptr, 0) : fallback;
}

// True on a first character of 1, y or t (any case); anything else, and no key, is false.
bool ini_bool(const ttrace_ini &ini, const std::string &key)
{
    const char *value = ini_string(ini, key, "");
    return value[0] != '\0' && strchr("1yYtT", value[0]) != nullptr;
}

// Opened as fopen's "a" or "w" opens it, as every output is: links are the kernel's to follow, with
// its protections, and a file the program holds open itself is refused.
FILE *ttrace_open_file(const char *path, bool append)
{
    int fd = out_file_open_waiting(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                                   g_stop_requested);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, append ? "a" : "w");
    if (!file) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

struct mod_node {
    const char *name;
    uint16_t id;
    const ttrace_class *classes;
    uint8_t class_count;
    std::vector<const char *> en_classes;  // enabled class names by class id; null = off
};

// Slots for every id of the table, and at least for the default classes.
size_t ttrace_slot_count(const ttrace_class *classes, uint8_t count)
{
    size_t largest = 7;
    for (uint8_t i = 0; i < count; i++)
        largest = classes[i].id > largest ? classes[i].id : largest;
    return largest + 1;
}

}  // namespace

struct ttrace_context {
    uint32_t initialized = 0;
    uint16_t module_count = 0;
    // Modules by name; `modules`, indexed by id, owns them and keeps the registration order.
    std::unordered_map<std::string_view, mod_node *> module_table;
    std::vector<std::unique_ptr<mod_node>> modules;
    uint32_t modules_capacity = 0;  // slots of `modules`
    uint32_t log_enabled = 0;
    uint64_t max_size = 0;
    uint32_t log_full = TTRACE_LOG_FULL_OVERWRITE;
    uint32_t log_exist_append = 0;
    std::unique_ptr<ttrace_ini> ini;
    FILE *stream = nullptr;
    // The log is standard output: `stdout` as it is at each line, so that a program that puts its
    // own stream there (trelvik's, whose blocked writes a ^C ends) has the log go through it.
    bool on_stdout = false;
    std::unique_ptr<FILE, int (*)(FILE *)> log_file{nullptr, fclose};  // set when the log is a file
    std::string log_path;
    // The program's stop ended the ini file's wait for data or the log's wait for its reader.
    bool stopped = false;
    uint64_t written = 0;
    char timestamp_format[40] = {};
};

namespace
{

ttrace_context *g_context = nullptr;
ttrace_clock_fn g_clock = nullptr;

void ttrace_close_log(ttrace_context *ctx)
{
    ctx->log_file.reset();
    ctx->stream = nullptr;
    ctx->on_stdout = false;
}

FILE *ttrace_stream(const ttrace_context *ctx)
{
    return ctx->on_stdout ? stdout : ctx->stream;
}

bool ttrace_open_log(ttrace_context *ctx, const char *name)
{
    ctx->on_stdout = false;
    if (strcasecmp(name, "stderr") == 0 || strcasecmp(name, "stdout") == 0) {
        ctx->on_stdout = strcasecmp(name, "stdout") == 0;
        ctx->stream = ctx->on_stdout ? nullptr : stderr;
        ctx->max_size = 0;
        ctx->written = 0;
        return true;
    }
    // A name of a descriptor the program was given (/dev/stderr, /dev/fd/N) is that descriptor, as
    // the standard streams are: never reopened, so never cut, and without a size limit.
    int copy = -1;
    int given = out_file_given_descriptor(name, &copy);
    if (given == 0 && out_file_check_not_input(copy) != 0) {
        int saved = errno;
        close(copy);
        copy = -1;
        given = -1;
        errno = saved;
    }
    if (given <= 0) {
        FILE *file = given == 0 ? fdopen(copy, "w") : nullptr;  // "w" on a descriptor cuts nothing
        if (file != nullptr) {
            setvbuf(file, nullptr, _IONBF, 0);
        } else if (copy >= 0) {
            int saved = errno;
            close(copy);
            errno = saved;
        }
        ctx->log_file.reset(file);
        ctx->stream = file;
        ctx->max_size = 0;
        ctx->written = 0;
        if (!file)
            fprintf(stderr, "viradodud: Failed to open log file %s: %s\n", name, out_file_reason(errno));
        return file != nullptr;
    }
    ctx->log_path = name;
    ctx->log_file.reset(ttrace_open_file(name, ctx->log_exist_append));
    ctx->stream = ctx->log_file.get();
    if (!ctx->stream) {
        ctx->stopped = errno == EINTR && stop_asked();
        // A file the program holds open itself is refused with the program's own reason.
        fprintf(stderr, "viradodud: Failed to open log file %s: %s\n", name, out_file_reason(errno));
        return false;
    }
    off_t end = -1;
    if (fseeko(ctx->stream, 0, SEEK_END) != 0 || (end = ftello(ctx->stream)) < 0) {
        fprintf(stderr, "viradodud: Failed to get to the end of log file %s: %s\n", name, strerror(errno));
        ttrace_close_log(ctx);
        return false;
    }
    ctx->written = static_cast<uint64_t>(end);
    return true;
}

void ttrace_load_config(ttrace_context *ctx)
{
    ctx->log_enabled = 0;
    const char *path = getenv("TTRACE_CFG");
    if (!path)
        return;
    bool read_failed = false;
    ctx->ini = ini_load(path, &read_failed);
    if (!ctx->ini) {
        const int error = errno;
        ctx->stopped = error == EINTR && stop_asked();
        // A file opened but not read whole (a stop ended its wait for data) says it was the read.
        fprintf(stderr,
                read_failed ? "viradodud: Failed to read ini file %s: %s\n"
                            : "viradodud: Failed to load ini file %s: %s\n",
                path, strerror(error));
        return;
    }
    const ttrace_ini &ini = *ctx->ini;
    long long max_size = ini_int(ini, ":MAX_SIZE", 0);
    ctx->max_size = max_size < 0 ? 0 : static_cast<uint64_t>(max_size);
    ctx->log_full = strcasecmp(ini_string(ini, ":LOG_FULL", "OVERWRITE"), "WRAPAROUND") == 0
                        ? TTRACE_LOG_FULL_WRAPAROUND
                        : TTRACE_LOG_FULL_OVERWRITE;
    ctx->log_exist_append = strcasecmp(ini_string(ini, ":LOG_EXIST", "OVERWRITE"), "APPEND") == 0;
    if (!ttrace_open_log(ctx, ini_string(ini, ":LOG_FILE", "stderr")))
        return;
    snprintf(ctx->timestamp_format, sizeof ctx->timestamp_format, "%s",
             ini_string(ini, ":TIMESTAMP_FORMAT", kDefaultTimestampFormat));
    tzset();  // localtime_r need not read TZ itself
    ctx->log_enabled = 1;
}

void ttrace_enable_class(const ttrace_ini &ini, const std::string &section, const ttrace_class &cls,
                         mod_node *mod)
{
    if (ini_bool(ini, section + ':' + cls.name))
        mod->en_classes[cls.id] = cls.name;
}

void ttrace_enable_classes(const ttrace_ini &ini, mod_node *mod)
{
    for (const ttrace_class &cls : kDefaultClasses)
        ttrace_enable_class(ini, "VERBOSITY", cls, mod);
    std::string section = std::string("VERBOSITY.") + mod->name;
    for (uint8_t i = 0; i < mod->class_count; i++)
        ttrace_enable_class(ini, section, mod->classes[i], mod);
}

// The enabled name of a class, or null when it is off or the ids are not the module's.
const char *ttrace_enabled_class(const ttrace_context *ctx, uint16_t module_id, uint16_t class_id)
{
    if (module_id == 0 || module_id > ctx->module_count)
        return nullptr;
    const mod_node &mod = *ctx->modules[module_id];
    return class_id < mod.en_classes.size() ? mod.en_classes[class_id] : nullptr;
}

// The size limit is tested before a line, so a line that crosses it is written whole.
bool ttrace_apply_size_limit(ttrace_context *ctx)
{
    if (ctx->max_size == 0 || ctx->written < ctx->max_size)
        return true;
    ctx->written = 0;
    if (ctx->log_full == TTRACE_LOG_FULL_WRAPAROUND) {
        rewind(ctx->stream);
        return true;
    }
    // Flush and close before truncating, so no buffered tail lands in the new file.
    ttrace_close_log(ctx);
    ctx->log_file.reset(ttrace_open_file(ctx->log_path.c_str(), false));
    ctx->stream = ctx->log_file.get();
    if (!ctx->stream) {
        ctx->stopped = errno == EINTR && stop_asked();
        fprintf(stderr, "viradodud: Failed to re-open log file: %s\n", out_file_reason(errno));
        ctx->log_enabled = 0;
        return false;
    }
    return true;
}

// The user's strftime format from the ini file; 0 when its result does not fit in `size`.
size_t ttrace_format_time(char *text, size_t size, const char *format, const struct tm *local)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return strftime(text, size, format, local);
#pragma GCC diagnostic pop
}

int ttrace_write_timestamp(const ttrace_context *ctx)
{
    struct timeval now = {};
    struct tm local = {};
    char text[40];
    int clock_rc = g_clock ? g_clock(&now) : gettimeofday(&now, nullptr);
    if (clock_rc != 0 || !localtime_r(&now.tv_sec, &local) ||
        ttrace_format_time(text, sizeof text, ctx->timestamp_format, &local) == 0)
        return fprintf(ttrace_stream(ctx), "TIME_ERR\t");
    return fprintf(ttrace_stream(ctx), "%s.%ld\t", text, static_cast<long>(now.tv_usec));
}

// A failed write reports a negative count, which must not shrink the size accounting.
void ttrace_count(ttrace_context *ctx, int count)
{
    if (count > 0)
        ctx->written += static_cast<uint64_t>(count);
}

}  // namespace

ttrace_context *ttrace_create_context()
{
    if (g_context)
        ttrace_fatal("0", __func__, __LINE__);
    g_context = new ttrace_context();
    return g_context;
}

uint32_t ttrace_modules_capacity(const ttrace_context *context)
{
    return context ? context->modules_capacity : 0;
}

uint16_t ttrace_register_module(ttrace_context *context, const char *name, const ttrace_class *classes,
                                uint8_t class_count)
{
    TTRACE_REQUIRE(context);
    if (!g_context)
        g_context = context;
    if (context != g_context)
        ttrace_fatal("0", __func__, __LINE__);
    TTRACE_REQUIRE(name && (classes || class_count == 0));
    if (!context->initialized) {
        ttrace_load_config(context);
        context->initialized = 1;
    }
    auto found = context->module_table.find(name);
    if (found != context->module_table.end())
        return found->second->id;

    TTRACE_REQUIRE(context->module_count < UINT16_MAX);
    uint16_t id = ++context->module_count;
    auto mod = std::make_unique<mod_node>();
    *mod = mod_node{name, id, classes, class_count,
                    std::vector<const char *>(ttrace_slot_count(classes, class_count), nullptr)};
    std::vector<std::unique_ptr<mod_node>> &modules = context->modules;
    if (id >= context->modules_capacity) {
        uint32_t cap = context->modules_capacity;
        context->modules_capacity = cap == 0 ? 10 : cap * 8 / 5;
        modules.resize(context->modules_capacity);
    }
    modules[id] = std::move(mod);
    context->module_table.emplace(name, modules[id].get());
    // After ttrace_help the dictionary is gone, and late modules get no class enabled.
    if (context->log_enabled && context->ini)
        ttrace_enable_classes(*context->ini, modules[id].get());
    return id;
}

void ttrace_log(uint16_t module_id, uint16_t class_id, const char *format, ...)
{
    ttrace_context *ctx = g_context;
    if (!ctx || !ctx->log_enabled)
        return;
    const char *class_name = ttrace_enabled_class(ctx, module_id, class_id);
    if (!class_name || !ttrace_apply_size_limit(ctx))
        return;
    ttrace_count(ctx, ttrace_write_timestamp(ctx));
    FILE *stream = ttrace_stream(ctx);
    ttrace_count(ctx, fprintf(stream, "%s.%s: ", ctx->modules[module_id]->name, class_name));
    va_list args;
    va_start(args, format);
    ttrace_count(ctx, vfprintf(stream, format, args));
    va_end(args);
}

int ttrace_help()
{
    if (g_context)
        g_context->ini.reset();
    if (!getenv("TTRACE_HELP"))
        return 0;
    fputs(kHelpHead, stdout);
    for (uint16_t id = 1; g_context && id <= g_context->module_count; id++) {
        const mod_node &mod = *g_context->modules[id];
        printf("[VERBOSITY.%s]\n", mod.name);
        for (uint8_t i = 0; i < mod.class_count; i++)
            printf("%s = NO\n", mod.classes[i].name);
        putchar('\n');
    }
    fputs(kHelpTail, stdout);
    fflush(stdout);
    return 1;
}

void ttrace_destroy_context()
{
    delete g_context;
    g_context = nullptr;
}

void ttrace_set_clock(ttrace_clock_fn clock)
{
    g_clock = clock;
}

void ttrace_set_stop_requested(int (*stop_requested)(void))
{
    g_stop_requested = stop_requested;
}

int ttrace_stopped()
{
    return g_context != nullptr && g_context->stopped ? 1 : 0;
}
