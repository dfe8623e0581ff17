// Wire bytes of the generated classes: defaults of unset fields, negative enumeration values,
// enumeration numbers outside their enumeration, repeated numbers, and the package manifest file.
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

// Finds the type by its short name in package ProtoBuffer and makes an empty instance through the
// generated factory. An unknown name records a failure and returns null, so callers check the
// pointer.
std::unique_ptr<pb::Message> NewMessage(const std::string& name)
{
    const pb::Descriptor* d =
        pb::DescriptorPool::generated_pool()->FindMessageTypeByName("ProtoBuffer." + name);
    EXPECT_NE(d, nullptr) << name;
    if (d == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Each value becomes one char; callers pass only values 0 to 255.
std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// Two lowercase hex digits and a space per byte, so "\x0A\x02" gives "0a 02 " and a failing
// comparison prints readable bytes.
std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// A varint of the 32-bit value -1 sign-extended to 64 bits.
const std::string kMinusOne = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});

struct DefaultCase {
    const char* message;
    const char* field;
    int expected;  // enumeration number, or 0/1 for a bool
};

// Unset fields read their default: the first value of the enumeration, or the explicit default.
// Clearing after a set brings the default back, and an unset field is not written.
TEST(WireFormatTest, UnsetFieldsReadTheirDefaults)
{
    // Each row pairs a field with what read() returns while it is unset; for the string field that
    // is the length of its empty default, 0.
    const std::vector<DefaultCase> cases = {
        {"ColumnInfo", "DataType", -1},
        {"GetVariableMessage", "UseVariableList", 1},
        {"GetListInfoMessage", "ListType", -1},
        {"GetListInfoMessageReceipt", "ListType", -1},
        {"GetListDataMessage", "ListType", -1},
        {"SetListDataMessage", "ListType", -1},
        {"SetListDataMessage", "UpdateType", 0},
        {"GetFileListMessage", "Location", 1},
        {"GetFileMessage", "Location", 1},
        {"SetFileMessage", "Location", 1},
        {"SetFileMessage", "MessageType", 0},
        {"SendEventMessage", "MessageType", 0},
        {"SetVariableMessage", "SaveOption", 0},
        {"GetDeviceInfoMessageReceipt", "Status", 0},
        {"SetFileMessageReceipt", "Status", 0},
        {"PackageManifestItem", "FilePathName", 0},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.message) + "." + c.field);
        std::unique_ptr<pb::Message> m = NewMessage(c.message);
        ASSERT_TRUE(m);
        // Parsing empty input leaves every field unset, the state the rows describe.
        ASSERT_TRUE(m->ParseFromString(""));
        const pb::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(f, nullptr);
        const pb::Reflection* r = m->GetReflection();
        // Reads the field as an int: the enumeration number, a bool as 0 or 1, and for anything
        // else the string length.
        auto read = [&]() -> int {
            switch (f->cpp_type()) {
            case pb::FieldDescriptor::CPPTYPE_ENUM:
                return r->GetEnumValue(*m, f);
            case pb::FieldDescriptor::CPPTYPE_BOOL:
                return r->GetBool(*m, f) ? 1 : 0;
            default:
                return static_cast<int>(r->GetString(*m, f).size());
            }
        };
        EXPECT_FALSE(r->HasField(*m, f));
        EXPECT_EQ(read(), c.expected);
        // Nothing is set, so nothing is written.
        EXPECT_EQ(m->SerializeAsString(), "");
        switch (f->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_ENUM:
            // Values are declared in ascending order, so value(1) differs from the default first
            // value; each enumeration here needs at least two members.
            r->SetEnumValue(m.get(), f, f->enum_type()->value(1)->number());
            break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
            // Sets the bool opposite to its default.
            r->SetBool(m.get(), f, c.expected == 0);
            break;
        default:
            r->SetString(m.get(), f, "x");
        }
        EXPECT_NE(read(), c.expected);
        // Clear drops the has-bit and the value, so the default reads again.
        m->Clear();
        EXPECT_FALSE(r->HasField(*m, f));
        EXPECT_EQ(read(), c.expected);
    }
}

struct WriteCase {
    const char* what;
    std::function<std::string()> serialise;
    std::string expected;
};

TEST(WireFormatTest, PresentFieldsAreWrittenEvenAtTheirDefault)
{
    const std::vector<WriteCase> cases = {
        {"DataType Invalid is a ten-byte varint",
         [] {
             ProtoBuffer::ColumnInfo m;
             // Invalid is -1; a negative enumeration number is written after tag 0x10 (field 2) as
             // the ten-byte sign-extended varint.
             m.set_datatype(ProtoBuffer::Invalid);
             return m.SerializeAsString();
         },
         Bytes({0x10}) + kMinusOne},
        {"DataType Integer32",
         [] {
             ProtoBuffer::ColumnInfo m;
             // Integer32 is 0, and the set field is written with that 0.
             m.set_datatype(ProtoBuffer::Integer32);
             return m.SerializeAsString();
         },
         Bytes({0x10, 0x00})},
        {"ListType None",
         [] {
             ProtoBuffer::GetListInfoMessage m;
             m.set_listtype(ProtoBuffer::None);
             return m.SerializeAsString();
         },
         Bytes({0x08}) + kMinusOne},
        {"UseVariableList false",
         [] {
             ProtoBuffer::GetVariableMessage m;
             m.set_usevariablelist(false);
             return m.SerializeAsString();
         },
         Bytes({0x10, 0x00})},
        {"Location eUsbStick",
         [] {
             ProtoBuffer::GetFileMessage m;
             m.set_location(ProtoBuffer::eUsbStick);
             return m.SerializeAsString();
         },
         Bytes({0x08, 0x01})},
        {"Status Failure and an empty FailureReason",
         [] {
             // Tag 0xBA 0x3E is the varint 0x3A + 0x3E × 128 = 7994 = 999 × 8 + 2. So
             // FailureReason is field 999, length-delimited, here with length 0.
             ProtoBuffer::SendDataMessageReceipt m;
             m.set_status(ProtoBuffer::Failure);
             m.set_failurereason("");
             return m.SerializeAsString();
         },
         Bytes({0x08, 0x00, 0xBA, 0x3E, 0x00})},
        {"DisplayInfo untouched",
         [] {
             ProtoBuffer::GetDeviceInfoMessageReceipt m;
             // Reading through displayinfo() returns the default submessage without setting the
             // field, so nothing is written.
             EXPECT_EQ(m.displayinfo().screenwidth(), 0u);
             EXPECT_EQ(m.displayinfo().keys_size(), 0);
             return m.SerializeAsString();
         },
         ""},
        {"DisplayInfo touched through its mutable accessor",
         [] {
             ProtoBuffer::GetDeviceInfoMessageReceipt m;
             // The mutable accessor marks the field present, so tag 0xD2 0x01 (210 = 26 × 8 + 2)
             // is written with length 0 for the empty submessage.
             m.mutable_displayinfo();
             return m.SerializeAsString();
         },
         Bytes({0xD2, 0x01, 0x00})},
        {"repeated numbers one tag per element, in ascending field order",
         [] {
             ProtoBuffer::GetDeviceInfoMessageReceipt m;
             m.add_listmanagertypes(ProtoBuffer::None);
             // CustomList0 is 1000, the varint 0xE8 0x07 (0x68 + 7 × 128).
             m.add_listmanagertypes(ProtoBuffer::CustomList0);
             // Status is set last but written first, since fields go out by field number: field 1
             // comes before ListManagerTypes, whose tag 0x88 0x01 (136 = 17 × 8) is field 17.
             m.set_status(ProtoBuffer::Success);
             return m.SerializeAsString();
         },
         Bytes({0x08, 0x01, 0x88, 0x01}) + kMinusOne + Bytes({0x88, 0x01, 0xE8, 0x07})},
        {"repeated int32 of GetVariableMessage",
         [] {
             ProtoBuffer::GetVariableMessage m;
             m.add_variablelist(5);
             // 300 keeps its low seven bits 0x2C and adds the continuation bit to give 0xAC, then
             // 300 >> 7 = 2 gives 0x02; tag 0x18 is field 3.
             m.add_variablelist(300);
             return m.SerializeAsString();
         },
         Bytes({0x18, 0x05, 0x18, 0xAC, 0x02})},
    };
    for (const WriteCase& c : cases) {
        // Comparing hex strings makes a failure print both byte sequences readably, tagged with
        // the row's description.
        EXPECT_EQ(Hex(c.serialise()), Hex(c.expected)) << c.what;
    }
}

struct ParseCase {
    const char* message;
    std::string input;
    const char* field;
    std::vector<int> values;  // what the field reads: one value, or the repeated elements
    bool present;             // singular fields only
    std::string output;
};

// Numbers outside a field's enumeration leave the field as it was and are kept among the
// unknown fields, written back after the known ones.
TEST(WireFormatTest, EnumerationNumbersOutsideTheEnumerationBecomeUnknownFields)
{
    // In these rows 8 is past EventMessageTypes (0 to 7), 2 and 0 are no ListManagerType or
    // FileLocation members, and 8 is past ListDataType (-1 to 7). Each such field stays unset and
    // reads its default, while members such as 255 (0xFF 0x01) and 32768 (0x80 0x80 0x02) set the
    // field.
    const std::vector<ParseCase> cases = {
        {"SendEventMessage", Bytes({0x10, 0x08}), "MessageType", {0}, false, Bytes({0x10, 0x08})},
        {"SendEventMessage", Bytes({0x10, 0x07}), "MessageType", {7}, true, Bytes({0x10, 0x07})},
        {"GetListInfoMessage", Bytes({0x08, 0x02}), "ListType", {-1}, false, Bytes({0x08, 0x02})},
        {"GetListInfoMessage", Bytes({0x08}) + kMinusOne, "ListType", {-1}, true,
         Bytes({0x08}) + kMinusOne},
        {"GetFileListMessage", Bytes({0x08, 0x07}), "Location", {1}, false, Bytes({0x08, 0x07})},
        {"GetFileListMessage", Bytes({0x08, 0x00}), "Location", {1}, false, Bytes({0x08, 0x00})},
        {"GetFileListMessage", Bytes({0x08, 0xFF, 0x01}), "Location", {255}, true,
         Bytes({0x08, 0xFF, 0x01})},
        {"GetFileMessage", Bytes({0x08, 0x80, 0x80, 0x02}), "Location", {32768}, true,
         Bytes({0x08, 0x80, 0x80, 0x02})},
        {"ColumnInfo", Bytes({0x10, 0x08, 0x18, 0x04}), "DataType", {-1}, false,
         Bytes({0x18, 0x04, 0x10, 0x08})},
        // One tag per element: the non-member moves behind the known fields.
        {"GetDeviceInfoMessageReceipt", Bytes({0x88, 0x01, 0x01, 0x88, 0x01, 0x02, 0x88, 0x01, 0x03}),
         "ListManagerTypes", {1, 3}, false,
         Bytes({0x88, 0x01, 0x01, 0x88, 0x01, 0x03, 0x88, 0x01, 0x02})},
        // Packed form: kept as an unknown field too (this runtime does not drop it).
        {"GetDeviceInfoMessageReceipt", Bytes({0x8A, 0x01, 0x03, 0x01, 0x02, 0x03}),
         "ListManagerTypes", {1, 3}, false,
         Bytes({0x88, 0x01, 0x01, 0x88, 0x01, 0x03, 0x88, 0x01, 0x02})},
        // Repeated int32 in packed form is read and written back one tag per element.
        {"GetVariableMessage", Bytes({0x1A, 0x03, 0x01, 0x02, 0x03}), "VariableList", {1, 2, 3},
         false, Bytes({0x18, 0x01, 0x18, 0x02, 0x18, 0x03})},
        {"GetStringMessage", Bytes({0x0A, 0x02, 0x07, 0x08, 0x08, 0x09}), "StringList", {7, 8, 9},
         false, Bytes({0x08, 0x07, 0x08, 0x08, 0x08, 0x09})},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " " + Hex(c.input));
        std::unique_ptr<pb::Message> m = NewMessage(c.message);
        // Packed and unpacked entries of one repeated field may mix: in the GetStringMessage row,
        // 0x0A 0x02 packs 7 and 8, then 0x08 0x09 adds 9, all appended in order.
        ASSERT_TRUE(m->ParseFromString(c.input));
        const pb::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(f, nullptr);
        const pb::Reflection* r = m->GetReflection();
        std::vector<int> values;
        // Repeated fields are read element by element, as enumeration numbers or as int32.
        if (f->is_repeated()) {
            for (int i = 0; i < r->FieldSize(*m, f); ++i) {
                values.push_back(f->cpp_type() == pb::FieldDescriptor::CPPTYPE_ENUM
                                     ? r->GetRepeatedEnumValue(*m, f, i)
                                     : r->GetRepeatedInt32(*m, f, i));
            }
        } else {
            EXPECT_EQ(r->HasField(*m, f), c.present);
            // Every singular row is an enumeration field, read as its number whether set or not.
            values.push_back(r->GetEnumValue(*m, f));
        }
        EXPECT_EQ(values, c.values);
        // Known fields come out first in field-number order and unknown ones after them, so
        // ColumnInfo's field 3 moves ahead of the unknown DataType 8.
        EXPECT_EQ(Hex(m->SerializeAsString()), Hex(c.output));
    }
}

TEST(WireFormatTest, ReceiptParsedFromNothingReadsFailure)
{
    ProtoBuffer::GetFileMessageReceipt receipt;
    ASSERT_TRUE(receipt.ParseFromString(""));
    // Unset, Status reads Failure, the first declared MessageStatus value.
    EXPECT_EQ(receipt.status(), ProtoBuffer::Failure);
    EXPECT_EQ(receipt.failurereason(), "");
    EXPECT_FALSE(receipt.has_status());
}

TEST(WireFormatTest, MalformedInputFailsAndKeepsWhatWasRead)
{
    ProtoBuffer::SetListDataMessage m;
    // StartRow 5, then ListData announcing 4 bytes with only 2 present.
    EXPECT_FALSE(m.ParseFromString(Bytes({0x18, 0x05, 0x3A, 0x04, 0x41, 0x42})));
    // StartRow, read before the truncated field, keeps 5 although the parse failed.
    EXPECT_EQ(m.startrow(), 5);
    // 0x10 starts field 2, but both 0xFF bytes carry the continuation bit and the input then ends.
    EXPECT_FALSE(m.ParseFromString(Bytes({0x10, 0xFF, 0xFF})));  // varint cut short
}

// Builds one manifest entry: the path as field 1, the digest as field 2 with length 16 (0x12
// 0x10), all wrapped as field 1 of the manifest. Each length is one byte, so path and entry must
// stay under 128 bytes. For "bin/app" the entry is 2 + 7 + 2 + 16 = 27 bytes.
std::string ManifestItem(const std::string& path, const std::string& digest)
{
    std::string item = Bytes({0x0A, static_cast<unsigned>(path.size())}) + path +
                       Bytes({0x12, 0x10}) + digest;
    return Bytes({0x0A, static_cast<unsigned>(item.size())}) + item;
}

TEST(WireFormatTest, ManifestRoundTrip)
{
    const std::string digestA(16, '\x11');
    std::string digestB;
    for (int i = 0; i < 16; ++i) {
        digestB.push_back(static_cast<char>(0xF0 + i));
    }
    const std::string file = ManifestItem("bin/app", digestA) + ManifestItem("lib/libx.so.1", digestB);

    ProtoBuffer::PackageManifest manifest;
    std::istringstream in(file, std::ios::binary);
    // ParseFromIstream reads the whole stream as one message.
    ASSERT_TRUE(manifest.ParseFromIstream(&in));
    ASSERT_EQ(manifest.filelist_size(), 2);
    EXPECT_EQ(manifest.filelist(0).filepathname(), "bin/app");
    EXPECT_EQ(manifest.filelist(0).md5hash(), digestA);
    EXPECT_EQ(manifest.filelist(1).filepathname(), "lib/libx.so.1");
    EXPECT_EQ(manifest.filelist(1).md5hash(), digestB);
    // Re-serialisation reproduces the file byte for byte.
    EXPECT_EQ(Hex(manifest.SerializeAsString()), Hex(file));

    // Written by the classes themselves, the same bytes.
    ProtoBuffer::PackageManifest built;
    ProtoBuffer::PackageManifestItem* a = built.add_filelist();
    a->set_filepathname("bin/app");
    a->set_md5hash(digestA);
    ProtoBuffer::PackageManifestItem* b = built.add_filelist();
    b->set_filepathname("lib/libx.so.1");
    b->set_md5hash(digestB);
    EXPECT_EQ(Hex(built.SerializeAsString()), Hex(file));

    // The two fields of an item in either order; an unknown field comes back after the known ones.
    const std::string swapped = Bytes({0x0A, 0x17, 0x12, 0x10}) + digestA + Bytes({0x0A, 0x03}) +
                                "a/b" + Bytes({0x10, 0x2A});
    ProtoBuffer::PackageManifest other;
    ASSERT_TRUE(other.ParseFromString(swapped));
    ASSERT_EQ(other.filelist_size(), 1);
    EXPECT_EQ(other.filelist(0).filepathname(), "a/b");
    EXPECT_EQ(other.filelist(0).md5hash(), digestA);
    // Inside the entry the fields come back in field-number order, and the manifest's unknown
    // field follows its list.
    EXPECT_EQ(Hex(other.SerializeAsString()),
              Hex(Bytes({0x0A, 0x17, 0x0A, 0x03}) + "a/b" + Bytes({0x12, 0x10}) + digestA +
                  Bytes({0x10, 0x2A})));

    std::istringstream empty(std::string(), std::ios::binary);
    ProtoBuffer::PackageManifest none;
    // Empty input is a valid, empty manifest.
    EXPECT_TRUE(none.ParseFromIstream(&empty));
    EXPECT_EQ(none.filelist_size(), 0);

    // Dropping the last three bytes leaves the second entry's declared length running past the
    // end, so the parse fails.
    std::istringstream cut(file.substr(0, file.size() - 3), std::ios::binary);
    EXPECT_FALSE(none.ParseFromIstream(&cut));
}

}  // namespace
