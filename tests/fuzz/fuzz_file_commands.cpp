// sormat's file commands end to end, in this process as the program runs them: xml2raw, xml2bin,
// create_conf (plain and signed), raw2xml, gen_xml_template, and set_raw and apply on the simulated
// adapter, each reading its input file and writing through the output writer into the harness's
// folder (below the build folder in the fuzzing job). The input: one byte that picks the command,
// then the input file's bytes. What a command leaves is checked: a failed command writes no output
// file, and no half-written file stays beside the output.
#include <dirent.h>
#include <libxml/xmlerror.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "config_model/fw_clock.h"
#include "config_tool/config_ui.h"
#include "platform/plat_sim.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/fuzz/fuzz_sormat_db.h"

namespace
{

void quiet(void *, const char *, ...) {}
void no_sleep(unsigned) {}

std::string g_db, g_key, g_out_dir;

struct Command {
    const char *name;
    bool output;                    // writes the output file
    std::vector<std::string> args;  // after the common ones; "IN" and "OUT" stand for the files
};

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {.name = "xml2raw", .output = true, .args = {"xml2raw", "IN", "OUT"}},
        {.name = "xml2bin", .output = true, .args = {"xml2bin", "IN", "OUT"}},
        {.name = "create_conf", .output = true, .args = {"create_conf", "IN", "OUT"}},
        {.name = "create_conf signed",
         .output = true,
         .args = {"-p", "KEY", "-u", "key-2048", "create_conf", "IN", "OUT"}},
        {.name = "raw2xml", .output = true, .args = {"raw2xml", "IN", "OUT"}},
        {.name = "gen_xml_template", .output = true, .args = {"gen_xml_template", "IN", "OUT"}},
        {.name = "gen_xml_template all", .output = true, .args = {"-a", "gen_xml_template", "IN", "OUT"}},
        {.name = "set_raw", .output = false, .args = {"-d", "qd0_pciconf0", "-y", "-f", "IN", "set_raw"}},
        {.name = "apply", .output = false, .args = {"-d", "qd0_pciconf0", "-y", "apply", "IN"}},
    };
    return table;
}

// What the output folder holds besides nothing at all.
std::vector<std::string> entries_of(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return names;
}

void fail(const Command &command, const std::string &what)
{
    fprintf(stderr, "fuzz_file_commands: %s: %s\n", command.name, what.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string config = fuzz::write_file(
        "sim.conf", "state_dir " + fuzz::path_of("state") + "\n" + sormat_test::kDevices +
                        sormat_test::kSeededTlvs +
                        "fw_update adapter0 init_polls=1\nfw_component adapter0 1\nfw_component adapter0 5\n"
                        "fw_component adapter0 6\n");
    std::string err;
    if (!plat_sim::load_config(config.c_str(), &err)) {
        fprintf(stderr, "fuzz_file_commands: %s\n", err.c_str());
        abort();
    }
    g_db = fuzz::build_db("sormat_host.db",
                          {"tests/config_model/data/schema.sql", "tests/config_tool/data/host.sql",
                           "tests/config_model/data/signing.sql"});
    g_key = fuzz::path_of("key.pem");
    g_out_dir = fuzz::path_of("out");
    std::string locks = fuzz::path_of("locks");
    std::string keygen = "openssl genrsa -out '" + g_key + "' 2048 2>/dev/null";
    if (mkdir(g_out_dir.c_str(), 0700) != 0 || mkdir(locks.c_str(), 0700) != 0 ||
        system(keygen.c_str()) != 0) {
        fprintf(stderr, "fuzz_file_commands: cannot prepare %s\n", fuzz::work_dir().c_str());
        abort();
    }
    setenv("SORMAT_TEST_LOCK_DIR", locks.c_str(), 1);
    xmlSetGenericErrorFunc(nullptr, quiet);
    fwSetSleeper(no_sleep);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const Command &command = commands()[data[0] % commands().size()];
    std::string in = fuzz::write_file("input", data + 1, size - 1);
    std::string out = g_out_dir + "/output";
    std::vector<std::string> words = {"-b", g_db};
    for (const std::string &arg : command.args) {
        words.push_back(arg == "IN" ? in : arg == "OUT" ? out : arg == "KEY" ? g_key : arg);
    }
    std::vector<char *> argv = fuzz::argv_of("sormat", words);
    int result = ConfigUi().run(int(argv.size()) - 1, argv.data());

    std::vector<std::string> left = entries_of(g_out_dir);
    bool written = left.size() == 1 && left[0] == "output";
    if (!left.empty() && !written) {
        fail(command, "left " + left[0] + " in the output folder");
    }
    if (written && (!command.output || result != 0)) {
        fail(command, "wrote its output and exited with " + std::to_string(result));
    }
    unlink(out.c_str());
    return 0;
}
