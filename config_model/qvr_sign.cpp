#include "config_model/qvr_sign.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "device_access/out_file_names.h"

namespace
{

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

struct ParamsFree {
    void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};

// An RSA-PSS key's numbers as a plain RSA key: the library keeps a key of that type to PSS padding,
// where signing and the raw operations here pad as PKCS#1 v1.5 with any RSA key's numbers. Its
// restrictions (digest, salt length) are left behind.
EVP_PKEY *withoutPssType(EVP_PKEY *key, bool isPrivate)
{
    int selection = isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
    OSSL_PARAM *exported = nullptr;
    EVP_PKEY *plain = nullptr;
    if (EVP_PKEY_todata(key, selection, &exported) == 1) {
        std::unique_ptr<OSSL_PARAM, ParamsFree> held(exported);
        std::vector<OSSL_PARAM> numbers;
        for (const OSSL_PARAM *p = exported; p->key != nullptr; p++) {
            if (strcmp(p->key, OSSL_PKEY_PARAM_RSA_N) == 0 || strcmp(p->key, OSSL_PKEY_PARAM_RSA_E) == 0 ||
                strcmp(p->key, OSSL_PKEY_PARAM_RSA_D) == 0 || strncmp(p->key, "rsa-", 4) == 0) {
                numbers.push_back(*p);
            }
        }
        numbers.push_back(OSSL_PARAM_construct_end());
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
            EVP_PKEY_fromdata(ctx.get(), &plain, selection, numbers.data()) != 1) {
            plain = nullptr;
        }
    }
    EVP_PKEY_free(key);
    return plain;
}

// Only RSA keys are taken, RSA-PSS ones among them; anything else counts as no key read.
EVP_PKEY *rsaOnly(EVP_PKEY *key, bool isPrivate)
{
    int type = key != nullptr ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE;
    if (type == EVP_PKEY_RSA_PSS) {
        return withoutPssType(key, isPrivate);
    }
    if (type != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

struct BioFree {
    void operator()(BIO *bio) const { BIO_free_all(bio); }
};

// A public key from the first PEM block named "PUBLIC KEY" (a subject public key structure); the
// block of a bare RSA public key ("RSA PUBLIC KEY") is not one.
EVP_PKEY *readSubjectPublicKey(BIO *bio)
{
    unsigned char *der = nullptr;
    long length = 0;
    char *name = nullptr;
    if (PEM_bytes_read_bio(&der, &length, &name, PEM_STRING_PUBLIC, bio, nullptr, nullptr) != 1) {
        return nullptr;
    }
    const unsigned char *at = der;
    EVP_PKEY *key = d2i_PUBKEY(nullptr, &at, length);
    OPENSSL_free(der);
    OPENSSL_free(name);
    return key;
}

// No pass phrase and no callback: the library's own prompt serves a key behind a pass phrase.
EVP_PKEY *readKey(BIO *bio, bool isPrivate)
{
    EVP_PKEY *key =
        isPrivate ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : readSubjectPublicKey(bio);
    return rsaOnly(key, isPrivate);
}

const EVP_MD *digestOfKind(int kind)
{
    if (kind == QVR_SIGN_SHA256) {
        return EVP_sha256();
    }
    if (kind == QVR_SIGN_SHA512) {
        return EVP_sha512();
    }
    return nullptr;
}

// A key operation context with PKCS#1 v1.5 padding and, when given, the digest of the DigestInfo.
PkeyCtx paddedContext(EVP_PKEY *key, int (*init)(EVP_PKEY_CTX *), const EVP_MD *md)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        return nullptr;
    }
    if (md != nullptr && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0) {
        return nullptr;
    }
    return ctx;
}

unsigned keySize(EVP_PKEY *key)
{
    return key != nullptr ? static_cast<unsigned>(EVP_PKEY_get_size(key)) : 0;
}

}  // namespace

std::string bytesToHex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

QvrSignSHA &QvrSignSHA::appendByte(uint8_t byte)
{
    data.push_back(byte);
    return *this;
}

QvrSignSHA &QvrSignSHA::append(const std::vector<uint8_t> &bytes)
{
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
}

int QvrSignSHA::getDigestHex(std::string &text)
{
    std::vector<uint8_t> digest;
    int rc = computeDigest(digest);
    if (rc == QVR_SIGN_OK) {
        text = bytesToHex(digest);
    }
    return rc;
}

int QvrSignSHA::digestWith(const EVP_MD *md, std::vector<uint8_t> &digest)
{
    digest.assign(digestLength, 0);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        return QVR_SIGN_DIGEST_INIT;
    }
    unsigned int written = 0;
    if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &written) != 1 || written != digestLength) {
        return QVR_SIGN_DIGEST_UPDATE;
    }
    return QVR_SIGN_OK;
}

int QvrSignSHA256::computeDigest(std::vector<uint8_t> &digest)
{
    return digestWith(EVP_sha256(), digest);
}

int QvrSignSHA512::computeDigest(std::vector<uint8_t> &digest)
{
    return digestWith(EVP_sha512(), digest);
}

QvrSignHMAC::QvrSignHMAC()
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac != nullptr) {
        ctx = EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);  // the context keeps its own reference
    }
}

QvrSignHMAC::~QvrSignHMAC()
{
    EVP_MAC_CTX_free(ctx);
}

namespace
{

int initHmac(EVP_MAC_CTX *ctx, const std::vector<uint8_t> &key)
{
    char digestName[] = "SHA512";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key still needs a valid pointer.
    static const unsigned char none = 0;
    const unsigned char *bytes = key.empty() ? &none : key.data();
    return ctx != nullptr && EVP_MAC_init(ctx, bytes, key.size(), params) == 1 ? QVR_SIGN_OK
                                                                               : QVR_SIGN_HMAC_FAILED;
}

}  // namespace

int QvrSignHMAC::setKey(const std::vector<uint8_t> &key)
{
    int rc = initHmac(ctx, key);
    if (rc == QVR_SIGN_OK) {
        hmacKey = key;
        keySet = true;
    }
    return rc;
}

QvrSignHMAC &QvrSignHMAC::append(const std::vector<uint8_t> &bytes)
{
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
}

int QvrSignHMAC::computeDigest(std::vector<uint8_t> &digest)
{
    // Each computation starts from the key again, so the data kept gives the same code twice.
    if (!keySet || initHmac(ctx, hmacKey) != QVR_SIGN_OK ||
        EVP_MAC_update(ctx, data.data(), data.size()) != 1) {
        return QVR_SIGN_HMAC_FAILED;
    }
    digest.assign(64, 0);
    size_t written = 0;
    (void)EVP_MAC_final(ctx, digest.data(), &written, digest.size());
    return QVR_SIGN_OK;
}

QvrSignRSA::~QvrSignRSA()
{
    EVP_PKEY_free(privateKey);
    EVP_PKEY_free(publicKey);
}

unsigned QvrSignRSA::getPrivateKeySize() const
{
    return keySize(privateKey);
}

unsigned QvrSignRSA::getPublicKeySize() const
{
    return keySize(publicKey);
}

void QvrSignRSA::replaceKey(EVP_PKEY *key, bool isPrivate)
{
    EVP_PKEY *&held = isPrivate ? privateKey : publicKey;
    EVP_PKEY_free(held);
    held = key;
}

int QvrSignRSA::setKeyFromFile(const std::string &path, bool isPrivate)
{
    // Opened as any input is: a pipe or a FIFO is read as it comes (a FIFO's open waits for its
    // writer), and a folder opens but holds no key.
    FILE *file = out_file_fopen_input(path.c_str());
    fileOpenError = file == nullptr ? errno : 0;
    if (file == nullptr) {
        return QVR_SIGN_FILE_OPEN;
    }
    EVP_PKEY *key = nullptr;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_fp(file, BIO_NOCLOSE));
    if (bio) {
        key = readKey(bio.get(), isPrivate);
    }
    bio.reset();
    fclose(file);
    if (key == nullptr) {
        return QVR_SIGN_NO_KEY_READ;
    }
    replaceKey(key, isPrivate);
    return QVR_SIGN_OK;
}

int QvrSignRSA::setKeyFromText(const std::string &pem, bool isPrivate)
{
    BIO *bio = BIO_new_mem_buf(pem.c_str(), -1);
    if (bio == nullptr) {
        return QVR_SIGN_MEM_STREAM;
    }
    EVP_PKEY *key = readKey(bio, isPrivate);
    BIO_free_all(bio);
    if (key == nullptr) {
        return QVR_SIGN_NO_KEY_READ;
    }
    replaceKey(key, isPrivate);
    return QVR_SIGN_OK;
}

int QvrSignRSA::sign(int kind, const std::vector<uint8_t> &digest, std::vector<uint8_t> &signature)
{
    if (privateKey == nullptr) {
        return QVR_SIGN_NO_PRIVATE_KEY;
    }
    if (getPrivateKeySize() < digest.size()) {
        return QVR_SIGN_INPUT_TOO_LONG;
    }
    const EVP_MD *md = digestOfKind(kind);
    if (md == nullptr) {
        return QVR_SIGN_BAD_KIND;
    }
    PkeyCtx ctx = paddedContext(privateKey, EVP_PKEY_sign_init, md);
    std::vector<uint8_t> out(getPrivateKeySize());
    size_t written = out.size();
    if (!ctx || EVP_PKEY_sign(ctx.get(), out.data(), &written, digest.data(), digest.size()) != 1) {
        return QVR_SIGN_RSA_FAILED;
    }
    out.resize(written);
    signature = out;
    return QVR_SIGN_OK;
}

int QvrSignRSA::verify(int kind, const std::vector<uint8_t> &digest, const std::vector<uint8_t> &signature,
                       bool &result)
{
    if (publicKey == nullptr) {
        return QVR_SIGN_NO_PUBLIC_KEY;
    }
    const EVP_MD *md = digestOfKind(kind);
    if (md == nullptr) {
        return QVR_SIGN_BAD_KIND;
    }
    PkeyCtx ctx = paddedContext(publicKey, EVP_PKEY_verify_init, md);
    result = ctx && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(),
                                    digest.size()) == 1;
    return QVR_SIGN_OK;
}

int QvrSignRSA::encrypt(const std::vector<uint8_t> &input, std::vector<uint8_t> &output)
{
    if (privateKey == nullptr) {
        return QVR_SIGN_NO_PRIVATE_KEY;
    }
    unsigned size = getPrivateKeySize();
    if (size < input.size()) {
        return QVR_SIGN_INPUT_TOO_LONG;
    }
    output.assign(size, 0);
    // A signature without a digest identifier is the raw private-key operation with type 1 padding.
    PkeyCtx ctx = paddedContext(privateKey, EVP_PKEY_sign_init, nullptr);
    size_t written = output.size();
    if (!ctx || EVP_PKEY_sign(ctx.get(), output.data(), &written, input.data(), input.size()) != 1 ||
        written != size) {
        return QVR_SIGN_RSA_FAILED;
    }
    return QVR_SIGN_OK;
}

int QvrSignRSA::decrypt(const std::vector<uint8_t> &input, std::vector<uint8_t> &output)
{
    if (publicKey == nullptr) {
        return QVR_SIGN_NO_PUBLIC_KEY;
    }
    unsigned size = getPublicKeySize();
    if (size < input.size()) {
        return QVR_SIGN_INPUT_TOO_LONG;
    }
    output.assign(size, 0);
    PkeyCtx ctx = paddedContext(publicKey, EVP_PKEY_verify_recover_init, nullptr);
    size_t written = output.size();
    if (!ctx ||
        EVP_PKEY_verify_recover(ctx.get(), output.data(), &written, input.data(), input.size()) != 1) {
        return QVR_SIGN_RSA_FAILED;
    }
    output.resize(written);
    return QVR_SIGN_OK;
}
