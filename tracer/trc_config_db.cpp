#include "tracer/trc_config_db.h"

#include <cerrno>
#include <cstring>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_file.h"
#include "tracer/trc_log.h"
#include "tracer/trc_string.h"

int trc_config_db_parse();
void trc_config_db_scanner_release();

namespace
{

// The record the parser fills while a load runs.
trc_config_db *g_db;
// The parser's message of the last refused file (the loader reports a plainer one).
char g_syntax_error[TRC_LAST_ERROR_SIZE];

const uint32_t kUnknownType = 27;

bool fits(const char *text, size_t size)
{
    return strlen(text) < size;
}

trc_config_db *new_db()
{
    trc_config_db *db = static_cast<trc_config_db *>(TRC_CALLOC(sizeof(trc_config_db)));
    if (db == nullptr) {
        trc_set_last_error("Failed to malloc %zu bytes for configuration file DB", sizeof(trc_config_db));
        return nullptr;
    }
    db->device_type = kUnknownType;
    return db;
}

void free_db(trc_config_db *db)
{
    if (db != nullptr) {
        TRC_FREE(db->events);
        TRC_FREE(db);
    }
}

// Parses the open input into a new record; null with the last-error text on failure.
trc_config_db *parse_into_new(FILE *in)
{
    trc_config_db *db = new_db();
    if (db == nullptr) {
        return nullptr;
    }
    g_db = db;
    trc_config_db_scanner_reset(in);
    int rc = trc_config_db_parse();
    trc_config_db_scanner_release();
    g_db = nullptr;
    if (rc != 0) {
        trc_copy_str(g_syntax_error, sizeof(g_syntax_error), trc_get_last_error());
        TRC_LOG(TRC_DEBUG, "%s\n", g_syntax_error);
        trc_set_last_error("Config file is not suitable");
        free_db(db);
        return nullptr;
    }
    return db;
}

}  // namespace

const char *trc_config_db_syntax_error()
{
    return g_syntax_error;
}

int trc_config_db_set_device(const char *name)
{
    g_db->device_type = trc_str_to_dev_type(name);
    return 0;
}

int trc_config_db_add_cfg(const char *name, uint64_t value)
{
    if (g_db->cfg_num >= TRC_CFG_MAX_CFG || !fits(name, TRC_CFG_NAME_SIZE)) {
        return -1;
    }
    trc_config_db_cfg &c = g_db->cfg[g_db->cfg_num++];
    trc_copy_str(c.name, sizeof(c.name), name);
    c.value = static_cast<uint32_t>(value);
    return 0;
}

int trc_config_db_add_crspace(uint32_t addr, uint32_t offset, uint32_t size, uint64_t value)
{
    if (g_db->crspace_num >= TRC_CFG_MAX_CRSPACE) {
        return -1;
    }
    g_db->crspace[g_db->crspace_num++] = {addr, offset, size, static_cast<uint32_t>(value)};
    return 0;
}

int trc_config_db_add_event(const char *name, uint64_t value, const char *enum_name)
{
    if (*enum_name == '\0') {
        TRC_LOG(TRC_DEBUG1, "Parsed EVENT_LINE: %u(int)\n", g_db->events_num);
    } else {
        TRC_LOG(TRC_DEBUG1, "Parsed EVENT_LINE: %u (enum)\n", g_db->events_num);
    }
    if (g_db->events_num >= TRC_CFG_MAX_EVENTS || !fits(name, TRC_CFG_NAME_SIZE) ||
        !fits(enum_name, TRC_CFG_NAME_SIZE)) {
        return -1;
    }
    if (g_db->events_num == g_db->events_capacity) {
        uint32_t capacity = g_db->events_capacity == 0 ? 64 : g_db->events_capacity * 2;
        if (capacity > TRC_CFG_MAX_EVENTS) {
            capacity = TRC_CFG_MAX_EVENTS;
        }
        void *grown = TRC_REALLOC(g_db->events, sizeof(trc_config_db_event) * capacity);
        if (grown == nullptr) {
            return -1;
        }
        g_db->events = static_cast<trc_config_db_event *>(grown);
        g_db->events_capacity = capacity;
    }
    trc_config_db_event &e = g_db->events[g_db->events_num++];
    memset(&e, 0, sizeof(e));
    trc_copy_str(e.name, sizeof(e.name), name);
    e.value = static_cast<uint32_t>(value);
    trc_copy_str(e.enum_name, sizeof(e.enum_name), enum_name);
    return 0;
}

int trc_config_db_add_subfilter(const char *name, uint64_t value)
{
    if (g_db->filters_num >= TRC_CFG_MAX_FILTERS || !fits(name, TRC_CFG_FILTER_NAME_SIZE)) {
        return -1;
    }
    trc_config_db_filter &f = g_db->filters[g_db->filters_num];
    if (f.subfilters_num >= TRC_CFG_MAX_SUBFILTERS) {
        return -1;
    }
    trc_config_db_subfilter &s = f.subfilters[f.subfilters_num++];
    trc_copy_str(s.name, sizeof(s.name), name);
    s.value = static_cast<uint32_t>(value);
    return 0;
}

int trc_config_db_end_filter(const char *name)
{
    if (g_db->filters_num >= TRC_CFG_MAX_FILTERS || !fits(name, TRC_CFG_FILTER_NAME_SIZE)) {
        return -1;
    }
    trc_config_db_filter &f = g_db->filters[g_db->filters_num++];
    trc_copy_str(f.name, sizeof(f.name), name);
    return 0;
}

trc_config_db *trc_config_db_load_stream(FILE *in)
{
    TRC_FUNC_SCOPE();
    return parse_into_new(in);
}

trc_config_db *trc_config_db_load(const char *path)
{
    TRC_FUNC_SCOPE();
    if (trc_is_directory(path)) {
        trc_set_last_error("The given configuration file path (%s) is direcoty, file path must be given",
                           path);
        return nullptr;
    }
    // A pipe or a FIFO is read as its data comes, until a stop ends a wait that brings none.
    FILE *in = trc_open_input(path);
    if (in == nullptr) {
        trc_set_last_error("Failed to open the configuration file for reading: %s, Reason: %s", path,
                           strerror(errno));
        return nullptr;
    }
    trc_config_db *db = parse_into_new(in);
    // A read that failed cut the file short: what was parsed of it is no configuration.
    if (trc_config_db_read_errno != 0) {
        trc_set_last_error("Failed to read the configuration file: %s, Reason: %s", path,
                           strerror(trc_config_db_read_errno));
        free_db(db);
        fclose(in);
        return nullptr;
    }
    if (fclose(in) != 0 && db != nullptr) {
        trc_set_last_error("Faile to close the configuration file after read: %s", path);
        free_db(db);
        return nullptr;
    }
    if (db != nullptr && db->device_type == kUnknownType) {
        trc_set_last_error("Unknown/Unsupported device in configuration file: %s",
                           trc_dev_type_to_str(kUnknownType));
        free_db(db);
        return nullptr;
    }
    return db;
}

int trc_config_db_destroy(trc_config_db *db)
{
    TRC_FUNC_SCOPE();
    if (db == nullptr) {
        trc_set_last_error("Configuration file DB object was not allocated");
        return TRC_RET_INVALID_OBJ_ERR;
    }
    free_db(db);
    return TRC_RET_OK;
}
