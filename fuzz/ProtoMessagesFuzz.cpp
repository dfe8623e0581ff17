// The Tessel protocol messages: the input parsed as one of the schema's message classes (every
// class in turn over the corpus), and the factory reset's package manifest read from a file. A
// message that parses must serialise to what it parses back to, at the size it reports.
//
// Input: one byte choosing the class (its index among the schema's messages, modulo their
// number), then the message's bytes.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "bootloader/install/FactoryReset.h"
#include "platform/DeviceRoot.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

const char kManifestPath[] = "/fs/etfs/config/PackageManifest.pbuff";

// The runtime's complaints about bad UTF-8 and the like go to standard error; they are expected.
void Quiet(pb::LogLevel, const char*, int, const std::string&) {}

std::vector<const pb::Message*> prototypes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("proto_messages");
    pb::SetLogHandler(Quiet);
    const pb::FileDescriptor* file = ProtoBuffer::PackageManifest::descriptor()->file();
    for (int i = 0; i < file->message_type_count(); ++i) {
        prototypes.push_back(pb::MessageFactory::generated_factory()->GetPrototype(file->message_type(i)));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const pb::Message* prototype = prototypes[data[0] % prototypes.size()];
    const uint8_t* bytes = data + 1;
    const int length = static_cast<int>(size - 1);

    std::unique_ptr<pb::Message> message(prototype->New());
    const bool parsed = message->ParseFromArray(bytes, length);
    if (parsed) {
        std::string once;
        if (!message->SerializeToString(&once) || once.size() != message->ByteSizeLong()) {
            Fuzz::Finding(prototype->GetTypeName() + " does not serialise at its size");
        }
        std::unique_ptr<pb::Message> again(prototype->New());
        std::string twice;
        if (!again->ParseFromString(once) || !again->SerializeToString(&twice) || twice != once) {
            Fuzz::Finding(prototype->GetTypeName() + " does not read back as it was written");
        }
        message->DebugString();
    }

    if (prototype->GetDescriptor() == ProtoBuffer::PackageManifest::descriptor()) {
        Fuzz::WriteHostFile(Platform::MapPath(kManifestPath), bytes, static_cast<size_t>(length));
        std::vector<Boot::FactoryReset::ManifestItem> items;
        // The same bytes read from a stream by the factory reset: the same verdict, the same items.
        const bool read = Boot::FactoryReset::ReadManifest(kManifestPath, items);
        const auto& manifest = static_cast<const ProtoBuffer::PackageManifest&>(*message);
        if (read != parsed || (read && items.size() != static_cast<size_t>(manifest.filelist_size()))) {
            Fuzz::Finding("the factory reset reads the manifest otherwise than the class parses it");
        }
    }
    return 0;
}
