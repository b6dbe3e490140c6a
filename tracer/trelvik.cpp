#include "device_access/out_file.h"
#include "tracer/trc_main.h"

namespace
{

// Before any start-up code opens a file of the program's (the platform's handles, syslog): the
// descriptors the caller gave, and no closed standard one left for such a file to take.
__attribute__((constructor(101))) void note_descriptors_at_start()
{
    out_file_note_start();
}

}  // namespace

int main(int argc, char **argv)
{
    return trc_main(argc, argv);
}
