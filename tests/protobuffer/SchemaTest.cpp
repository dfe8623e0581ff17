// The schema as the generated pool holds it: the file, its 9 enumerations and 44 messages, the
// membership tests, and the size and digest of the serialised file descriptor (the size changes
// with most edits; the digest with any name, number, label, type, default or option that differs,
// and with two fields or values that swap places).
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pb = google::protobuf;

// Looks the file up by name in the pool of compiled-in descriptors; the result is null when no
// linked generated code registered that name.
const pb::FileDescriptor* SchemaFile()
{
    return pb::DescriptorPool::generated_pool()->FindFileByName("OrvaneTessel.proto");
}

TEST(SchemaTest, SerialisedFileDescriptorHasTheExpectedSize)
{
    // Fails fatally when the headers the test was built with and the linked runtime differ in
    // version.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    const pb::FileDescriptor* file = ProtoBuffer::PackageManifest::descriptor()->file();
    // The file reached through a class and the one found by name must be the same object.
    ASSERT_EQ(file, SchemaFile());
    pb::FileDescriptorProto proto;
    // CopyTo rebuilds the FileDescriptorProto, the form in which size and digest are measured.
    file->CopyTo(&proto);
    EXPECT_EQ(proto.name(), "OrvaneTessel.proto");
    EXPECT_EQ(proto.package(), "ProtoBuffer");
    EXPECT_EQ(proto.syntax(), "");  // proto2
    EXPECT_EQ(proto.dependency_size(), 0);
    EXPECT_EQ(proto.options().java_outer_classname(), "TesselMessages");
    // Only the length of the Java package is pinned, not its text.
    EXPECT_EQ(proto.options().java_package().size(), 34u);
    EXPECT_FALSE(proto.options().has_optimize_for());
    // 8752 plus the package's 34 characters gives the 8786 checked next, so a package of another
    // length fails here first.
    EXPECT_EQ(proto.ByteSizeLong(), 8752u + proto.options().java_package().size());
    EXPECT_EQ(proto.ByteSizeLong(), 8786u);
}

std::string Sha256Hex(const std::string& bytes)
{
    // The buffer is sized for the longest digest OpenSSL offers; SHA-256 fills 32 bytes and sets
    // length to 32.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // Each byte becomes two lowercase hex digits, high nibble first, so 32 bytes give 64
    // characters; for example, byte 0xA7 gives "a7".
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

// Edits that keep the size (a field's type int32 for uint32 or sint32, a label, two numbers
// swapped, two fields swapped) still change the serialised descriptor's bytes.
TEST(SchemaTest, SerialisedFileDescriptorHasTheExpectedDigest)
{
    pb::FileDescriptorProto proto;
    SchemaFile()->CopyTo(&proto);
    std::string bytes;
    // Serialising the descriptor proto gives the bytes whose size matches ByteSizeLong in the test
    // above.
    ASSERT_TRUE(proto.SerializeToString(&bytes));
    EXPECT_EQ(bytes.size(), 8786u);
    // Lowercase hex of SHA-256 over those bytes; a change in any byte changes it.
    EXPECT_EQ(Sha256Hex(bytes), "5e486eea71f91e9e463d1c32204eb0c77480fc6bf95392cdf0ffa64c79628120");
}

TEST(SchemaTest, EveryMessageIsRegisteredInOrderWithItsClass)
{
    // Listed in declaration order, because position i must match the file's i-th message type.
    const std::vector<std::string> messages = {
        "GetDeviceInfoMessage", "GetDeviceInfoMessageReceipt", "VariableInfo", "StringInfo",
        "EventInfo", "VersionInfo", "DisplayInfo", "KeyInfo", "GetListInfoMessage",
        "GetListInfoMessageReceipt", "ColumnInfo", "GetVariableMessage",
        "GetVariableMessageReceipt", "VariableCurrentValue", "SetVariableMessage",
        "SetVariableMessageReceipt", "VariableNewValue", "GetStringMessage",
        "GetStringMessageReceipt", "StringCurrentValue", "SetStringMessage",
        "SetStringMessageReceipt", "StringNewValue", "GetListDataMessage",
        "GetListDataMessageReceipt", "SetListDataMessage", "SetListDataMessageReceipt",
        "SendEventMessage", "SendEventMessageReceipt", "SendDataMessage", "SendDataMessageReceipt",
        "GetFileListMessage", "GetFileListMessageReceipt", "FileInfo", "GetFileMessage",
        "GetFileMessageReceipt", "SetFileMessage", "SetFileMessageReceipt", "DataBlockInfo",
        "DataBlock", "AbortTransfer", "ServerNotification", "PackageManifestItem",
        "PackageManifest"};
    const pb::FileDescriptor* file = SchemaFile();
    ASSERT_NE(file, nullptr);
    // Guards the loop below, which indexes exactly 44 entries of the list.
    ASSERT_EQ(file->message_type_count(), 44);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    pb::MessageFactory* factory = pb::MessageFactory::generated_factory();
    for (int i = 0; i < 44; ++i) {
        const std::string full = "ProtoBuffer." + messages[i];
        SCOPED_TRACE(full);
        const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(full);
        ASSERT_NE(d, nullptr);
        // Same pointer as the file's i-th message, so both order and registration match.
        EXPECT_EQ(d, file->message_type(i));
        // No nested types or extension ranges, so these 44 are all the messages the file declares.
        EXPECT_EQ(d->nested_type_count(), 0);
        EXPECT_EQ(d->extension_range_count(), 0);
        // The generated factory returns the compiled class's default instance, as the two checks
        // after the loop confirm for two classes.
        const pb::Message* prototype = factory->GetPrototype(d);
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->GetDescriptor(), d);
        EXPECT_EQ(prototype->GetTypeName(), full);
        // New() on a prototype builds an empty message of the same type.
        std::unique_ptr<pb::Message> fresh(prototype->New());
        EXPECT_EQ(fresh->GetDescriptor(), d);
    }
    EXPECT_EQ(factory->GetPrototype(ProtoBuffer::PackageManifest::descriptor()),
              &ProtoBuffer::PackageManifest::default_instance());
    EXPECT_EQ(factory->GetPrototype(ProtoBuffer::FileInfo::descriptor()),
              &ProtoBuffer::FileInfo::default_instance());
}

// Inclusive bounds: {3, 3} holds the one number 3.
struct Range {
    int first;
    int last;
};

struct EnumCase {
    const char* name;
    std::function<bool(int)> isValid;
    // Every accepted number as inclusive ranges in ascending order, so the first range starts at
    // the lowest member.
    std::vector<Range> members;
};

// Each membership test against the accepted numbers, over every number from -100 to 70000 (wider
// than every enumeration) and the int extremes.
TEST(SchemaTest, MembershipTestsAcceptExactlyTheListedNumbers)
{
    const std::vector<EnumCase> cases = {
        {"OrvaneProtoBufferTypes", ProtoBuffer::OrvaneProtoBufferTypes_IsValid,
         {{0, 20}, {100, 103}, {65530, 65535}}},
        {"MessageStatus", ProtoBuffer::MessageStatus_IsValid, {{0, 1}}},
        {"SetFileMessageType", ProtoBuffer::SetFileMessageType_IsValid, {{0, 2}}},
        {"VariableSaveOption", ProtoBuffer::VariableSaveOption_IsValid, {{0, 1}}},
        {"ListManagerType", ProtoBuffer::ListManagerType_IsValid,
         {{-1, 1}, {3, 3}, {5, 5}, {18, 57}, {60, 78}, {100, 102}, {999, 1019}, {1100, 1102}}},
        {"ListUpdateType", ProtoBuffer::ListUpdateType_IsValid, {{0, 3}, {99, 99}}},
        {"ListDataType", ProtoBuffer::ListDataType_IsValid, {{-1, 7}}},
        {"FileLocation", ProtoBuffer::FileLocation_IsValid, {{1, 6}, {255, 255}, {32768, 32768}}},
        {"EventMessageTypes", ProtoBuffer::EventMessageTypes_IsValid, {{0, 7}}},
    };
    const pb::FileDescriptor* file = SchemaFile();
    // Cases are matched with the file's enumerations by position, so the table must follow
    // declaration order.
    ASSERT_EQ(file->enum_type_count(), static_cast<int>(cases.size()));
    for (size_t e = 0; e < cases.size(); ++e) {
        const EnumCase& c = cases[e];
        SCOPED_TRACE(c.name);
        const pb::EnumDescriptor* d = file->enum_type(static_cast<int>(e));
        EXPECT_EQ(d->name(), c.name);
        // True when n lies in any listed range.
        auto member = [&c](int n) {
            for (const Range& r : c.members) {
                if (n >= r.first && n <= r.last) {
                    return true;
                }
            }
            return false;
        };
        int count = 0;
        // Every listed range lies inside -100..70000, so count ends as the number of accepted
        // numbers. For ListManagerType that is 3+1+1+40+19+3+21+3 = 91, the figure checked after
        // the loop.
        for (int n = -100; n <= 70000; ++n) {
            ASSERT_EQ(c.isValid(n), member(n)) << n;
            count += member(n) ? 1 : 0;
        }
        // The int extremes lie outside the scanned window, so they are tested on their own.
        EXPECT_FALSE(c.isValid(INT32_MIN));
        EXPECT_FALSE(c.isValid(INT32_MAX));
        // Declared in ascending order: the first declared value is the default of unset fields.
        ASSERT_EQ(d->value_count(), count);
        // Strictly ascending numbers, together with the count above, leave exactly one declared
        // value per accepted number.
        for (int i = 1; i < d->value_count(); ++i) {
            EXPECT_LT(d->value(i - 1)->number(), d->value(i)->number());
        }
        // The default of an unset field is therefore the lowest member, for example -1 for
        // ListDataType.
        EXPECT_EQ(d->value(0)->number(), c.members.front().first);
    }
    EXPECT_EQ(ProtoBuffer::ListManagerType_descriptor()->value_count(), 91);
}

// Spellings that other code and other programs name.
TEST(SchemaTest, EnumeratorNamesAndNumbers)
{
    // Each pair sets an enumerator against its number: a renamed enumerator fails to compile and a
    // renumbered one fails here.
    const std::vector<std::pair<int, int>> values = {
        {ProtoBuffer::None, -1},
        {ProtoBuffer::JensenRadioAuxillaryInput, 31},
        {ProtoBuffer::FileInformation, 999},
        {ProtoBuffer::CustomList19, 1019},
        {ProtoBuffer::TrellisCANRawDtc2, 1102},
        {ProtoBuffer::Invalid, -1},
        {ProtoBuffer::Integer64, 7},
        {ProtoBuffer::eUsbStick, 1},
        {ProtoBuffer::eFirmwareLoad, 255},
        {ProtoBuffer::eK38FirmwareAddress, 32768},
        {ProtoBuffer::NoChange, 99},
        {ProtoBuffer::RebootToLoader, 7},
        {ProtoBuffer::eSendDataMessageReceipt, 20},
        {ProtoBuffer::eServerNotification, 103},
        {ProtoBuffer::eGetFileListMessage, 65530},
        {ProtoBuffer::eSetFileMessageReceipt, 65535},
        {ProtoBuffer::DeleteFile, 2},
        {ProtoBuffer::SaveVariables, 1},
        {ProtoBuffer::Success, 1},
    };
    for (size_t i = 0; i < values.size(); ++i) {
        // The index identifies the failing pair, since both sides print as plain ints.
        EXPECT_EQ(values[i].first, values[i].second) << i;
    }
}

}  // namespace
