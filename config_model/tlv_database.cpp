#include "config_model/tlv_database.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_model/param_value.h"
#include "device_access/out_file_names.h"

namespace
{

// A row constructor that throws makes its callback abort the statement with this code.
const int kAbortRow = 4;

// The text of each statement, by TlvDatabase::Query.
const char *const kQueryText[] = {
    "SELECT * FROM tlvs",
    "SELECT * FROM params",
    "SELECT * FROM tlvs WHERE name = ? AND port = ?",
    "SELECT * FROM tlvs WHERE id = ? AND class = ?",
    "SELECT * FROM params WHERE tlv_name = ? AND port = ?",
    "SELECT * FROM params WHERE sormat_name = ?",
};

using OneOffStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// A kept statement is rewound however its run ends, so the next run binds its values afresh and
// starts from the first row, and no finished run holds the file's read lock.
struct Rewind {
    sqlite3_stmt *statement;
    ~Rewind()
    {
        if (statement != nullptr) {
            sqlite3_reset(statement);
        }
    }
};

// The statement with its values written in, for messages. SQLite writes them in for a prepared
// statement; a statement that could not be prepared gets them written in the same way here.
template <typename Values>
std::string expandedSql(sqlite3_stmt *statement, const std::string &sql, const Values &bound)
{
    char *expanded = statement == nullptr ? nullptr : sqlite3_expanded_sql(statement);
    if (expanded != nullptr) {
        std::string text(expanded);
        sqlite3_free(expanded);
        return text;
    }
    std::string text;
    size_t next = 0;
    for (char c : sql) {
        if (c != '?' || next >= bound.size()) {
            text += c;
        } else if (bound[next].isInteger) {
            text += std::to_string(bound[next++].integer);
        } else {
            text += '\'';
            for (char v : bound[next++].text) {
                text += v == '\'' ? std::string("''") : std::string(1, v);
            }
            text += '\'';
        }
    }
    return text;
}

// Builds one object from a row and hands it to put; a row the constructor refuses aborts the
// statement, its message kept in error when there is one.
template <typename Object, typename Put>
int buildRow(int count, const char *const *values, const char *const *names, std::string *error, Put put)
{
    // Nothing may be thrown back through the SQLite library.
    try {
        put(std::make_unique<Object>(count, values, names));
    } catch (const QvrcfgException &e) {
        if (error != nullptr) {
            *error = e.getMessage();
        }
        return kAbortRow;
    }
    return 0;
}

uint32_t port8(uint32_t port)
{
    return port & 0xff;
}

// An array parameter must lie inside its TLV's data and have room for its elements (one bit each
// at least): a larger array_length would read or write past the TLV.
void attachParam(TlvConfig &tlv, TlvParam *param)
{
    uint64_t bits = parseBitSize(param->size);
    uint64_t end = uint64_t(param->offset.bytes) * 8 + bits;
    if (param->array_length != 0 && (param->array_length > bits || end > uint64_t(tlv.size) * 8)) {
        throw QvrcfgException(
            "Bad row of the parameter %s of the TLV %s in the database: an array of %u "
            "elements in %s bytes from byte %u does not fit the TLV's %u bytes",
            param->name.c_str(), tlv.name.c_str(), param->array_length, param->size.c_str(),
            param->offset.bytes, unsigned(tlv.size));
    }
    tlv.params.push_back(param);
}

}  // namespace

void TlvDatabase::Finalize::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

TlvDatabase::TlvDatabase(const std::string &path) : path(path)
{
    static_assert(sizeof(kQueryText) / sizeof(kQueryText[0]) == QUERY_COUNT, "one text per statement");
    open();
}

TlvDatabase::~TlvDatabase()
{
    tlvCache.clear();
    paramCache.clear();
    lastFound.reset();
    for (Statement &statement : statements) {
        statement.reset();
    }
    if (db != nullptr) {
        sqlite3_close(db);
    }
}

TlvDatabase::ReadTransaction::ReadTransaction(TlvDatabase &database) : db(database.db)
{
    // Without a transaction of its own each lookup still reads, in one of its own, as it would anyway.
    began =
        sqlite3_get_autocommit(db) != 0 && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

TlvDatabase::ReadTransaction::~ReadTransaction()
{
    // The connection only reads, so there is nothing to keep; what does not commit is rolled back.
    if (began && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK &&
        sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void TlvDatabase::open()
{
    // A name of a descriptor the program was not started with names no database; a given one's
    // name reaches its file when the library opens it.
    FILE *file = out_file_fopen_input(path.c_str());
    if (file == nullptr && errno == EBADF) {
        // A descriptor given only for writing to a pipe: the name is there, so say why it is refused.
        throw QvrcfgException("Database file %s does not exist: %s", path.c_str(), strerror(EBADF));
    }
    if (file == nullptr) {
        throw QvrcfgException("Database file %s does not exist", path.c_str());
    }
    fclose(file);
    // A path that starts with "file:" would be taken as a URI; "./" keeps it the file just checked.
    std::string sqlitePath = path.compare(0, 5, "file:") == 0 ? "./" + path : path;
    if (sqlite3_open_v2(sqlitePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        db = nullptr;
        throw QvrcfgException("SQL Error when opening DB: %s", error.c_str());
    }
    try {
        checkVersion();
    } catch (...) {
        sqlite3_close(db);
        db = nullptr;
        throw;
    }
}

void TlvDatabase::checkVersion()
{
    int version = 0;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) == SQLITE_OK) {
        OneOffStatement statement(raw, sqlite3_finalize);
        while (sqlite3_step(raw) == SQLITE_ROW) {
            const char *column = sqlite3_column_name(raw, 0);
            if (column != nullptr && std::string(column) == "user_version") {
                version = sqlite3_column_int(raw, 0);
                break;
            }
        }
    }
    if (version != expectedVersion) {
        throw QvrcfgException("Unsupported database version");
    }
}

void TlvDatabase::exec(Query query, const std::vector<SqlValue> &bound, RowCallback callback, void *arg)
{
    callbackError.clear();
    int rc = SQLITE_OK;
    if (statements[query] == nullptr) {
        // Kept once prepared; one that fails to prepare is none, and is tried again on the next run.
        sqlite3_stmt *prepared = nullptr;
        rc = sqlite3_prepare_v2(db, kQueryText[query], -1, &prepared, nullptr);
        statements[query].reset(prepared);
    }
    sqlite3_stmt *raw = statements[query].get();
    Rewind rewind{raw};
    for (size_t i = 0; rc == SQLITE_OK && i < bound.size(); i++) {
        int slot = static_cast<int>(i) + 1;
        rc = bound[i].isInteger ? sqlite3_bind_int64(raw, slot, bound[i].integer)
                                : sqlite3_bind_text(raw, slot, bound[i].text.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::string error;
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
    }
    std::vector<const char *> values;
    std::vector<const char *> names;
    while (error.empty()) {
        rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) {
            return;
        }
        if (rc != SQLITE_ROW) {
            error = sqlite3_errmsg(db);
            break;
        }
        int count = sqlite3_column_count(raw);
        values.assign(count, nullptr);
        names.assign(count, nullptr);
        for (int c = 0; c < count; c++) {
            names[c] = sqlite3_column_name(raw, c);
            values[c] = reinterpret_cast<const char *>(sqlite3_column_text(raw, c));
        }
        if ((this->*callback)(arg, count, values.data(), names.data()) != 0) {
            error = sqlite3_errstr(SQLITE_ABORT);
        }
    }
    if (!callbackError.empty()) {
        std::string message = callbackError;
        callbackError.clear();
        throw QvrcfgException("%s", message.c_str());
    }
    throw QvrcfgException("Cannot execute %s, %s", expandedSql(raw, kQueryText[query], bound).c_str(),
                          error.c_str());
}

int TlvDatabase::tlvRowToCache(void *, int count, const char *const *values, const char *const *names)
{
    return buildRow<TlvConfig>(count, values, names, &callbackError,
                               [&](std::unique_ptr<TlvConfig> tlv) { tlvCache.push_back(std::move(tlv)); });
}

int TlvDatabase::paramRowToCache(void *, int count, const char *const *values, const char *const *names)
{
    return buildRow<TlvParam>(count, values, names, &callbackError, [&](std::unique_ptr<TlvParam> param) {
        paramCache.push_back(std::move(param));
    });
}

int TlvDatabase::paramRowToLastFound(void *, int count, const char *const *values, const char *const *names)
{
    return buildRow<TlvParam>(count, values, names, &callbackError,
                              [&](std::unique_ptr<TlvParam> param) { lastFound = std::move(param); });
}

// The one-off query reports a bad row only as an aborted statement: no error text is kept.
int TlvDatabase::tlvRowToResult(void *arg, int count, const char *const *values, const char *const *names)
{
    QueryResult *result = static_cast<QueryResult *>(arg);
    return buildRow<TlvConfig>(count, values, names, nullptr,
                               [&](std::unique_ptr<TlvConfig> tlv) { result->tlv = std::move(tlv); });
}

int TlvDatabase::paramRowToTlv(void *arg, int count, const char *const *values, const char *const *names)
{
    QueryResult *result = static_cast<QueryResult *>(arg);
    return buildRow<TlvParam>(count, values, names, nullptr, [&](std::unique_ptr<TlvParam> param) {
        attachParam(*result->tlv, param.get());
        result->params.push_back(std::move(param));
    });
}

TlvConfig *TlvDatabase::findCachedTlv(const std::string &name, uint32_t port) const
{
    for (const auto &tlv : tlvCache) {
        if (tlv->name == name && tlv->port == port8(port)) {
            return tlv.get();
        }
    }
    return nullptr;
}

TlvConfig *TlvDatabase::findCachedTlvByIndex(uint32_t id, uint32_t tlvClass) const
{
    for (const auto &tlv : tlvCache) {
        if (tlv->id == id && tlv->tlvClass == tlvClass) {
            return tlv.get();
        }
    }
    return nullptr;
}

void TlvDatabase::readParamsOf(TlvConfig &tlv)
{
    // Only the rows this read adds are attached, so no parameter is attached twice.
    size_t first = paramCache.size();
    exec(PARAMS_OF_TLV, {{false, tlv.name, 0}, {false, std::to_string(tlv.port), 0}},
         &TlvDatabase::paramRowToCache, nullptr);
    for (size_t i = first; i < paramCache.size(); i++) {
        TlvParam *param = paramCache[i].get();
        if (param->tlv_name == tlv.name && port8(param->port) == tlv.port) {
            attachParam(tlv, param);
        }
    }
}

TlvConfig *TlvDatabase::getTlv(const std::string &name, uint32_t port)
{
    TlvConfig *tlv = findCachedTlv(name, port);
    return tlv != nullptr ? tlv : fetchTlv(name, port8(port));
}

TlvConfig *TlvDatabase::fetchTlv(const std::string &name, uint32_t port)
{
    exec(TLV_BY_NAME, {{false, name, 0}, {false, std::to_string(port), 0}}, &TlvDatabase::tlvRowToCache,
         nullptr);
    TlvConfig *tlv = findCachedTlv(name, port);
    if (tlv == nullptr) {
        throw QvrcfgException("The TLV configuration %s was not found", name.c_str());
    }
    readParamsOf(*tlv);
    return tlv;
}

TlvConfig *TlvDatabase::getTlvByIndex(uint32_t id, uint32_t tlvClass)
{
    TlvConfig *tlv = findCachedTlvByIndex(id, tlvClass);
    return tlv != nullptr ? tlv : fetchTlvByIndex(id, tlvClass);
}

TlvConfig *TlvDatabase::fetchTlvByIndex(uint32_t id, uint32_t tlvClass)
{
    size_t first = tlvCache.size();
    exec(TLV_BY_INDEX, {{true, "", id}, {true, "", tlvClass}}, &TlvDatabase::tlvRowToCache, nullptr);
    TlvConfig *tlv = findCachedTlvByIndex(id, tlvClass);
    if (tlv == nullptr) {
        throw QvrcfgException("The TLV configuration with index 0x%x and class 0x%x was not found", id,
                              tlvClass);
    }
    // Every row cached here gets its parameters: a later getTlv for another port finds it in the cache.
    for (size_t i = first; i < tlvCache.size(); i++) {
        readParamsOf(*tlvCache[i]);
    }
    return tlv;
}

bool TlvDatabase::findByToolName(const std::string &toolName)
{
    lastFound.reset();
    exec(PARAM_BY_TOOL_NAME, {{false, toolName, 0}}, &TlvDatabase::paramRowToLastFound, nullptr);
    return lastFound != nullptr;
}

TlvConfig *TlvDatabase::getTlvByParamName(const std::string &toolName, uint32_t index)
{
    std::string chunkName = toolName + arrayChunkSuffix(index);
    for (const auto &tlv : tlvCache) {
        if (tlv->findParamByToolName(toolName) != nullptr || tlv->findParamByToolName(chunkName) != nullptr) {
            return tlv.get();
        }
    }
    if (!findByToolName(toolName) && !findByToolName(chunkName)) {
        std::string shown = toolName;
        if (index != 0) {
            shown += "[" + std::to_string(uint64_t(index) + (isSplitPort(toolName) ? 1 : 0)) + "]";
        }
        throw QvrcfgException("Unknown Parameter: %s", shown.c_str());
    }
    std::string tlvName = lastFound->tlv_name;
    uint32_t port = lastFound->port;
    lastFound.reset();
    // Read again even when cached: no cached TLV holds the parameter, so a cached one of this name
    // lacks its parameters (a read that failed part-way) and gets them now.
    return fetchTlv(tlvName, port8(port));
}

TlvDatabase::QueryResult TlvDatabase::queryTlv(const std::string &name, uint32_t port)
{
    QueryResult result;
    std::string portText = std::to_string(port8(port));
    exec(TLV_BY_NAME, {{false, name, 0}, {false, portText, 0}}, &TlvDatabase::tlvRowToResult, &result);
    if (result.tlv == nullptr) {
        throw QvrcfgException("The TLV configuration %s was not found", name.c_str());
    }
    exec(PARAMS_OF_TLV, {{false, name, 0}, {false, portText, 0}}, &TlvDatabase::paramRowToTlv, &result);
    return result;
}

bool TlvDatabase::hasParam(const std::string &toolName)
{
    bool found = findByToolName(toolName);
    lastFound.reset();
    return found;
}

void TlvDatabase::loadAll()
{
    if (allLoaded) {
        return;
    }
    // Rows cached by earlier lookups keep their parameters; the pass attaches only what it reads.
    size_t tlv = tlvCache.size();
    size_t param = paramCache.size();
    exec(ALL_TLVS, {}, &TlvDatabase::tlvRowToCache, nullptr);
    exec(ALL_PARAMS, {}, &TlvDatabase::paramRowToCache, nullptr);
    while (param < paramCache.size() && tlv < tlvCache.size()) {
        TlvParam &p = *paramCache[param];
        TlvConfig &t = *tlvCache[tlv];
        if (p.tlv_name == t.name && port8(p.port) == t.port) {
            attachParam(t, &p);
            param++;
        } else {
            tlv++;
        }
    }
    if (param < paramCache.size()) {
        throw QvrcfgException("A parameter without a TLV configuration: %s", paramCache[param]->name.c_str());
    }
    allLoaded = true;
}
