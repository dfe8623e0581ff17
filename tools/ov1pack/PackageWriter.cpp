/*
 * Builds install packages in a host file and re-signs existing ones. Write loads the RSA key and
 * encrypts the password and part-number blocks into the header. It then reserves zeroed room for
 * the header, entries and signature at the front of a fresh temporary file and streams each
 * component after it through a DataSink that counts its bytes and CRC. Once every component is
 * written, it fills in the entries, signs the header and entry bytes, rewrites the front and moves
 * the temporary onto the path. Sign redoes only the signature step for a package already on disk,
 * and OutputRefusal guards the path both before the temporary is made and again just before the
 * move.
 */
#include "tools/ov1pack/PackageWriter.h"

#include "tools/ov1pack/FolderArchive.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/OpenSslHandles.h"
#include "bootloader/install/InstallPackageEntry.h"
#include "bootloader/install/InstallPackageHeader.h"
#include "platform/LittleEndian.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>

namespace Ov1Pack {

namespace {

using Boot::InstallPackageEntry;
using Boot::InstallPackageHeader;

// The signature is one RSA block, and Encrypt refuses any key whose size in bytes differs, so only
// keys of 128 bytes (1024 bits) make packages.
constexpr size_t kSignatureSize = 128;
// Write refuses a component larger than this or starting beyond it; a component of exactly
// 0xFFFFFFFF bytes still passes.
constexpr uint64_t kFieldLimit = PackageWriter::kLargestComponent;

using CoreSystem::BioHandle;
using CoreSystem::ContextHandle;
using CoreSystem::KeyHandle;

// Given as the passphrase callback: returning zero supplies no passphrase, so an encrypted private
// key fails to load instead of being unlocked.
int RefusePassPhrase(char*, int, int, void*) { return 0; }

// The public key from a PEM text of a public key or of a private key.
KeyHandle LoadKey(const std::string& keyText)
{
    KeyHandle key;
    // The text is read first as a public key, then as a private key, each time from a fresh memory
    // BIO, so the second read starts at the beginning of the text; the loop stops at the first
    // success.
    for (int attempt = 0; attempt < 2 && !key; ++attempt) {
        BioHandle bio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
        if (bio) {
            key.reset(attempt == 0 ? PEM_read_bio_PUBKEY(bio.get(), nullptr, RefusePassPhrase, nullptr)
                                   : PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassPhrase, nullptr));
        }
    }
    // Failed attempts leave entries on OpenSSL's error queue, and clearing them keeps them out of
    // any later OpenSSL error report.
    ERR_clear_error();
    // Keys of other algorithms load too, but are dropped here so that callers see the same failure
    // as for unreadable text.
    if (key && !EVP_PKEY_is_a(key.get(), "RSA")) {
        key.reset();
    }
    return key;
}

// One block: the message encrypted with the public key, PKCS #1 v1.5.
bool Encrypt(EVP_PKEY* key, const std::string& message, unsigned char* block, size_t blockSize, std::string& error)
{
    // For RSA this size is the modulus length in bytes, so the check ties the block size to the
    // key length.
    if (static_cast<size_t>(EVP_PKEY_get_size(key)) != blockSize) {
        error = "the package key must be a 1024-bit RSA key";
        return false;
    }
    ContextHandle context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // In, the room in the block; out, the bytes written. Requiring it to equal blockSize
    // afterwards ensures the whole block was filled.
    size_t length = blockSize;
    bool done = context && EVP_PKEY_encrypt_init(context.get()) > 0 &&
                EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
                EVP_PKEY_encrypt(context.get(), block, &length,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) > 0 &&
                length == blockSize;
    ERR_clear_error();
    if (!done) {
        // PKCS #1 v1.5 padding takes 11 bytes of each block, so a 128-byte block carries at most
        // 117 bytes of message.
        error = "cannot encrypt " + std::to_string(message.size()) + " bytes with the package key (at most " +
                std::to_string(blockSize - 11) + ")";
    }
    return done;
}

// The CRC of the header and entries, encrypted as the signature block.
bool MakeSignature(EVP_PKEY* key, const std::vector<unsigned char>& signedBytes, unsigned char* signature,
                   std::string& error)
{
    CoreSystem::CRC32 checksum;
    // The signature holds only this CRC: for a CRC of 0x12345678 the encrypted message is the four
    // bytes 78 56 34 12.
    uint32_t crc = checksum.Compute(checksum.StartValue(), signedBytes.data(), signedBytes.size());
    unsigned char word[4];
    Platform::LittleEndian::Write32(word, crc);
    return Encrypt(key, std::string(reinterpret_cast<char*>(word), sizeof word), signature, kSignatureSize, error);
}

// Appends component data to the package, keeping its size and CRC.
class DataSink {
public:
    // crc_ is initialised from checksum_, which works only because checksum_ is declared before
    // crc_ and so is constructed first.
    explicit DataSink(std::FILE* file) : file_(file), crc_(checksum_.StartValue()) {}
    bool Put(const void* data, size_t length)
    {
        // Size and CRC advance only after the bytes have reached the stream.
        if (length > 0 && std::fwrite(data, 1, length, file_) != length) {
            return false;
        }
        crc_ = checksum_.Compute(crc_, data, length);
        size_ += length;
        return true;
    }
    uint64_t Size() const { return size_; }
    uint32_t Crc() const { return crc_; }

private:
    std::FILE* file_;
    CoreSystem::CRC32 checksum_;
    uint32_t crc_;
    uint64_t size_ = 0;
};

}  // namespace

// What stands at the path must be a regular file (a link, FIFO, device node or folder is never
// replaced), and one only when replacing is allowed.
std::string PackageWriter::OutputRefusal(const std::string& path, bool replaceExisting)
{
    struct stat info;
    // lstat, not stat, so that a link is seen as itself and not as its target; ENOENT is the one
    // failure that passes, since nothing stands at the path.
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? std::string() : "cannot use " + path + " as the package: " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return path + " is a symbolic link: the package is not written through it (remove it, or name another file)";
    }
    if (!S_ISREG(info.st_mode)) {
        return path + " exists and is not a regular file (" +
               (S_ISDIR(info.st_mode) ? "a folder" : S_ISFIFO(info.st_mode) ? "a FIFO" : "a device node or socket") +
               "): it is not replaced";
    }
    if (!replaceExisting) {
        return path + " exists: give --force to replace it";
    }
    return std::string();
}

namespace {

// A new file of a fresh name in the folder of the path, opened for writing; never a file or link
// that stood there before. Its name in temporary.
int CreateTemporary(const std::string& path, std::string& temporary, std::string& error)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i) {
            // 36 characters, 8 picks: for "out/pkg.ov1" a name such as
            // "out/.pkg.ov1.k3x9a0qz.partial".
            suffix += kLetters[random() % (sizeof kLetters - 1)];
        }
        temporary = (folder / ("." + target.filename().string() + "." + suffix + ".partial")).string();
        // O_CREAT with O_EXCL fails when any entry, even a dangling link, has the name, so success
        // always means a newly made file; the mode is reduced by the umask.
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            return descriptor;
        }
        // Only a name collision tries again, up to 100 times; any other error ends the loop and is
        // reported with its errno.
        if (errno != EEXIST) {
            break;
        }
    }
    error = "cannot create a temporary file in " + folder.string() + ": " + std::strerror(errno);
    return -1;
}

// Moves the finished temporary to the path. Without leave to replace, a hard link is made, which
// fails when anything has come to stand at the path since the check; a file system without hard
// links takes the rename after the check.
bool MoveIntoPlace(const std::string& temporary, const std::string& path, bool replaceExisting, std::string& error)
{
    // The path is checked again because something may have come to stand there while the data was
    // being written.
    const std::string refusal = PackageWriter::OutputRefusal(path, replaceExisting);
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    if (!replaceExisting) {
        // On success the package has two names, and removing the temporary one leaves it at the
        // path alone.
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return true;
        }
        if (errno == EEXIST) {
            error = PackageWriter::OutputRefusal(path, false);
            return false;
        }
        // Only these errors, taken as hard links being unavailable here, fall through to the
        // rename.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // rename puts the file at the path in one step, replacing a regular file standing there.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CopyFile(const std::string& path, DataSink& sink, std::string& error)
{
    std::error_code code;
    // The error_code overload does not throw; a folder is refused here with a pointer to --folder
    // rather than left to fail when read.
    if (std::filesystem::is_directory(path, code)) {
        error = "cannot open " + path + ": it is a folder (a folder is given with --folder)";
        return false;
    }
    // Cleared so that an open that sets no errno reports EIO instead of an earlier error.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    // 1 MiB at a time, so memory stays the same whatever the file's size.
    std::vector<char> block(1 << 20);
    // The last, partial read sets eof and fail, but gcount still counts its bytes, which are
    // written before the loop ends.
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        std::streamsize got = file.gcount();
        if (got > 0 && !sink.Put(block.data(), static_cast<size_t>(got))) {
            error = "cannot write the package";
            return false;
        }
    }
    // Ending without eof means a read error, not the end of the file.
    if (!file.eof()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

PackageWriter::PackageWriter(std::string keyText) : keyText_(std::move(keyText)) {}

bool PackageWriter::SameKey(const std::string& keyText, const std::string& otherKeyText)
{
    KeyHandle key = LoadKey(keyText);
    KeyHandle other = LoadKey(otherKeyText);
    // EVP_PKEY_eq compares the public parts, so a private key and its public key are the same;
    // only a result of 1 means equal.
    const bool same = key && other && EVP_PKEY_eq(key.get(), other.get()) == 1;
    ERR_clear_error();
    return same;
}

void PackageWriter::SetPassword(const std::string& password)
{
    // An empty text still sets the flag and encrypts a block holding no bytes.
    hasPassword_ = true;
    password_ = password;
}

void PackageWriter::SetPartNumberLock(const std::string& partNumber)
{
    hasLock_ = true;
    lock_ = partNumber;
}

void PackageWriter::AddBytes(int32_t type, int32_t version, uint32_t dataType, const std::string& data)
{
    // Bytes are kept here; AddFile and AddFolder keep only the path, read when Write runs.
    components_.push_back({type, version, dataType, Source::Bytes, data});
}

void PackageWriter::AddFile(int32_t type, int32_t version, uint32_t dataType, const std::string& path)
{
    components_.push_back({type, version, dataType, Source::File, path});
}

void PackageWriter::AddFolder(int32_t type, int32_t version, uint32_t dataType, const std::string& path)
{
    components_.push_back({type, version, dataType, Source::Folder, path});
}

bool PackageWriter::Write(const std::string& path, std::string& error) const
{
    KeyHandle key = LoadKey(keyText_);
    if (!key) {
        error = "the package key is not a PEM text of an unencrypted RSA key";
        return false;
    }
    // Keeps the entries' total length within int32_t, which also keeps the count within the
    // header's int32_t field.
    if (components_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / InstallPackageEntry::kSize)) {
        error = "too many components";
        return false;
    }

    InstallPackageHeader header;
    header.magic = InstallPackageHeader::kMagic;
    header.hardwareFamily = hardwareFamily_;
    // The password and lock bits are ORed over flags_, so SetFlags cannot clear them.
    header.flags = flags_ | (hasPassword_ ? InstallPackageHeader::kFlagPassword : 0) |
                   (hasLock_ ? InstallPackageHeader::kFlagPartNumberLock : 0);
    header.count = static_cast<int32_t>(components_.size());
    // Encrypted before any file is made: a text over 117 bytes fails here with nothing written.
    if ((hasPassword_ && !Encrypt(key.get(), password_, header.passwordBlock, sizeof header.passwordBlock, error)) ||
        (hasLock_ && !Encrypt(key.get(), lock_, header.partNumberBlock, sizeof header.partNumberBlock, error))) {
        return false;
    }

    const size_t signedLength = InstallPackageHeader::kSize + InstallPackageEntry::kSize * components_.size();
    // Refused paths are caught before a temporary is created.
    error = OutputRefusal(path, replaceExisting_);
    if (!error.empty()) {
        return false;
    }
    std::string temporary;
    const int descriptor = CreateTemporary(path, temporary, error);
    if (descriptor < 0) {
        return false;
    }
    // The handle owns the descriptor until a stream takes it; if fdopen fails, the descriptor is
    // closed and the temporary removed.
    CoreSystem::DescriptorHandle owned(descriptor);
    CoreSystem::StreamHandle file(::fdopen(owned.get(), "wb"));
    if (!file) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        owned.reset();
        ::unlink(temporary.c_str());
        return false;
    }
    // Released so that the descriptor is closed only once, by the stream.
    owned.release();  // the stream closes it now
    // From here on each failure closes the stream and removes the temporary, so nothing is left
    // behind.
    auto fail = [&](const std::string& message) {
        error = message;
        file.reset();
        ::unlink(temporary.c_str());
        return false;
    };

    // Room for the header, entries and signature, written last.
    std::vector<unsigned char> front(signedLength + kSignatureSize, 0);
    if (std::fwrite(front.data(), 1, front.size(), file.get()) != front.size()) {
        return fail("cannot write " + temporary);
    }
    std::vector<InstallPackageEntry> entries;
    // The first component starts right after the reserved front: header, all entries, then 128
    // signature bytes.
    uint64_t offset = front.size();
    for (const Component& component : components_) {
        // A fresh sink per component, so each entry gets a size and CRC of its own data alone.
        DataSink sink(file.get());
        std::string message;
        bool written = false;
        switch (component.source) {
        case Source::Bytes:
            written = sink.Put(component.content.data(), component.content.size());
            if (!written) {
                message = "cannot write " + temporary;
            }
            break;
        case Source::File:
            written = CopyFile(component.content, sink, message);
            break;
        case Source::Folder:
            written = FolderArchive::Pack(
                component.content, [&sink](const void* data, size_t length) { return sink.Put(data, length); }, message);
            break;
        }
        if (!written) {
            return fail(message);
        }
        // offset is where this component begins; both it and its size must fit the limit.
        if (offset > kFieldLimit || sink.Size() > kFieldLimit) {
            return fail("components must be smaller than 4 GiB and start within the first 4 GiB of the package");
        }
        InstallPackageEntry entry;
        entry.type = component.type;
        entry.version = component.version;
        entry.dataType = component.dataType;
        entry.size = sink.Size();
        entry.offset = offset;
        entry.crc = sink.Crc();
        entries.push_back(entry);
        // The next component starts right after this one, with no padding.
        offset += sink.Size();
    }

    // Written into the front only now, when every size, offset and CRC is known.
    header.ToBytes(front.data());
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].ToBytes(front.data() + InstallPackageHeader::kSize + i * InstallPackageEntry::kSize);
    }
    // The signed bytes are the header and entries, without the signature block itself.
    std::vector<unsigned char> signedBytes(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(signedLength));
    std::string message;
    if (!MakeSignature(key.get(), signedBytes, front.data() + signedLength, message)) {
        return fail(message);
    }
    // The zeros at the start are overwritten with the real front; the flush brings write errors
    // out before the close.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fwrite(front.data(), 1, front.size(), file.get()) != front.size() ||
        std::fflush(file.get()) != 0) {
        return fail("cannot write " + temporary);
    }
    // Taken from the handle first, so that fail does not close the stream a second time; an error
    // at close also fails the write.
    if (std::fclose(file.release()) != 0) {
        return fail("cannot write " + temporary);
    }
    // Only this step puts anything at the path, so it never holds a partial package.
    if (!MoveIntoPlace(temporary, path, replaceExisting_, message)) {
        return fail(message);
    }
    return true;
}

bool PackageWriter::Sign(const std::string& path, const std::string& keyText, std::string& error)
{
    KeyHandle key = LoadKey(keyText);
    if (!key) {
        error = "the package key is not a PEM text of an unencrypted RSA key";
        return false;
    }
    // Opened for reading and writing without truncation; the file must already exist.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff fileSize = file.tellg();
    file.seekg(0, std::ios::beg);
    std::vector<unsigned char> signedBytes(InstallPackageHeader::kSize);
    if (!file.read(reinterpret_cast<char*>(signedBytes.data()), static_cast<std::streamsize>(signedBytes.size()))) {
        error = "no package header in " + path;
        return false;
    }
    // The count is read from the file and checked before it is used.
    int32_t count = InstallPackageHeader::FromBytes(signedBytes.data()).count;
    // Computed in 64 bits; a negative count is refused on the next line whatever this sum comes
    // to.
    uint64_t signedLength = InstallPackageHeader::kSize + InstallPackageEntry::kSize * static_cast<uint64_t>(count);
    // For a count of 3, the header, three entries and 128 signature bytes must all lie within the
    // file.
    if (count < 0 || fileSize < 0 || signedLength + kSignatureSize > static_cast<uint64_t>(fileSize)) {
        error = "the entries and signature do not fit in " + path;
        return false;
    }
    signedBytes.resize(static_cast<size_t>(signedLength));
    // The header is already in the buffer; only the entries after it are read.
    if (!file.read(reinterpret_cast<char*>(signedBytes.data()) + InstallPackageHeader::kSize,
                   static_cast<std::streamsize>(signedLength - InstallPackageHeader::kSize))) {
        error = "cannot read the entries of " + path;
        return false;
    }
    unsigned char signature[kSignatureSize];
    if (!MakeSignature(key.get(), signedBytes, signature, error)) {
        return false;
    }
    // Only the signature block is rewritten; the header, entries and component data and their CRCs
    // stay as they are.
    file.seekp(static_cast<std::streamoff>(signedLength), std::ios::beg);
    if (!file.write(reinterpret_cast<char*>(signature), sizeof signature) || !file.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace Ov1Pack
