#pragma once
// Owning handles of the OpenSSL objects the program, its tools and its tests make: each frees its
// object when it goes. Use these rather than a deleter of one's own; open files have theirs in
// FileHandles.h, libarchive's objects in ArchiveHandles.h.

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace CoreSystem {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherFree {
    // Freeing the context also wipes the expanded key it holds.
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

using BioHandle = std::unique_ptr<BIO, BioFree>;
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextHandle = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;
using DigestHandle = std::unique_ptr<EVP_MD_CTX, DigestFree>;
using CipherHandle = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace CoreSystem
