// RSA with a key given as PEM text, through OpenSSL's EVP interface.

#include "CoreSystem/Utilities.h"

#include "CoreSystem/OpenSslHandles.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <iostream>
#include <memory>

namespace CoreSystem {

namespace {


// The key must be unencrypted: a key that asks for a pass phrase is refused here instead of
// OpenSSL prompting on a terminal.
int RefusePassPhrase(char*, int, int, void*) { return 0; }

enum class Direction { Decrypt, Encrypt };

int Run(Direction direction, const unsigned char* input, int inputLength, const char* keyText, unsigned char* output)
{
    KeyHandle key(Utilities::CreateRSAFromPEM(keyText));
    if (!key) {
        return -1;
    }
    int result = -1;
    const int keySize = EVP_PKEY_get_size(key.get());
    // A block to decrypt is exactly one key size long; anything shorter or longer is refused
    // before it reaches OpenSSL.
    bool inputFits = input && output && inputLength >= 0 &&
                     (direction == Direction::Encrypt || inputLength == keySize);
    ContextHandle context(inputFits ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    if (context) {
        size_t outputLength = static_cast<size_t>(keySize);
        size_t length = static_cast<size_t>(inputLength);
        bool done = false;
        if (direction == Direction::Decrypt) {
            done = EVP_PKEY_decrypt_init(context.get()) > 0 &&
                   EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
                   EVP_PKEY_decrypt(context.get(), output, &outputLength, input, length) > 0;
        } else {
            done = EVP_PKEY_encrypt_init(context.get()) > 0 &&
                   EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
                   EVP_PKEY_encrypt(context.get(), output, &outputLength, input, length) > 0;
        }
        if (done) {
            result = static_cast<int>(outputLength);
        }
    }
    // Leave nothing on this thread's error queue for later, unrelated OpenSSL calls.
    ERR_clear_error();
    return result;
}

}  // namespace

EVP_PKEY* Utilities::CreateRSAFromPEM(const char* keyText)
{
    BioHandle bio(keyText ? BIO_new_mem_buf(keyText, -1) : nullptr);
    if (!bio) {
        std::cout << "Failed to create key BIO" << std::endl;
        ERR_clear_error();
        return nullptr;
    }
    KeyHandle key(PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassPhrase, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
        std::cout << "Failed to create RSA" << std::endl;
        ERR_clear_error();
        return nullptr;
    }
    return key.release();
}

int Utilities::RSAPrivateDecrypt(const unsigned char* input, int inputLength, const char* keyText,
                                 unsigned char* output)
{
    return Run(Direction::Decrypt, input, inputLength, keyText, output);
}

int Utilities::RSAPublicEncrypt(const unsigned char* input, int inputLength, const char* keyText,
                                unsigned char* output)
{
    return Run(Direction::Encrypt, input, inputLength, keyText, output);
}

}  // namespace CoreSystem
