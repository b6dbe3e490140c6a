// Who a device is, as a journal records it: its hardware id and the id the device itself keeps
// (the manufacturing base MAC its MGIR register answers). A journal is keyed by the device's slot;
// the identity keeps it from being played back onto another adapter put in the same slot.
#pragma once

#include <string>

#include "device_access/vdra.h"

// One line of text, as the journal keeps it and the messages show it: "hardware id 0x20b, base MAC
// 0x0002c9000001", or "..., no base MAC" when the device keeps none; empty when the device cannot be
// identified now (its identification or MGIR read failed).
std::string deviceIdentity(mfile *mf);
