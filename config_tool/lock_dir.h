// The folder of sormat's device lock files: kSormatLockDir in the program; the test build links
// another (tests/config_tool/test_conf_path.cpp).
#pragma once

const char *sormatLockDir();
