// The test databases, built from the .sql files of data/ with the sqlite3 command into a directory of
// this test process (ctest runs every test in a process of its own), a writer's connection to one,
// to see whether a reader still holds the file and to hold it from readers, and a watch of what the
// readers' connections prepare and run.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class TestDatabases
{
  public:
    // Runs sqlite3 on a new database file with each argument in turn: "name.sql" files of data/ are
    // read, anything else is run as SQL. Returns the file's path.
    std::string build(const std::string &name, const std::vector<std::string> &steps)
    {
        std::string path = dir + "/" + name;
        std::vector<std::string> args = {"sqlite3", "-bail", path};
        for (const std::string &step : steps) {
            bool file = step.size() > 4 && step.compare(step.size() - 4, 4, ".sql") == 0;
            args.push_back(file ? ".read " + dataDir() + step : step);
        }
        EXPECT_EQ(run(args), 0) << "sqlite3 failed building " << name;
        return path;
    }

    std::string host() { return build("sormat_host.db", {"schema.sql", "sormat_host.sql", "signing.sql"}); }
    std::string switches()
    {
        return build("sormat_switch.db", {"schema.sql", "sormat_switch.sql", "signing.sql"});
    }

    // A file that exists but is not a database.
    std::string text(const std::string &name, const std::string &content)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << content;
        return path;
    }

  private:
    static std::string dataDir()
    {
        const char *source = getenv("QTK_SOURCE_DIR");
        return std::string(source != nullptr ? source : QTK_SOURCE_DIR) + "/tests/config_model/data/";
    }

    static int run(const std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test_support::TempDir tmp{testing::TempDir() + "sormat_db_XXXXXX"};
    std::string dir = tmp.path();
};

// A writer's own connection to a database file. SQLite's locks hold between connections of one
// process as between processes.
class DatabaseWriter
{
  public:
    explicit DatabaseWriter(const std::string &path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
    }
    ~DatabaseWriter()
    {
        release();
        sqlite3_close(db);
    }
    DatabaseWriter(const DatabaseWriter &) = delete;
    DatabaseWriter &operator=(const DatabaseWriter &) = delete;

    // Takes the file for writing, which no reader may hold meanwhile; false while one holds it.
    bool hold() { return sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK; }
    void release()
    {
        if (sqlite3_get_autocommit(db) == 0) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    // Runs the statements, as BEGIN IMMEDIATE, a change and COMMIT; SQLite's result code.
    int run(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Whether a reader holds the file now: a writer cannot take it.
    bool heldByAReader()
    {
        bool held = !hold();
        release();
        return held;
    }

  private:
    sqlite3 *db = nullptr;
};

// What the read-only connections opened while a watch lives prepare and run, seen through SQLite's
// own hooks on each new one: the SELECT statements prepared (compiled, which the authorizer sees)
// and run, the runs outside a transaction (each in one of its own) and the transactions begun. A
// writer's connection is not watched. One watch at a time; it outlives the connections it watches.
class StatementWatch
{
  public:
    StatementWatch()
    {
        current = this;
        EXPECT_EQ(sqlite3_auto_extension(entry()), SQLITE_OK);
    }
    ~StatementWatch()
    {
        sqlite3_cancel_auto_extension(entry());
        current = nullptr;
    }
    StatementWatch(const StatementWatch &) = delete;
    StatementWatch &operator=(const StatementWatch &) = delete;

    // What was counted since the last call, as "prepared P, run R, outside a transaction O, begun B".
    std::string counted()
    {
        std::string text = "prepared " + std::to_string(prepared) + ", run " + std::to_string(selects) +
                           ", outside a transaction " + std::to_string(outside) + ", begun " +
                           std::to_string(begun);
        prepared = selects = outside = begun = 0;
        return text;
    }

    // Called as each SELECT run starts, with its number since the last count, from 1.
    std::function<void(int)> onSelect;

  private:
    using Entry = int (*)(sqlite3 *, const char **, const sqlite3_api_routines *);
    // The auto-extension interface takes every entry point as a function without arguments.
    static void (*entry())() { return reinterpret_cast<void (*)()>(static_cast<Entry>(&watch)); }

    static int watch(sqlite3 *db, const char **, const sqlite3_api_routines *)
    {
        if (sqlite3_db_readonly(db, "main") != 1) {
            return SQLITE_OK;
        }
        sqlite3_set_authorizer(db, &authorize, current);
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &trace, current);
        return SQLITE_OK;
    }
    static int authorize(void *self, int action, const char *, const char *, const char *, const char *)
    {
        static_cast<StatementWatch *>(self)->prepared += action == SQLITE_SELECT ? 1 : 0;
        return SQLITE_OK;
    }
    static int trace(unsigned, void *self, void *statement, void *)
    {
        StatementWatch &watch = *static_cast<StatementWatch *>(self);
        sqlite3_stmt *running = static_cast<sqlite3_stmt *>(statement);
        const std::string sql = sqlite3_sql(running);
        if (sql.compare(0, 5, "BEGIN") == 0) {
            watch.begun++;
        } else if (sql.compare(0, 6, "SELECT") == 0) {
            watch.selects++;
            watch.outside += sqlite3_get_autocommit(sqlite3_db_handle(running)) != 0 ? 1 : 0;
            if (watch.onSelect) {
                watch.onSelect(watch.selects);
            }
        }
        return 0;
    }

    static inline StatementWatch *current = nullptr;
    int prepared = 0;
    int selects = 0;
    int outside = 0;
    int begun = 0;
};
