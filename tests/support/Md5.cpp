/*
 * Hashes the whole string with OpenSSL's one-shot EVP_Digest and returns as many raw digest bytes
 * as it reports.
 */
#include "tests/support/Md5.h"

#include <openssl/evp.h>

namespace TestSupport {

std::string Md5(const std::string& content)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace TestSupport
