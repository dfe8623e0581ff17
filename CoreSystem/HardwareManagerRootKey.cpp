// The device root key: an RSA key pair made on the device. Its private key is kept in "root/key"
// of the base folder, encrypted with AES-256-CBC under a random 32-byte key that factory data
// block 3 holds, so that neither the file nor the block alone gives the key away.
//
// Key file: the 16-byte initialisation vector, then the AES-256-CBC ciphertext (PKCS #7 block
// padding) of the private key's PEM text ("-----BEGIN RSA PRIVATE KEY-----"). Block 3: the AES
// key in bytes 0-31, zero bytes after it.
//
// OpenSSL 3 has deprecated the RSA_* calls this store was first written with; the EVP calls used
// here give the same keys, texts and signatures (each is noted where it is made). Failures are
// reported by an empty result only: nothing is logged, and the error queue is left empty.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace CoreSystem {
namespace Hardware {

bool Manager::sslInitialized = false;

namespace {

constexpr int kKeyBits = 1024;
constexpr size_t kAesKeyLength = 32;
constexpr size_t kIvLength = 16;
constexpr size_t kCipherBlock = 16;
constexpr size_t kDigestLength = 64;  // SHA-512
constexpr const char* kRandomPath = "/dev/random";


void Cleanse(std::vector<uint8_t>& bytes)
{
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

// A buffer for key material and private key text: its size is fixed when it is made (so it is
// never moved and copied behind our back), and it is wiped before its memory is given back.
class SecretBytes {
public:
    explicit SecretBytes(size_t capacity) : bytes_(capacity, 0), length_(capacity) {}
    ~SecretBytes() { Cleanse(bytes_); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Length() const { return length_; }
    void SetLength(size_t length) { length_ = std::min(length, bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    size_t length_;
};

// The first use sets the library up. OpenSSL 3 initialises itself on first use; the explicit
// call stands for the error strings, the algorithm tables and the default configuration that
// older releases had to be asked to load, and costs nothing when they are loaded already.
void SetUpOnce(bool& initialized)
{
    if (initialized) {
        return;
    }
    initialized = true;
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                            OPENSSL_INIT_LOAD_CONFIG,
                        nullptr);
}

std::string RootFolder()
{
    std::string name = "root";
    return Utilities::GetSystemPath(name);
}

std::string KeyFilePath()
{
    std::string name = "root/key";
    return Utilities::GetSystemPath(name);
}

// A new pair's file waits under this name until block 3 holds its key.
std::string NewKeyFilePath()
{
    std::string name = "root/key.new";
    return Utilities::GetSystemPath(name);
}

// An erased block (0xFF bytes) and a cleared one (zero bytes) hold no key.
bool HoldsKey(const std::vector<uint8_t>& block)
{
    return block.size() >= kAesKeyLength &&
           std::any_of(block.begin(), block.end(), [](uint8_t byte) { return byte != 0x00; }) &&
           std::any_of(block.begin(), block.end(), [](uint8_t byte) { return byte != 0xFF; });
}

// Fills the buffer from "/dev/random": all of it, or false.
bool ReadRandom(SecretBytes& material)
{
    const DeviceHandle random(Platform::Open(kRandomPath, O_RDONLY));
    if (!random) {
        return false;
    }
    return Platform::ReadAll(random.get(), material.Data(), material.Length()) == material.Length();
}

// The public key as a SubjectPublicKeyInfo PEM text ("-----BEGIN PUBLIC KEY-----"), as
// PEM_write_bio_RSA_PUBKEY wrote it; empty on failure.
std::string PublicKeyText(EVP_PKEY* key)
{
    BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
        return {};
    }
    char* text = nullptr;
    long length = BIO_get_mem_data(bio.get(), &text);
    if (length <= 0 || !text) {
        return {};
    }
    return std::string(text, static_cast<size_t>(length));
}

// The key file's bytes: the vector, then the ciphertext of the text.
bool Encrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* text, size_t length, std::vector<uint8_t>& file)
{
    CipherHandle context(EVP_CIPHER_CTX_new());
    if (!context || length > static_cast<size_t>(INT32_MAX - kCipherBlock) ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
        return false;
    }
    file.assign(iv, iv + kIvLength);
    file.resize(kIvLength + length + kCipherBlock);
    int written = 0;
    int last = 0;
    if (EVP_EncryptUpdate(context.get(), file.data() + kIvLength, &written, text, static_cast<int>(length)) != 1 ||
        EVP_EncryptFinal_ex(context.get(), file.data() + kIvLength + written, &last) != 1) {
        return false;
    }
    file.resize(kIvLength + static_cast<size_t>(written) + static_cast<size_t>(last));
    return true;
}

bool Decrypt(const uint8_t* key, const std::vector<uint8_t>& file, SecretBytes& text)
{
    CipherHandle context(EVP_CIPHER_CTX_new());
    const size_t length = file.size() - kIvLength;
    if (!context || length > static_cast<size_t>(INT32_MAX) || text.Length() < length + kCipherBlock ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, file.data()) != 1) {
        return false;
    }
    int written = 0;
    int last = 0;
    if (EVP_DecryptUpdate(context.get(), text.Data(), &written, file.data() + kIvLength, static_cast<int>(length)) !=
            1 ||
        EVP_DecryptFinal_ex(context.get(), text.Data() + written, &last) != 1) {
        return false;
    }
    text.SetLength(static_cast<size_t>(written) + static_cast<size_t>(last));
    return true;
}

// The key file is read without a pass phrase; one that asks for a pass phrase is refused
// instead of OpenSSL prompting on a terminal.
int RefusePassPhrase(char*, int, int, void*) { return 0; }

// The private key from a key file, opened with the AES key of block 3; null when the block
// holds no key or the file is missing, no file, short, or does not decrypt and parse.
KeyHandle LoadPrivateKey(const std::vector<uint8_t>& block, const std::string& path)
{
    // Only a regular file is read (a link to one counts), never a folder or anything else in its
    // place.
    if (!HoldsKey(block)) {
        return nullptr;
    }
    off_t size = 0;
    const DescriptorHandle in = OpenRegularFile(path, LinkAtPath::Follow, &size);
    if (!in) {
        return nullptr;
    }
    std::vector<uint8_t> file(static_cast<size_t>(size));
    if (Platform::ReadAll(in.get(), file.data(), file.size()) != file.size() || file.size() < kIvLength) {
        return nullptr;
    }
    SecretBytes text(file.size() - kIvLength + kCipherBlock);
    if (!Decrypt(block.data(), file, text)) {
        return nullptr;
    }
    // Exactly the decrypted bytes, read in place (the memory stream takes no copy).
    BioHandle bio(BIO_new_mem_buf(text.Data(), static_cast<int>(text.Length())));
    if (!bio) {
        return nullptr;
    }
    KeyHandle key(PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassPhrase, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
        return nullptr;
    }
    return key;
}

KeyHandle LoadStoredKey()
{
    std::vector<uint8_t> block = Manager::ReadDataBlock(eDataBlock3, eOTPLocationAutomatic);
    KeyHandle key = LoadPrivateKey(block, KeyFilePath());
    Cleanse(block);
    return key;
}

// A new pair is stored in three steps, each of which a power cut or a kill may end: the new key
// file under its own name, then its AES key into block 3, then the rename of the new file over
// the key file. Whatever the last step done, this puts the store back to one pair that matches
// or none: a new file that opens with block 3 had its key written and takes the key file's
// place; one that does not never became the pair's and goes. While block 3 cannot be read the
// new file is left for later.
void SettleNewKeyFile()
{
    if (!Platform::DeviceFiles::Stands(NewKeyFilePath())) {
        return;
    }
    std::vector<uint8_t> block = Manager::ReadDataBlock(eDataBlock3, eOTPLocationAutomatic);
    if (block.size() >= kAesKeyLength) {
        if (LoadPrivateKey(block, NewKeyFilePath())) {
            Utilities::RenameFile(NewKeyFilePath(), KeyFilePath());
        } else {
            Utilities::RemoveFile(NewKeyFilePath());
        }
    }
    Cleanse(block);
    ERR_clear_error();
}

// Stores a new pair: the new file, block 3, then the rename (see SettleNewKeyFile). Any failure
// keeps the old pair.
bool StorePair(const std::vector<uint8_t>& file, const uint8_t* aesKey)
{
    SettleNewKeyFile();
    if (!Utilities::MakeDirectories(RootFolder())) {
        return false;
    }
    // Copies of the key file that writers killed long ago left beside it.
    Utilities::RemoveDeadWritersFiles(KeyFilePath());
    if (!Utilities::ReplaceFile(NewKeyFilePath(), file.data(), file.size(), 0600)) {
        return false;
    }
    // The old key, to put back should the rename fail once block 3 holds the new one.
    std::vector<uint8_t> oldBlock = Manager::ReadDataBlock(eDataBlock3, eOTPLocationAutomatic);
    std::vector<uint8_t> newBlock(aesKey, aesKey + kAesKeyLength);
    bool stored = false;
    if (Manager::WriteDataBlock(eDataBlock3, newBlock) != 0) {
        Utilities::RemoveFile(NewKeyFilePath());
    } else if (Utilities::RenameFile(NewKeyFilePath(), KeyFilePath())) {
        stored = true;
    } else if (LoadPrivateKey(newBlock, KeyFilePath())) {
        // Another process settled the new file between the block write and the rename: the pair
        // is in place. The old key put back now would no longer open the key file.
        stored = true;
    } else if (!oldBlock.empty() && Manager::WriteDataBlock(eDataBlock3, oldBlock) == 0) {
        Utilities::RemoveFile(NewKeyFilePath());
    } else {
        // The old file no longer opens with block 3, and the new one could not take its place:
        // no key file is better than one that does not match. The new file stays for the next
        // use of the store to put in place.
        Utilities::RemoveFile(KeyFilePath());
    }
    Cleanse(newBlock);
    Cleanse(oldBlock);
    return stored;
}

std::string MakePair()
{
    // The AES key, then the initialisation vector. The random material is fetched first: without
    // it there is no use making the RSA key.
    SecretBytes material(kAesKeyLength + kIvLength);
    if (!ReadRandom(material)) {
        return {};
    }
    // EVP_RSA_gen stands for RSA_generate_key_ex with the exponent 65537.
    KeyHandle key(EVP_RSA_gen(kKeyBits));
    if (!key) {
        return {};
    }
    // The traditional writer gives the "BEGIN RSA PRIVATE KEY" text of PEM_write_bio_RSAPrivateKey
    // (no cipher, no pass phrase). The secure-memory stream wipes its buffer when freed.
    BioHandle privateText(BIO_new(BIO_s_secmem()));
    if (!privateText || PEM_write_bio_PrivateKey_traditional(privateText.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                                             nullptr) != 1) {
        return {};
    }
    char* text = nullptr;
    long length = BIO_get_mem_data(privateText.get(), &text);
    if (length <= 0 || !text) {
        return {};
    }
    std::string publicText = PublicKeyText(key.get());
    if (publicText.empty()) {
        return {};
    }
    std::vector<uint8_t> file;
    if (!Encrypt(material.Data(), material.Data() + kAesKeyLength, reinterpret_cast<const uint8_t*>(text),
                 static_cast<size_t>(length), file) ||
        !StorePair(file, material.Data())) {
        return {};
    }
    return publicText;
}

}  // namespace

std::string Manager::GenerateRootKey()
{
    SetUpOnce(sslInitialized);
    std::string publicText = MakePair();
    ERR_clear_error();
    return publicText;
}

bool Manager::HasRootKey()
{
    SettleNewKeyFile();
    std::vector<uint8_t> block = ReadDataBlock(eDataBlock3, eOTPLocationAutomatic);
    bool holds = HoldsKey(block);
    Cleanse(block);
    return holds && Utilities::CheckAccess(KeyFilePath(), 0);
}

void Manager::EraseRootKey()
{
    // The key file first: a new file left by a store cut short is then either the whole pair
    // again (it opens with block 3) or nothing, should the erase itself be cut short.
    Utilities::RemoveFile(KeyFilePath());
    Utilities::RemoveFile(NewKeyFilePath());
    Utilities::RemoveDeadWritersFiles(KeyFilePath());
    Utilities::RemoveDeadWritersFiles(NewKeyFilePath());
    // The AES key goes too, so that a copy of the file left anywhere can no longer be opened.
    std::vector<uint8_t> block = ReadDataBlock(eDataBlock3, eOTPLocationAutomatic);
    if (HoldsKey(block)) {
        WriteDataBlock(eDataBlock3, std::vector<uint8_t>(kDataBlockSize, 0));
    }
    Cleanse(block);
}

std::vector<uint8_t> Manager::SignWithRootKey(const uint8_t* digest, size_t length)
{
    SetUpOnce(sslInitialized);
    // The caller hashes: the store signs a SHA-512 digest, nothing else.
    if (!digest || length != kDigestLength) {
        return {};
    }
    SettleNewKeyFile();
    std::vector<uint8_t> block = ReadDataBlock(eDataBlock3, eOTPLocationAutomatic);
    const bool holds = HoldsKey(block);
    Cleanse(block);
    if (!holds) {
        GenerateRootKey();
    }
    std::vector<uint8_t> signature;
    KeyHandle key = LoadStoredKey();
    // EVP_PKEY_sign with PKCS #1 v1.5 padding and SHA-512 as the signature digest gives the
    // signature RSA_sign makes with NID_sha512.
    ContextHandle context(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    if (context && EVP_PKEY_sign_init(context.get()) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha512()) > 0) {
        size_t signatureLength = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
        signature.resize(signatureLength);
        if (EVP_PKEY_sign(context.get(), signature.data(), &signatureLength, digest, length) > 0) {
            signature.resize(signatureLength);
        } else {
            signature.clear();
        }
    }
    ERR_clear_error();
    return signature;
}

std::string Manager::GetRootPublicKey()
{
    SetUpOnce(sslInitialized);
    if (!HasRootKey()) {
        GenerateRootKey();
    }
    // Read back from the store, so that a pair that cannot be opened gives nothing.
    KeyHandle key = LoadStoredKey();
    std::string publicText = key ? PublicKeyText(key.get()) : std::string();
    ERR_clear_error();
    return publicText;
}

}  // namespace Hardware
}  // namespace CoreSystem
