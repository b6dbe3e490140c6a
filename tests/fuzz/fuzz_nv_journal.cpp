// A rollback journal as the next run reads it from the lock folder: the header, the device it was
// written for and one line per saved TLV; what it reads never holds more data than an NVDA carries.
#include <cstdlib>
#include <sstream>

#include "config_base/nv_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<JournalTlv> tlvs;
    std::string device;
    if (!readJournalText(in, tlvs, device)) {
        return 0;
    }
    for (const JournalTlv &tlv : tlvs) {
        if (tlv.image.data.size() > kNvdaDataSize) {
            abort();
        }
    }
    return 0;
}
