// A rollback journal as the next run reads it from the lock folder: the header, the device it was
// written for and one line per saved TLV; what it reads never holds more data than an NVDA carries,
// and a TLV for all ports or hosts holds only stored TLVs of its own index.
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
        if (tlv.image.data.size() > kNvdaDataSize || (!tlv.forAll && !tlv.stored.empty())) {
            abort();
        }
        for (const NvTlvImage &stored : tlv.stored) {
            if (stored.data.size() > kNvdaDataSize ||
                (stored.type != tlv.image.type && !nvTypeCovers(tlv.image.type, stored.type))) {
                abort();
            }
        }
    }
    return 0;
}
