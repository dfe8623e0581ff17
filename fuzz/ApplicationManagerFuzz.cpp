// An application's gateway to the shared configuration, from both of its outside inputs:
// - frames on its action channel: raw frames handed to its message client's receive channel (any
//   length, any destination word) and messages sent to its channel through NM::NMClient, received
//   with Receive() and translated (an action's message id becomes its local number);
// - the configuration image it is constructed over (application names, their lists of actions,
//   variables, events and strings, their own records, the NVMgr actions), published from the
//   input (its string lock free), then every translating operation with local numbers and
//   applications from the input.
// One manager, for "Alpha" of a fixed image, takes the frames; another is made over each input's
// image and destroyed again, with the string client and the list manager released.
//
// Input: two parts (SharedDataInput.h), the script and the image. The script: a count of frames,
// each a kind byte (bit 0: raw), a 2-byte length and the bytes; then a byte choosing the name
// (0-3 fixed names, else a text follows) with bit 7 set for no subscription, and the steps of the
// operations, each an operation byte and its operands.
//
// Checked: a frame that can be a message arrives once, whole, on the channel its destination
// names, with the id translated only on the manager's own channel; one that cannot arrives not at
// all; a reserved string's store returns what its key says; an application record lies inside the
// image; and nothing on "HubEvent" has an id of 0 or below but the string client's own events.

#include "fuzz/SharedDataInput.h"
#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/MappedImageBuilder.h"
#include "tests/support/PublishedImage.h"
#include "tests/support/RealTimeMessaging.h"

#include "CoreSystem/NMClient.h"
#include "CoreSystem/SharedData/ApplicationManager.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/ListDefinition.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/MessageBuffer.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "platform/Messages.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestSupport::MappedImageBuilder;

constexpr int kRegistrySlots = 256;
constexpr size_t kMaxFrames = 16;
constexpr size_t kMaxSteps = 64;
constexpr int32_t kMarkerId = 0x7FFFFFF1;
// The fixed image's application and its actions: message id -> local number (the first wins).
// A manager made over an input's image under this name does not subscribe: it would take the
// fixed manager's channel over.
constexpr const char* kFixedName = "FrameTaker";
const std::map<int32_t, int32_t> kFixedActions = {{50010, 1}, {50011, 2}};
const char* const kNames[] = {"Alpha", "Beta", "NVMgr", "Gamma"};

CoreSystem::ApplicationManager* fixed = nullptr;
NM::NMClient* sender = nullptr;
NM::NMClient* listener = nullptr;
int fixedChannel = -1;
int fixedConnection = -1;
int hubEvent = -1;
// Moves on with every marker, so that no frame of the input can pass for the next one.
int32_t markerNumber = 0;

// The string table the string client needs and the application "Alpha" with its actions.
std::vector<uint8_t> FixedImage()
{
    constexpr uint32_t kNone = MappedImageBuilder::kNone;
    MappedImageBuilder image;
    const uint32_t programming = image.AddOneCultureSkeleton().programming;
    std::vector<uint32_t> actions;
    for (const auto& action : std::vector<std::pair<uint32_t, uint32_t>>{{50010, 1}, {50011, 2}, {50010, 9}}) {
        actions.push_back(image.AddRecord({0x942e0714u, action.first, kNone, kNone, action.second}));
    }
    const uint32_t name = image.AddText(kFixedName);
    const uint32_t alpha = image.AddRecord(
        {0x753f10dcu, 50400, name, image.AddWordList(actions), kNone, 0, kNone, kNone, kNone});
    image.Patch(programming + 8, image.AddWordList({alpha}));
    return image.Bytes();
}

// Sends the marker behind a frame and takes what arrives up to it.
std::vector<std::unique_ptr<NM::NMMessage>> ReceiveUpToMarker()
{
    NM::NMMessage marker(4);
    marker.setId(kMarkerId);
    marker.setValue(++markerNumber);
    if (sender->sendMsg(fixedChannel, marker.getBuffer(), static_cast<int>(marker.getSize())) !=
        static_cast<int>(marker.getSize())) {
        Fuzz::Finding("cannot send the marker");
    }
    std::vector<std::unique_ptr<NM::NMMessage>> received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<NM::NMMessage> message = fixed->Receive();
        if (message == nullptr) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        if (message->getId() == kMarkerId && message->getLength() == 4 && message->getValue() == markerNumber &&
            message->getChannelId() == fixedChannel) {
            return received;
        }
        received.push_back(std::move(message));
    }
    Fuzz::Finding("the marker behind a frame never arrived");
}

void Frame(uint8_t kind, const std::string& bytes)
{
    int32_t channel = fixedChannel;
    std::string message = bytes;
    bool arrives = false;
    if (kind & 1) {
        if (Platform::MsgSend(fixedConnection, bytes.data(), bytes.size(), nullptr, 0) == -1) {
            Fuzz::Finding("a frame of " + std::to_string(bytes.size()) + " bytes was not taken");
        }
        // The client takes what fits its buffer, and a frame of no more than the destination word
        // carries nothing.
        const size_t received = std::min<size_t>(bytes.size(), NM::NMClient::kReceiveBufferSize);
        if (received > 4) {
            std::memcpy(&channel, bytes.data(), 4);
            message = bytes.substr(4, received - 4);
            arrives = true;
        }
    } else {
        const int sent = sender->sendMsg(fixedChannel, bytes.data(), static_cast<int>(bytes.size()));
        arrives = sent > 0;
        if (sent != (bytes.size() <= static_cast<size_t>(NM::NMClient::kMaxMessageSize) ? static_cast<int>(bytes.size())
                                                                                        : -1)) {
            Fuzz::Finding("sendMsg of " + std::to_string(bytes.size()) + " bytes returned " + std::to_string(sent));
        }
    }
    // A message shorter than its id, or one that fills the receive buffer (it may have been cut),
    // is no message.
    arrives = arrives && message.size() >= 4 && message.size() < static_cast<size_t>(CoreSystem::kMessageBufferSize);
    const std::vector<std::unique_ptr<NM::NMMessage>> received = ReceiveUpToMarker();
    if (received.size() != (arrives ? 1u : 0u)) {
        Fuzz::Finding("a frame of " + std::to_string(bytes.size()) + " bytes came out as " +
                      std::to_string(received.size()) + " messages");
    }
    if (!arrives) {
        return;
    }
    NM::NMMessage& got = *received.front();
    int32_t id;
    std::memcpy(&id, message.data(), 4);
    const auto action = kFixedActions.find(id);
    const int32_t expected = channel == fixed->OwnActionChannelId() && action != kFixedActions.end() ? action->second
                                                                                                     : id;
    if (got.getId() != expected || got.getChannelId() != channel || got.getLength() != message.size() - 4 ||
        std::memcmp(got.getData(), message.data() + 4, message.size() - 4) != 0) {
        Fuzz::Finding("a message of id " + std::to_string(id) + " on channel " + std::to_string(channel) +
                      " came out as id " + std::to_string(got.getId()) + " on " + std::to_string(got.getChannelId()));
    }
}

// The event keys of the image's reserved strings: the string client announces changes with them.
std::set<int32_t> StringEventKeys(const uint8_t* base, uint32_t size)
{
    std::set<int32_t> keys;
    conf::ConfigurationRoot root;
    if (base == nullptr || !root.bind(base, size)) {
        return keys;
    }
    conf::ProgrammingConfiguration programming(base, size, nullptr);
    programming.setRecord(programming.resolve(root.programmingConfiguration()));
    conf::ReservedString string(base, size, nullptr);
    const uint32_t count = string.listCount(programming.reservedStrings());
    for (uint32_t i = 0; i < count; ++i) {
        string.setRecord(string.listMember(programming.reservedStrings(), i));
        if (string.isBound()) {
            keys.insert(static_cast<int32_t>(string.eventKey()));
        }
    }
    return keys;
}

class Session {
public:
    Session(CoreSystem::ApplicationManager& manager, const uint8_t* base, uint32_t size)
        : manager_(manager), base_(base), size_(size), stringEvents_(StringEventKeys(base, size))
    {
    }

    void Step(Fuzz::ByteReader& script)
    {
        const uint8_t operation = script.U8() % 12;
        const int32_t local = static_cast<int8_t>(script.U8());
        const int32_t application = Application(script);
        switch (operation) {
        case 0:
            manager_.SendEvent(local, application);
            break;
        case 1: {
            std::unique_ptr<NM::NMMessage> message = Message(script);
            manager_.SendEvent(local, *message, application);
            break;
        }
        case 2:
            manager_.SetVariable(local, Value(script), application);
            break;
        case 3: {
            std::vector<uint32_t> numbers(script.U8() % 8);
            std::vector<double> values(numbers.size());
            for (size_t i = 0; i < numbers.size(); ++i) {
                numbers[i] = static_cast<uint32_t>(static_cast<int8_t>(script.U8()));
                values[i] = Value(script);
            }
            manager_.SetVariables(static_cast<uint32_t>(numbers.size()), numbers.data(), values.data(), application);
            break;
        }
        case 4: {
            const std::string text = script.Text();
            const int stored = manager_.SetReservedString(local, text, script.U8() & 1, application);
            const int32_t key = manager_.GetReservedStringKey(local, application);
            if (stored != (key == -1 ? -1 : key <= 0 ? key : 0)) {
                Fuzz::Finding("a reserved string of key " + std::to_string(key) + " stored with result " +
                              std::to_string(stored));
            }
            break;
        }
        case 5:
            manager_.GetReservedString(local, script.U32(), application);
            break;
        case 6: {
            conf::ListDefinition view;
            if (manager_.GetApplicationRecord(view, application) == 1 && view.isBound()) {
                const uintptr_t record = reinterpret_cast<uintptr_t>(view.getRecord());
                const uintptr_t start = reinterpret_cast<uintptr_t>(base_);
                if (record < start || record - start + view.recordSize() > size_) {
                    Fuzz::Finding("an application record outside the image");
                }
            }
            break;
        }
        case 7: {
            std::unique_ptr<NM::NMMessage> message = Message(script);
            const uint8_t name = script.U8();
            manager_.SendToApplication(name < 4 ? kNames[name] : script.Text(), *message);
            manager_.SendToSelf(*message);
            break;
        }
        case 8:
            manager_.SendNVMgrAction0(local);
            manager_.SendNVMgrAction2();
            manager_.SendNVMgrAction6(local);
            for (int number : {0, 2, 6, local}) {
                manager_.NVMgrActionId(number);
            }
            break;
        case 9:
            manager_.ReservedStringKeys();
            break;
        case 10: {
            const uint32_t key = script.U16();
            const std::string text = script.Text();
            manager_.GetStringText(key, script.U32());
            const int result = manager_.SetStringText(static_cast<int32_t>(key) - 8, text, script.U8() & 1);
            if (result != (static_cast<int32_t>(key) - 8 <= 0 ? static_cast<int32_t>(key) - 8 : 0)) {
                Fuzz::Finding("SetStringText of key " + std::to_string(static_cast<int32_t>(key) - 8) + " gave " +
                              std::to_string(result));
            }
            break;
        }
        default: {
            const uint16_t listId = script.U16();
            const int mode = script.U8() % 3;
            const int32_t pageSize = static_cast<int8_t>(script.U8());
            const int type = script.U8() % 8;
            const uint16_t offset = script.U16();
            void* row = manager_.GetListRow(listId, mode, local, pageSize);
            if (row != nullptr || manager_.GetListCell(row, type, offset) != 0.0) {
                Fuzz::Finding("a row of a list nobody made");
            }
            break;
        }
        }
    }

    // What arrived on "HubEvent" up to a marker sent behind it.
    void CheckEvents() const
    {
        Fuzz::CheckEventsBeforeMarker(*sender, hubEvent, *listener, [this](const uint8_t* event, int length) {
            int32_t id = 0;
            std::memcpy(&id, event, std::min<size_t>(4, static_cast<size_t>(length)));
            if (length < 4 || (id <= 0 && !(length == 4 && stringEvents_.count(id) != 0))) {
                Fuzz::Finding("an event of id " + std::to_string(id) + " and " + std::to_string(length) +
                              " bytes was published");
            }
        });
    }

private:
    int32_t Application(Fuzz::ByteReader& script) const
    {
        const uint8_t choice = script.U8();
        return choice < 0x80 ? -1 : choice < 0xC0 ? manager_.OwnActionChannelId() : choice - 0xC0;
    }

    static double Value(Fuzz::ByteReader& script)
    {
        return script.U8() & 1 ? script.Double() : static_cast<double>(script.U16());
    }

    static std::unique_ptr<NM::NMMessage> Message(Fuzz::ByteReader& script)
    {
        const std::string payload = script.Text();
        auto message = std::make_unique<NM::NMMessage>(static_cast<unsigned>(payload.size()));
        message->setId(static_cast<int32_t>(script.U32()));
        if (!payload.empty()) {
            message->setData(payload.data());
        }
        return message;
    }

    CoreSystem::ApplicationManager& manager_;
    const uint8_t* base_;
    uint32_t size_;
    std::set<int32_t> stringEvents_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("application_manager");
    // Messages go between threads over the platform's channels: in real time, as between processes.
    if (!TestSupport::StartRealTimeMessaging(kRegistrySlots)) {
        Fuzz::Finding("cannot make the registry");
    }
    DBSHM::Create();
    TestSupport::PublishConfigurationImage(FixedImage());
    fixed = new CoreSystem::ApplicationManager(kFixedName, true, false);
    fixedChannel = fixed->OwnActionChannelId();
    sender = new NM::NMClient(true);
    listener = new NM::NMClient(true);
    hubEvent = listener->subscribe(listener->getChannelId("HubEvent"));
    if (fixedChannel < 0 || hubEvent < 0) {
        Fuzz::Finding("cannot subscribe the managers' channels");
    }
    fixedConnection = TestSupport::ConnectToSubscriber(fixedChannel);
    if (fixedConnection == -1) {
        Fuzz::Finding("cannot reach the manager's receive channel");
    }
    BINARY::release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = Fuzz::SplitParts(data, size, 2);
    // What the previous input's manager sent to the fixed application.
    ReceiveUpToMarker();
    Fuzz::ByteReader script(parts[0]);
    const size_t frames = script.U8() % (kMaxFrames + 1);
    for (size_t i = 0; i < frames && !script.Empty(); ++i) {
        const uint8_t kind = script.U8();
        const uint16_t length = script.U16();
        std::string bytes;
        for (uint16_t n = 0; n < length && !script.Empty(); ++n) {
            bytes.push_back(static_cast<char>(script.U8()));
        }
        Frame(kind, bytes);
    }

    const uint8_t naming = script.U8();
    const std::string name = (naming & 0x7F) < 4 ? kNames[naming & 0x7F] : script.Text();
    std::vector<uint8_t> image(parts[1].begin(), parts[1].end());
    Fuzz::FreeStringLock(image);
    BINARY::release();
    TestSupport::PublishConfigurationImage(image);
    {
        CoreSystem::ApplicationManager manager(name, true, (naming & 0x80) != 0 || name == kFixedName);
        Fuzz::FreeMappedStringLock();
        Session session(manager, static_cast<const uint8_t*>(BINARY::getBase()), BINARY::getSize());
        for (size_t step = 0; step < kMaxSteps && !script.Empty(); ++step) {
            session.Step(script);
        }
        session.CheckEvents();
    }
    ListManager::Release();
    BINARY::release();
    return 0;
}
