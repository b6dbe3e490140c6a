// Writes the harnesses' seed corpora from the tests' own inputs: dumps built as the tracer
// tests build them, the event database and address-map texts, the built-in blocks in both
// forms, the test databases' rows, the raw TLV backup of the front end's tests, and the ini
// texts, simulator set-ups and device names the device access tests use, both programs' command
// lines, the file commands' inputs and remote sessions from either side.
//
//   fuzz_seeds SOURCE_DIR OUTPUT_DIR     (one folder per harness below OUTPUT_DIR)
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "device_services/embedded_blob.h"
#include "tests/device_access/sim_env.h"
#include "tests/fuzz/xml_long_form.h"
#include "tests/tracer/trc_test_dump.h"
#include "tests/tracer/trc_test_texts.h"

extern const embedded_blob_entry trc_event_db_blobs[];
extern const size_t trc_event_db_blobs_count;
extern const embedded_blob_entry cr_address_map_blobs[];
extern const size_t cr_address_map_blobs_count;

namespace
{

std::string g_source;
std::string g_output;

std::string read_source(const std::string &relative)
{
    std::ifstream in(g_source + "/" + relative, std::ios::binary);
    if (!in) {
        std::cerr << "-E- fuzz_seeds: cannot read " << relative << "\n";
        exit(1);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void seed(const std::string &harness, const std::string &name, const std::string &bytes)
{
    std::string dir = g_output + "/" + harness;
    mkdir(g_output.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << bytes;
    if (!out.flush()) {
        std::cerr << "-E- fuzz_seeds: cannot write " << dir << "/" << name << "\n";
        exit(1);
    }
}

void dump_seeds()
{
    using trc_test::make_event;
    using trc_test::make_ts_event;
    trc_test::DumpSpec plain;
    plain.events = {make_ts_event(17, 255, 0x1000), make_event(17, 0x10, 3, 0xab),
                    make_event(17, 0x11, 5, 0x1234, true), make_ts_event(17, 255, 0x2000),
                    make_event(17, 0x12, 1, 0x7)};
    seed("dump_raw", "plain", trc_test::dump_bytes(plain));
    trc_test::DumpSpec chooser = plain;
    chooser.device_type = 1;
    chooser.cr_cf = {1, 2, 3};
    chooser.events = {make_ts_event(1, 255, 0x100), make_event(1, 0x20, 2, 0x55)};
    seed("dump_raw", "cr_cf", trc_test::dump_bytes(chooser));
    trc_test::DumpSpec dynamic = plain;
    dynamic.device_type = 12;
    dynamic.dynamic = true;
    dynamic.hashes = {{0, "ITRACE_MAIN"}, {3, "FW_CR_ACCESS_RD"}};
    dynamic.events = {make_ts_event(12, 255, 0x4000), make_event(12, 3, 1, 0x10)};
    seed("dump_raw", "dynamic", trc_test::dump_bytes(dynamic));
    trc_test::DumpSpec old = plain;
    old.ver_minor = 8000;
    seed("dump_raw", "old_minor", trc_test::dump_bytes(old));
    // The description harness reads any bytes; a few of varied length start it off.
    seed("dump_described", "short", std::string("\x03\x01\x20\x08\xff\x01\x00\x10\x00", 9));
    seed("dump_described", "events", trc_test::dump_bytes(plain).substr(16380, 40));
}

std::string unpack(const embedded_blob_entry &blob)
{
    char *text = embedded_blob_unpack(blob.data, blob.size, nullptr);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
}

const embedded_blob_entry *find_blob(const embedded_blob_entry *table, size_t count, const std::string &name)
{
    return embedded_blob_find(table, count, name.c_str());
}

void event_db_seeds()
{
    const char *sets[] = {"HV5", "GLD2", "DRAVON", "SEVRIN2"};
    for (const char *set : sets) {
        std::string texts[3];
        const char *tables[] = {"EVENTS", "ENUMS", "FILTERS"};
        for (int i = 0; i < 3; i++) {
            const embedded_blob_entry *blob =
                find_blob(trc_event_db_blobs, trc_event_db_blobs_count, std::string(set) + "_" + tables[i]);
            texts[i] = blob != nullptr ? unpack(*blob) : "";
            seed("csv", std::string(set) + "_" + tables[i], texts[i]);
        }
        seed("event_db", set, std::string(1, '\x01') + texts[0] + '\0' + texts[1] + '\0' + texts[2]);
    }
    std::string events = std::string(trc_test::kEventsHeader) +
                         "0x10,EV_A,first,m,0x200;0x204,1;2,,,,,,,,,,,,,x,0,8,color,y,8,4,\n"
                         "0x11,CHOSEN,,m,,,ONE,0x100,0,2,1,,,,,,,,x,0,8,,,,,\n"
                         "0x12,DATA,,m,,,,,,,,LOW,40,8,0,0,4,1,y,4,4,,,,,\n";
    std::string enums = "Size,Enum,Value,Name,Value,Name\n3,color,0,red,1,green\n";
    std::string filters = "FilterName,FilterDescription,Name,Address,Offset,Len,Enum,Description\n";
    seed("event_db", "tests", std::string(1, '\x21') + events + '\0' + enums + '\0' + filters);
    seed("csv", "tests", events);
}

void block_seeds()
{
    embedded_blob_key key;
    if (embedded_blob_key_init(&key, nullptr) != 0) {
        exit(1);
    }
    const embedded_blob_entry *blobs[] = {
        find_blob(trc_event_db_blobs, trc_event_db_blobs_count, "HV5_ENUMS"),
        find_blob(trc_event_db_blobs, trc_event_db_blobs_count, "GLD2_FILTERS"),
        find_blob(cr_address_map_blobs, cr_address_map_blobs_count, "CR_ORVIK"),
    };
    int n = 0;
    for (const embedded_blob_entry *blob : blobs) {
        if (blob == nullptr) {
            continue;
        }
        std::string stored(reinterpret_cast<const char *>(blob->data), blob->size);
        seed("builtin_block", "stored" + std::to_string(n), std::string(1, '\x02') + stored);
        size_t len = 0;
        uint8_t *stream = embedded_blob_decrypt(&key, blob->data, blob->size, &len);
        if (stream != nullptr) {
            seed("builtin_block", "stream" + std::to_string(n),
                 std::string(1, '\x03') + std::string(reinterpret_cast<char *>(stream), len));
            free(stream);
        }
        n++;
    }
}

void address_map_seeds()
{
    seed("address_map", "orvik", read_source("device_services/address_maps/orvik.map"));
    seed("address_map", "halvor5", read_source("device_services/address_maps/halvor5.map"));
    std::string pellam = read_source("device_services/address_maps/pellam.map");
    seed("address_map", "pellam_head", pellam.substr(0, pellam.find('\n', 4000) + 1));
}

// Each row of a query as '|'-separated cells, "\N" for NULL.
std::string rows_of(sqlite3 *db, const std::string &sql)
{
    std::string out;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::cerr << "-E- fuzz_seeds: " << sqlite3_errmsg(db) << "\n";
        exit(1);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statement); c++) {
            const unsigned char *text = sqlite3_column_text(statement, c);
            out += (c != 0 ? "|" : "") +
                   (text != nullptr ? std::string(reinterpret_cast<const char *>(text)) : "\\N");
        }
        out += "\n";
    }
    sqlite3_finalize(statement);
    return out;
}

void db_row_seeds()
{
    const char *databases[] = {"tests/config_model/data/sormat_host.sql",
                               "tests/config_model/data/sormat_switch.sql"};
    for (const char *sql : databases) {
        sqlite3 *db = nullptr;
        std::string schema = read_source("tests/config_model/data/schema.sql");
        std::string rows = read_source(sql);
        if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
            sqlite3_exec(db, (schema + rows).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::cerr << "-E- fuzz_seeds: " << sql << ": " << sqlite3_errmsg(db) << "\n";
            exit(1);
        }
        std::string tlvs = rows_of(db, "SELECT name, port FROM tlvs");
        std::istringstream lines(tlvs);
        std::string line;
        for (int n = 0; std::getline(lines, line); n++) {
            std::string name = line.substr(0, line.find('|'));
            std::string port = line.substr(line.find('|') + 1);
            std::string where = " WHERE name='" + name + "' AND port=" + port;
            std::string text = rows_of(db, "SELECT * FROM tlvs" + where);
            text += rows_of(db, "SELECT * FROM params WHERE tlv_name='" + name + "' AND port=" + port);
            text += '\0';
            text +=
                rows_of(db, "SELECT name || '=1' FROM params WHERE tlv_name='" + name + "' AND port=" + port);
            seed("db_rows", std::string(sql).substr(24, 11) + "_" + std::to_string(n), text);
        }
        sqlite3_close(db);
    }
}

void ttrace_seeds()
{
    const char *inis[] = {
        "[VERBOSITY.TRC]\nMEM1 = yes\nCustom = 1\n",
        "  [ VERBOSITY.TRC ]  ; blanks and a comment\n  FUNCS   =   Y  \n",
        "[VERBOSITY]\nDEBUG = Yes\nCRITICAL = 1\nTRACE = t\n",
        ("MAX_SIZE = 100\nLOG_FULL = WRAPAROUND\nLOG_EXIST = APPEND\nTIMESTAMP_FORMAT = \"%H:%M:%S\"\n"
         "[VERBOSITY.other.mod]\nFUNCS = 1\n"),
    };
    int n = 0;
    for (const char *ini : inis) {
        seed("ttrace_ini", "ini" + std::to_string(n++), ini);
    }
}

// A binary configuration file: the magic, a QRVN ID TLV, a file_applicable_to TLV and a digest.
std::string binary_conf()
{
    std::string conf = "QRVN.CONFIG.BIN!";
    conf += std::string("\x00\x00\x00\x08\x00\x00\x01\x0e\x00\x00\x00\x00", 12) +
            "\x01\x02\x03\x04\x05\x06\x07\x08";
    conf += std::string("\x00\x00\x00\x14\x06\x00\x00\x01\x00\x00\x00\x00", 12) + std::string(20, 'P');
    conf += std::string("\x00\x00\x01\x10\x06\x00\x00\x02\x00\x00\x00\x00", 12) + std::string(272, '\x5a');
    return conf;
}

// Words joined by NUL bytes, as the harnesses of command lines and requests cut their input.
std::string nul_joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &w : words) {
        text += w + '\0';
    }
    return text;
}

// Both programs' command lines as the tests type them, the file commands with the tests' files
// (the first byte picks the command, in the harness's order), and a component file of each kind.
void command_seeds()
{
    const std::vector<std::vector<std::string>> sormat = {
        {"-d", "qd0_pciconf0", "q"},
        {"-d", "qd0_pciconf0", "-y", "set", "NUM_OF_VFS=16", "SRIOV_EN=1"},
        {"-d", "qd0_pciconf0", "q", "PORT_TYPE[1..2]", "SPLIT_PORT[0..3]"},
        {"-b", "host.db", "xml2raw", "in.xml", "out.raw"},
        {"-p", "key.pem", "-u", "0e7c3f64", "create_conf", "in.xml", "out.bin"},
        {"-a", "gen_xml_template", "list.txt", "out.xml"},
        {"--force", "-e", "-d", "qd1_pciconf0", "reset"},
        {"-d", "qd0_pciconf0", "-f", "backup.raw", "set_raw"},
    };
    for (size_t i = 0; i < sormat.size(); i++) {
        seed("sormat_cmdline", "line" + std::to_string(i), nul_joined(sormat[i]));
    }
    const std::vector<std::vector<std::string>> trelvik = {
        {"-dqd0_pciconf0", "--mode", "M", "--mem=M", "-G", "0x20", "-s0x10", "--sample=010", "-Cn",
         "--ts_format", "h"},
        {"-p", "-i", "a.trc", "--csv", "--print_ts", "-r", "--print_d", "-f", "out.txt", "--enable_db", "--",
         "-x"},
        {"-d", "qd0_pciconf0", "-c", "sim_adapter.cfg", "-o", "o.trc", "--keep_running"},
        {"-d", "qd0_pciconf0", "--stream", "--ignore_old_events", "--continuous_fill"},
        {"-d", "qd0_pciconf0", "--snapshot", "-m", "F"},
    };
    for (size_t i = 0; i < trelvik.size(); i++) {
        seed("trelvik_cmdline", "line" + std::to_string(i), nul_joined(trelvik[i]));
    }
    const std::string golden = "tests/config_tool/golden/";
    std::string xml = read_source(golden + "raw2xml_backup.xml");
    // create_conf needs the TLVs that say what the file applies to.
    std::string applicable = xml;
    applicable.insert(
        applicable.rfind("</config>"),
        "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</psid_branch></file_applicable_to>\n"
        "<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n");
    // A TLV list with every TLV marked for the template.
    std::string marked = read_source(golden + "tlvs.txt");
    for (size_t at = marked.find("0\n"); at != std::string::npos; at = marked.find("0\n", at)) {
        marked[at] = '1';
    }
    const struct {
        char command;
        std::string file;
    } files[] = {
        {'\0', xml},        {'\1', read_source(golden + "template.xml")}, {'\2', applicable},
        {'\3', applicable}, {'\4', read_source(golden + "backup.raw")},   {'\5', marked},
        {'\6', marked},     {'\7', read_source(golden + "backup.raw")},   {'\10', binary_conf()},
    };
    for (const auto &f : files) {
        seed("file_commands", "command" + std::to_string(int(f.command)), f.command + f.file);
    }
    std::string pattern;
    for (int i = 0; i < 300; i++) {
        pattern += char(i * 7 + 1);
    }
    seed("burn_components", "nvconfig", std::string(1, '\0') + pattern);
    seed("burn_components", "conf", std::string(1, '\0') + binary_conf());
    seed("burn_components", "boot", "\1" + pattern.substr(0, 13));
}

// A client's session with the tests' remote server: every request kind once.
void remote_server_seeds()
{
    seed("remote_server", "session",
         nul_joined({"V", "O 0x00000000 qd0_pci_cr0", "R 0x00001000", "W 0x00001000 0x12345678",
                     "B 0x00004000 0x00000010", "U 0x00005000 0x00000006 0x04030201 0x0605", "A 0x2", "S",
                     "P", "r 1 0x50 0x4 0x0", "w 1 0x50 0x2 0x0 abcd", "C"}));
}

// The server's side of the remote harness's session, one answer per command in the order the
// client sends them: a server of 1.4 with the block commands (its I2C read answered without a
// count), and one of 1.1, to which blocks go word by word.
void remote_client_seeds()
{
    auto words = [](int n) {
        std::string text = "O";
        for (int i = 0; i < n; i++) {
            text += " 0x" + std::to_string(i + 1);
        }
        return text;
    };
    seed("remote", "blocks",
         nul_joined({"O 1.4", "O 0", "O 0x1", "O", words(4), words(2), words(128), words(22), "O", "O", "O",
                     "O", "O", "O", "O 0x50", "O"}));
    std::vector<std::string> old = {"O 1.1", "O", "O 0x1", "O"};
    old.insert(old.end(), 4 + 128 + 22, "O 0x1");  // the three whole-word reads
    old.insert(old.end(), 128 + 2, "O");           // the whole-word write
    old.insert(old.end(), {"O 2 abcd", "O", "O", "O"});
    seed("remote", "words", nul_joined(old));
}

void front_end_seeds()
{
    seed("raw_tlv", "backup", read_source("tests/config_tool/golden/backup.raw"));
    seed("raw_tlv", "bad_number", "QRVN_RAW_TLV_FILE\n% comment\n\n0x00000004 0x1g 0x0\n");
    const char *conversions[][2] = {
        {"raw_to_xml", "backup.raw"},
        {"raw_to_xml", "xml2raw_filled.raw"},
        {"tlv_list", "tlvs.txt"},
        {"tlv_list", "gen_tlvs_file.txt"},
        {"xml_config", "raw2xml_backup.xml"},
        {"xml_config", "template.xml"},
    };
    seed("qtk_conf", "plain", "\x01qtk_prefix_location=/opt/quorvane\nsormat_dbs=/db\n");
    seed("qtk_conf", "blanks",
         std::string(1, '\0') + "# sormat_dbs= /old\nsormat_dbs =  /db \t\n  qtk_prefix_location = /p\n");
    for (const auto &file : conversions) {
        seed(file[0], file[1], read_source(std::string("tests/config_tool/golden/") + file[1]));
    }
    // The markup the reader's look before the parse skips or counts: comments, CDATA, a processing
    // instruction, quoted ">" and "<", and the six attributes an element may have.
    const std::string markup =
        "<?xml version=\"1.0\"?><!-- <a b c> --><config xmlns=\"urn:quorvane:sormat:nvconfig\">"
        "<nv_host_conf host='1' function='2' writer_id='3' ovr_en='1' rd_en='1' note='a>b'>"
        "<?pi x?><host_pf_num><![CDATA[4]]></host_pf_num></nv_host_conf>"
        "<nv_split a='<'><split_port index='0..3'>1</split_port></nv_split></config>";
    seed("xml_config", "markup", markup);
    seed("xml_precheck", "markup", markup);
    seed("xml_precheck", "template", read_source("tests/config_tool/golden/template_all.xml"));
    // Documents the look reads converted, as the parser does: UTF-16 and declared encodings.
    std::string utf16 = "\xFF\xFE";
    for (char c : markup) {
        utf16 += std::string{c, '\0'};
    }
    seed("xml_precheck", "utf16", utf16);
    seed("xml_precheck", "utf7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-c a='1' b+AD4-");
    seed("xml_precheck", "shift_jis",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><c a='\x83\x4A' b='2'>\x83\x74</c>");
    seed("xml_precheck", "ibm037",
         std::string("<?xml version=\"1.0\" encoding='IBM037'\x6F\x6E\x4C\xA7\x40\x81"));
    // Markup that starts no name, where the parser reads on just after "<?" or "<", and what it
    // reads from the first byte that is not UTF-8 on, or stops at in a comment or instruction.
    seed("xml_precheck", "no_target",
         "<?<config xmlns=\"urn:quorvane:sormat:nvconfig\" a0='' a1='' a2='' a3='' a4='' a5=''/>");
    seed("xml_precheck", "no_name",
         "<?xml version=\"1.0\"?><? <config xmlns=\"urn:quorvane:sormat:nvconfig\"><?1x <a b='1'/>?>"
         "<?\xC2\xB7 <c d='1'/>?><?x:y <e f='1'/>?>< g h='1'/><!x <i j='1'/><:k l='1'/></config>");
    seed("xml_precheck", "latin1",
         "<c>\xE9<?\xD7\x90 <d a='1' b='2'/>?><\xC2\xB7"
         "e f='1'/></c>");
    seed("xml_precheck", "surrogate",
         "<c><!-- \xED\xA0\x80 <d a='1'/> --><?x \xF4\x90\x80\x80 <e b='1'/>?></c>");
    // Namespace declarations in scope across the nesting, and inputs that describe documents at the
    // parser's limits: a name (length byte below 0x80) or a text, its length from 64 below the limit,
    // made of a prefix, a piece repeated to the length and a suffix.
    seed("xml_precheck", "scope",
         "<a xmlns:p='1' xmlns:q='2'><b xmlns='3' xmlns:r='4'><c xmlns:s='5'/></b></a>");
    const std::string crowdedTag = "<crowded a0='' a1='' a2='' a3='' a4='' a5='' a6=''/>";
    using xml_long_form::input;
    seed("xml_precheck", "long_target", input('\x41', "<c><?", "t", " " + crowdedTag + "?></c>"));
    seed("xml_precheck", "long_name", input('\x40', "<c xmlns:p='u' p:", "\xC3\xA9", "='1'/>"));
    seed("xml_precheck", "long_comment", input('\xC0', "<c><!--\xC3\xA9", "a", crowdedTag + "--></c>"));
    seed("xml_precheck", "long_text", input('\xC1', "<c>", "a&amp;", "</c>"));
    // A text the parser joins, at its limit, from just after the end tag before it.
    seed("xml_precheck", "text_after_end_tag", input('\xBF', "<c><d>x</d >", "a", "&amp;</c>"));
    // Broken documents, which the parse leaves at their first error: a run of "< " in an element and a
    // comment of "a--", as long as the name limit.
    seed("xml_precheck", "broken_run", input('\x40', "<c>", "< ", "</c>"));
    seed("xml_precheck", "broken_comment", input('\x40', "<c><!--", "a--", "--></c>"));
    seed("bin_conf", "qrvn_id", binary_conf());
    // A journal of each version: one that names its device, and one of the first, which names none.
    seed("nv_journal", "device",
         "sormat journal 2\ndevice hardware id 0x20d, base MAC 0x0002c9000001\n"
         "00000080 1 9 0 0 1 1 8000000802000040 nv_global_conf\n00000081 0 0 0 0 0 0 - nv_power_conf\n");
    seed("nv_journal", "first", "sormat journal 1\n01010002 1 9 0 0 1 1 00000a02 nv_port_conf\n");
    // One with a TLV for all ports and the port TLV of its index that was stored.
    seed("nv_journal", "for_all",
         "sormat journal 3\ndevice hardware id 0x20d, no base MAC\n81000012 2 0 0 0 0 0 - 0x81000012\n"
         "+ 01020012 1 12 0 0 1 1 00000001 0x01020012\n01010010 0 0 0 0 0 0 00000000 0x01010010\n");
    // One of the second version with a TLV for all ports, which it kept as the word's own read.
    seed("nv_journal", "for_all_v2",
         "sormat journal 2\ndevice hardware id 0x20d, no base MAC\n00000080 0 0 0 0 0 0 8000000802000040 "
         "0x00000080\n81000012 0 0 0 0 0 0 - 0x81000012\n01010010 0 0 0 0 0 0 00000000 0x01010010\n");
    // The fourth-generation set arguments ("NAME=VALUE") the commander's tests type.
    std::string tests = read_source("tests/config_tool/fourth_gen_sormat_test.cpp");
    int n = 0;
    for (size_t at = tests.find('"'); at != std::string::npos; at = tests.find('"', at + 1)) {
        size_t end = tests.find('"', at + 1);
        if (end == std::string::npos) {
            break;
        }
        std::string text = tests.substr(at + 1, end - at - 1);
        size_t equals = text.find('=');
        if (equals != std::string::npos && equals > 0 &&
            text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == equals) {
            seed("fourth_gen_value", "arg" + std::to_string(n++), text);
        }
        at = end;
    }
}

void sim_seeds()
{
    seed("sim_config", "standard", test_env::standard_config("/nonexistent/state"));
    seed("sim_config", "nv",
         "device a0 model=Halvor5 pci=0000:03:00\n"
         "nv_tlv a0 0x01010010 default=00000001 current=00000002 writer=3 version=2\n"
         "nv_tlv a0 0x80 default=aabbccdd11223344\n"
         "nv_tlv a0 0x300 default=00 rd=1 wr=0 version=5\n"
         "nv_tlv a0 0x301 rd=0\n"
         "nv_query_caps a0 default=0\n");
    seed("sim_config", "fourth_gen",
         "device old0 model=Halvor3 pci=0000:05:00\n"
         "fg_cap old0 192 0x27\n"
         "fg_default old0 port1 default_boot_vlan=0xabc nv_config_vpi_force_mode=0\n"
         "fg_default old0 global num_vfs=4 sriov_en=1\n"
         "fg_tlv old0 0x2021 port=2 data=deadbeef\n"
         "fg_fault old0 mnva status=0x70 method=set type=19 skip=1\n");
    seed("sim_config", "tracer_firmware",
         "device a0 model=Halvor5 pci=0000:03:00\n"
         "trace_owner a0 busy=3 status=0x70 release_status=0x12\n"
         "trace_owner a0 busy=always\n"
         "core_clock a0 fail\n"
         "tracer a0 rate=5000 events_per_row=2 clock=manual\n");
    seed("sim_config", "unit_faults",
         "device a0 model=Halvor5 pci=0000:03:00\n"
         "device old0 model=Halvor3 pci=0000:05:00\n"
         "nv_fault a0 nvda status=busy method=get type=0x81 skip=2 count=0\n"
         "nv_fault a0 mqis read_length=200 landed=1\n"
         "nv_fault a0 mnvgn pointer=endless count=0\n"
         "fw_update a0 init_polls=2\n"
         "fw_component a0 5 max_size=64\n"
         "fw_fault a0 3 error=2 skip=1 count=0\n"
         "fw_fault a0 mcda status=busy\n"
         "fg_fault old0 cmd115 status=4 skip=3\n"
         "fg_fault old0 mnvi status=7 method=set type=0x2021\n"
         "i2c_secondary a0 0x50 addr_bytes=2\n"
         "access_fault a0 at=3 kind=icmd then=stop\n");
    const char *names[] = {"qd0_pciconf0", "qd0_pciconf0_fpga", "qd0_pci_cr0",    "Pqdusb0",
                           "qdusb0",       "qd3_lpc0",          "qd3_mif0",       "qd3_dev-i2c0",
                           "qd3_ppc0",     "qd9_unknown0",      "qd0_pciconf0.1", "qd1_pciconf0",
                           "qd2_pci_cr0",  "qd3_livefish0"};
    // The description files of the LPC and gateway nodes follow the name and the address width.
    const std::string files = std::string("\0\x01\0", 3) + "IO regions num: 1\nIO region 0: 100-1ff\n" +
                              '\0' + "bar_gw_offset = 0x100\n";
    for (const char *name : names) {
        seed("mopen", name, name + files);
    }
    seed("mopen", "gateway", "GATEWAY" + files);
}

// Device answers to ICMD commands: a steering entry of each family and type, flow entries of
// both slot widths, RX slice packets that end inside, at and past the output.
void icmd_seeds()
{
    for (int family = 0; family < 2; family++) {
        for (int type = 0; type < 8; type++) {
            std::string entry(81, '\0');
            entry[0] = char(family);
            // halvor4 keeps its type in the top nibble of byte 0, halvor6ve its format in byte 0.
            entry[1] = char(family ? type : type << 4);
            entry[family ? 7 : 2] = char(9);  // a definer or sub type that names a tag
            seed("steering_entry", "family" + std::to_string(family) + "_type" + std::to_string(type), entry);
        }
    }
    for (int wide = 0; wide < 2; wide++) {
        std::string entry(769, '\0');
        entry[0] = char(wide);
        entry[1 + 15] = 2;  // destinations
        entry[1 + 19] = 1;  // flow counter lists
        seed("flow_entry", wide ? "wide" : "narrow", entry);
    }
    for (int packet : {100, 1024, 3000}) {
        std::string replies(2, '\0');
        replies[0] = char(0x08);  // 2048 bytes of output
        for (int chunk = 0; chunk < 6; chunk++) {
            std::string reply(524, char(chunk));
            reply[514] = char(packet >> 8 & 0x0f);
            reply[515] = char(packet);
            replies += reply;
        }
        seed("rx_slice", "packet" + std::to_string(packet), replies);
    }
}

}  // namespace

// Fabric answers to the in-band back-end: every datagram answered with zeros (the GMP probe
// succeeds), every answer missing, and SMP answers that carry a MAD status.
void inband_seeds()
{
    std::string zeros;
    for (int i = 0; i < 40; i++)
        zeros += std::string(1, '\0') + std::string(232, '\0');
    seed("inband", "zeros", zeros);
    seed("inband", "no_answers", std::string(40, '\x01'));
    std::string statuses = std::string(1, '\x01') + std::string(1, '\0') + std::string(64, '\0');
    for (int i = 0; i < 30; i++)
        statuses += std::string(1, char(i << 2 & 0x7e)) + std::string(64, char(0xff));
    seed("inband", "statuses", statuses);
}

// User configuration files: the sample for the simulated adapter and each kind of statement.
void user_cfg_seeds()
{
    seed("user_cfg", "sim_adapter", read_source("tracer/examples/sim_adapter.cfg"));
    seed("user_cfg", "statements",
         "OP1 hv5 # adapter\nOP2 x 010\nOP3 0x1000.4:8 7\nOP3 4096 1\nOP4 ev on\nOP4 a|1\n"
         "OP5 f , a = 1 , b=0x10\n");
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: fuzz_seeds SOURCE_DIR OUTPUT_DIR\n";
        return 1;
    }
    g_source = argv[1];
    g_output = argv[2];
    dump_seeds();
    event_db_seeds();
    block_seeds();
    address_map_seeds();
    db_row_seeds();
    ttrace_seeds();
    front_end_seeds();
    command_seeds();
    remote_server_seeds();
    remote_client_seeds();
    sim_seeds();
    icmd_seeds();
    inband_seeds();
    user_cfg_seeds();
    return 0;
}
