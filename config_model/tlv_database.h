// TlvDatabase: the read-only SQLite parameter database. It builds TlvConfig and TlvParam objects from
// the tlvs and params tables on demand and keeps what it built, so repeated lookups are served from
// memory. Every cached object belongs to the database; queryTlv's result belongs to its caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config_model/tlv_config.h"
#include "config_model/tlv_param.h"

struct sqlite3;
struct sqlite3_stmt;

class TlvDatabase
{
  public:
    explicit TlvDatabase(const std::string &path);
    ~TlvDatabase();
    TlvDatabase(const TlvDatabase &) = delete;
    TlvDatabase &operator=(const TlvDatabase &) = delete;

    // Reads both tables once and attaches every parameter to its TLV; tables must list the parameters
    // grouped by TLV, in the order of the TLVs.
    void loadAll();
    const std::vector<std::unique_ptr<TlvConfig>> &getTlvs() const { return tlvCache; }

    TlvConfig *getTlv(const std::string &name, uint32_t port);
    TlvConfig *getTlvByIndex(uint32_t id, uint32_t tlvClass);
    TlvConfig *getTlvByParamName(const std::string &toolName, uint32_t index);
    // A new configuration with its parameters, outside the caches. The caller owns both.
    struct QueryResult {
        std::unique_ptr<TlvConfig> tlv;
        std::vector<std::unique_ptr<TlvParam>> params;
    };
    QueryResult queryTlv(const std::string &name, uint32_t port);
    bool hasParam(const std::string &toolName);

    // While one lives, the lookups read the file in one read transaction: a run of them (the TLVs of
    // a document) sees one state of the file and starts no transaction of its own per statement.
    // One made while another lives joins it; the outermost ends the transaction.
    class ReadTransaction
    {
      public:
        explicit ReadTransaction(TlvDatabase &database);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction &) = delete;
        ReadTransaction &operator=(const ReadTransaction &) = delete;

      private:
        sqlite3 *db;
        bool began = false;
    };

  private:
    // One bound value of a statement: text, or an integer.
    struct SqlValue {
        bool isInteger;
        std::string text;
        int64_t integer;
    };
    using RowCallback = int (TlvDatabase::*)(void *arg, int count, const char *const *values,
                                             const char *const *names);
    // The statements the lookups run, each prepared on first use and kept for the next.
    enum Query {
        ALL_TLVS,
        ALL_PARAMS,
        TLV_BY_NAME,
        TLV_BY_INDEX,
        PARAMS_OF_TLV,
        PARAM_BY_TOOL_NAME,
        QUERY_COUNT
    };
    struct Finalize {
        void operator()(sqlite3_stmt *statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

    void open();
    void checkVersion();
    void exec(Query query, const std::vector<SqlValue> &bound, RowCallback callback, void *arg);

    TlvConfig *findCachedTlv(const std::string &name, uint32_t port) const;
    TlvConfig *findCachedTlvByIndex(uint32_t id, uint32_t tlvClass) const;
    TlvConfig *fetchTlv(const std::string &name, uint32_t port);
    TlvConfig *fetchTlvByIndex(uint32_t id, uint32_t tlvClass);
    void readParamsOf(TlvConfig &tlv);
    bool findByToolName(const std::string &toolName);

    int tlvRowToCache(void *arg, int count, const char *const *values, const char *const *names);
    int paramRowToCache(void *arg, int count, const char *const *values, const char *const *names);
    int tlvRowToResult(void *arg, int count, const char *const *values, const char *const *names);
    int paramRowToTlv(void *arg, int count, const char *const *values, const char *const *names);
    int paramRowToLastFound(void *arg, int count, const char *const *values, const char *const *names);

    std::string path;
    sqlite3 *db = nullptr;
    // Finalized before the connection closes, which refuses to close while statements remain.
    std::array<Statement, QUERY_COUNT> statements;
    const int expectedVersion = 0;
    std::string callbackError;
    bool allLoaded = false;
    std::unique_ptr<TlvParam> lastFound;
    std::vector<std::unique_ptr<TlvConfig>> tlvCache;
    std::vector<std::unique_ptr<TlvParam>> paramCache;
};
