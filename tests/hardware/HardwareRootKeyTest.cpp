// The device root key store: when it holds a key, what it signs and hands out, how a new pair is
// stored (key file and block 3 together or not at all), erasing, and that block 3 comes back
// with the key file after a restart.
//
// A pair made here once for the suite stands for a stored pair (planted as the store writes it);
// the store itself makes RSA keys only where a test is about making one.

#include "tests/hardware/HardwareTest.h"
#include "tests/support/KillAtRename.h"

#include "CoreSystem/OpenSslHandles.h"
#include "platform/Devices.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/RandomDevice.h"
#include "tests/support/ChildProcess.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <numeric>

namespace HardwareTests {
namespace {

using CoreSystem::BioHandle;
using CoreSystem::CipherHandle;
using CoreSystem::ContextHandle;
using CoreSystem::KeyHandle;
using CoreSystem::Hardware::Manager;
using Bytes = std::vector<uint8_t>;

constexpr const char* kKeyFile = "/fs/etfs/root/key";
constexpr const char* kKeyFolder = "/fs/etfs/root";

Bytes Sequence(size_t length, uint8_t first)
{
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes BlockOf(const Bytes& aesKey)
{
    Bytes block(aesKey);
    block.resize(256, 0);
    return block;
}

std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string PublicPem(EVP_PKEY* key)
{
    BioHandle bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    return BioText(bio.get());
}

KeyHandle ReadPublicPem(const std::string& text)
{
    BioHandle bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return KeyHandle(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// AES-256-CBC one way or the other; empty when the cipher refuses (bad padding).
Bytes Cipher(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& input)
{
    CipherHandle owner(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX* context = owner.get();
    Bytes output(input.size() + 16);
    int length = 0;
    int last = 0;
    bool done = EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
                EVP_CipherUpdate(context, output.data(), &length, input.data(), static_cast<int>(input.size())) == 1 &&
                EVP_CipherFinal_ex(context, output.data() + length, &last) == 1;
    output.resize(done ? static_cast<size_t>(length + last) : 0);
    return output;
}

Bytes Digest(const std::string& message)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha512(), nullptr);
    digest.resize(length);
    return digest;
}

// Whether the signature is the PKCS #1 v1.5 signature of the SHA-512 digest under the key.
bool Verifies(const std::string& publicPem, const Bytes& digest, const Bytes& signature)
{
    KeyHandle key = ReadPublicPem(publicPem);
    if (!key) {
        return false;
    }
    ContextHandle context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    return EVP_PKEY_verify_init(context.get()) > 0 &&
           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
           EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha512()) > 0 &&
           EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

class RootKeyTest : public HardwareTest {
protected:
    static void SetUpTestSuite()
    {
        pair_.reset(EVP_RSA_gen(1024));
        BioHandle bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PrivateKey_traditional(bio.get(), pair_.get(), nullptr, nullptr, 0, nullptr, nullptr);
        privatePem_ = BioText(bio.get());
        publicPem_ = PublicPem(pair_.get());
    }
    static void TearDownTestSuite() { pair_.reset(); }

    void SetUp() override
    {
        HardwareTest::SetUp();
        UseFamily("M2");
        flash_ = InstallFlash();
        flash_->SetBlock(Flash::Bank::NewNor, 1, Block1({{0, 7}, {1, 8}}));
        random_ = Platform::InstallRandomDevice();
    }

    // A start of the device: the manager forgets what it knew, the boot flash comes up anew.
    static std::shared_ptr<Flash> Boot()
    {
        Manager::ResetForTest();
        return Platform::InstallBootFlash(Platform::FactoryData());
    }

    // The suite's pair stored as the store keeps it: the key file and block 3.
    void PlantPair()
    {
        WriteFile(kKeyFile, ToText(StoredFile()));
        flash_->SetBlock(Flash::Bank::NewNor, 3, BlockOf(PlantedKey()));
    }
    static Bytes PlantedKey() { return Sequence(32, 0x41); }
    static Bytes StoredFile()
    {
        const Bytes iv = Sequence(16, 0x90);
        Bytes file(iv);
        Bytes cipher = Cipher(true, PlantedKey(), iv, ToBytes(privatePem_));
        file.insert(file.end(), cipher.begin(), cipher.end());
        return file;
    }

    Bytes Block3() const { return flash_->Block(Flash::Bank::NewNor, 3); }
    Bytes KeyFile() const { return ToBytes(ReadFile(kKeyFile)); }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Host(kKeyFolder), error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    bool Block3Written() const
    {
        for (int code : flash_->CommandCodes()) {
            if (code == Flash::WriteCommand(3)) {
                return true;
            }
        }
        return false;
    }
    // The suite pair's own signature of the digest.
    static Bytes ExpectedSignature(const Bytes& digest)
    {
        ContextHandle context(EVP_PKEY_CTX_new_from_pkey(nullptr, pair_.get(), nullptr));
        Bytes signature(128);
        size_t length = signature.size();
        EVP_PKEY_sign_init(context.get());
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha512());
        EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size());
        signature.resize(length);
        return signature;
    }

    static KeyHandle pair_;
    static std::string privatePem_;
    static std::string publicPem_;
    std::shared_ptr<Flash> flash_;
    std::shared_ptr<Platform::RandomDevice> random_;
};

KeyHandle RootKeyTest::pair_;
std::string RootKeyTest::privatePem_;
std::string RootKeyTest::publicPem_;

// ---- When the store holds a key ------------------------------------------------------------------

enum class Block { Erased, Zero, Key };
enum class File { Missing, Good, ByteFlipped, LastBlockCut, ShorterThanVector };

struct StoreCase {
    const char* name;
    Block block;
    File file;
    bool hasKey;
    bool opens;  // signs and gives the public key
};

class RootKeyStoreTest : public RootKeyTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(RootKeyStoreTest, HoldsAKeyOnlyWithBlock3AndTheFileTogether)
{
    const StoreCase& c = GetParam();
    PlantPair();
    if (c.block == Block::Erased) {
        flash_->EraseBlock(Flash::Bank::NewNor, 3);
    } else if (c.block == Block::Zero) {
        flash_->SetBlock(Flash::Bank::NewNor, 3, Bytes(256, 0));
    }
    Bytes file = StoredFile();
    switch (c.file) {
    case File::Missing:
        std::filesystem::remove(Host(kKeyFile));
        break;
    case File::Good:
        break;
    case File::ByteFlipped:
        file[16 + 16 * 20 + 5] ^= 0x40;
        break;
    case File::LastBlockCut:
        file.resize(file.size() - 16);
        break;
    case File::ShorterThanVector:
        file.resize(10);
        break;
    }
    if (c.file != File::Missing) {
        WriteFile(kKeyFile, ToText(file));
    }

    EXPECT_EQ(Manager::HasRootKey(), c.hasKey);
    if (c.block != Block::Key) {
        return;  // signing would make a new pair
    }
    const Bytes digest = Digest("boot record");
    const Bytes signature = Manager::SignWithRootKey(digest.data(), digest.size());
    if (c.opens) {
        EXPECT_EQ(signature, ExpectedSignature(digest));
    } else {
        EXPECT_TRUE(signature.empty());
    }
    if (c.hasKey) {
        // (Without a key it would make a new pair.)
        EXPECT_EQ(Manager::GetRootPublicKey(), c.opens ? publicPem_ : "");
    }
    // A broken pair is reported, not replaced.
    EXPECT_FALSE(Block3Written());
    EXPECT_EQ(random_->BytesRead(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RootKeyStoreTest,
    ::testing::Values(StoreCase{"BlockErasedNoFile", Block::Erased, File::Missing, false, false},
                      StoreCase{"BlockErasedFileLeft", Block::Erased, File::Good, false, false},
                      StoreCase{"BlockZeroNoFile", Block::Zero, File::Missing, false, false},
                      StoreCase{"BlockZeroFileLeft", Block::Zero, File::Good, false, false},
                      StoreCase{"KeyNoFile", Block::Key, File::Missing, false, false},
                      StoreCase{"KeyAndFile", Block::Key, File::Good, true, true},
                      StoreCase{"KeyFileByteFlipped", Block::Key, File::ByteFlipped, true, false},
                      StoreCase{"KeyFileLastBlockCut", Block::Key, File::LastBlockCut, true, false},
                      StoreCase{"KeyFileShorterThanItsVector", Block::Key, File::ShorterThanVector, true, false}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST_F(RootKeyTest, SignsOnlyA64ByteDigest)
{
    PlantPair();
    const Bytes digest = Digest("x");
    Bytes longer(digest);
    longer.push_back(0);
    for (const Bytes& refused : {Bytes(digest.begin(), digest.end() - 1), longer, Bytes(20, 1)}) {
        EXPECT_TRUE(Manager::SignWithRootKey(refused.data(), refused.size()).empty()) << refused.size();
    }
    EXPECT_TRUE(Manager::SignWithRootKey(nullptr, 64).empty());
    EXPECT_EQ(Manager::SignWithRootKey(digest.data(), digest.size()).size(), 128u);
}

// ---- Making, using and erasing a pair ---------------------------------------------------------

TEST_F(RootKeyTest, AFreshDeviceMakesItsPairOnFirstUseAndKeepsIt)
{
    const Bytes aesKey = Sequence(32, 0x10);
    const Bytes iv = Sequence(16, 0xA0);
    Bytes material(aesKey);
    material.insert(material.end(), iv.begin(), iv.end());
    random_->QueueBytes(material);
    ASSERT_FALSE(Manager::HasRootKey());

    const std::string publicPem = Manager::GetRootPublicKey();
    EXPECT_EQ(publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << publicPem;
    EXPECT_TRUE(Manager::HasRootKey());
    EXPECT_EQ(random_->BytesRead(), 48u);

    // Block 3: the AES key, zero bytes after it. The file: the vector, then the private key's
    // PEM text under that key, and nothing else in the folder; only the owner may read it.
    EXPECT_EQ(Block3(), BlockOf(aesKey));
    const Bytes file = KeyFile();
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), iv);
    const std::string privatePem = ToText(Cipher(false, aesKey, iv, Bytes(file.begin() + 16, file.end())));
    EXPECT_EQ(privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(file.size(), 16 + 16 * (privatePem.size() / 16 + 1));
    BioHandle bio(BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
    KeyHandle stored(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(stored.get()), 1024);
    EXPECT_EQ(PublicPem(stored.get()), publicPem);
    struct stat info;
    ASSERT_EQ(::stat(Host(kKeyFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"key"});

    // Kept: the same key again, no new random material.
    EXPECT_EQ(Manager::GetRootPublicKey(), publicPem);
    EXPECT_EQ(random_->BytesRead(), 48u);
    const Bytes digest = Digest("device report");
    const Bytes signature = Manager::SignWithRootKey(digest.data(), digest.size());
    EXPECT_EQ(signature.size(), 128u);
    EXPECT_TRUE(Verifies(publicPem, digest, signature));

    // Erased: file and AES key gone. Signing then makes a new pair, which signs.
    Manager::EraseRootKey();
    EXPECT_FALSE(Manager::HasRootKey());
    EXPECT_FALSE(Exists(kKeyFile));
    EXPECT_EQ(Block3(), Bytes(256, 0));
    const Bytes renewed = Manager::SignWithRootKey(digest.data(), digest.size());
    const std::string renewedPem = Manager::GetRootPublicKey();
    EXPECT_NE(renewedPem, publicPem);
    EXPECT_TRUE(Verifies(renewedPem, digest, renewed));
    EXPECT_NE(Block3(), BlockOf(aesKey));
    EXPECT_EQ(random_->BytesRead(), 96u);
}

// What keeps a new pair from being stored; each leaves the old pair as it was.
enum class Obstacle { Block3WriteRefused, RandomWillNotOpen, RandomRunsDry, KeyFileCannotBeReplaced };

struct ObstacleCase {
    const char* name;
    Obstacle obstacle;
};

class RootKeyObstacleTest : public RootKeyTest, public ::testing::WithParamInterface<ObstacleCase> {};

TEST_P(RootKeyObstacleTest, KeepsTheOldPair)
{
    const ObstacleCase& c = GetParam();
    PlantPair();
    switch (c.obstacle) {
    case Obstacle::Block3WriteRefused:
        flash_->SetResult(Flash::WriteCommand(3), EIO);
        break;
    case Obstacle::RandomWillNotOpen:
        random_->RefuseOpen(EACCES);
        break;
    case Obstacle::RandomRunsDry:
        random_->RunDryAfter(47);
        break;
    case Obstacle::KeyFileCannotBeReplaced:
        // A folder in the file's place: block 3 is written, then the rename fails.
        std::filesystem::remove(Host(kKeyFile));
        MakeFolder(std::string(kKeyFile) + "/inside");
        break;
    }
    const Bytes oldFile = KeyFile();

    EXPECT_EQ(Manager::GenerateRootKey(), "");
    EXPECT_EQ(Block3(), BlockOf(PlantedKey()));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"key"});
    if (c.obstacle == Obstacle::KeyFileCannotBeReplaced) {
        EXPECT_TRUE(Block3Written());  // and put back
        // The folder in the key file's place opens no key (and is not read as one).
        EXPECT_EQ(Manager::GetRootPublicKey(), "");
        return;
    }
    EXPECT_EQ(KeyFile(), oldFile);
    EXPECT_EQ(Manager::GetRootPublicKey(), publicPem_);
}

INSTANTIATE_TEST_SUITE_P(Obstacles, RootKeyObstacleTest,
                         ::testing::Values(ObstacleCase{"Block3WriteRefused", Obstacle::Block3WriteRefused},
                                           ObstacleCase{"RandomWillNotOpen", Obstacle::RandomWillNotOpen},
                                           ObstacleCase{"RandomRunsDryOneByteShort", Obstacle::RandomRunsDry},
                                           ObstacleCase{"KeyFileCannotBeReplaced", Obstacle::KeyFileCannotBeReplaced}),
                         [](const ::testing::TestParamInfo<ObstacleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RootKeyTest, OnIMX35NothingIsStored)
{
    // Its boot flash is never opened: block 3 cannot take a key.
    UseFamily("iMX35");
    EXPECT_EQ(Manager::GenerateRootKey(), "");
    EXPECT_EQ(Manager::GetRootPublicKey(), "");
    EXPECT_FALSE(Manager::HasRootKey());
    EXPECT_FALSE(Exists(kKeyFile));
    EXPECT_TRUE(FolderEntries().empty());
    EXPECT_TRUE(flash_->Log().empty());
}

// ---- Killed while storing a new pair -----------------------------------------------------------

// The store is killed (SIGKILL, in a child process) at one of the renames that storing a new
// pair makes: of the new key file into its own name, of the simulated flash's file that keeps
// block 3, and of the new key file over the key file.
struct KillCase {
    const char* name;
    const char* renamedTo;
    bool after;    // killed just after the rename, or just before it
    bool newPair;  // the next start finds the new pair (else the old one)
};

class RootKeyKillTest : public RootKeyTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(RootKeyKillTest, TheNextStartFindsOneMatchingPair)
{
    const KillCase& c = GetParam();
    auto flash = Boot();
    const std::string oldPem = Manager::GenerateRootKey();
    ASSERT_NE(oldPem, "");

    TestSupport::ChildProcess child([&c] {
        TestSupport::KillAtRename(c.renamedTo, c.after);
        Manager::GenerateRootKey();
        return 0;
    });
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);

    flash = Boot();
    const size_t randomRead = random_->BytesRead();
    EXPECT_TRUE(Manager::HasRootKey());
    const std::string publicPem = Manager::GetRootPublicKey();
    ASSERT_NE(publicPem, "");
    EXPECT_EQ(publicPem == oldPem, !c.newPair);
    const Bytes digest = Digest("after the kill");
    EXPECT_TRUE(Verifies(publicPem, digest, Manager::SignWithRootKey(digest.data(), digest.size())));
    EXPECT_EQ(random_->BytesRead(), randomRead);  // no pair made anew
    // The new file has been put in place or dropped; only the killed writer's own fresh file
    // may still lie beside the key until the next write.
    for (const std::string& name : FolderEntries()) {
        EXPECT_TRUE(name == "key" || name.rfind("key.new.tmp" + std::to_string(child.Pid()) + ".", 0) == 0) << name;
    }

    // After a restart the pair is the same.
    flash = Boot();
    EXPECT_EQ(Manager::GetRootPublicKey(), publicPem);

    // Erasing leaves nothing of any pair.
    Manager::EraseRootKey();
    EXPECT_TRUE(FolderEntries().empty());
    EXPECT_FALSE(Manager::HasRootKey());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RootKeyKillTest,
    ::testing::Values(KillCase{"WhileTheNewFileIsWritten", "/root/key.new", false, false},
                      KillCase{"NewFileWrittenBlock3Not", "/root/key.new", true, false},
                      KillCase{"WhileBlock3IsWritten", "/boot-flash-writes.txt", false, false},
                      KillCase{"Block3WrittenNewFileNotRenamed", "/boot-flash-writes.txt", true, true},
                      KillCase{"NewFileRenamedOverTheKeyFile", "/root/key", true, true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// Another process that uses the store (HasRootKey, SignWithRootKey) settles a new file that opens
// with block 3: it may do so between the store's write of block 3 and its own rename, which then
// finds no new file. The store is done all the same; putting the old key back into block 3 would
// leave it beside the new key file, and the pair would never open again.
TEST_F(RootKeyTest, AStoreWhoseNewFileAnotherProcessPutInPlaceKeepsTheNewPair)
{
    auto boot = [] {
        Manager::ResetForTest();
        return Platform::InstallBootFlash(Platform::FactoryData());
    };
    auto flash = boot();
    const std::string oldPem = Manager::GenerateRootKey();
    ASSERT_NE(oldPem, "");

    // The first rename of the flash's file after the store's start is the write of block 3. What
    // the other process's settle does then (the new file opens with block 3) is this rename.
    TestSupport::ChildProcess store([] {
        TestSupport::RunAfterRename("/boot-flash-writes.txt", [] {
            ::rename(Platform::MapPath(std::string(kKeyFile) + ".new").c_str(), Platform::MapPath(kKeyFile).c_str());
        });
        return Manager::GenerateRootKey().empty() ? 1 : 0;
    });
    EXPECT_EQ(store.Wait(), 0);  // the store reports the new pair made

    flash = boot();
    const std::string publicPem = Manager::GetRootPublicKey();
    ASSERT_NE(publicPem, "");
    EXPECT_NE(publicPem, oldPem);
    const Bytes digest = Digest("after the settle");
    EXPECT_TRUE(Verifies(publicPem, digest, Manager::SignWithRootKey(digest.data(), digest.size())));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"key"});
}

TEST_F(RootKeyTest, TheNextStoreRemovesWhatKilledWritersLeftAndEraseRemovesTheRest)
{
    // A writer killed half way leaves its fresh file: the new private key, encrypted.
    auto killWriter = [this] {
        TestSupport::ChildProcess child([] {
            TestSupport::KillAtRename("/root/key.new", false);
            Manager::GenerateRootKey();
            return 0;
        });
        EXPECT_EQ(child.Wait(), 128 + SIGKILL);
        const std::string prefix = "key.new.tmp" + std::to_string(child.Pid()) + ".";
        for (const std::string& name : FolderEntries()) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                return name;
            }
        }
        return "no fresh file of " + std::to_string(child.Pid());
    };
    auto sorted = [this] {
        std::vector<std::string> names = FolderEntries();
        std::sort(names.begin(), names.end());
        return names;
    };
    auto flash = Boot();
    ASSERT_NE(Manager::GenerateRootKey(), "");
    const std::string first = killWriter();
    EXPECT_EQ(sorted(), (std::vector<std::string>{"key", first}));
    // A writer that still runs (the parent of this test): its fresh file is not touched.
    const std::string live = "key.new.tmp" + std::to_string(::getppid()) + ".0";
    WriteFile(std::string(kKeyFolder) + "/" + live, "in the making");

    flash = Boot();
    ASSERT_NE(Manager::GenerateRootKey(), "");
    EXPECT_EQ(sorted(), (std::vector<std::string>{"key", live}));

    const std::string second = killWriter();
    std::vector<std::string> expected{"key", second, live};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted(), expected);
    flash = Boot();
    Manager::EraseRootKey();
    EXPECT_EQ(sorted(), std::vector<std::string>{live});
}

// ---- Across a restart ----------------------------------------------------------------------------

TEST_F(RootKeyTest, Block3ComesBackWithTheKeyFileAfterARestart)
{
    Boot();
    const std::string publicPem = Manager::GenerateRootKey();
    ASSERT_NE(publicPem, "");

    auto flash = Boot();
    EXPECT_TRUE(Manager::HasRootKey());
    EXPECT_EQ(Manager::GetRootPublicKey(), publicPem);

    Manager::EraseRootKey();
    flash = Boot();
    EXPECT_EQ(flash->Block(Flash::Bank::NewNor, 3), Bytes(256, 0));
    EXPECT_FALSE(Manager::HasRootKey());
}

}  // namespace
}  // namespace HardwareTests
