// Character device nodes of a test's own (a full device, a null device) in a folder of the
// test's, so that a program handed one as its output can never harm the machine's shared nodes.
#pragma once

#include <string>

namespace test_support
{

enum class DeviceNode { full, null };

// Makes the node at `path` (the kernel's full or null device); `path`, or empty where nodes cannot
// be made there (a folder mounted nodev, no right to make nodes).
std::string make_device_node(const std::string &path, DeviceNode kind);

}  // namespace test_support
