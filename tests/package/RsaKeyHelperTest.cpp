// The RSA helpers of the core services, with the build's package key.

#include "tests/package/PackageTestSupport.h"

#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"
#include "bootloader/install/PackageSettings.h"
#include "tests/support/DeviceTest.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using CoreSystem::BioHandle;
using CoreSystem::KeyHandle;
using CoreSystem::Utilities;
using PackageTests::RandomBytes;
using TestSupport::StdoutCapture;

// The same text serves as both the encrypting and the decrypting key below, so it holds the
// private key.
const char* Key() { return Boot::PackageSettings::PackageKey(); }

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// With a pass phrase, the key is written in the traditional format under AES-128-CBC with the six
// bytes of "phrase"; without one, as unencrypted PKCS#8.
std::string WriteKey(EVP_PKEY* key, bool withPassPhrase)
{
    BioHandle bio(BIO_new(BIO_s_mem()));
    unsigned char phrase[] = "phrase";
    if (withPassPhrase) {
        PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_128_cbc(), phrase, 6, nullptr, nullptr);
    } else {
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

TEST(PackageRsaKeyHelper, SixteenBytesComeBackThroughTheKeyPair)
{
    const std::string message = RandomBytes(16, 1);
    unsigned char block[128];
    // A 1024-bit key gives a 128-byte block, and decryption returns the length of the message, 16.
    ASSERT_EQ(128, Utilities::RSAPublicEncrypt(Bytes(message), 16, Key(), block));
    unsigned char plain[128] = {};
    ASSERT_EQ(16, Utilities::RSAPrivateDecrypt(block, 128, Key(), plain));
    EXPECT_EQ(message, std::string(reinterpret_cast<char*>(plain), 16));

    // Encryption is randomised: the same message never gives the same block twice.
    unsigned char again[128];
    ASSERT_EQ(128, Utilities::RSAPublicEncrypt(Bytes(message), 16, Key(), again));
    EXPECT_NE(0, std::memcmp(block, again, sizeof block));
}

TEST(PackageRsaKeyHelper, MessageSizesAndBlockLengths)
{
    unsigned char block[128];
    const std::string longest = RandomBytes(117, 2);
    // 117 is 128 less the 11 bytes of PKCS#1 v1.5 padding; an empty message still fills a whole
    // block, and 118 bytes are refused with -1.
    EXPECT_EQ(128, Utilities::RSAPublicEncrypt(Bytes(longest), 117, Key(), block));
    EXPECT_EQ(128, Utilities::RSAPublicEncrypt(Bytes(longest), 0, Key(), block));
    EXPECT_EQ(-1, Utilities::RSAPublicEncrypt(Bytes(RandomBytes(118, 3)), 118, Key(), block));

    ASSERT_EQ(128, Utilities::RSAPublicEncrypt(Bytes(longest), 117, Key(), block));
    unsigned char plain[256] = {};
    // A block of any length other than 128, shorter or longer, is refused.
    for (int length : {0, 64, 127, 129, 256}) {
        EXPECT_EQ(-1, Utilities::RSAPrivateDecrypt(block, length, Key(), plain)) << length;
    }
    EXPECT_EQ(117, Utilities::RSAPrivateDecrypt(block, 128, Key(), plain));
}

TEST(PackageRsaKeyHelper, BlocksThatDoNotOpenUnderTheKey)
{
    const std::string random = RandomBytes(128, 4);
    // A block with valid padding but made for another key, checked beside random bytes.
    const std::string otherKeys = PackageTests::EncryptBlock("sixteen byte msg", PackageTests::OtherKeyText());
    unsigned char plain[128] = {};
    for (const std::string& block : {random, otherKeys}) {
        int length = Utilities::RSAPrivateDecrypt(Bytes(block), 128, Key(), plain);
#if OPENSSL_VERSION_NUMBER < 0x30200000L
        EXPECT_EQ(-1, length);
#else
        // Later OpenSSL answers bad padding with a made-up plaintext instead of an error.
        EXPECT_NE(std::string("sixteen byte msg"), std::string(reinterpret_cast<char*>(plain), length > 0 ? length : 0));
#endif
    }
}

// One bad-key row: a name for the messages, the key text, whether a null pointer is passed instead
// of it, and the line each failing call prints.
struct BadKeyCase {
    const char* name;
    std::string keyText;
    bool nullText;
    const char* line;
};

TEST(PackageRsaKeyHelper, KeyTextsThatAreNoUsableKeyGiveTheirLineAndMinusOne)
{
    // The EC key supplies the "not RSA" text, and the package key is loaded so that it can be
    // written again under a pass phrase.
    KeyHandle ecKey(EVP_EC_gen("P-256"));
    KeyHandle rsaKey(Utilities::CreateRSAFromPEM(Key()));
    ASSERT_NE(nullptr, rsaKey);
    const BadKeyCase cases[] = {
        {"empty", "", false, "Failed to create RSA\n"},
        {"null", "", true, "Failed to create key BIO\n"},
        {"not PEM", "just some text", false, "Failed to create RSA\n"},
        {"public key only", PackageTests::PublicKeyText(Key()), false, "Failed to create RSA\n"},
        {"pass phrase", WriteKey(rsaKey.get(), true), false, "Failed to create RSA\n"},
        {"not RSA", WriteKey(ecKey.get(), false), false, "Failed to create RSA\n"},
    };
    // The key texts are already in the cases as strings, so the handles can be freed before the
    // calls.
    ecKey.reset();
    rsaKey.reset();

    unsigned char block[128];
    // A valid block under the package key, so that each failure below comes only from the key
    // text.
    ASSERT_EQ(128, Utilities::RSAPublicEncrypt(Bytes(RandomBytes(16, 5)), 16, Key(), block));
    for (const BadKeyCase& c : cases) {
        const char* text = c.nullText ? nullptr : c.keyText.c_str();
        StdoutCapture capture;
        EXPECT_EQ(nullptr, Utilities::CreateRSAFromPEM(text)) << c.name;
        unsigned char out[128];
        EXPECT_EQ(-1, Utilities::RSAPrivateDecrypt(block, 128, text, out)) << c.name;
        EXPECT_EQ(-1, Utilities::RSAPublicEncrypt(block, 16, text, out)) << c.name;
        // Each of the three calls prints its line once; a null text fails at making the key BIO,
        // and every other text fails at making the RSA key.
        EXPECT_EQ(std::string(c.line) + c.line + c.line, capture.Text()) << c.name;
    }
}

TEST(PackageRsaKeyHelper, TheBuildsPackageKeyIsA1024BitRsaKey)
{
    KeyHandle key(Utilities::CreateRSAFromPEM(Key()));
    ASSERT_NE(nullptr, key);
    // A 1024-bit key has a 128-byte size, which matches every block length above.
    EXPECT_EQ(1024, EVP_PKEY_get_bits(key.get()));
    EXPECT_EQ(128, EVP_PKEY_get_size(key.get()));
    EXPECT_EQ(10u, std::strlen(Boot::PackageSettings::LockPartNumber()));
}

}  // namespace
