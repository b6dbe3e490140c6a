// qtk-remote-server: serves local devices (the simulated device in tests) to the remote client.
// It stops by itself after the time given, so that a test that loses it leaves nothing running.
//   qtk-remote-server [--udp] [--bind ADDR] [--port N] [--version X.Y|E] [--seconds N]
// Once bound it prints "port N" on standard output.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/remote_server/remote_server.h"

int main(int argc, char **argv)
{
    remote_server::Options opt;
    opt.record = false;
    int seconds = 60;
    for (int i = 1; i < argc; i++) {
        bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--udp"))
            opt.udp = true;
        else if (!strcmp(argv[i], "--bind") && more)
            opt.bind = argv[++i];
        else if (!strcmp(argv[i], "--port") && more)
            opt.port = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--version") && more)
            opt.version = argv[++i];
        else if (!strcmp(argv[i], "--seconds") && more)
            seconds = atoi(argv[++i]);
        else {
            fprintf(stderr, "-E- Unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    remote_server::Server server(opt);
    std::string err;
    if (!server.open(&err)) {
        fprintf(stderr, "-E- %s\n", err.c_str());
        return 1;
    }
    printf("port %d\n", server.port());
    fflush(stdout);
    server.serve(seconds);
    return 0;
}
