// GenericCommander: binary configuration files. create_conf writes the magic, the ordered TLVs of an
// XML configuration and the signature TLVs (a digest, or an RSA signature of it); apply checks such a
// file against the database and hands it whole to the firmware as one component.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_model/fw_comps_mgr.h"
#include "config_model/qvr_sign.h"
#include "config_tool/generic_commander.h"
#include "layouts/common/common_layouts.h"

namespace
{

const char kMagic[] = "QRVN.CONFIG.BIN!";
const size_t kMagicSize = 16;
const size_t kHeaderWords = 3;
const char kApplicableTo[] = "file_applicable_to";

// The firmware component a TLV stands for, 0 when none.
uint32_t componentOf(const TlvConfig &tlv)
{
    if (tlv.tlvClass == 6 && tlv.id == 5) {
        return FW_COMP_DBG_TOKEN;
    }
    if (tlv.tlvClass == 6 && tlv.id == 7) {
        return FW_COMP_CS_TOKEN;
    }
    if (tlv.tlvClass == 0 && tlv.id == 270) {
        return FW_COMP_QRVN_NVCONFIG;
    }
    return 0;
}

void appendRawTlv(const TlvConfig &tlv, std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> words;
    tlv.genRawTlv(words, true);
    std::vector<uint8_t> packed;
    wordsToBytes(words, packed);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
}

// Puts the key id and one part of the signature into a signature TLV of the database.
void fillSignatureTlv(TlvConfig &tlv, const std::string &keyId, const std::vector<uint8_t> &signature)
{
    TlvParam *uuid = tlv.findParamByName("keypair_uuid");
    if (uuid != nullptr) {
        uuid->setValueText(keyId);
    } else if (!keyId.empty()) {
        // A key id the file could not carry would be lost without a word.
        throw QvrcfgException("The keypair_uuid parameter was not found\n");
    }
    TlvParam *param = tlv.findParamByName("signature");
    if (param == nullptr) {
        throw QvrcfgException("The signature parameter was not found\n");
    }
    // The hex text makes one element per four bytes, read big-endian, and replaces the old value whole.
    param->setValueText(bytesToHex(signature));
}

}  // namespace

uint32_t GenericCommander::getComponentType(const std::vector<TlvConfig *> &tlvs)
{
    if (tlvs.empty()) {
        throw QvrcfgException(
            "Unsupported device: No debug tokens or CS tokens or QRVN ID Components were found for this "
            "device");
    }
    bool debugToken = false, csToken = false, qrvnId = false, applicable = false;
    for (const TlvConfig *tlv : tlvs) {
        uint32_t type = componentOf(*tlv);
        debugToken |= type == FW_COMP_DBG_TOKEN;
        csToken |= type == FW_COMP_CS_TOKEN;
        qrvnId |= type == FW_COMP_QRVN_NVCONFIG;
        applicable |= tlv->name == kApplicableTo;
    }
    if (debugToken && (csToken || qrvnId)) {
        throw QvrcfgException("Only one component is allowed");
    }
    if (!debugToken && !csToken && !qrvnId) {
        throw QvrcfgException(
            "Unsupported device: No debug tokens or CS tokens or QRVN ID Components were found for this "
            "device");
    }
    if (csToken && qrvnId) {
        throw QvrcfgException("Only one component is allowed");
    }
    if (!applicable) {
        throw QvrcfgException("At least one file_applicable_to tlv must be in the configuration file");
    }
    return debugToken ? FW_COMP_DBG_TOKEN : csToken ? FW_COMP_CS_TOKEN : FW_COMP_QRVN_NVCONFIG;
}

void GenericCommander::orderConfTlvs(std::vector<TlvConfig *> &tlvs)
{
    auto component =
        std::find_if(tlvs.begin(), tlvs.end(), [](TlvConfig *t) { return componentOf(*t) != 0; });
    if (component != tlvs.end()) {
        std::iter_swap(tlvs.begin(), component);
    }
    auto applicable =
        std::find_if(tlvs.begin(), tlvs.end(), [](TlvConfig *t) { return t->name == kApplicableTo; });
    if (applicable != tlvs.end() && tlvs.size() > 1) {
        std::iter_swap(tlvs.begin() + 1, applicable);
    }
}

void GenericCommander::genBinConf(const std::string &xml, std::vector<uint8_t> &bytes)
{
    bytes.insert(bytes.end(), kMagic, kMagic + kMagicSize);
    std::vector<TlvDatabase::QueryResult> results;
    readXml(xml, results);
    std::vector<TlvConfig *> tlvs;
    for (const TlvDatabase::QueryResult &result : results) {
        tlvs.push_back(result.tlv.get());
    }
    (void)getComponentType(tlvs);
    orderConfTlvs(tlvs);
    for (const TlvConfig *tlv : tlvs) {
        appendRawTlv(*tlv, bytes);
    }
}

void GenericCommander::signConf(std::vector<uint8_t> &bytes, const std::string &keyFile,
                                const std::string &keyId)
{
    QvrSignRSA rsa;
    bool sha512 = false;
    if (!keyFile.empty()) {
        int rc = rsa.setPrivateKeyFromFile(keyFile);
        if (rc == QVR_SIGN_FILE_OPEN && rsa.getFileOpenError() == EBADF) {
            // A descriptor given only for writing to a pipe: the code alone reads as a missing file.
            throw QvrcfgException("Failed to set private key (rc = 0x%x): %s\n", rc, strerror(EBADF));
        }
        if (rc != QVR_SIGN_OK) {
            throw QvrcfgException("Failed to set private key (rc = 0x%x)\n", rc);
        }
        unsigned size = rsa.getPrivateKeySize();
        if (size != 256 && size != 512) {
            throw QvrcfgException("Invalid length of private key(%d bytes)", static_cast<int>(size));
        }
        sha512 = size == 512;
    }
    std::unique_ptr<QvrSignSHA> sha;
    if (sha512) {
        sha = std::make_unique<QvrSignSHA512>();
    } else {
        sha = std::make_unique<QvrSignSHA256>();
    }
    std::vector<uint8_t> covered(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 4 * 4));
    sha->append(covered);
    std::vector<uint8_t> digest;
    int rc = sha->computeDigest(digest);
    if (rc != QVR_SIGN_OK) {
        throw QvrcfgException("Failed to compute the digest (rc = 0x%x)\n", rc);
    }
    std::vector<uint8_t> signature = digest;
    if (!keyFile.empty()) {
        rc = rsa.sign(sha512 ? QVR_SIGN_SHA512 : QVR_SIGN_SHA256, digest, signature);
        if (rc != QVR_SIGN_OK) {
            throw QvrcfgException("Failed to encrypt the digest (rc = 0x%x)\n", rc);
        }
    }
    if (!sha512) {
        TlvConfig *tlv = database->getTlv("file_signature", 0);
        fillSignatureTlv(*tlv, keyId, signature);
        appendRawTlv(*tlv, bytes);
        return;
    }
    size_t half = signature.size() / 2;
    TlvConfig *first = database->getTlv("file_signature_512_a", 0);
    TlvConfig *second = database->getTlv("file_signature_512_b", 0);
    fillSignatureTlv(*first, keyId,
                     std::vector<uint8_t>(signature.begin(), signature.begin() + static_cast<long>(half)));
    fillSignatureTlv(*second, keyId,
                     std::vector<uint8_t>(signature.begin() + static_cast<long>(half), signature.end()));
    appendRawTlv(*first, bytes);
    appendRawTlv(*second, bytes);
}

void GenericCommander::parseConfBuffer(const std::vector<uint32_t> &words, std::vector<TlvConfig *> &tlvs)
{
    size_t p = 0;
    while (p + kHeaderWords < words.size()) {
        uint8_t head[tools_open_nv_hdr_fifth_gen_SIZE];
        memcpy(head, &words[p], sizeof(head));
        tools_open_nv_hdr_fifth_gen header = {};
        tools_open_nv_hdr_fifth_gen_unpack(&header, head);
        size_t count = kHeaderWords + header.length / 4;
        if (words.size() - p < count) {
            throw QvrcfgException("Invalid Configuration buffer");
        }
        std::vector<uint8_t> raw(count * 4);
        memcpy(raw.data(), &words[p], raw.size());
        tlvs.push_back(parseRawTlv(raw));
        p += count;
    }
    if (p != words.size()) {
        throw QvrcfgException("Invalid Configuration buffer");
    }
}

uint32_t GenericCommander::checkConfFile(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() < kMagicSize) {
        throw QvrcfgException("Invalid Configuration file");
    }
    for (size_t i : {0, 4, 8, 12}) {
        if (bytes[i] != static_cast<uint8_t>(kMagic[i])) {
            throw QvrcfgException("Fingerprint is missing in the Configuration file");
        }
    }
    if (bytes.size() % 4 != 0) {
        throw QvrcfgException("Invalid Configuration buffer");
    }
    std::vector<uint8_t> body(bytes.begin() + kMagicSize, bytes.end());
    std::vector<uint32_t> words;
    bytesToWords(body, words);
    std::vector<TlvConfig *> tlvs;
    parseConfBuffer(words, tlvs);
    return getComponentType(tlvs);
}

void GenericCommander::applyConf(const std::vector<uint8_t> &bytes)
{
    // Released on every path, which also gives back an update handle it may hold.
    FwCompsMgr manager(mf);
    uint32_t type = checkConfFile(bytes);
    if (!manager.getFwSupport()) {
        throw QvrcfgException("Firmware does not support applying configurations files");
    }
    std::vector<FwComponent> components(1);
    components[0].init(bytes, static_cast<uint32_t>(bytes.size()), type, -1);
    if (!manager.burnComponents(components)) {
        throw QvrcfgException("Error applying the component: %s", manager.getLastErrMsg());
    }
}
