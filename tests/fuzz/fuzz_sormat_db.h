// Shared by the sormat file-conversion harnesses: the data model tests' parameter database, built
// once per process in the fuzz folder from the SQL texts of tests/config_model/data, and a
// commander without a device over it.
#pragma once

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config_tool/generic_commander.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz
{

inline std::string sormat_db()
{
    static std::string path = [] {
        const char *env = getenv("QTK_SOURCE_DIR");
        std::string source = env != nullptr && *env != '\0' ? env : QTK_SOURCE_DIR;
        std::string made = path_of("sormat_host.db");
        sqlite3 *db = nullptr;
        if (sqlite3_open(made.c_str(), &db) != SQLITE_OK) {
            fprintf(stderr, "fuzz: cannot create %s\n", made.c_str());
            abort();
        }
        for (const char *name : {"schema.sql", "sormat_host.sql", "signing.sql"}) {
            std::ifstream in(source + "/tests/config_model/data/" + name);
            std::stringstream sql;
            sql << in.rdbuf();
            char *error = nullptr;
            if (!in || sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
                fprintf(stderr, "fuzz: %s: %s\n", name, error != nullptr ? error : "cannot read");
                abort();
            }
        }
        sqlite3_close(db);
        return made;
    }();
    return path;
}

// One commander for the whole run: its database caches are what a real run builds up as well.
inline GenericCommander &sormat_commander()
{
    static GenericCommander commander(nullptr, sormat_db());
    return commander;
}

}  // namespace fuzz
