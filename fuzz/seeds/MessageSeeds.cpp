// Messages between processes: frames for the message client, registries as the device's programs
// leave them, and one filled message of every protocol class.

#include "fuzz/seeds/Seeds.h"

#include "fuzz/support/FuzzChecks.h"
#include "tests/support/HostFiles.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NotificationRegistry.h"
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "platform/DeviceRoot.h"
#include "platform/SharedMemory.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace FuzzSeeds {

namespace {

namespace pb = google::protobuf;

// One frame of the nm_frames input: buffer choice, length, bytes.
std::string Frame(uint8_t choice, const std::string& bytes)
{
    // The length goes high byte first in two bytes, so a body over 65535 bytes keeps only its low
    // 16 bits. A 12-byte body with choice 254 gives FE 00 0C.
    std::string frame = {static_cast<char>(choice), static_cast<char>(bytes.size() >> 8),
                         static_cast<char>(bytes.size() & 0xFF)};
    return frame + bytes;
}

// Unlike the word builder in the device seeds, this copies the host's own byte order.
std::string Word(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

void FrameSeeds(SeedWriter& seeds)
{
    // A hub event: destination word, message id, 4-byte key.
    const std::string event = Word(0) + Word(7) + Word(0x12345678);
    // 1 | 254 is 255, so the second frame uses choice 255, and its body drops the leading
    // destination word.
    seeds.Add("nm_frames", "hub-event", Frame(254, event) + Frame(1 | 254, Word(7) + Word(0x12345678)));
    seeds.Add("nm_frames", "small-buffers",
              Frame(2, event + std::string(40, 'p')) + Frame(0, event) + Frame(3, Word(5) + std::string(20, 'q')));
    seeds.Add("nm_frames", "short-frames",
              Frame(254, "") + Frame(254, "abc") + Frame(254, "abcd") + Frame(254, "abcde") + Frame(1 | 254, ""));
    seeds.Add("nm_frames", "largest",
              Frame(254, Word(1) + std::string(10236, 'L')) + Frame(254, Word(1) + std::string(10300, 'M')));
}

void RegistrySeeds(SeedWriter& seeds)
{
    // The host file behind the shared-memory object; the seed is read straight from it.
    const std::string object = Platform::MapPath(std::string(Platform::kSharedMemoryFolder) + NM::kNotificationName);
    for (int slots : {0, 1, 8}) {
        // The mapping is released and the file removed before each create, so every slot count
        // starts from a new object. A failed create is reported, and the loop goes on.
        NM::ConnectionManagement::unmap();
        std::remove(object.c_str());
        if (!NM::ConnectionManagement::create(slots)) {
            Fuzz::Finding("cannot make a seed registry");
        }
        NM::ConnectionManagement connections;
        connections.open();
        // Both names are requested in every case, including the one with 0 slots.
        connections.getSlot("HubEvent");
        connections.getSlot("NVMgrAction");
        // Only the 8-slot case publishes and stores a receiver in slots[2], with the process id
        // raised by 100000 and the number 2.
        if (slots > 2) {
            connections.publish(1, 3);
            NM::StoreReceiver(NM::ConnectionManagement::slots[2], NM::ReceiverAddress{getpid() + 100000, 2});
        }
        // The mapping is released before the file is read back.
        NM::ConnectionManagement::unmap();
        seeds.Add("nm_registry", "slots-" + std::to_string(slots), TestSupport::ReadHostFile(object));
    }
    // Removing the object afterwards leaves no registry behind.
    std::remove(object.c_str());
}

// Every field set: scalars to a value of their type, strings to a text, enums to their last
// value, messages filled in turn (to a depth), repeated fields with two elements.
void Fill(pb::Message& message, int depth)
{
    const pb::Descriptor* type = message.GetDescriptor();
    const pb::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < type->field_count(); ++i) {
        const pb::FieldDescriptor* field = type->field(i);
        // Repeated fields get two elements and all others one; the inner loop runs count times and
        // adds or sets once per turn.
        const int count = field->is_repeated() ? 2 : 1;
        for (int n = 0; n < count; ++n) {
            const bool repeated = field->is_repeated();
            switch (field->cpp_type()) {
            case pb::FieldDescriptor::CPPTYPE_INT32:
                // Repeated int32 fields get -5 and -6, and uint32 fields 300 and 301; every other
                // type repeats the same value.
                repeated ? reflection->AddInt32(&message, field, -5 - n) : reflection->SetInt32(&message, field, -5);
                break;
            case pb::FieldDescriptor::CPPTYPE_INT64:
                repeated ? reflection->AddInt64(&message, field, 1LL << 40)
                         : reflection->SetInt64(&message, field, 1LL << 40);
                break;
            case pb::FieldDescriptor::CPPTYPE_UINT32:
                repeated ? reflection->AddUInt32(&message, field, 300u + n)
                         : reflection->SetUInt32(&message, field, 300u);
                break;
            case pb::FieldDescriptor::CPPTYPE_UINT64:
                repeated ? reflection->AddUInt64(&message, field, 1ULL << 63)
                         : reflection->SetUInt64(&message, field, 1ULL << 63);
                break;
            case pb::FieldDescriptor::CPPTYPE_DOUBLE:
                repeated ? reflection->AddDouble(&message, field, 2.5) : reflection->SetDouble(&message, field, 2.5);
                break;
            case pb::FieldDescriptor::CPPTYPE_FLOAT:
                repeated ? reflection->AddFloat(&message, field, 1.5f) : reflection->SetFloat(&message, field, 1.5f);
                break;
            case pb::FieldDescriptor::CPPTYPE_BOOL:
                repeated ? reflection->AddBool(&message, field, true) : reflection->SetBool(&message, field, true);
                break;
            case pb::FieldDescriptor::CPPTYPE_ENUM: {
                const pb::EnumDescriptor* values = field->enum_type();
                // The enum's last value in declaration order is used for both single and repeated
                // fields.
                const pb::EnumValueDescriptor* value = values->value(values->value_count() - 1);
                repeated ? reflection->AddEnum(&message, field, value) : reflection->SetEnum(&message, field, value);
                break;
            }
            case pb::FieldDescriptor::CPPTYPE_STRING:
                // Singular strings get a longer text ending in two non-ASCII bytes; repeated ones
                // get plain "text" twice.
                repeated ? reflection->AddString(&message, field, "text")
                         : reflection->SetString(&message, field, "text \xC3\xA4");
                break;
            case pb::FieldDescriptor::CPPTYPE_MESSAGE:
                // Nested messages are filled only while depth < 3, which ends recursion for
                // self-referencing types. A message reached at depth 3 is still created but stays
                // empty.
                if (depth < 3) {
                    Fill(repeated ? *reflection->AddMessage(&message, field)
                                  : *reflection->MutableMessage(&message, field),
                         depth + 1);
                }
                break;
            }
        }
    }
}

void ProtocolSeeds(SeedWriter& seeds)
{
    // Goes through every message type declared in the same .proto file as PackageManifest. The
    // seed's first byte is the type's index in that file.
    const pb::FileDescriptor* file = ProtoBuffer::PackageManifest::descriptor()->file();
    for (int i = 0; i < file->message_type_count(); ++i) {
        const pb::Descriptor* type = file->message_type(i);
        // The message is a new instance of the generated prototype, owned by the unique_ptr.
        std::unique_ptr<pb::Message> message(pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
        Fill(*message, 0);
        // Partial: a required field below the depth filled stays unset.
        std::string bytes;
        // A failure is reported, but the seed is still added with whatever bytes were produced.
        if (!message->SerializePartialToString(&bytes)) {
            Fuzz::Finding("cannot serialise a filled " + type->full_name());
        }
        // The seed is named by the type's short name, not its full name.
        seeds.Add("proto_messages", type->name(), std::string(1, static_cast<char>(i)) + bytes);
    }
    ProtoBuffer::PackageManifest manifest;
    for (const char* path : {"app/bin/run", "app/lib/libx.so", "config/settings.xml"}) {
        ProtoBuffer::PackageManifestItem* item = manifest.add_filelist();
        item->set_filepathname(path);
        item->set_md5hash("0123456789abcdef0123456789abcdef");
    }
    // Takes PackageManifest's own index in the file, so this seed's first byte matches the index
    // used for that type above.
    const int index = ProtoBuffer::PackageManifest::descriptor()->index();
    seeds.Add("proto_messages", "PackageManifest-files",
              std::string(1, static_cast<char>(index)) + manifest.SerializeAsString());
}

}  // namespace

// The frames, registries and protocol messages are added in this order.
void MessageSeeds(SeedWriter& seeds)
{
    FrameSeeds(seeds);
    RegistrySeeds(seeds);
    ProtocolSeeds(seeds);
}

}  // namespace FuzzSeeds
