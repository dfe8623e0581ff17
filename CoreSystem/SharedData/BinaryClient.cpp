#include "CoreSystem/SharedData/BinaryClient.h"

#include "CoreSystem/SharedData/BinaryClientParts.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "platform/DeviceFiles.h"
#include "platform/PosixTools.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace BINARY {

bool opened = false;
void* binarySharedMemoryPtr = nullptr;
uint32_t binarySharedMemorySize = 0;
// Kept for the life of the process, and not closed at its exit (after the device file calls
// themselves may be gone).
CoreSystem::DescriptorHandle& binarySharedMemoryFd = *new CoreSystem::DescriptorHandle;
conf::ConfigurationRoot configRootClass;
conf::ConfCultureRootClass cultureClass;
conf::ConfCultureRuntimeData cultureRuntimeClass;
conf::ConfList listStringVersionClass;
conf::ConfList listClass;
uint32_t* stringVersion = nullptr;
uint32_t stringVersionDataObjCount = 0;
Platform::SharedMutex* stringMutex = nullptr;
std::map<int32_t, int32_t> fireOnChangeMap;
int sendEventChannelId = -1;

NM::NMClient& nmClient()
{
    // Made on first use, so that a process that never opens the image never maps the registry.
    static NM::NMClient client(false);
    return client;
}

namespace {

constexpr const char* kSource = "CoreSystem/SharedData/BinaryClient.cpp";
constexpr const char* kObject = "/BINARY_CONFIGURATION";
constexpr const char* kReadyFile = "/tmp/configurationloaded";
// The ready file is waited for without a limit worth the name, in 10 ms polls.
constexpr int kReadyWaitMilliseconds = 0x7fffffff;
constexpr int kReadyPollMilliseconds = 10;

// The words the string table's shape is read from: the root record, the culture root, the
// runtime record's tag, id and counter reference, the counter list's header and the string list
// (header and elements). Addresses in the mapped image, [start, end); empty while closed.
struct Words {
    uintptr_t start;
    uintptr_t end;
};
Words tableShape[6] = {};

Words WordsAt(const void* start, uint64_t length)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(start);
    return start != nullptr ? Words{address, address + static_cast<uintptr_t>(length)} : Words{0, 0};
}

bool Overlap(const Words& a, const Words& b) { return a.start < b.end && b.start < a.end; }

// Whether the bytes share one with any of the words the table's shape is read from.
bool OnShape(const Words& bytes)
{
    for (const Words& words : tableShape) {
        if (Overlap(bytes, words)) {
            return true;
        }
    }
    return false;
}

// Unmaps and forgets everything open() may have set up.
void Forget()
{
    if (binarySharedMemoryPtr != nullptr) {
        ::munmap(binarySharedMemoryPtr, binarySharedMemorySize);
    }
    binarySharedMemoryFd.reset();
    opened = false;
    binarySharedMemoryPtr = nullptr;
    binarySharedMemorySize = 0;
    configRootClass.unbind();
    cultureClass.unbind();
    cultureRuntimeClass.unbind();
    listStringVersionClass.unbind();
    listClass.unbind();
    stringVersion = nullptr;
    stringVersionDataObjCount = 0;
    stringMutex = nullptr;
    for (Words& words : tableShape) {
        words = Words{0, 0};
    }
    fireOnChangeMap.clear();
    sendEventChannelId = -1;
}

// Binds the views onto the mapped image: the root, the culture records, the version counters and
// the mutex must all lie inside it, or nothing is used.
bool BindViews(void* image, uint32_t size)
{
    if (!configRootClass.bind(image, size)) {
        return false;
    }
    cultureClass.setBase(image, size);
    cultureRuntimeClass.setBase(image, size);
    listStringVersionClass.setBase(image, size);
    listClass.setBase(image, size);

    cultureClass.setRecord(cultureClass.resolve(configRootClass.cultureRoot()));
    cultureRuntimeClass.setRecord(cultureRuntimeClass.resolve(cultureClass.runtimeData()));
    uint32_t versions = cultureRuntimeClass.stringVersions();
    listStringVersionClass.setRecord(listStringVersionClass.resolve(versions));
    if (!cultureClass.isBound() || !cultureRuntimeClass.isBound() || !listStringVersionClass.isBound()) {
        return false;
    }
    stringVersion = static_cast<uint32_t*>(listStringVersionClass.listData(versions));
    stringVersionDataObjCount = listStringVersionClass.listCount(versions);
    stringMutex = cultureRuntimeClass.mutex();
    if (stringVersion == nullptr || stringMutex == nullptr ||
        parts::OnStringLock(stringVersion, 4 * static_cast<uint64_t>(stringVersionDataObjCount))) {
        return false;
    }

    // What the client writes besides the texts (the lock, the current culture and the counters)
    // must lie off the words it reads the table's shape from: written onto them, a lock or a
    // counter would move or retag the records every process finds the table through.
    const uint8_t* runtime = static_cast<const uint8_t*>(cultureRuntimeClass.getRecord());
    const uint32_t strings = cultureClass.strings();
    const uint8_t* stringList = static_cast<const uint8_t*>(listClass.listData(strings));
    tableShape[0] = WordsAt(configRootClass.getRecord(), conf::ConfigurationRoot::kRecordSize);
    tableShape[1] = WordsAt(cultureClass.getRecord(), conf::ConfCultureRootClass::kRecordSize);
    tableShape[2] = WordsAt(runtime, 8);
    tableShape[3] = WordsAt(runtime + 12, 4);
    tableShape[4] = WordsAt(reinterpret_cast<const uint8_t*>(stringVersion) - 8, 8);
    tableShape[5] = stringList != nullptr
                        ? WordsAt(stringList - 8, 8 + 4 * static_cast<uint64_t>(listClass.listCount(strings)))
                        : Words{0, 0};
    const Words written[] = {WordsAt(runtime + 8, 4), WordsAt(stringMutex, sizeof(Platform::SharedMutex)),
                             WordsAt(stringVersion, 4 * static_cast<uint64_t>(stringVersionDataObjCount))};
    for (const Words& words : written) {
        if (OnShape(words)) {
            return false;
        }
    }
    return true;
}

// The watched keys: string key -> event key of every reserved string that names an event.
void CollectWatchedKeys(void* image, uint32_t size)
{
    conf::ProgrammingConfiguration programming;
    programming.setBase(image, size);
    programming.setRecord(programming.resolve(configRootClass.programmingConfiguration()));
    uint32_t list = programming.reservedStrings();
    conf::ReservedString reserved;
    reserved.setBase(image, size);
    uint32_t count = reserved.listCount(list);
    for (uint32_t i = 0; i < count; ++i) {
        reserved.setRecord(reserved.listMember(list, i));
        if (!reserved.isBound()) {
            continue;
        }
        uint32_t eventKey = reserved.eventKey();
        if (eventKey != 0 && eventKey != 0xFFFFFFFFu) {
            fireOnChangeMap[static_cast<int32_t>(reserved.stringKey())] = static_cast<int32_t>(eventKey);
        }
    }
}

}  // namespace

int open()
{
    if (opened) {
        return 0;
    }
    Platform::WaitforPath(kReadyFile, kReadyWaitMilliseconds, kReadyPollMilliseconds);

    std::string entry = std::string(Platform::kSharedMemoryFolder) + kObject;
    struct stat status;
    if (Platform::DeviceFiles::Stat(entry, status) != 0) {
        std::printf("%s open() error, could not stat %s.\n", kSource, entry.c_str());
        return -1;
    }
    off_t size = status.st_size;
    binarySharedMemoryFd.reset(Platform::ShmOpen(kObject, O_RDWR, 0));
    if (!binarySharedMemoryFd) {
        std::printf("%s open() error, could not open %s.\n", kSource, kObject);
        Forget();
        return -1;
    }
    // The descriptor's own size counts: mapping more than the object holds would fault on reading.
    if (::fstat(binarySharedMemoryFd.get(), &status) == 0 && status.st_size < size) {
        size = status.st_size;
    }
    // Compared unsigned: off_t may be 32 bits wide, and then no off_t holds UINT32_MAX.
    void* image = size > 0 && static_cast<uint64_t>(size) <= UINT32_MAX
                      ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                               binarySharedMemoryFd.get(), 0)
                      : MAP_FAILED;
    if (image == MAP_FAILED) {
        std::printf("%s open() error, could not mmap %s.\n", kSource, kObject);
        Forget();
        return -1;
    }
    binarySharedMemoryPtr = image;
    binarySharedMemorySize = static_cast<uint32_t>(size);

    if (!BindViews(image, binarySharedMemorySize)) {
        std::printf("%s open() error, %s holds no string table.\n", kSource, kObject);
        Forget();
        return -1;
    }
    CollectWatchedKeys(image, binarySharedMemorySize);
    sendEventChannelId = nmClient().getChannelId("HubEvent");
    opened = true;
    return 0;
}

void* getBase() { return opened ? binarySharedMemoryPtr : nullptr; }

uint32_t getSize() { return opened ? binarySharedMemorySize : 0; }

void release() { Forget(); }

uint32_t getCultureCount() { return opened ? cultureClass.cultureCount() : 0; }

uint32_t getCulture()
{
    if (!opened) {
        return 0;
    }
    parts::StringLock lock;
    return parts::CurrentCulture();
}

uint32_t setCulture(uint32_t culture)
{
    if (!opened) {
        return 0;
    }
    parts::StringLock lock;
    if (culture < cultureClass.cultureCount()) {
        cultureRuntimeClass.setCurrentCulture(culture);
        // Every text a reader holds may now be the wrong culture's: every key reads as changed.
        for (uint32_t key = 0; key < stringVersionDataObjCount; ++key) {
            parts::AdvanceVersion(key);
        }
    }
    return parts::CurrentCulture();
}

namespace parts {

StringLock::StringLock() : held_(opened && stringMutex != nullptr)
{
    if (held_) {
        // EOWNERDEAD: a process died holding the lock and we hold it now. Whatever it left half
        // written is still read within each record's capacity, and the next store rewrites it.
        Platform::SharedMutexLock(*stringMutex);
    }
}

StringLock::~StringLock()
{
    if (held_) {
        Platform::SharedMutexUnlock(*stringMutex);
    }
}

uint32_t CurrentCulture()
{
    uint32_t culture = cultureRuntimeClass.currentCulture();
    return culture < cultureClass.cultureCount() ? culture : 0;
}

void AdvanceVersion(uint32_t key)
{
    uint32_t& version = stringVersion[key];
    version = version + 1 == 0 ? 1 : version + 1;
}

bool OnStringLock(const void* data, uint64_t length)
{
    return Overlap(WordsAt(data, length), WordsAt(stringMutex, sizeof(Platform::SharedMutex)));
}

bool OnTableShape(const void* data, uint64_t length) { return OnShape(WordsAt(data, length)); }

}  // namespace parts

}  // namespace BINARY
