// The connection registry "/Notification" as a message client finds it in shared memory, made
// and filled by other processes: its slot count, the slots' names and receivers. The input is the
// object's bytes, with its lock words cleared (a lock another process holds is not this reader's
// to judge). A client maps it, looks channels up (claiming slots), sends to and receives from the
// first channels, and withdraws again.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NMClient.h"
#include "CoreSystem/NotificationRegistry.h"
#include "platform/Clock.h"
#include "platform/DeviceRoot.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kChannelsTried = 6;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("nm_registry");
    Platform::Clock::UseVirtualTime(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(data, data + size);
    image.reserve(1);
    const size_t locks = std::min(image.size(), sizeof(Platform::SharedMutex) + sizeof(Platform::SharedCondition));
    std::memset(image.data(), 0, locks);
    for (size_t slot = sizeof(NM::NotificationHeader); slot < image.size(); slot += sizeof(NM::NotificationSlot)) {
        std::memset(image.data() + slot, 0, std::min(sizeof(Platform::SharedMutex), image.size() - slot));
    }
    NM::ConnectionManagement::unmap();
    Fuzz::WriteHostFile(Platform::MapPath(std::string(Platform::kSharedMemoryFolder) + NM::kNotificationName),
                        image.data(), image.size());

    {
        NM::NMClient client(true);
        const int slots = NM::ConnectionManagement::slotCount();
        if (NM::ConnectionManagement::header != nullptr && NM::RegistryBytes(slots) > static_cast<long long>(size)) {
            Fuzz::Finding("a registry of " + std::to_string(slots) + " slots mapped from " + std::to_string(size) +
                          " bytes");
        }
        const std::string longest(NM::kChannelNameMax, 'n');
        for (const std::string& name : {std::string("HubEvent"), std::string("NVMgrAction"), longest, std::string()}) {
            const int id = client.getChannelId(name.c_str());
            if (id >= slots || id < -1) {
                Fuzz::Finding("channel " + name + " got id " + std::to_string(id));
            }
        }
        if (client.getChannelId((longest + "n").c_str()) != -1) {
            Fuzz::Finding("a name longer than a slot holds got a slot");
        }
        const uint8_t message[8] = {1, 0, 0, 0, 42, 0, 0, 0};
        for (int id = -1; id < std::min(slots, kChannelsTried); ++id) {
            client.sendMsg(id, message, sizeof message);
        }
        int channel = -1;
        uint8_t buffer[64];
        client.recvMsg(&channel, buffer, sizeof buffer);
    }
    NM::ConnectionManagement::unmap();
    return 0;
}
