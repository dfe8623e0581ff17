/*
 * Makes RSA key texts, encrypted blocks and tar listings for the package tests with OpenSSL and
 * libarchive, and CoreSystem's handle types own the objects made along the way. Each PEM text is
 * written into a memory BIO, and BioText copies it out as a string.
 */
#include "tests/package/PackageTestSupport.h"

#include "CoreSystem/ArchiveHandles.h"
#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace PackageTests {

namespace {

std::string BioText(BIO* bio)
{
    // BIO_get_mem_data points data at the BIO's own buffer and returns its length, so the text has
    // to be copied before the handle frees the BIO.
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace

const std::string& OtherKeyText()
{
    // The lambda runs only on the first call, so every caller in a run gets the same key; with no
    // cipher, the PEM is written unencrypted.
    static const std::string text = [] {
        CoreSystem::KeyHandle key(EVP_RSA_gen(1024));
        CoreSystem::BioHandle bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        return BioText(bio.get());
    }();
    return text;
}

std::string PublicKeyText(const std::string& privateKeyText)
{
    CoreSystem::KeyHandle key(CoreSystem::Utilities::CreateRSAFromPEM(privateKeyText.c_str()));
    CoreSystem::BioHandle bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    return BioText(bio.get());
}

std::string EncryptBlock(const std::string& text, const std::string& keyText)
{
    unsigned char block[128];
    int length = CoreSystem::Utilities::RSAPublicEncrypt(reinterpret_cast<const unsigned char*>(text.data()),
                                                         static_cast<int>(text.size()), keyText.c_str(), block);
    // A 1024-bit key gives 128-byte blocks, so any other result, including a failure, throws.
    if (length != 128) {
        throw std::runtime_error("cannot encrypt a test block");
    }
    return std::string(reinterpret_cast<char*>(block), sizeof block);
}

std::vector<std::string> TarNames(const std::string& archiveBytes)
{
    std::vector<std::string> names;
    CoreSystem::ArchiveReadHandle reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Bytes that do not open as gzip or tar give an empty list.
    if (archive_read_open_memory(reader.get(), archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) {
        return names;
    }
    archive_entry* entry = nullptr;
    // Reading stops at the first header that is not ARCHIVE_OK, so the names read before a damaged
    // entry are still returned.
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        names.push_back(archive_entry_pathname(entry));
    }
    return names;
}

}  // namespace PackageTests
