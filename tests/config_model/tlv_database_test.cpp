/*
 * Checks how TlvDatabase turns SQLite files into TLV configurations with their parameters
 * attached, and what it reports when a file or row is unusable. Full reads, cached lookups by
 * name, index or tool name, and uncached one-off queries are run against generated files, alone
 * and mixed. Cached calls must return the same object for the same row, while one-off queries
 * leave the cache alone. The last tests watch the connection itself: how often statements are
 * prepared, when the file is locked, and whether closing gives back the descriptor.
 */
#include "config_model/tlv_database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "device_access/out_file.h"
#include "model_test_support.h"
#include "test_databases.h"

namespace
{

// Keeps the order in which the parameters were attached, and repeats too, so comparing the result
// also catches parameters attached twice or out of order.
std::vector<std::string> paramNames(const TlvConfig &tlv)
{
    std::vector<std::string> names;
    for (const TlvParam *param : tlv.params) {
        names.push_back(param->name);
    }
    return names;
}

// The descriptors of this process open on the file: a connection that did not close keeps one.
int descriptorsOn(const std::string &path)
{
    // Device and inode identify the file, so a descriptor counts whatever path it was opened by. A
    // missing file gives -1, which satisfies neither a check for 0 nor one for more than 0.
    struct stat file = {};
    if (stat(path.c_str(), &file) != 0) {
        return -1;
    }
    int count = 0;
    // Closed numbers make fstat fail and count nothing. A descriptor numbered 4096 or higher would
    // not be seen.
    for (int fd = 0; fd < 4096; fd++) {
        struct stat about = {};
        count += fstat(fd, &about) == 0 && about.st_dev == file.st_dev && about.st_ino == file.st_ino ? 1 : 0;
    }
    return count;
}

// The databases are built once for the whole suite and shared through static members, because
// gtest makes a new fixture object for each test. The tests here only read the two shared files;
// one that needs other content builds a file under a name of its own.
class TlvDatabaseTest : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // Must come before the paths, which are asked of this object. The suite owns it until
        // TearDownTestSuite deletes it.
        databases = new TestDatabases();
        hostPath = databases->host();
        switchPath = databases->switches();
    }
    static void TearDownTestSuite()
    {
        delete databases;
        databases = nullptr;
    }

    static TestDatabases *databases;
    static std::string hostPath;
    static std::string switchPath;
};

TestDatabases *TlvDatabaseTest::databases = nullptr;
std::string TlvDatabaseTest::hostPath;
std::string TlvDatabaseTest::switchPath;

}  // namespace

// Each way a file can be unusable must end in its own message. A case without a use function has
// to fail in the constructor; the others must get through it and fail in the call.
TEST_F(TlvDatabaseTest, BrokenDatabases)
{
    // Opening this text file succeeds, and only the first SELECT finds out that it is no database.
    std::string notDb = databases->text("not_a.db", "this is not a database, only some text\n");
    std::string version = databases->build("version.db", {"schema.sql", "broken_version.sql"});
    std::string order = databases->build("order.db", {"schema.sql", "broken_order.sql"});
    std::string extra = databases->build("extra.db", {"schema.sql", "broken_extra_column.sql"});
    // The version is accepted here, so the failure comes from the lookup, which finds no tlvs
    // table.
    std::string noTables = databases->build("empty.db", {"PRAGMA user_version = 0;"});
    // Size 6 is not a multiple of 4, so the row cannot become a TLV of whole words.
    std::string badRow = databases->build(
        "bad_row.db",
        {"schema.sql", "INSERT INTO tlvs VALUES ('nv_odd', 1, 0, 'NIC', 0, 0, 6, 'odd', 'ODD', 0);"});
    // Arrays of a 4-byte TLV: four bytes from byte 4, 2^28 elements, a length in words.
    const std::string arrayTlv = "INSERT INTO tlvs VALUES ('nv_arr', 2, 0, 'NIC', 0, 0, 4, 'arr', 'ARR', 0);";
    // The statement is left open after the comma, so that each database below can add its own
    // array_length and the closing bracket.
    const std::string arrayParam =
        "INSERT INTO params VALUES ('bits', 'nv_arr', '0x0.0', '0x4.0', 'UNSIGNED', "
        "'b', 0, NULL, 'BITS', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, ";
    std::string pastEnd = arrayParam;
    // Changes the first quoted 0x0.0, the offset, and leaves the size that follows it. The 7
    // counts the quotes. The array then covers bytes 4 to 7 of a TLV that ends after byte 3.
    pastEnd.replace(pastEnd.find("'0x0.0'"), 7, "'0x4.0'");
    std::string longArray = databases->build("long_array.db", {"schema.sql", arrayTlv, pastEnd + "4);"});
    std::string hugeArray =
        databases->build("huge_array.db", {"schema.sql", arrayTlv, arrayParam + "268435456);"});
    // SQLite stores the word as text in this column, so the check has to happen when the row is
    // read.
    std::string wordArray =
        databases->build("word_array.db", {"schema.sql", arrayTlv, arrayParam + "'four');"});

    struct Case {
        const char *what;
        std::string path;
        std::function<void(TlvDatabase &)> use;
        std::string message;
    };
    // The same bad row reads differently by route: cached lookups and full reads pass on the
    // reason itself, while a one-off query reports the SELECT with SQLite's "query aborted". In
    // the array messages the limit 4064 equals 508 bytes of 8 bits, the largest TLV counted in
    // bits.
    const Case cases[] = {
        {"missing file", "/nonexistent/sormat_host.db", nullptr,
         "Database file /nonexistent/sormat_host.db does not exist"},
        {"empty path", "", nullptr, "Database file  does not exist"},
        {"a directory", "/", nullptr, "SQL Error when opening DB: unable to open database file"},
        {"wrong version", version, nullptr, "Unsupported database version"},
        {"not a database: full read", notDb, [](TlvDatabase &db) { db.loadAll(); },
         "Cannot execute SELECT * FROM tlvs, file is not a database"},
        {"not a database: lookup", notDb, [](TlvDatabase &db) { db.getTlv("nv_a", 1); },
         "Cannot execute SELECT * FROM tlvs WHERE name = 'nv_a' AND port = '1', file is not a database"},
        {"no tables", noTables, [](TlvDatabase &db) { db.getTlvByIndex(3, 1); },
         "Cannot execute SELECT * FROM tlvs WHERE id = 3 AND class = 1, no such table: tlvs"},
        {"parameters out of order", order, [](TlvDatabase &db) { db.loadAll(); },
         "A parameter without a TLV configuration: a_en"},
        {"extra column: full read", extra, [](TlvDatabase &db) { db.loadAll(); },
         "Unknown parameter field: comment"},
        {"extra column: lookup", extra, [](TlvDatabase &db) { db.getTlv("nv_a", 0); },
         "Unknown parameter field: comment"},
        {"extra column: tool name", extra, [](TlvDatabase &db) { db.hasParam("A_EN"); },
         "Unknown parameter field: comment"},
        {"extra column: one-off query", extra, [](TlvDatabase &db) { db.queryTlv("nv_a", 0); },
         "Cannot execute SELECT * FROM params WHERE tlv_name = 'nv_a' AND port = '0', query aborted"},
        {"TLV of an odd size", badRow, [](TlvDatabase &db) { db.getTlvByIndex(1, 0); },
         "The TLV nv_odd has an invalid size 6: it must be a multiple of 4 of at most 508 bytes"},
        {"TLV of an odd size, one-off query", badRow, [](TlvDatabase &db) { db.queryTlv("nv_odd", 0); },
         "Cannot execute SELECT * FROM tlvs WHERE name = 'nv_odd' AND port = '0', query aborted"},
        {"array past the end of its TLV: lookup", longArray, [](TlvDatabase &db) { db.getTlv("nv_arr", 0); },
         "Bad row of the parameter bits of the TLV nv_arr in the database: an array of 4 elements in 0x4.0 "
         "bytes from byte 4 does not fit the TLV's 4 bytes"},
        {"array past the end of its TLV: full read", longArray, [](TlvDatabase &db) { db.loadAll(); },
         "Bad row of the parameter bits of the TLV nv_arr in the database: an array of 4 elements in 0x4.0 "
         "bytes from byte 4 does not fit the TLV's 4 bytes"},
        {"array longer than any TLV", hugeArray, [](TlvDatabase &db) { db.loadAll(); },
         "Bad row of the parameter bits of the TLV nv_arr in the database: column array_length holds "
         "'268435456', not a decimal number from 0 to 4064"},
        {"array length in words", wordArray, [](TlvDatabase &db) { db.getTlv("nv_arr", 0); },
         "Bad row of the parameter bits of the TLV nv_arr in the database: column array_length holds 'four', "
         "not a decimal number from 0 to 4064"},
    };
    for (const Case &c : cases) {
        // The database is built inside outcome, so a refusal by the constructor is caught just
        // like one by the call after it.
        std::string result = outcome([&] {
            TlvDatabase db(c.path);
            // An empty std::function tests as false; calling it would throw bad_function_call and
            // hide the real result.
            if (c.use) {
                c.use(db);
            }
        });
        EXPECT_EQ(result, c.message) << c.what;
    }

    TlvDatabase afterFailure(order);
    EXPECT_EQ(outcome([&] { afterFailure.loadAll(); }), "A parameter without a TLV configuration: a_en");
    // The flag stays clear, so the next call reads again (and meets the same order).
    EXPECT_EQ(outcome([&] { afterFailure.loadAll(); }), "A parameter without a TLV configuration: a_en");
    // The failed pass left nv_a without parameters; a lookup by tool name reads it again and attaches them.
    TlvConfig *a = afterFailure.getTlvByParamName("A_EN", 0);
    // The lookup by tool name and the one by name must give the same object, so the repaired
    // configuration is the one later callers see.
    EXPECT_EQ(a, afterFailure.getTlv("nv_a", 0));
    EXPECT_EQ(paramNames(*a), std::vector<std::string>{"a_en"});
}

// A database named by a descriptor is that descriptor's file only when the program was started
// with it: one it opened later names no database.
TEST_F(TlvDatabaseTest, ADatabaseNamedByADescriptorIsAGivenOne)
{
    out_file_note_start();  // what earlier tests noted is forgotten
    // Opened after the noting above, so the descriptor is valid but was not there at the noted
    // start.
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    try {
        TlvDatabase db(name);
        // Reached only if the constructor accepts the name. Without it the test would pass with no
        // exception thrown.
        ADD_FAILURE() << "opened";
    } catch (const QvrcfgException &e) {
        EXPECT_STREQ(e.what(), ("Database file " + name + " does not exist").c_str());
    }
    // Given as a caller gives a program a descriptor at its start.
    out_file_note_start();
    EXPECT_NO_THROW(TlvDatabase db(name));
    close(fd);
}

// A full read keeps the order of the rows, attaches each parameter to the TLV of its own port and
// copies the columns into the fields. The checks by position depend on the row order of the host
// database, so a row added there shifts them.
TEST_F(TlvDatabaseTest, LoadAll)
{
    TlvDatabase db(hostPath);
    db.loadAll();
    const auto &tlvs = db.getTlvs();
    ASSERT_EQ(tlvs.size(), 18u);
    EXPECT_EQ(tlvs[0]->name, "nv_global_conf");
    EXPECT_EQ(paramNames(*tlvs[0]),
              (std::vector<std::string>{"sriov_en", "num_of_vfs", "link_mode", "max_vfs"}));
    EXPECT_TRUE(tlvs[1]->cap);
    // One row per port gives one entry per port, and the parameters carry the port of the TLV they
    // belong to.
    EXPECT_EQ(tlvs[2]->port, 1u);
    EXPECT_EQ(tlvs[3]->port, 2u);
    EXPECT_EQ(paramNames(*tlvs[3]), (std::vector<std::string>{"port_type", "port_speed"}));
    EXPECT_EQ(tlvs[3]->params[0]->port, 2u);
    EXPECT_EQ(tlvs[4]->getAttribute("host"), "0");
    EXPECT_EQ(tlvs[5]->tlvClass, 7u);
    EXPECT_EQ(tlvs[6]->target, TARGET_EXP_ROM);
    // The backslash before the semicolon is part of the stored text and is passed on as it is, not
    // turned into a line break.
    EXPECT_EQ(tlvs[6]->description, "Boot settings\\;per port");
    EXPECT_EQ(tlvs[0]->params[0]->description, "Enable SR-IOV\\;0 - disabled\\;1 - enabled");
    EXPECT_EQ(tlvs[0]->params[1]->dependency, "$sriov_en");
    EXPECT_EQ(tlvs[6]->params[2]->valid_bit, "boot_vlan_en");
    EXPECT_EQ(tlvs[6]->params[3]->supported_from_version, 2u);
    EXPECT_EQ(tlvs[12]->name, "file_signature");
    EXPECT_EQ(tlvs[12]->size, 272u);

    // The sum over all TLVs shows that no parameter row was lost or attached twice, which the few
    // checks by name could miss.
    size_t attached = 0;
    for (const auto &tlv : tlvs) {
        attached += tlv->params.size();
    }
    EXPECT_EQ(attached, 32u);
    // A second full read must add nothing: the list stays at 18 entries instead of growing to 36.
    db.loadAll();
    EXPECT_EQ(db.getTlvs().size(), 18u);

    TlvDatabase switches(switchPath);
    switches.loadAll();
    EXPECT_EQ(switches.getTlvs().size(), 10u);
    EXPECT_EQ(switches.getTlvs()[0]->target, TARGET_SWITCH);

    // A TLV without any parameter row is valid, and the full read ends normally with an empty
    // parameter list.
    TlvDatabase noParams(databases->build(
        "no_params.db",
        {"schema.sql", "INSERT INTO tlvs VALUES ('nv_a', 1, 0, 'NIC', 0, 0, 4, 'A', 'A', 0);"}));
    noParams.loadAll();
    ASSERT_EQ(noParams.getTlvs().size(), 1u);
    EXPECT_TRUE(noParams.getTlvs()[0]->params.empty());
}

TEST_F(TlvDatabaseTest, LoadAllAfterLookupsAttachesEachParameterOnce)
{
    TlvDatabase db(hostPath);
    // This pointer is taken before the full read and must stay valid, with its four parameters
    // unchanged, after it.
    TlvConfig *early = db.getTlv("nv_global_conf", 0);
    db.loadAll();
    EXPECT_EQ(paramNames(*early),
              (std::vector<std::string>{"sriov_en", "num_of_vfs", "link_mode", "max_vfs"}));
    // The full read adds an entry for each of its 18 rows, also for the one already cached, which
    // makes 19. Lookups by name go on returning the earlier object, so pointers handed out before
    // still agree with later ones.
    EXPECT_EQ(db.getTlvs().size(), 19u);
    EXPECT_EQ(db.getTlv("nv_global_conf", 0), early);
}

TEST_F(TlvDatabaseTest, LookupsByNameAndPort)
{
    TlvDatabase db(hostPath);
    TlvConfig *port1 = db.getTlv("nv_port_conf", 1);
    EXPECT_EQ(db.getTlv("nv_port_conf", 1), port1);
    // 257 is 256 + 1 and finds port 1, as only the low byte of the port counts. It must also hit
    // the cache, so the list still has one entry.
    EXPECT_EQ(db.getTlv("nv_port_conf", 257), port1);
    EXPECT_EQ(db.getTlvs().size(), 1u);
    TlvConfig *port2 = db.getTlv("nv_port_conf", 2);
    EXPECT_NE(port2, port1);
    ASSERT_EQ(port2->params.size(), 2u);
    EXPECT_EQ(port2->params[0]->port, 2u);
    EXPECT_EQ(port1->params[0]->port, 1u);

    struct Missing {
        const char *name;
        uint32_t port;
    };
    // Names go in as bound values: quotes and SQL in them are only text.
    const Missing missing[] = {{"nope", 0}, {"nv_port_conf", 3}, {"a'b", 0}, {"x' OR '1'='1", 0}};
    for (const Missing &m : missing) {
        EXPECT_EQ(outcome([&] { db.getTlv(m.name, m.port); }),
                  std::string("The TLV configuration ") + m.name + " was not found");
    }
}

TEST_F(TlvDatabaseTest, LookupsByIndex)
{
    TlvDatabase db(hostPath);
    // Index 2 with class 1 matches a row for each port, and the caller gets the one for port 1.
    TlvConfig *tlv = db.getTlvByIndex(2, 1);
    EXPECT_EQ(tlv->name, "nv_port_conf");
    EXPECT_EQ(tlv->port, 1u);
    EXPECT_EQ(db.getTlvByIndex(2, 1), tlv);
    // Both ports were read; the other one is complete too and serves a later lookup by name.
    EXPECT_EQ(db.getTlvs().size(), 2u);
    TlvConfig *port2 = db.getTlv("nv_port_conf", 2);
    EXPECT_EQ(db.getTlvs().size(), 2u);
    EXPECT_EQ(paramNames(*port2), (std::vector<std::string>{"port_type", "port_speed"}));
    EXPECT_EQ(paramNames(*tlv), (std::vector<std::string>{"port_type", "port_speed"}));

    EXPECT_EQ(db.getTlvByIndex(270, 0)->name, "qrvn_id");
    // The index is given in decimal but reported in hexadecimal: 999 is 0x3e7.
    EXPECT_EQ(outcome([&] { db.getTlvByIndex(999, 6); }),
              "The TLV configuration with index 0x3e7 and class 0x6 was not found");
}

TEST_F(TlvDatabaseTest, LookupsByToolName)
{
    TlvDatabase db(hostPath);
    struct Case {
        const char *toolName;
        uint32_t index;
        const char *tlv;
    };
    // The index counts from 0 while the numbers in a split tool name count from 1. PF_BW_33_64
    // thus holds the indexes 32 to 63: 40 and 63 lead to nv_pf_bw_2, and 3 to nv_pf_bw_1.
    const Case cases[] = {
        {"SRIOV_EN", 0, "nv_global_conf"}, {"PF_BW", 40, "nv_pf_bw_2"},      {"PF_BW", 3, "nv_pf_bw_1"},
        {"PF_BW", 63, "nv_pf_bw_2"},       {"PF_BW_33_64", 0, "nv_pf_bw_2"}, {"SPLIT_PORT", 2, "nv_split"},
        {"PORT_TYPE", 0, "nv_port_conf"},  {"BOOT_VLAN", 0, "nv_rom_boot"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(db.getTlvByParamName(c.toolName, c.index)->name, c.tlv)
            << c.toolName << "[" << c.index << "]";
    }
    size_t cached = db.getTlvs().size();
    // SRIOV_EN already brought in nv_global_conf with all its parameters, so another of them is
    // served from the cache and the list does not grow.
    TlvConfig *again = db.getTlvByParamName("NUM_OF_VFS", 0);
    EXPECT_EQ(again->name, "nv_global_conf");
    EXPECT_EQ(db.getTlvs().size(), cached);

    struct Unknown {
        const char *toolName;
        uint32_t index;
        const char *message;
    };
    // 64 is one past the last PF_BW element, the one with index 63. The message shows an index
    // only when it is not 0.
    const Unknown unknown[] = {
        {"NOPE", 0, "Unknown Parameter: NOPE"},
        {"NOPE", 3, "Unknown Parameter: NOPE[3]"},
        {"PF_BW", 64, "Unknown Parameter: PF_BW[64]"},
    };
    for (const Unknown &u : unknown) {
        EXPECT_EQ(outcome([&] { db.getTlvByParamName(u.toolName, u.index); }), u.message);
    }
    TlvDatabase switches(switchPath);
    EXPECT_EQ(outcome([&] { switches.getTlvByParamName("SPLIT_PORT", 3); }),
              "Unknown Parameter: SPLIT_PORT[4]");
    EXPECT_EQ(outcome([&] { switches.getTlvByParamName("SPLIT_PORT", 0); }), "Unknown Parameter: SPLIT_PORT");

    EXPECT_TRUE(db.hasParam("SRIOV_EN"));
    EXPECT_TRUE(db.hasParam("PF_BW_33_64"));
    // hasParam takes only a complete stored tool name. PF_BW without its range is unknown here,
    // although getTlvByParamName resolves it with an index.
    EXPECT_FALSE(db.hasParam("PF_BW"));
    EXPECT_FALSE(db.hasParam("NOPE' OR 1=1 --"));
}

TEST_F(TlvDatabaseTest, OneOffQueries)
{
    TlvDatabase db(hostPath);
    // 258 is 256 + 2, so this asks for port 2 just like the next call, yet each call must build an
    // object of its own.
    TlvDatabase::QueryResult first = db.queryTlv("nv_port_conf", 258);
    TlvDatabase::QueryResult second = db.queryTlv("nv_port_conf", 2);
    EXPECT_NE(first.tlv.get(), second.tlv.get());
    EXPECT_EQ(first.tlv->port, 2u);
    EXPECT_EQ(paramNames(*first.tlv), (std::vector<std::string>{"port_type", "port_speed"}));
    EXPECT_EQ(first.params.size(), 2u);
    // One-off queries neither fill the cache nor read from it. The results belong to the caller.
    EXPECT_TRUE(db.getTlvs().empty());
    EXPECT_EQ(outcome([&] { db.queryTlv("nope", 0); }), "The TLV configuration nope was not found");
}

// Follows configurations read from the database through updating, writing and checking. The steps
// build on each other: the values left in the global configuration are those the port check runs
// with later.
TEST_F(TlvDatabaseTest, ConfigurationsFromTheDatabaseWork)
{
    TlvDatabase db(hostPath);
    TlvConfig *global = db.getTlv("nv_global_conf", 0);
    global->updateParamByToolName("SRIOV_EN", "True");
    global->updateParamByToolName("NUM_OF_VFS", "8");
    global->updateParamByName("max_vfs", "16");
    global->updateParamByToolName("LINK_MODE", "eth");
    std::string raw;
    global->genRawText(raw);
    // After the header, with length 8 and index 0x80, come two data words. SRIOV_EN sets the top
    // bit of the first and NUM_OF_VFS 8 its low end. LINK_MODE eth puts 2 in the top byte of the
    // second, and max_vfs 16 ends it as 0x10.
    EXPECT_EQ(raw, "0x03000008 0x00000080 0x00000000 0x80000008 0x02000010 ");
    global->checkConstraints({});
    // The limit is not fixed: it is the max_vfs of 16 set above in the same configuration, so 17
    // is one too many.
    global->updateParamByToolName("NUM_OF_VFS", "17");
    EXPECT_EQ(outcome([&] { global->checkConstraints({}); }),
              "Parameter NUM_OF_VFS' value is larger than maximum allowed 16");
    // Back within the limit, so that the next refusal can only come from SRIOV_EN being off.
    global->updateParamByToolName("NUM_OF_VFS", "4");
    global->updateParamByToolName("SRIOV_EN", "False");
    EXPECT_EQ(outcome([&] { global->checkConstraints({}); }),
              "The Parameter NUM_OF_VFS has Illegal constraint.\nNote: The constraint of this parameter is "
              "affected "
              "by the following parameters:\nsriov_en, num_of_vfs");

    TlvConfig *port = db.getTlv("nv_port_conf", 2);
    std::vector<std::string> referenced;
    for (const TlvParam *param : port->params) {
        param->getReferencedTlvs(referenced);
    }
    // Each parameter adds its references to the same list, so a TLV can appear more than once. The
    // set leaves the distinct names.
    std::set<std::string> names(referenced.begin(), referenced.end());
    ASSERT_EQ(names, std::set<std::string>{"nv_global_conf"});
    port->updateParamByToolName("PORT_SPEED", "27");
    // The port's constraints refer to nv_global_conf, so that configuration is handed in for the
    // check. The limit is inclusive: 27 is refused and 26 passes.
    EXPECT_EQ(outcome([&] { port->checkConstraints({global}); }),
              "Parameter PORT_SPEED' value is larger than maximum allowed 26");
    port->updateParamByToolName("PORT_SPEED", "26");
    EXPECT_EQ(outcome([&] { port->checkConstraints({global}); }), "ok");

    TlvConfig *signature = db.getTlv("file_signature", 0);
    signature->updateParamByName("keypair_uuid", "key-1");
    // The cast is not checked at run time, so the parameter must be one that holds bytes.
    BytesParamValue &words =
        static_cast<BytesParamValue &>(signature->findParamByName("signature")->getValue());
    makeBinaryParamValues(words, std::vector<uint32_t>(64, 0x01020304));
    std::vector<uint32_t> rawWords;
    signature->genRawTlv(rawWords, true);
    // 272 bytes are 68 words, and the header adds 3.
    ASSERT_EQ(rawWords.size(), 71u);
    std::vector<uint8_t> bytes(rawWords.size() * 4);
    memcpy(bytes.data(), rawWords.data(), bytes.size());
    // The data starts at byte 12, after the header. The name fills the first 16 data bytes, so the
    // signature runs from byte 28 to byte 283, that is 28 + 256 - 1. Its first byte is the 1 of
    // 0x01020304 and its last the 4.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 17), "key-1");
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(bytes[283], 4);
}

// Each statement is prepared once and run again with other values: every run reads the rows of its
// own values, also after a run that failed part-way or found nothing.
TEST_F(TlvDatabaseTest, KeptStatementsReadTheRowsOfEachRun)
{
    std::string path = databases->build(
        "host_and_odd.db", {"schema.sql", "sormat_host.sql",
                            "INSERT INTO tlvs VALUES ('nv_odd', 1, 0, 'NIC', 0, 0, 6, 'odd', 'ODD', 0);"});
    TlvDatabase db(path);
    const std::string oddRow =
        "Cannot execute SELECT * FROM tlvs WHERE name = 'nv_odd' AND port = '0', query aborted";
    struct Run {
        const char *name;
        uint32_t port;
        std::string result;  // the parameters' names with their ports, or the refusal
    };
    // The bad row and the missing ones stand between good ones, so a statement left half-run or
    // still holding old values would show in the next result. The first query comes back at the
    // end and must read the same.
    const Run runs[] = {
        {"nv_port_conf", 1, "port_type:1 port_speed:1"},
        {"nv_odd", 0, oddRow},
        {"nv_port_conf", 2, "port_type:2 port_speed:2"},
        {"nope", 0, "The TLV configuration nope was not found"},
        {"nv_global_conf", 0, "sriov_en:0 num_of_vfs:0 link_mode:0 max_vfs:0"},
        {"nv_port_conf", 3, "The TLV configuration nv_port_conf was not found"},
        {"nv_odd", 0, oddRow},
        {"nv_port_conf", 1, "port_type:1 port_speed:1"},
    };
    for (const Run &r : runs) {
        std::string result;
        // The names are collected inside outcome. If the query throws, the result stays empty and
        // the refusal is compared instead.
        std::string refusal = outcome([&] {
            TlvDatabase::QueryResult got = db.queryTlv(r.name, r.port);
            for (const TlvParam *param : got.tlv->params) {
                result += (result.empty() ? "" : " ") + param->name + ":" + std::to_string(param->port);
            }
            EXPECT_EQ(got.tlv->name, r.name);
        });
        EXPECT_EQ(refusal == "ok" ? result : refusal, r.result) << r.name << " " << r.port;
    }
    // The cached lookups run the same statements.
    EXPECT_EQ(outcome([&] { db.getTlvByIndex(1, 0); }),
              "The TLV nv_odd has an invalid size 6: it must be a multiple of 4 of at most 508 bytes");
    EXPECT_EQ(db.getTlvByIndex(2, 1)->port, 1u);
    EXPECT_EQ(paramNames(*db.getTlv("nv_port_conf", 2)),
              (std::vector<std::string>{"port_type", "port_speed"}));
    EXPECT_TRUE(db.hasParam("SRIOV_EN"));
    // ODD stands only in the row of the TLV and belongs to no parameter.
    EXPECT_FALSE(db.hasParam("ODD"));
    EXPECT_EQ(db.getTlvByParamName("SPLIT_PORT", 0)->name, "nv_split");
}

// Each statement is prepared on its first run and kept for the database's life: lookups of every
// kind run again with other values, also after ones that found nothing or failed, prepare nothing.
TEST_F(TlvDatabaseTest, EachStatementIsPreparedOnce)
{
    StatementWatch watch;
    TlvDatabase db(hostPath);
    // Each call reports what happened since the one before. This one drops whatever opening the
    // database did, so the next count covers the lookups alone.
    watch.counted();
    const struct {
        const char *tlv;
        uint32_t port;
        const char *param;
        uint32_t id;
    } runs[] = {
        {"nv_port_conf", 1, "SRIOV_EN", 5}, {"nope", 0, "NOPE", 0xffff}, {"nv_split", 0, "SPLIT_PORT", 2}};
    // The second round asks for things that do not exist, and outcome swallows the refusals, since
    // only the number of statements matters here.
    for (const auto &r : runs) {
        outcome([&] { db.queryTlv(r.tlv, r.port); });
        db.hasParam(r.param);
        outcome([&] { db.getTlvByParamName(r.param, 0); });
        outcome([&] { db.getTlv(r.tlv, r.port); });
        outcome([&] { db.getTlvByIndex(r.id, 3); });
    }
    // The 23 runs share four statements, and the lookups begin no transaction of their own.
    EXPECT_EQ(watch.counted(), "prepared 4, run 23, outside a transaction 23, begun 0");
    db.loadAll();
    // Only the two full reads, of TLVs and of parameters, are new. A statement prepared again
    // would raise the first number.
    EXPECT_EQ(watch.counted(), "prepared 2, run 2, outside a transaction 2, begun 0");
}

// The file's read lock is held while a read transaction lives, and by no lookup after it ends,
// however it ended; a writer that holds the file makes each lookup fail with SQLite's text, and
// once it lets go the same database reads again.
TEST_F(TlvDatabaseTest, TheFileIsHeldOnlyWhileAReadLives)
{
    std::string path = databases->build(
        "locked.db", {"schema.sql", "sormat_host.sql",
                      "INSERT INTO tlvs VALUES ('nv_odd', 1, 0, 'NIC', 0, 0, 6, 'odd', 'ODD', 0);"});
    TlvDatabase db(path);
    DatabaseWriter writer(path);
    // Nothing is kept of a one-off query, so each of these calls really reads the file. A cached
    // lookup could be answered without touching the lock.
    db.queryTlv("nv_split", 0);
    EXPECT_FALSE(writer.heldByAReader()) << "after a lookup";
    EXPECT_NE(outcome([&] { db.queryTlv("nv_odd", 0); }), "ok");
    EXPECT_FALSE(writer.heldByAReader()) << "after a lookup stopped at a bad row";
    {
        TlvDatabase::ReadTransaction outer(db);
        db.queryTlv("nv_split", 0);
        EXPECT_TRUE(writer.heldByAReader()) << "while a read lives";
        {
            // The inner transaction ends first and must not release the lock, which belongs to the
            // outer one.
            TlvDatabase::ReadTransaction inner(db);
            db.queryTlv("nv_texts", 0);
        }
        EXPECT_TRUE(writer.heldByAReader()) << "after a read inside another";
        db.queryTlv("nv_port_conf", 1);
    }
    EXPECT_FALSE(writer.heldByAReader()) << "after the read";
    // The exception leaves the block while the transaction lives, so its destructor has to end the
    // read.
    EXPECT_NE(outcome([&] {
                  TlvDatabase::ReadTransaction reading(db);
                  db.queryTlv("nv_split", 0);
                  db.queryTlv("nv_odd", 0);
              }),
              "ok");
    EXPECT_FALSE(writer.heldByAReader()) << "after a read ended by a refusal";

    ASSERT_TRUE(writer.hold());
    const std::string locked =
        "Cannot execute SELECT * FROM tlvs WHERE name = 'nv_split' AND port = '0', database is locked";
    EXPECT_EQ(outcome([&] { db.queryTlv("nv_split", 0); }), locked);
    // The refusal names the SELECT, not the start of the transaction, so the caller sees the same
    // text with or without one.
    EXPECT_EQ(outcome([&] {
                  TlvDatabase::ReadTransaction reading(db);
                  db.queryTlv("nv_split", 0);
              }),
              locked);
    EXPECT_EQ(outcome([&] { db.getTlvByIndex(5, 3); }),
              "Cannot execute SELECT * FROM tlvs WHERE id = 5 AND class = 3, database is locked");
    writer.release();
    {
        TlvDatabase::ReadTransaction reading(db);
        // The result is a temporary that lives until the end of this statement. That is long
        // enough, because paramNames copies the names.
        EXPECT_EQ(paramNames(*db.queryTlv("nv_split", 0).tlv), std::vector<std::string>{"split_port"});
        // This lookup failed while the writer held the file. The failure must not be remembered,
        // so it now reads the row.
        EXPECT_EQ(db.getTlvByIndex(5, 3)->name, "nv_host_conf");
    }
    EXPECT_FALSE(writer.heldByAReader());
}

// The connection closes with the database, whichever statements its lookups kept: each is finalized
// first, as the close needs, so no descriptor stays open on the file.
TEST_F(TlvDatabaseTest, TheConnectionClosesWithTheDatabase)
{
    const struct {
        const char *what;
        std::function<void(TlvDatabase &)> use;
    } cases[] = {
        {"no lookup", [](TlvDatabase &) {}},
        {"every statement",
         [](TlvDatabase &db) {
             db.queryTlv("nv_split", 0);
             db.getTlvByIndex(5, 3);
             db.hasParam("SRIOV_EN");
             db.loadAll();
         }},
        {"a read transaction",
         [](TlvDatabase &db) {
             // The transaction ends with this function, before the database it refers to is
             // destroyed.
             TlvDatabase::ReadTransaction reading(db);
             db.getTlv("nv_port_conf", 1);
         }},
        {"lookups that found nothing",
         [](TlvDatabase &db) {
             EXPECT_NE(outcome([&] { db.queryTlv("nope", 0); }), "ok");
             EXPECT_NE(outcome([&] { db.getTlvByParamName("NOPE", 0); }), "ok");
         }},
    };
    // A file of its own, which no other test's connection holds.
    const std::string path = databases->build("closing.db", {"schema.sql", "sormat_host.sql"});
    for (const auto &c : cases) {
        // Held by pointer so that the test chooses the moment of closing and can count descriptors
        // right before and after it.
        auto db = std::make_unique<TlvDatabase>(path);
        c.use(*db);
        // Proves that the count does see the open connection. Without this the 0 below could also
        // mean that nothing was recognized.
        EXPECT_GT(descriptorsOn(path), 0) << c.what;
        db.reset();
        EXPECT_EQ(descriptorsOn(path), 0) << c.what;
    }
}
