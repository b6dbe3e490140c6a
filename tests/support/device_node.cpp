// Character device nodes of a test's own (a full device, a null device) in a folder of the
// test's, so that a program handed one as its output can never harm the machine's shared nodes.
#include "tests/support/device_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace test_support
{

std::string make_device_node(const std::string &path, DeviceNode kind)
{
    const dev_t number = makedev(1, kind == DeviceNode::full ? 7 : 3);
    if (mknod(path.c_str(), S_IFCHR | 0666, number) != 0) {
        return std::string();
    }
    // A folder mounted nodev makes the node but refuses to open it.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        unlink(path.c_str());
        return std::string();
    }
    close(fd);
    return path;
}

}  // namespace test_support
