// Behaviour of the generated classes that the runtime checks: required fields, merging a message
// into itself, the enumeration setters' assertion and the UTF-8 verification of string fields.
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "tests/support/HostProgram.h"

#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

#ifdef NDEBUG
#error "the protocol classes' checks need NDEBUG undefined wherever their header is included"
#endif

// Collects the runtime's log lines for the life of the object.
class LogCapture {
public:
    // Installing the handler before clearing means every line logged from here on lands in the
    // fresh list. SetLogHandler hands back the handler it replaced, and the destructor puts it
    // back, so captures nest and end in reverse order.
    LogCapture() { previous_ = pb::SetLogHandler(&LogCapture::Handle); Lines().clear(); }
    ~LogCapture() { pb::SetLogHandler(previous_); }
    static std::vector<std::string>& Lines()
    {
        // A function-local static is reachable from the static Handle and is shared by every
        // LogCapture, so creating a second capture empties the lines of any capture still alive.
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void Handle(pb::LogLevel level, const char*, int, const std::string& message)
    {
        // Only ERROR and FATAL messages are kept, so info or warning lines from the runtime never
        // change the counts the tests check.
        if (level >= pb::LOGLEVEL_ERROR) {
            Lines().push_back(message);
        }
    }
    // The handler this capture replaced, put back by the destructor.
    pb::LogHandler* previous_;
};

// Parsed at the end of RequiredNameOfFileInfo to show that a failing ParseFromString still leaves
// the fields it read.
std::string FileInfoWithoutName() { return std::string("\x10\x05", 2); }  // Size 5 only

// One row of the required-field table: build fills a new message of the prototype's type and
// returns whether IsInitialized should then hold.
struct RequiredCase {
    const char* what;
    std::function<bool(pb::Message&)> build;  // returns whether it should be initialised
    // Not owned; every row points at a generated default instance, used only to create fresh
    // messages with New().
    const pb::Message* prototype;
};

TEST(MessageClassTest, RequiredNameOfFileInfo)
{
    const std::vector<RequiredCase> cases = {
        {"FileInfo without Name", [](pb::Message& m) {
             static_cast<ProtoBuffer::FileInfo&>(m).set_size(5);
             return false;
         }, &ProtoBuffer::FileInfo::default_instance()},
        {"FileInfo with an empty Name", [](pb::Message& m) {
             // Presence is what counts for a required field, so an empty Name still makes the
             // message initialised.
             static_cast<ProtoBuffer::FileInfo&>(m).set_name("");
             return true;
         }, &ProtoBuffer::FileInfo::default_instance()},
        {"receipt holding a FileInfo without Name", [](pb::Message& m) {
             auto& receipt = static_cast<ProtoBuffer::GetFileListMessageReceipt&>(m);
             // Only the second file lacks Name, and one uninitialised element of a repeated
             // message field is enough to make the whole receipt uninitialised.
             receipt.add_files()->set_name("a");
             receipt.add_files()->set_size(5);
             return false;
         }, &ProtoBuffer::GetFileListMessageReceipt::default_instance()},
        {"receipt whose files all have names", [](pb::Message& m) {
             auto& receipt = static_cast<ProtoBuffer::GetFileListMessageReceipt&>(m);
             receipt.add_files()->set_name("a");
             receipt.add_files()->set_name("b");
             return true;
         }, &ProtoBuffer::GetFileListMessageReceipt::default_instance()},
        {"receipt with no files", [](pb::Message& m) { return true; },
         &ProtoBuffer::GetFileListMessageReceipt::default_instance()},
    };
    for (const RequiredCase& c : cases) {
        SCOPED_TRACE(c.what);
        // New() gives an empty message of the prototype's type, so each row starts from nothing.
        std::unique_ptr<pb::Message> m(c.prototype->New());
        const bool initialised = c.build(*m);
        EXPECT_EQ(m->IsInitialized(), initialised);
        std::string partial;
        // Partial serialisation skips the required-field check, so it must succeed for every row,
        // initialised or not.
        ASSERT_TRUE(m->SerializePartialToString(&partial));
        std::unique_ptr<pb::Message> back(c.prototype->New());
        // The partial parse and re-serialisation give back the same bytes, so nothing read was
        // lost or reordered.
        EXPECT_TRUE(back->ParsePartialFromString(partial));
        EXPECT_EQ(back->SerializePartialAsString(), partial);
        // Created here, the capture holds only what the full parse and the serialisations below
        // log; it ends with each pass of the loop.
        LogCapture log;
        // The full parse reads everything and then checks required fields, returning false and
        // logging an ERROR line when one is missing.
        EXPECT_EQ(back->ParseFromString(partial), initialised);
        if (initialised) {
            std::string full;
            // For an initialised message the checked and unchecked serialisations write identical
            // bytes and log nothing.
            EXPECT_TRUE(m->SerializeToString(&full));
            EXPECT_EQ(full, partial);
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_NE(m->InitializationErrorString().find("Name"), std::string::npos);
            ASSERT_FALSE(log.Lines().empty());
            EXPECT_NE(log.Lines().front().find("missing required fields"), std::string::npos)
                << log.Lines().front();
            std::string full;
            // With NDEBUG undefined (see the #error above) the full serialisation treats a missing
            // required field as fatal, and the failure reaches the test as FatalException.
            EXPECT_THROW(m->SerializeToString(&full), pb::FatalException);
        }
    }

    // The parse keeps what it read although the message is not initialised.
    ProtoBuffer::FileInfo info;
    LogCapture log;
    EXPECT_FALSE(info.ParseFromString(FileInfoWithoutName()));
    // Size 5 survives although the parse reported failure.
    EXPECT_EQ(info.size(), 5);
}

TEST(MessageClassTest, CopyFromItselfKeepsTheMessageAndMergeFromItselfIsFatal)
{
    ProtoBuffer::PackageManifest manifest;
    manifest.add_filelist()->set_filepathname("a");
    const std::string before = manifest.SerializeAsString();
    // CopyFrom of itself returns without change; otherwise clearing the target would empty the
    // source before it was read.
    manifest.CopyFrom(manifest);
    EXPECT_EQ(manifest.SerializeAsString(), before);
    // The cast picks the overload taking a generic Message, which keeps the same message intact.
    manifest.CopyFrom(static_cast<const pb::Message&>(manifest));
    EXPECT_EQ(manifest.SerializeAsString(), before);

    LogCapture log;
    try {
        // Merging a message into itself fails a CHECK in the runtime; in this build the failed
        // check surfaces as a FatalException whose text contains "CHECK failed".
        manifest.MergeFrom(manifest);
        ADD_FAILURE() << "merging a message into itself went through";
    } catch (const pb::FatalException& e) {
        EXPECT_NE(std::string(e.what()).find("CHECK failed"), std::string::npos) << e.what();
    }
    EXPECT_THROW(manifest.MergeFrom(static_cast<const pb::Message&>(manifest)), pb::FatalException);
    // The check fires before anything is appended, so both failed merges leave the single item.
    EXPECT_EQ(manifest.filelist_size(), 1);

    ProtoBuffer::PackageManifest other;
    // Merging into another message appends repeated elements, so two merges give two items.
    other.MergeFrom(manifest);
    other.MergeFrom(manifest);
    EXPECT_EQ(other.filelist_size(), 2);
}

TEST(MessageClassTest, EnumerationSettersRejectNonMembers)
{
    // The threadsafe style starts the test program again, which only the emulator can do in a
    // cross build; there the child forks alone.
    GTEST_FLAG_SET(death_test_style, TestSupport::RunsUnderEmulator() ? "fast" : "threadsafe");
    ProtoBuffer::GetFileListMessage m;
    // 7 is no FileLocation number (members 1 to 6, 255 and 32768), so the setter's debug assertion
    // kills the child, whose output must match IsValid.
    EXPECT_DEATH(m.set_location(static_cast<ProtoBuffer::FileLocation>(7)), "IsValid");
    ProtoBuffer::GetDeviceInfoMessageReceipt receipt;
    // The repeated adder asserts the same way: 2 falls between the ListManagerType members 1 and
    // 3.
    EXPECT_DEATH(receipt.add_listmanagertypes(static_cast<ProtoBuffer::ListManagerType>(2)), "IsValid");
    // The parent, left untouched by the death tests, stores and reads back a member number.
    m.set_location(ProtoBuffer::eK38FirmwareAddress);
    EXPECT_EQ(m.location(), ProtoBuffer::eK38FirmwareAddress);
}

// Invalid UTF-8 in a string field is logged once when parsing and once when serialising, naming
// the field; bytes fields are not checked.
TEST(MessageClassTest, InvalidUtf8IsLoggedAndKept)
{
    ProtoBuffer::PackageManifestItem item;
    const std::string bad("a\xFF", 2);
    // Field 1 (tag 0x0A) is FilePathName holding the two bytes of bad. Field 2 (tag 0x12) puts a
    // lone 0xFF into the Md5Hash bytes field, which draws no log line.
    const std::string wire = std::string("\x0A\x02", 2) + bad + std::string("\x12\x01\xFF", 3);
    LogCapture log;
    // The string field only logs the invalid UTF-8, so the parse still succeeds and keeps the
    // bytes.
    ASSERT_TRUE(item.ParseFromString(wire));
    EXPECT_EQ(item.filepathname(), bad);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("ProtoBuffer.PackageManifestItem.FilePathName"), std::string::npos)
        << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find("parsing"), std::string::npos) << log.Lines()[0];
    EXPECT_EQ(item.SerializeAsString(), wire);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_NE(log.Lines()[1].find("serializing"), std::string::npos) << log.Lines()[1];

    ProtoBuffer::SetFileMessageReceipt receipt;
    receipt.set_failurereason(bad);
    // The result is discarded; only the log line matters.
    receipt.SerializeAsString();
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_NE(log.Lines()[2].find("ProtoBuffer.SetFileMessageReceipt.FailureReason"), std::string::npos);

    ProtoBuffer::ServerNotification notification;  // Data is bytes: no check
    notification.set_data(bad);
    notification.SerializeAsString();
    EXPECT_EQ(log.Lines().size(), 3u);
}

TEST(MessageClassTest, SwapExchangesFieldsAndUnknownFields)
{
    ProtoBuffer::SendEventMessage a;
    ProtoBuffer::SendEventMessage b;
    // Field 1 sets EventKey to 3. Field 2 carries 8, which is no EventMessageTypes member, so it
    // is kept among the unknown fields.
    ASSERT_TRUE(a.ParseFromString(std::string("\x08\x03\x10\x08", 4)));  // 8 is no member
    b.set_messagetype(ProtoBuffer::Reboot);
    // Swap moves the unknown fields along with the set fields, so b writes back exactly the bytes
    // a parsed.
    a.Swap(&b);
    EXPECT_EQ(a.messagetype(), ProtoBuffer::Reboot);
    EXPECT_FALSE(a.has_eventkey());
    EXPECT_EQ(b.eventkey(), 3);
    EXPECT_EQ(b.SerializeAsString(), std::string("\x08\x03\x10\x08", 4));
}

}  // namespace
