// Opening and creating the store, and opening the configuration image behind its enumerations.
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/DBSHMInternal.h"
#include "CoreSystem/SharedMemoryUtilities.h"

#include "platform/Channels.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace DBSHM {

namespace {

constexpr const char* kObjectName = "/DBSHM";

// A process that cannot reach the store cannot work: the line, and the end of the process.
[[noreturn]] void FailOpen()
{
    std::fprintf(stderr, "DBSHM_main Open() ERROR, could not open DBSHM.\n");
    std::exit(1);
}

// Maps the existing object. Its size is checked first: a shorter object would fault at the first
// touch beyond its end, so it is refused like a missing one.
void MapExisting()
{
    CoreSystem::DescriptorHandle object(Platform::ShmOpen(kObjectName, O_RDWR, 0));
    if (!object) {
        FailOpen();
    }
    struct stat status = {};
    if (fstat(object.get(), &status) != 0 || status.st_size < static_cast<off_t>(kStoreSize)) {
        object.reset();
        FailOpen();
    }
    void* address = mmap(nullptr, kStoreSize, PROT_READ | PROT_WRITE, MAP_SHARED, object.get(), 0);
    if (address == MAP_FAILED) {
        object.reset();
        FailOpen();
    }
    dbshmFd = std::move(object);
    dbshmSharedMemory = static_cast<SharedStore*>(address);
    dbshmId = Platform::ConnectAttach(Platform::kLocalNode, static_cast<pid_t>(dbshmSharedMemory->creatorPid),
                                      static_cast<int>(dbshmSharedMemory->creatorChannel), Platform::kSideChannel, 0);
}

// The views onto the configuration: the root, the programming configuration and the count of its
// variables. Without an image (or with a root of another tag) nothing is bound and the count is 0.
void OpenConfiguration()
{
    BINARY::open();
    binBase = BINARY::getBase();
    uint32_t size = BINARY::getSize();
    configRoot.unbind();
    programmingConfig.unbind();
    variablesObjCount = 0;
    if (binBase == nullptr || size == 0) {
        return;
    }
    configRoot.bind(binBase, size);
    programmingConfig.setBase(binBase, size);
    programmingConfig.setRecord(programmingConfig.resolve(configRoot.programmingConfiguration()));
    variablesObjCount = programmingConfig.listCount(programmingConfig.variables());
}

}  // namespace

int Open()
{
    if (dbshmSharedMemory == nullptr) {
        MapExisting();
    }
    RebuildNameMap();
    OpenConfiguration();
    return static_cast<int>(variablesObjCount);
}

int Create()
{
    if (dbshmSharedMemory != nullptr) {
        return Open();
    }
    int fd = -1;
    void* address = CoreSystem::CreateSharedMemory(kObjectName, static_cast<int>(kStoreSize), &fd);
    if (address == nullptr) {
        return Open();
    }
    dbshmFd.reset(fd);
    dbshmSharedMemory = static_cast<SharedStore*>(address);
    SharedStore& store = *dbshmSharedMemory;
    int channel = Platform::ChannelCreate(1);
    Internal::createdChannel = channel;
    store.creatorChannel = static_cast<uint32_t>(channel);
    store.creatorPid = static_cast<uint32_t>(getpid());
    Platform::SharedMutexInit(store.mutex);
    store.unused16 = 0;
    store.unused20 = 0;
    store.unused24 = 0;
    RebuildNameMap();
    return 0;
}

}  // namespace DBSHM
