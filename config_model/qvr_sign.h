// Digests, HMAC and RSA keys for signing binary configuration files, over OpenSSL's EVP interfaces.
// Every operation returns one of the codes below and throws nothing; callers turn them into messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum QvrSignCode {
    QVR_SIGN_OK = 0,
    QVR_SIGN_DIGEST_INIT = 1,
    QVR_SIGN_DIGEST_UPDATE = 2,
    QVR_SIGN_INPUT_TOO_LONG = 257,
    QVR_SIGN_FILE_OPEN = 258,
    QVR_SIGN_NO_KEY_READ = 260,
    QVR_SIGN_RSA_FAILED = 261,
    QVR_SIGN_NO_PRIVATE_KEY = 262,
    QVR_SIGN_NO_PUBLIC_KEY = 263,
    QVR_SIGN_MEM_STREAM = 264,
    QVR_SIGN_BAD_KIND = 265,
    QVR_SIGN_HMAC_FAILED = 266,
};

// Digest kinds of QvrSignRSA::sign and verify.
enum QvrSignKind { QVR_SIGN_SHA256 = 0, QVR_SIGN_SHA512 = 1 };

// Two lower-case hex digits a byte.
std::string bytesToHex(const std::vector<uint8_t> &bytes);

class QvrSignSHA
{
  public:
    virtual ~QvrSignSHA() = default;
    QvrSignSHA &appendByte(uint8_t byte);
    QvrSignSHA &append(const std::vector<uint8_t> &bytes);
    void clearData() { data.clear(); }
    // The data is kept, so a second call gives the same digest.
    virtual int computeDigest(std::vector<uint8_t> &digest) = 0;
    // The hex form of the digest; the text is unchanged on failure.
    int getDigestHex(std::string &text);
    uint32_t getDigestLength() const { return digestLength; }

  protected:
    explicit QvrSignSHA(uint32_t length) : digestLength(length) {}
    int digestWith(const struct evp_md_st *md, std::vector<uint8_t> &digest);

    uint32_t digestLength;
    std::vector<uint8_t> data;
};

class QvrSignSHA256 : public QvrSignSHA
{
  public:
    QvrSignSHA256() : QvrSignSHA(32) {}
    int computeDigest(std::vector<uint8_t> &digest) override;
};

class QvrSignSHA512 : public QvrSignSHA
{
  public:
    QvrSignSHA512() : QvrSignSHA(64) {}
    int computeDigest(std::vector<uint8_t> &digest) override;
};

// HMAC with SHA-512.
class QvrSignHMAC
{
  public:
    QvrSignHMAC();
    ~QvrSignHMAC();
    QvrSignHMAC(const QvrSignHMAC &) = delete;
    QvrSignHMAC &operator=(const QvrSignHMAC &) = delete;

    int setKey(const std::vector<uint8_t> &key);
    QvrSignHMAC &append(const std::vector<uint8_t> &bytes);
    int computeDigest(std::vector<uint8_t> &digest);

  private:
    struct evp_mac_ctx_st *ctx = nullptr;
    std::vector<uint8_t> hmacKey;
    bool keySet = false;
    std::vector<uint8_t> data;
};

// RSA keys read from PEM files or texts. A key behind a pass phrase is read as the library's own
// prompt answers; with no answer it is not read (260).
class QvrSignRSA
{
  public:
    QvrSignRSA() = default;
    ~QvrSignRSA();
    QvrSignRSA(const QvrSignRSA &) = delete;
    QvrSignRSA &operator=(const QvrSignRSA &) = delete;

    unsigned getPrivateKeySize() const;
    unsigned getPublicKeySize() const;

    int setKeyFromFile(const std::string &path, bool isPrivate);
    // errno of the last key file that did not open (QVR_SIGN_FILE_OPEN), 0 when it opened.
    int getFileOpenError() const { return fileOpenError; }
    int setPrivateKeyFromFile(const std::string &path) { return setKeyFromFile(path, true); }
    int setPublicKeyFromFile(const std::string &path) { return setKeyFromFile(path, false); }
    int setKeyFromText(const std::string &pem, bool isPrivate);
    int setPrivateKeyFromText(const std::string &pem) { return setKeyFromText(pem, true); }
    int setPublicKeyFromText(const std::string &pem) { return setKeyFromText(pem, false); }

    // PKCS#1 v1.5 signature of a digest of the kind's algorithm.
    int sign(int kind, const std::vector<uint8_t> &digest, std::vector<uint8_t> &signature);
    int verify(int kind, const std::vector<uint8_t> &digest, const std::vector<uint8_t> &signature,
               bool &result);
    // Raw PKCS#1 v1.5 private-key encryption and public-key decryption.
    int encrypt(const std::vector<uint8_t> &input, std::vector<uint8_t> &output);
    int decrypt(const std::vector<uint8_t> &input, std::vector<uint8_t> &output);

  private:
    void replaceKey(struct evp_pkey_st *key, bool isPrivate);

    struct evp_pkey_st *privateKey = nullptr;
    struct evp_pkey_st *publicKey = nullptr;
    int fileOpenError = 0;
};
