#include "platform/plat_node.h"

#include <errno.h>

#include <map>

namespace
{

const unsigned long kFpgaSetAccessType = 0x40046D80UL;

// Never destroyed, like the rest of the platform's state: handles may close after exit starts.
std::map<int, int> &access_types()
{
    static auto &types = *new std::map<int, int>;
    return types;
}

}  // namespace

int plat_node_ioctl(int fd, unsigned long request, unsigned long arg)
{
    if (request != kFpgaSetAccessType || fd < 0) {
        errno = ENOTTY;
        return -1;
    }
    if (arg > 1) {
        errno = EINVAL;
        return -1;
    }
    access_types()[fd] = int(arg);
    return 0;
}

int plat_node_fpga_access_type(int fd)
{
    auto it = access_types().find(fd);
    return it == access_types().end() ? -1 : it->second;
}
