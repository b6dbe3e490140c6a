// The tests' remote server's request parsing: the input is what a client sends on its stream,
// cut into requests at NUL bytes as the server cuts it and answered against the simulated
// adapter of the device access tests, in a state folder of the harness's own. Every answer is
// "O..." or "E". An open request keeps its head as sent but names one of the set-up's nodes, so
// that no name reaches past the simulated devices.
#include <stdlib.h>

#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "tests/device_access/sim_env.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/remote_server/remote_server.h"

namespace
{

// The request with its last word (the device name of an open) replaced by a node of the set-up.
std::string with_simulated_name(const std::string &request)
{
    static const char *const kNodes[] = {"qd0_pci_cr0", "qd0_pciconf0", "qd1_pciconf0", "no_such_node"};
    size_t cut = request.find_last_of(' ');
    std::string head = cut == std::string::npos ? request + " " : request.substr(0, cut + 1);
    return head + kNodes[request.size() % 4];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string state = fuzz::path_of("state");
    std::string config = fuzz::write_file("sim.conf", test_env::standard_config(state));
    std::string err;
    if (!plat_sim::load_config(config.c_str(), &err)) {
        fprintf(stderr, "fuzz_remote_server: %s\n", err.c_str());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    remote_server::Options opt;
    opt.record = false;
    opt.i2c_secondaries = {0x50};
    remote_server::Server server(opt);
    remote_server::RequestBuffer in;
    std::vector<std::string> requests;
    in.feed(reinterpret_cast<const char *>(data), size, requests);
    mfile *dev = nullptr;
    for (const std::string &request : requests) {
        bool open = !request.empty() && request[0] == 'O';
        std::string ans = server.answer(open ? with_simulated_name(request) : request, &dev);
        if (ans.empty() || (ans[0] != 'O' && ans != "E")) {
            fprintf(stderr, "fuzz_remote_server: answer \"%s\" to \"%s\"\n", ans.c_str(), request.c_str());
            abort();
        }
    }
    if (dev) {
        mclose(dev);
    }
    return 0;
}
