// Shared by the sormat harnesses: parameter databases built once per process in the fuzz folder
// from the tests' SQL texts (the data model tests' by default), and a commander without a device
// over it.
#pragma once

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "config_tool/generic_commander.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz
{

// A database in the fuzz folder from SQL texts named below the source tree.
inline std::string build_db(const std::string &name, std::initializer_list<const char *> sql_files)
{
    const char *env = getenv("QTK_SOURCE_DIR");
    std::string source = env != nullptr && *env != '\0' ? env : QTK_SOURCE_DIR;
    std::string made = path_of(name);
    sqlite3 *db = nullptr;
    if (sqlite3_open(made.c_str(), &db) != SQLITE_OK) {
        fprintf(stderr, "fuzz: cannot create %s\n", made.c_str());
        abort();
    }
    for (const char *file : sql_files) {
        std::ifstream in(source + "/" + file);
        std::stringstream sql;
        sql << in.rdbuf();
        char *error = nullptr;
        if (!in || sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            fprintf(stderr, "fuzz: %s: %s\n", file, error != nullptr ? error : "cannot read");
            abort();
        }
    }
    sqlite3_close(db);
    return made;
}

inline std::string sormat_db()
{
    static std::string path = build_db(
        "sormat_host.db", {"tests/config_model/data/schema.sql", "tests/config_model/data/sormat_host.sql",
                           "tests/config_model/data/signing.sql"});
    return path;
}

// One commander for the whole run: its database caches are what a real run builds up as well.
inline GenericCommander &sormat_commander()
{
    static GenericCommander commander(nullptr, sormat_db());
    return commander;
}

}  // namespace fuzz
