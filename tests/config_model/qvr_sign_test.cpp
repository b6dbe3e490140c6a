// Digests, HMAC and RSA keys: standard test vectors, the codes of every refusal, and signatures that
// the openssl command made keys check.
#include "config_model/qvr_sign.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "device_access/out_file.h"
#include "tests/config_tool/sormat_test_support.h"

namespace
{

std::vector<uint8_t> bytesOf(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

class RsaKeys : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        dir = new sormat_test::TempDir();
        for (const char *name : {"a", "b"}) {
            std::string path = dir->file(name);
            ASSERT_EQ(system(("openssl genrsa -out '" + path + ".pem' 2048 2>/dev/null && openssl rsa -in '" +
                              path + ".pem' -pubout -out '" + path + ".pub' 2>/dev/null")
                                 .c_str()),
                      0);
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static std::string file(const std::string &name) { return dir->file(name); }

    static sormat_test::TempDir *dir;
};

sormat_test::TempDir *RsaKeys::dir = nullptr;

}  // namespace

TEST(QvrSignSha, StandardVectors)
{
    const struct {
        std::string data;
        std::string sha256;
        std::string sha512Head;  // the first 16 hex digits
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "ddaf35a193617aba"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "cf83e1357eefb8bd"},
    };
    for (const auto &c : cases) {
        QvrSignSHA256 sha256;
        sha256.append(bytesOf(c.data));
        std::string hex;
        EXPECT_EQ(sha256.getDigestHex(hex), 0);
        EXPECT_EQ(hex, c.sha256);
        // The data is kept: a second digest is the same.
        std::vector<uint8_t> digest;
        EXPECT_EQ(sha256.computeDigest(digest), 0);
        EXPECT_EQ(bytesToHex(digest), c.sha256);

        QvrSignSHA512 sha512;
        for (char ch : c.data) {
            sha512.appendByte(static_cast<uint8_t>(ch));
        }
        EXPECT_EQ(sha512.getDigestHex(hex), 0);
        EXPECT_EQ(hex.size(), 128u);
        EXPECT_EQ(hex.substr(0, 16), c.sha512Head);
    }
}

// HMAC-SHA-512 of the second test case of RFC 4231, twice from the same data.
TEST(QvrSignHmac, Rfc4231Vector)
{
    QvrSignHMAC hmac;
    std::vector<uint8_t> out;
    EXPECT_EQ(hmac.computeDigest(out), QVR_SIGN_HMAC_FAILED);
    EXPECT_EQ(hmac.setKey(bytesOf("Jefe")), 0);
    hmac.append(bytesOf("what do ya want ")).append(bytesOf("for nothing?"));
    const char expected[] =
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
        "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737";
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(hmac.computeDigest(out), 0);
        EXPECT_EQ(bytesToHex(out), expected);
    }
}

TEST_F(RsaKeys, SignVerifyAndRawOperations)
{
    QvrSignRSA rsa;
    std::vector<uint8_t> signature = {1, 2, 3};
    std::vector<uint8_t> digest(64, 0x5c);
    EXPECT_EQ(rsa.sign(QVR_SIGN_SHA256, digest, signature), QVR_SIGN_NO_PRIVATE_KEY);
    EXPECT_EQ(signature, std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(rsa.getPrivateKeySize(), 0u);
    ASSERT_EQ(rsa.setPrivateKeyFromFile(file("a.pem")), 0);
    ASSERT_EQ(rsa.setPublicKeyFromFile(file("a.pub")), 0);
    EXPECT_EQ(rsa.getPrivateKeySize(), 256u);
    EXPECT_EQ(rsa.getPublicKeySize(), 256u);

    EXPECT_EQ(rsa.sign(QVR_SIGN_SHA512, digest, signature), 0);
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_EQ(rsa.sign(2, digest, signature), QVR_SIGN_BAD_KIND);
    bool ok = false;
    EXPECT_EQ(rsa.verify(QVR_SIGN_SHA512, digest, signature, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rsa.verify(QVR_SIGN_SHA256, digest, signature, ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rsa.sign(QVR_SIGN_SHA256, std::vector<uint8_t>(257, 0), signature), QVR_SIGN_INPUT_TOO_LONG);

    // A signature of another key does not verify.
    QvrSignRSA other;
    ASSERT_EQ(other.setPublicKeyFromText(sormat_test::readFile(file("b.pub"))), 0);
    EXPECT_EQ(other.verify(QVR_SIGN_SHA512, digest, signature, ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(other.sign(QVR_SIGN_SHA256, digest, signature), QVR_SIGN_NO_PRIVATE_KEY);

    std::vector<uint8_t> secret = bytesOf("raw block"), sealed, opened;
    EXPECT_EQ(rsa.encrypt(secret, sealed), 0);
    EXPECT_EQ(sealed.size(), 256u);
    EXPECT_EQ(rsa.decrypt(sealed, opened), 0);
    EXPECT_EQ(opened, secret);
    EXPECT_EQ(other.decrypt(sealed, opened), QVR_SIGN_RSA_FAILED);
}

// Reading keys: a missing file, a folder, a file without a key and a public key where a private one
// is asked fail and keep the key held before; text keys go through a memory stream.
TEST_F(RsaKeys, KeyReading)
{
    QvrSignRSA rsa;
    ASSERT_EQ(rsa.setPrivateKeyFromText(sormat_test::readFile(file("a.pem"))), 0);
    sormat_test::writeFile(file("plain.txt"), "no key here\n");
    // Only a file that cannot be opened is 258: a folder opens, and what it reads is no key.
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {file("missing.pem"), QVR_SIGN_FILE_OPEN},
        {dir->path(), QVR_SIGN_NO_KEY_READ},
        {file("plain.txt"), QVR_SIGN_NO_KEY_READ},
        {file("a.pub"), QVR_SIGN_NO_KEY_READ},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rsa.setPrivateKeyFromFile(c.path), c.code) << c.path;
        EXPECT_EQ(rsa.getPrivateKeySize(), 256u) << c.path;
    }
    EXPECT_EQ(rsa.setPublicKeyFromText("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
              QVR_SIGN_NO_KEY_READ);
    EXPECT_EQ(rsa.getPublicKeySize(), 0u);
}

// A key named by a descriptor is read through it only when the program was started with it: one
// it opened later is no key file (258, as a missing one), the same one given is read.
TEST_F(RsaKeys, AKeyNamedByADescriptorIsAGivenOne)
{
    out_file_note_start();  // what earlier tests noted is forgotten
    int fd = open(file("a.pem").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    QvrSignRSA rsa;
    EXPECT_EQ(rsa.setPrivateKeyFromFile(name), QVR_SIGN_FILE_OPEN);
    EXPECT_EQ(rsa.getPrivateKeySize(), 0u);
    // Given as a caller gives a program a descriptor at its start.
    out_file_note_start();
    EXPECT_EQ(rsa.setPrivateKeyFromFile(name), QVR_SIGN_OK);
    EXPECT_EQ(rsa.getPrivateKeySize(), 256u);
    close(fd);
}

// A key at a FIFO is read as any program reads one: the open waits for the writer, and the key it
// writes is the key held (b's, which b's public key verifies).
TEST_F(RsaKeys, KeyFromAFifo)
{
    const std::string fifo = file("key.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = sormat_test::readFile(file("b.pem"));
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        alarm(30);
        int fd = open(fifo.c_str(), O_WRONLY);
        bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
        _exit(written && close(fd) == 0 ? 0 : 1);
    }
    QvrSignRSA rsa;
    EXPECT_EQ(rsa.setPrivateKeyFromFile(fifo), QVR_SIGN_OK);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(fifo.c_str());
    ASSERT_EQ(rsa.setPublicKeyFromFile(file("b.pub")), QVR_SIGN_OK);
    std::vector<uint8_t> digest(32, 7), signature;
    ASSERT_EQ(rsa.sign(0, digest, signature), QVR_SIGN_OK);
    bool verified = false;
    EXPECT_EQ(rsa.verify(0, digest, signature, verified), QVR_SIGN_OK);
    EXPECT_TRUE(verified);
}

namespace
{

struct DetachedRead {
    int code = -1;
    unsigned size = 0;  // the private key held after the read
};

// Holds a's key, then reads another in a child without a controlling terminal and with standard
// input from `input`: the library's prompt can only read what the test put there, never wait.
DetachedRead readDetached(const std::string &held, const std::function<int(QvrSignRSA &)> &load,
                          const std::string &input)
{
    DetachedRead result;
    int fds[2];
    if (pipe(fds) != 0) {
        return result;
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(30);
        int in = open(input.c_str(), O_RDONLY);
        int quiet = open("/dev/null", O_WRONLY);
        if (setsid() < 0 || in < 0 || quiet < 0 || dup2(in, 0) < 0 || dup2(quiet, 2) < 0) {
            _exit(1);
        }
        QvrSignRSA rsa;
        DetachedRead got;
        if (rsa.setPrivateKeyFromFile(held) == QVR_SIGN_OK) {
            got.code = load(rsa);
            got.size = rsa.getPrivateKeySize();
        }
        _exit(write(fds[1], &got, sizeof got) == ssize_t(sizeof got) ? 0 : 1);
    }
    close(fds[1]);
    DetachedRead got;
    if (child > 0 && read(fds[0], &got, sizeof got) == ssize_t(sizeof got)) {
        result = got;
    }
    close(fds[0]);
    int status = 0;
    if (child > 0 &&
        (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        result = DetachedRead();
    }
    return result;
}

}  // namespace

// A key behind a pass phrase is read as the library's own prompt is answered: with nothing to read
// the key is not read (260) and a's stays; the phrase on standard input reads it (1024 bits, 128
// bytes), from a file and from a text alike.
TEST_F(RsaKeys, KeyBehindAPassPhrase)
{
    const std::string locked = file("locked.pem");
    ASSERT_EQ(system(("openssl genrsa -aes128 -passout pass:secret -out '" + locked +
                      "' 1024 2>/dev/null </dev/null")
                         .c_str()),
              0);
    sormat_test::writeFile(file("answer"), "secret\n");
    const std::string text = sormat_test::readFile(locked);
    auto fromFile = [&](QvrSignRSA &rsa) { return rsa.setPrivateKeyFromFile(locked); };
    auto fromText = [&](QvrSignRSA &rsa) { return rsa.setPrivateKeyFromText(text); };
    const struct {
        const char *name;
        std::function<int(QvrSignRSA &)> load;
        std::string input;
        int code;
        unsigned size;
    } cases[] = {
        {"file, no answer", fromFile, "/dev/null", QVR_SIGN_NO_KEY_READ, 256},
        {"file, the phrase", fromFile, file("answer"), QVR_SIGN_OK, 128},
        {"text, no answer", fromText, "/dev/null", QVR_SIGN_NO_KEY_READ, 256},
        {"text, the phrase", fromText, file("answer"), QVR_SIGN_OK, 128},
    };
    for (const auto &c : cases) {
        DetachedRead got = readDetached(file("a.pem"), c.load, c.input);
        EXPECT_EQ(got.code, c.code) << c.name;
        EXPECT_EQ(got.size, c.size) << c.name;
    }
}

// Every form of an RSA key is read, RSA-PSS keys among them (whose signatures here are PKCS#1 v1.5
// ones as for any RSA key); public keys only as a subject public key ("PUBLIC KEY"), not a bare RSA
// one ("RSA PUBLIC KEY"); no key of another kind, nor the form the openssl command alone writes
// for an RSA-PSS key. Each private form signs what each public form of its key verifies, from a
// file and from a text.
TEST_F(RsaKeys, KeyForms)
{
    const std::string pss = "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048";
    const struct {
        const char *name;
        std::string command;  // writes the key to the file named last
        bool isPrivate;
        int code;
        const char *key;  // the key it is a form of, whose forms sign and verify each other
    } cases[] = {
        {"rsa.pkcs8", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out", true, 0, "rsa"},
        {"rsa.pkcs1", "openssl rsa -in rsa.pkcs8 -traditional -out", true, 0, "rsa"},
        {"rsa.spki", "openssl rsa -in rsa.pkcs8 -pubout -out", false, 0, "rsa"},
        {"rsa.bare", "openssl rsa -in rsa.pkcs8 -RSAPublicKey_out -out", false, QVR_SIGN_NO_KEY_READ, ""},
        {"pss.pkcs8", "openssl genpkey " + pss + " -out", true, 0, "pss"},
        {"pss.spki", "openssl pkey -in pss.pkcs8 -pubout -out", false, 0, "pss"},
        {"pss.own", "openssl rsa -in pss.pkcs8 -traditional -out", true, QVR_SIGN_NO_KEY_READ, ""},
        {"pss.bare", "openssl rsa -in pss.pkcs8 -RSAPublicKey_out -out", false, QVR_SIGN_NO_KEY_READ, ""},
        {"psssha.pkcs8",
         "openssl genpkey " + pss +
             " -pkeyopt rsa_pss_keygen_md:sha512 -pkeyopt rsa_pss_keygen_saltlen:64 -out",
         true, 0, "psssha"},
        {"psssha.spki", "openssl pkey -in psssha.pkcs8 -pubout -out", false, 0, "psssha"},
        {"ec.pkcs8", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out", true,
         QVR_SIGN_NO_KEY_READ, ""},
        {"ec.sec1", "openssl ec -in ec.pkcs8 -out", true, QVR_SIGN_NO_KEY_READ, ""},
        {"ec.spki", "openssl pkey -in ec.pkcs8 -pubout -out", false, QVR_SIGN_NO_KEY_READ, ""},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(
            system(("cd '" + dir->path() + "' && " + c.command + " " + c.name + " 2>/dev/null").c_str()), 0)
            << c.name;
    }
    std::vector<uint8_t> digest(64, 0x3a);
    for (const auto &c : cases) {
        for (bool fromText : {false, true}) {
            QvrSignRSA rsa;
            std::string path = file(c.name);
            int code = c.isPrivate ? (fromText ? rsa.setPrivateKeyFromText(sormat_test::readFile(path))
                                               : rsa.setPrivateKeyFromFile(path))
                                   : (fromText ? rsa.setPublicKeyFromText(sormat_test::readFile(path))
                                               : rsa.setPublicKeyFromFile(path));
            EXPECT_EQ(code, c.code) << c.name << (fromText ? " as text" : "");
            EXPECT_EQ(c.isPrivate ? rsa.getPrivateKeySize() : rsa.getPublicKeySize(), c.code == 0 ? 256u : 0u)
                << c.name;
        }
    }
    for (const auto &c : cases) {
        if (!c.isPrivate || c.code != 0) {
            continue;
        }
        QvrSignRSA signer;
        if (signer.setPrivateKeyFromFile(file(c.name)) != 0) {
            continue;  // refused above
        }
        std::vector<uint8_t> signature;
        EXPECT_EQ(signer.sign(QVR_SIGN_SHA512, digest, signature), 0) << c.name;
        std::vector<uint8_t> sealed, opened;
        EXPECT_EQ(signer.encrypt(bytesOf("raw block"), sealed), 0) << c.name;
        for (const auto &other : cases) {
            if (other.isPrivate || other.code != 0) {
                continue;
            }
            QvrSignRSA verifier;
            if (verifier.setPublicKeyFromFile(file(other.name)) != 0) {
                continue;  // refused above
            }
            bool verified = false;
            EXPECT_EQ(verifier.verify(QVR_SIGN_SHA512, digest, signature, verified), 0);
            bool sameKey = std::string(c.key) == other.key;
            EXPECT_EQ(verified, sameKey) << c.name << " verified by " << other.name;
            if (sameKey) {
                EXPECT_EQ(verifier.decrypt(sealed, opened), 0) << c.name << " opened by " << other.name;
                EXPECT_EQ(opened, bytesOf("raw block")) << c.name << " opened by " << other.name;
            }
        }
    }
}
