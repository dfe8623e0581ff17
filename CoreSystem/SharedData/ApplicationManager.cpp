// Construction of the application manager: the shared data it opens and the maps it builds from
// the configuration image.

#include "CoreSystem/SharedData/ApplicationManager.h"

#include "CoreSystem/SharedData/ApplicationAction.h"
#include "CoreSystem/SharedData/ApplicationEntry.h"
#include "CoreSystem/SharedData/ApplicationEvent.h"
#include "CoreSystem/SharedData/ApplicationInformation.h"
#include "CoreSystem/SharedData/ApplicationReservedString.h"
#include "CoreSystem/SharedData/ApplicationVariable.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "platform/LittleEndian.h"

#include <cstring>

namespace CoreSystem {

namespace {

constexpr const char* kNVMgrName = "NVMgr";
// Appended to an application's name to form its action channel, e.g. "Player" subscribes to
// "PlayerAction".
constexpr const char* kActionSuffix = "Action";
// Local numbers of the NVMgr actions this manager sends.
constexpr int32_t kNVMgrLocal0 = 0;
constexpr int32_t kNVMgrLocal2 = 2;
constexpr int32_t kNVMgrLocal6 = 6;
// Every record starts with its tag and id.
constexpr uint32_t kRecordHeaderSize = 8;

// The text of a text list, read only within the list's capacity: a name without a terminator is
// cut at the end of its list. False, and no text, when the list does not lie inside the image.
bool ReadListText(const conf::Conf& view, uint32_t reference, std::string& text)
{
    // listData gives the list's text and span its 8-byte header; either is null when it does not
    // lie inside the image, so the capacity read at header offset 4 stays within that header.
    const char* data = static_cast<const char*>(view.listData(reference));
    const uint8_t* header = view.span(reference, kRecordHeaderSize);
    if (data == nullptr || header == nullptr) {
        return false;
    }
    const uint32_t capacity = Platform::LittleEndian::Read32(header + 4);
    // strnlen stops at the capacity: with a capacity of 8 and text "NVMgr" followed by a NUL the
    // name is 5 bytes; with no NUL in the first 8 bytes it is all 8.
    text.assign(data, strnlen(data, capacity));
    return true;
}

// Fills the map from the reference list: for each element, key field -> value field. A key
// given twice keeps its first value.
template <class View>
void FillMap(std::map<int32_t, int32_t>& map, const conf::Conf& owner, uint32_t list, uint32_t (View::*key)() const,
             uint32_t (View::*value)() const)
{
    // One view is reused for every member: it takes the owner's image bounds once, and each
    // setRecord rebinds it to the next list member.
    View element;
    element.setBase(owner.base(), owner.limit());
    const uint32_t count = element.listCount(list);
    for (uint32_t i = 0; i < count; ++i) {
        element.setRecord(element.listMember(list, i));
        // Members that do not resolve to a record inside the image are skipped, rather than read
        // as 0 or -1.
        if (element.isBound()) {
            // The fields are read unsigned and stored signed, so a field holding 0xFFFFFFFF
            // becomes -1.
            map.emplace(static_cast<int32_t>((element.*key)()), static_cast<int32_t>((element.*value)()));
        }
    }
}

}  // namespace

ApplicationManager::ApplicationManager(const std::string& name, bool nonBlocking, bool noSubscribe)
    : ApplicationChannel(nonBlocking)
{
    // Order matters: the image's base and size must be known before either view is bound, and the
    // programming configuration is reached through a field of the root.
    DBSHM::Open();
    BINARY::open();
    imageBase_ = BINARY::getBase();
    imageSize_ = BINARY::getSize();
    configurationRoot_.bind(imageBase_, imageSize_);
    programmingConfiguration_.setBase(imageBase_, imageSize_);
    programmingConfiguration_.setRecord(
        programmingConfiguration_.resolve(configurationRoot_.programmingConfiguration()));
    ListManager::Open();
    // Runs last: it reads the views bound above and subscribes through the client that the base
    // class constructor has already built.
    BuildMaps(name, noSubscribe);
}

ApplicationManager::~ApplicationManager() = default;

void ApplicationManager::BuildMaps(const std::string& name, bool noSubscribe)
{
    // Walks every application once; one record can match both the manager's name and "NVMgr", and
    // each match is handled on its own.
    const uint32_t list = programmingConfiguration_.applications();
    conf::ApplicationInformation application;
    application.setBase(imageBase_, imageSize_);
    const uint32_t count = application.listCount(list);
    for (uint32_t i = 0; i < count; ++i) {
        application.setRecord(application.listMember(list, i));
        std::string applicationName;
        // Unbound members, and those whose name list lies outside the image, are skipped.
        if (!application.isBound() || !ReadListText(application, application.name(), applicationName)) {
            continue;
        }
        if (applicationName == name) {
            int key = -1;
            // With noSubscribe the entry is stored under key -1, which FindEntry reaches for a
            // negative application because ownActionChannelId_ stays -1.
            if (!noSubscribe) {
                key = SubscribeChannel(name + kActionSuffix);
                // Only the first entry stored sets the own action channel; a failed subscription
                // sets it to -1. emplace keeps the first entry of a key, so a later record with
                // the same key is dropped.
                if (applications_.empty()) {
                    ownActionChannelId_ = key;
                }
            }
            applications_.emplace(key, MakeEntry(application.getRecord()));
        }
        if (applicationName == kNVMgrName) {
            conf::ApplicationAction action;
            action.setBase(imageBase_, imageSize_);
            const uint32_t actions = application.actions();
            const uint32_t actionCount = action.listCount(actions);
            for (uint32_t a = 0; a < actionCount; ++a) {
                action.setRecord(action.listMember(actions, a));
                if (!action.isBound()) {
                    continue;
                }
                const int32_t id = static_cast<int32_t>(action.messageId());
                // Actions with other local numbers are ignored; a repeated local number overwrites
                // the earlier one, so the last such action in the list wins.
                switch (static_cast<int32_t>(action.localNumber())) {
                case kNVMgrLocal0:
                    nvMgrAction0_ = id;
                    break;
                case kNVMgrLocal2:
                    nvMgrAction2_ = id;
                    break;
                case kNVMgrLocal6:
                    nvMgrAction6_ = id;
                    break;
                default:
                    break;
                }
            }
        }
    }
}

std::unique_ptr<ApplicationManager::ApplicationEntry> ApplicationManager::MakeEntry(const void* applicationRecord) const
{
    // The view's constructor takes a mutable pointer; MakeEntry only reads through it.
    conf::ApplicationInformation application(imageBase_, imageSize_, const_cast<void*>(applicationRecord));
    auto entry = std::make_unique<ApplicationEntry>();
    const uint32_t configuration = application.configuration();
    // A configuration field of 0 means none; any other value is kept only when span finds its
    // 8-byte header inside the image, otherwise the pointer stays null.
    if (configuration != 0) {
        // The record's class is the application's business: only its tag and id must lie inside
        // the image here; the view GetApplicationRecord is given checks its own size.
        entry->configurationRecord = const_cast<uint8_t*>(application.span(configuration, kRecordHeaderSize));
    }
    // Events, variables and strings are keyed by local number; actions are keyed the other way
    // round, by message id, because Receive turns incoming ids into local numbers.
    FillMap<conf::ApplicationEvent>(entry->events, application, application.events(),
                                    &conf::ApplicationEvent::localNumber, &conf::ApplicationEvent::eventKey);
    FillMap<conf::ApplicationVariable>(entry->variables, application, application.variables(),
                                       &conf::ApplicationVariable::localNumber,
                                       &conf::ApplicationVariable::variableKey);
    FillMap<conf::ApplicationReservedString>(entry->reservedStrings, application, application.reservedStrings(),
                                             &conf::ApplicationReservedString::localNumber,
                                             &conf::ApplicationReservedString::stringKey);
    FillMap<conf::ApplicationAction>(entry->actions, application, application.actions(),
                                     &conf::ApplicationAction::messageId, &conf::ApplicationAction::localNumber);
    return entry;
}

const ApplicationManager::ApplicationEntry* ApplicationManager::FindEntry(int32_t application) const
{
    // Any negative argument becomes ownActionChannelId_, e.g. -5 looks up the own action channel,
    // or the entry under -1 with noSubscribe.
    const auto found = applications_.find(application < 0 ? ownActionChannelId_ : application);
    return found != applications_.end() ? found->second.get() : nullptr;
}

int ApplicationManager::SubscribeChannel(const std::string& name)
{
    return client_.subscribe(client_.getChannelId(name.c_str()));
}

std::unique_ptr<NM::NMMessage> ApplicationManager::Receive()
{
    std::unique_ptr<NM::NMMessage> message = ApplicationChannel::Receive();
    if (message == nullptr) {
        return message;
    }
    // Only the arrival channel's entry is consulted: an action on a channel this manager does not
    // serve, or an id missing from that map, keeps its original id.
    const auto application = applications_.find(message->getChannelId());
    if (application != applications_.end()) {
        const auto& actions = application->second->actions;
        const auto action = actions.find(message->getId());
        if (action != actions.end()) {
            // The id becomes the local action number, e.g. message id 1234 mapped to local 3 comes
            // back with id 3.
            message->setId(action->second);
        }
    }
    return message;
}

// The unqualified call dispatches virtually, so a subclass's override of Receive is the one used.
std::unique_ptr<NM::NMMessage> ApplicationManager::ReceiveMessage() { return Receive(); }

int32_t ApplicationManager::NVMgrActionId(int localNumber) const
{
    switch (localNumber) {
    case kNVMgrLocal0:
        return nvMgrAction0_;
    case kNVMgrLocal2:
        return nvMgrAction2_;
    case kNVMgrLocal6:
        return nvMgrAction6_;
    default:
        // Any other local number has no stored id and gives 0, the same as an action missing from
        // the configuration.
        return 0;
    }
}

}  // namespace CoreSystem
