#pragma once
// All-static access to the device's hardware: which SoC family the process runs on, the boot-data
// region shared with the boot code (M2), the boot-flash driver "/dev/iplctl" with its factory data
// blocks and their cache, the factory identity built on them, the boot counter, the check that
// the flash file system is usable, the power-off, and the device root key kept with block 3.
//
// Locks: the family, the iplctl descriptor, every boot-flash command, Shutdown, IsFormatted and
// the reboot to the loader each run under a mutex of their own. The boot-data region, the block
// cache, the identity getters and the boot counter are not locked: they are used from one thread.

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/HardwareDataBlocks.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace CoreSystem {
namespace Hardware {

enum DeviceFamilyEnum {
    eDeviceFamilyNone = 0,
    eDeviceFamilyiMX35 = 1,
    eDeviceFamilyM2 = 2,
    eDeviceFamilyE2 = 3,
};

class Manager {
public:
    // ---- Device family ----------------------------------------------------------------------
    // Read once from DEVICEFAMILY ("M2", "iMX35", "E2"; anything else is none).
    static int GetDeviceFamily();
    static bool IsM2OrE2();
    static bool IsE2();
    static bool IsM2();

    // ---- Boot-data region (M2) -----------------------------------------------------------------
    static constexpr uint64_t kBootDataAddress = 0xE63C0000;
    static constexpr size_t kBootDataSize = 80;
    static constexpr uint32_t kBootDataMagic = 0x1234AA55;
    static constexpr uint32_t kBootDataMaxCount = 19;

    // The 20 words of the region once it has been mapped and has passed its check; null on other
    // families or while no region is trusted (the next call maps and checks again).
    static const uint32_t* GetBootData();

    // ---- Boot-flash driver ---------------------------------------------------------------------
    // Descriptor of "/dev/iplctl", opened on first use on M2 and E2; -1 elsewhere or while it
    // cannot be opened (every call tries again).
    static int GetIplctlHandle();
    // One devctl on the boot-flash driver, serialised with every other: 0 or an errno.
    static int DevCtl(int descriptor, int command, void* data, size_t length, int* extra);

    // ---- Factory data blocks -------------------------------------------------------------------
    // 256 for blocks 1 to 3, 0 for anything else.
    static int GetDataBlockSize(int block);
    // Finds where the factory data lives: 1 new NOR bank, 2 legacy OTP bank (M2), -1 nowhere.
    static int CheckOTPLocation();
    // location: 0 automatic (cache, then where the factory data lives), 1 new NOR bank, 2 legacy
    // OTP bank, negative nothing. Empty when nothing could be read.
    static std::vector<uint8_t> ReadDataBlock(DataBlockEnum block, int location);
    static bool ValidateDataBlock(DataBlockEnum block, const std::vector<uint8_t>& bytes);
    static bool IsDataBlockValid(DataBlockEnum block);
    // 0 when written (and read back) or when both banks already hold the bytes, -1 when refused,
    // otherwise a positive failure status.
    static int WriteDataBlock(DataBlockEnum block, const std::vector<uint8_t>& bytes);

    // ---- Factory identity ----------------------------------------------------------------------
    static int GetHardwareFamily();
    static int GetM2HardwareFamily();
    static int GetDisplayType();
    static int GetM2DisplayType();
    static int GetE2DisplayType();
    static int GetSerialNumber();
    static int GetPartNumber();
    // Word 61 in the high and word 60 in the low 32 bits.
    static uint64_t GetMACAddress();
    // "AA:BB:CC:DD:EE:FF".
    static std::string GetMACAddressString();
    // Bits 0-15 width, bits 16-31 height, in pixels.
    static uint32_t GetDisplaySize();
    static int GetDataBlockWord62(int block);
    static std::vector<PortInfo> GetPortList();

    static int GetFactoryWord10();
    static int GetFactoryWord12();
    static int GetFactoryWord13();
    static int GetFactoryWord14();
    static int GetFactoryWord15();
    static int GetFactoryWord16();
    static int GetFactoryWord17();
    static int GetFactoryWord18();
    static int GetFactoryWord19();
    static int GetFactoryWord20();
    static int GetFactoryWord21();
    static int GetFactoryWord22();
    static int GetFactoryWord23();
    static int GetFactoryWord24();
    static int GetFactoryWord25();
    static int GetFactoryWord26();
    static int GetFactoryWord27();
    static int GetFactoryWord28();
    static int GetFactoryWord29();
    static int GetFactoryWord31();
    static int GetFactoryWord32();
    static int GetFactoryWord33();

    // ---- Boot count and format check -----------------------------------------------------------
    // True when the flash file system in the base folder can be written.
    static bool IsFormatted();
    // What the same check found: a usable flash, one that is not formatted (no file system in
    // the base folder, or one that cannot be written at all: formatting it is the cure), or one
    // that is there but full or failing (its test file could not be made for lack of space, an
    // I/O error or the like: formatting would only wipe what it holds). failure gets the errno
    // of that last case.
    enum class FlashState { Usable, NotFormatted, FullOrFailing };
    static FlashState CheckFlash(int* failure = nullptr);
    // The counter of "bootCount.bin" in the base folder (0 when there is none).
    static int ReadBootCount();
    // Adds one to the counter and stores it; the stored count is replaced whole or not at all.
    static void IncrementBootCount();
    // The counter (8 hex digits) followed by the cycle count (16 hex digits).
    static std::string GetBootId();

    // ---- Power -----------------------------------------------------------------------------------
    // Switches the device off (M2, E2) or resets it (iMX35). May return before the power goes.
    static void Shutdown();
    // Restarts the device into the loader: on M2 and E2 tells the co-processor application that
    // the device goes down, leaves the loader request in the boot-data region and lets the RCLK
    // watchdog reset the SoC; on iMX35 selects the loader in the reset controller with the
    // application's awk script and resets through Shutdown. May return before the reset comes.
    static void ShutdownToLoader();

    // ---- Device root key ---------------------------------------------------------------------
    // The device's own RSA key pair (1024 bits). The private key is kept in "root/key" of the
    // base folder, encrypted with AES-256-CBC under a random key that data block 3 holds; the
    // file alone is useless. Not locked: for one thread at a time.
    //
    // Makes and stores a new pair (file and block 3 replaced together, or neither): its public
    // key as PEM text, empty on failure, which keeps the old pair.
    static std::string GenerateRootKey();
    // Block 3 holds a key and the key file is readable.
    static bool HasRootKey();
    // Removes the key file and clears block 3.
    static void EraseRootKey();
    // The signature (PKCS #1 v1.5, SHA-512) of the caller's 64-byte SHA-512 digest, 128 bytes;
    // a pair is made first when block 3 holds none. Empty on failure.
    static std::vector<uint8_t> SignWithRootKey(const uint8_t* digest, size_t length);
    // The public key as PEM text ("-----BEGIN PUBLIC KEY-----"), the pair made first when there
    // is none. Empty on failure.
    static std::string GetRootPublicKey();

    // Forgets all process-wide state (family, boot-data mapping, iplctl descriptor,
    // factory data location and cache, boot counter), releasing what it holds. For tests.
    static void ResetForTest();

private:
    // First step of ShutdownToLoader on M2 and E2: when "TrellisCANApp" is installed, tells it
    // that the device goes down and gives it 250 ms; otherwise does nothing.
    static void NotifyCoProcessorApplication();

    static bool familyRead;
    static int deviceFamily;
    static const uint32_t* bootData;
    static DeviceHandle& iplctlDescriptor;

    static int otpLocation;
    static std::map<DataBlockEnum, std::vector<uint8_t>> dataBlockCache;

    static int32_t bootCount;

    // Set by the first key-store operation that needs the crypto library set up.
    static bool sslInitialized;

    static pthread_mutex_t devctlMutex;
    static pthread_mutex_t familyMutex;
    static pthread_mutex_t descriptorMutex;
    static pthread_mutex_t shutdownMutex;
    static pthread_mutex_t formatCheckMutex;
    static pthread_mutex_t loaderMutex;
};

}  // namespace Hardware
}  // namespace CoreSystem
