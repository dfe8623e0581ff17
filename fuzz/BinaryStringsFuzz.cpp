// The string client on a configuration image another process published: the image's bytes are
// put into "/BINARY_CONFIGURATION" (with its string lock free, see FreeStringLock) and announced,
// the client opens it, and a script of operations runs on it with keys, cultures, versions and
// texts from the input; BINARY::release() ends each input.
//
// Input: two parts (SharedDataInput.h), the script and the image. Each step of the script is an
// operation byte and its operands: keys and cultures one byte (0xFE: a 32-bit value follows,
// 0xFF: -1), versions one byte (0: none, 1: the last version read, else a 32-bit value follows),
// texts a length byte and the bytes.
//
// After every operation: nothing in the image changed but the texts of the string table, the
// version counters, the current culture and the string lock (in an image whose written parts do
// not lie on its own structure); the lock is free again; the current
// culture is one the table has (or 0); a text read is no longer than its record; a text stored
// into a record nothing else overlaps reads back as the text cut to the record; and every event
// sent on "HubEvent" is the event key of a reserved string of the image.

#include "fuzz/SharedDataInput.h"
#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/PublishedImage.h"
#include "tests/support/RealTimeMessaging.h"

#include "CoreSystem/NMClient.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "platform/SharedLock.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxSteps = 256;
constexpr int kRegistrySlots = 8;

// A listener on "HubEvent" and a client that sends the marker there.
NM::NMClient* listener = nullptr;
NM::NMClient* sender = nullptr;
int hubEvent = -1;

struct Range {
    uintptr_t start;
    uintptr_t end;
    bool Overlaps(const Range& other) const { return start < other.end && other.start < end; }
};

// What the client may write, found in the mapped image with views of our own: the text records of
// the string table, the version counters, the current culture word and the lock; beside them the
// words that give the table its shape (records, headers, the element list). An image in which
// something the client writes lies on those words changes its own shape as it is written (a
// counter that is also a text's length word): what a store may write then cannot be told before.
struct Writable {
    std::vector<Range> texts;
    Range versions{0, 0};
    Range culture{0, 0};
    Range lock{0, 0};
    std::vector<Range> shape;
    std::set<uint32_t> eventKeys;

    bool Allows(const Range& bytes) const
    {
        if (bytes.Overlaps(versions) || bytes.Overlaps(culture) || bytes.Overlaps(lock)) {
            return true;
        }
        return std::any_of(texts.begin(), texts.end(), [&bytes](const Range& text) { return bytes.Overlaps(text); });
    }
    bool Stable() const
    {
        return std::none_of(shape.begin(), shape.end(), [this](const Range& words) { return Allows(words); });
    }
};

Range DataRange(const conf::ConfList& list)
{
    const uintptr_t data = reinterpret_cast<uintptr_t>(list.data());
    return data == 0 ? Range{0, 0} : Range{data, data + list.length()};
}

Range RecordRange(const conf::Conf& view, uint32_t length)
{
    const uintptr_t record = reinterpret_cast<uintptr_t>(view.getRecord());
    return record == 0 ? Range{0, 0} : Range{record, record + length};
}

Writable FindWritable(uint8_t* image, uint32_t size)
{
    Writable writable;
    conf::ConfigurationRoot root;
    if (!root.bind(image, size)) {
        return writable;
    }
    writable.shape.push_back(RecordRange(root, root.recordSize()));
    conf::ConfCultureRootClass culture(image, size, nullptr);
    culture.setRecord(culture.resolve(root.cultureRoot()));
    writable.shape.push_back(RecordRange(culture, culture.recordSize()));
    conf::ConfList text(image, size, nullptr);
    const uint32_t count = text.listCount(culture.strings());
    text.setRecord(text.resolve(culture.strings()));
    writable.shape.push_back(RecordRange(text, 8 + 4 * count));
    for (uint32_t i = 0; i < count; ++i) {
        text.setRecord(text.listMember(culture.strings(), i));
        if (text.isBound()) {
            writable.texts.push_back(DataRange(text));
            writable.shape.push_back(RecordRange(text, 8));
        }
    }
    conf::ConfCultureRuntimeData runtime(image, size, nullptr);
    runtime.setRecord(runtime.resolve(culture.runtimeData()));
    if (runtime.isBound()) {
        const uintptr_t record = reinterpret_cast<uintptr_t>(runtime.getRecord());
        writable.culture = {record + 8, record + 12};
        writable.lock = {record + 16, record + 24};
        writable.shape.push_back({record, record + 8});
        writable.shape.push_back({record + 12, record + 16});
        conf::ConfList versions(image, size, nullptr);
        versions.setRecord(versions.resolve(runtime.stringVersions()));
        writable.versions = DataRange(versions);
        writable.shape.push_back(RecordRange(versions, 8));
    }
    conf::ProgrammingConfiguration programming(image, size, nullptr);
    programming.setRecord(programming.resolve(root.programmingConfiguration()));
    conf::ReservedString reserved(image, size, nullptr);
    const uint32_t strings = reserved.listCount(programming.reservedStrings());
    for (uint32_t i = 0; i < strings; ++i) {
        reserved.setRecord(reserved.listMember(programming.reservedStrings(), i));
        if (reserved.isBound()) {
            writable.eventKeys.insert(reserved.eventKey());
        }
    }
    return writable;
}

uint32_t Key(Fuzz::ByteReader& script)
{
    const uint8_t choice = script.U8();
    return choice == 0xFE ? script.U32() : choice == 0xFF ? 0xFFFFFFFFu : choice;
}

class Session {
public:
    Session(uint8_t* image, uint32_t size)
        : image_(image), size_(size), writable_(FindWritable(image, size)), stable_(writable_.Stable())
    {
    }

    void Step(Fuzz::ByteReader& script)
    {
        const std::vector<uint8_t> before(image_, image_ + size_);
        const uint8_t operation = script.U8() % 9;
        std::string text;
        switch (operation) {
        case 0:
            if (BINARY::getCultureCount() != BINARY::cultureClass.cultureCount()) {
                Fuzz::Finding("getCultureCount differs from the culture record");
            }
            break;
        case 1:
            BINARY::setCulture(Key(script));
            break;
        case 2: {
            const uint32_t key = Key(script);
            const uint32_t length = BINARY::getStringLength(key);
            Read(key, BINARY::getCulture(), length + 1);
            break;
        }
        case 3: {
            const uint32_t key = Key(script);
            const uint32_t version = Version(script);
            lastVersion_ = BINARY::getString(key, text, version);
            CheckRead(key, BINARY::getCulture(), text);
            break;
        }
        case 4: {
            const uint32_t key = Key(script);
            const uint32_t culture = Key(script);
            const uint32_t version = Version(script);
            lastVersion_ = BINARY::getStringInCulture(key, culture, text, version);
            CheckRead(key, culture, text);
            break;
        }
        case 5: {
            const uint32_t key = Key(script);
            const bool allCultures = script.U8() & 1;
            text = script.Text();
            const uint32_t culture = BINARY::getCulture();
            if (BINARY::setString(key, text, allCultures) != 0) {
                Fuzz::Finding("setString did not return 0");
            }
            if (!allCultures) {
                CheckStored(key, culture, text);
            }
            break;
        }
        case 6: {
            const uint32_t key = Key(script);
            const uint32_t culture = Key(script);
            text = script.Text();
            BINARY::setStringInCulture(key, culture, text);
            CheckStored(key, culture, text);
            break;
        }
        case 7: {
            const uint32_t from = Key(script);
            BINARY::copyString(from, Key(script));
            break;
        }
        default: {
            const uint32_t first = Key(script);
            const uint32_t last = Key(script);
            const uint32_t target = Key(script);
            BINARY::concatStrings(first, script.Text(), last, target);
            break;
        }
        }
        CheckAfter(before, operation);
    }

    // The events sent during the input, up to a marker of our own sent behind them: the listener's
    // thread takes messages in order, so the marker comes after every event sent before it. A
    // receive queue that overflowed drops the marker too: the wait for it ends after a while.
    void CheckEvents() const
    {
        Fuzz::CheckEventsBeforeMarker(*sender, hubEvent, *listener, [this](const uint8_t* event, int length) {
            uint32_t key = 0;
            std::memcpy(&key, event, std::min<size_t>(4, static_cast<size_t>(length)));
            if (length != 4 || writable_.eventKeys.count(key) == 0 || key == 0 || key == 0xFFFFFFFFu) {
                Fuzz::Finding("an event " + std::to_string(key) + " of " + std::to_string(length) +
                              " bytes that no reserved string names");
            }
        });
    }

private:
    uint32_t Version(Fuzz::ByteReader& script)
    {
        const uint8_t choice = script.U8();
        return choice == 0 ? 0 : choice == 1 ? lastVersion_ : script.U32();
    }

    // The record the client would use for the key in the culture, found with a view of our own.
    conf::ConfList Record(uint32_t key, uint32_t culture) const
    {
        conf::ConfList record(image_, size_, nullptr);
        const uint32_t cultures = BINARY::cultureClass.cultureCount();
        if (culture >= cultures || key >= BINARY::stringVersionDataObjCount) {
            return record;
        }
        const uint64_t element = static_cast<uint64_t>(key) * cultures + culture;
        const uint32_t table = BINARY::cultureClass.strings();
        if (element < record.listCount(table)) {
            record.setRecord(record.listMember(table, static_cast<uint32_t>(element)));
        }
        return record;
    }

    void Read(uint32_t key, uint32_t culture, uint32_t limit)
    {
        std::string text;
        BINARY::getStringInCulture(key, culture, text, 0);
        if (text.size() > limit) {
            Fuzz::Finding("a text of " + std::to_string(text.size()) + " bytes from a record of " +
                          std::to_string(limit));
        }
    }

    void CheckRead(uint32_t key, uint32_t culture, const std::string& text) const
    {
        const conf::ConfList record = Record(key, culture);
        if (text.size() > record.length()) {
            Fuzz::Finding("key " + std::to_string(key) + " read " + std::to_string(text.size()) +
                          " bytes from a record of " + std::to_string(record.length()));
        }
    }

    // A store into a record that overlaps nothing else the client writes reads back as the text
    // up to its first NUL, cut to the record's capacity less the terminator, and never by more
    // than the three bytes a UTF-8 sequence may have left.
    void CheckStored(uint32_t key, uint32_t culture, const std::string& given) const
    {
        const conf::ConfList record = Record(key, culture);
        if (!stable_ || key == 0 || record.data() == nullptr || record.length() == 0) {
            return;
        }
        const Range range = DataRange(record);
        const uintptr_t version = reinterpret_cast<uintptr_t>(BINARY::stringVersion + key);
        if (range.Overlaps({version, version + 4}) || range.Overlaps(writable_.culture) ||
            range.Overlaps(writable_.lock)) {
            return;
        }
        const char* data = static_cast<const char*>(record.data());
        const std::string held(data, strnlen(data, record.length()));
        const std::string text = given.substr(0, std::strlen(given.c_str()));
        const size_t room = record.length() - 1;
        if (held.size() > room || text.compare(0, held.size(), held) != 0 ||
            held.size() + 3 < std::min(text.size(), room)) {
            Fuzz::Finding("a text of " + std::to_string(text.size()) + " bytes stored into a record of " +
                          std::to_string(record.length()) + " reads back as " + std::to_string(held.size()) + " bytes");
        }
    }

    void CheckAfter(const std::vector<uint8_t>& before, uint8_t operation) const
    {
        for (uint32_t i = 0; i < size_ && stable_; ++i) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(image_ + i);
            if (image_[i] != before[i] && !writable_.Allows({address, address + 1})) {
                Fuzz::Finding("operation " + std::to_string(operation) + " changed byte " + std::to_string(i) +
                              " of the image, outside the string table");
            }
        }
        if (BINARY::stringMutex != nullptr && Platform::SharedMutexHolder(*BINARY::stringMutex) != 0) {
            Fuzz::Finding("operation " + std::to_string(operation) + " left the string lock held");
        }
        const uint32_t culture = BINARY::getCulture();
        if (culture != 0 && culture >= BINARY::getCultureCount()) {
            Fuzz::Finding("current culture " + std::to_string(culture) + " of " +
                          std::to_string(BINARY::getCultureCount()));
        }
    }

    uint8_t* image_;
    uint32_t size_;
    Writable writable_;
    bool stable_;
    uint32_t lastVersion_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("binary_strings");
    // Events go between threads over the platform's channels: in real time, as between processes.
    if (!TestSupport::StartRealTimeMessaging(kRegistrySlots)) {
        Fuzz::Finding("cannot make the registry");
    }
    listener = new NM::NMClient(true);
    sender = new NM::NMClient(true);
    hubEvent = listener->subscribe(listener->getChannelId("HubEvent"));
    if (hubEvent < 0) {
        Fuzz::Finding("cannot subscribe to HubEvent");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = Fuzz::SplitParts(data, size, 2);
    std::vector<uint8_t> image(parts[1].begin(), parts[1].end());
    Fuzz::FreeStringLock(image);
    BINARY::release();
    TestSupport::PublishConfigurationImage(image);

    if (BINARY::open() != 0) {
        if (BINARY::getBase() != nullptr || BINARY::getSize() != 0 || BINARY::getCultureCount() != 0) {
            Fuzz::Finding("a client that did not open serves an image");
        }
        BINARY::release();
        return 0;
    }
    if (BINARY::getSize() != image.size()) {
        Fuzz::Finding("an image of " + std::to_string(image.size()) + " bytes mapped as " +
                      std::to_string(BINARY::getSize()));
    }
    Fuzz::FreeMappedStringLock();
    Session session(static_cast<uint8_t*>(BINARY::getBase()), BINARY::getSize());
    Fuzz::ByteReader script(parts[0]);
    for (size_t step = 0; step < kMaxSteps && !script.Empty(); ++step) {
        session.Step(script);
    }
    session.CheckEvents();
    BINARY::release();
    return 0;
}
