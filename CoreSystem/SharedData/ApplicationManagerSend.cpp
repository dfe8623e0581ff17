// What the application manager sends: events on "HubEvent", messages to other applications'
// action channels and the NVMgr actions.

#include "CoreSystem/SharedData/ApplicationEntry.h"
#include "CoreSystem/SharedData/ApplicationManager.h"

#include <unistd.h>

#include <cstdio>

namespace CoreSystem {

namespace {
// Resolved to a channel id on the first SendNVMgrAction call, not at construction.
constexpr const char* kNVMgrActionChannel = "NVMgrAction";
// Appended to an application's name to form its action channel, so the name "Audio" is sent on
// "AudioAction".
constexpr const char* kActionSuffix = "Action";
}  // namespace

void ApplicationManager::PublishEvent(int32_t eventKey, NM::NMMessage* message)
{
    // The id is stamped into the message before the key is checked, so it changes even when
    // nothing is sent.
    if (message != nullptr) {
        message->setId(eventKey);
    }
    // Only positive keys reach "HubEvent"; key 0 is dropped silently, and a negative key is only
    // logged with the sender's pid.
    if (eventKey > 0) {
        if (message != nullptr) {
            client_.sendMsg(hubEventChannelId_, message->getBuffer(), static_cast<int>(message->getSize()));
        } else {
            // Without a message the payload is just the 4-byte event key itself.
            client_.sendMsg(hubEventChannelId_, &eventKey, sizeof eventKey);
        }
    } else if (eventKey < 0) {
        std::printf("APP %d SENT AN INVALID EVENT ID %d\n", static_cast<int>(getpid()), eventKey);
        std::fflush(stdout);
    }
}

void ApplicationManager::SendEvent(int32_t localEvent, NM::NMMessage& message, int32_t application)
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr) {
        return;
    }
    // The application's local event number is translated to its global event key; a local event
    // with no mapping sends nothing.
    const auto event = entry->events.find(localEvent);
    if (event != entry->events.end()) {
        PublishEvent(event->second, &message);
    }
}

void ApplicationManager::SendEvent(int32_t localEvent, int32_t application)
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr) {
        return;
    }
    const auto event = entry->events.find(localEvent);
    if (event != entry->events.end()) {
        PublishEvent(event->second, nullptr);
    }
}

int ApplicationManager::SendToApplication(const std::string& name, NM::NMMessage& message)
{
    // The channel is looked up again on every call, and sendMsg's result is returned unchanged.
    const int channel = client_.getChannelId((name + kActionSuffix).c_str());
    return client_.sendMsg(channel, message.getBuffer(), static_cast<int>(message.getSize()));
}

int ApplicationManager::SendToSelf(NM::NMMessage& message)
{
    return client_.sendMsg(ownActionChannelId_, message.getBuffer(), static_cast<int>(message.getSize()));
}

int ApplicationManager::SendNVMgrAction(int32_t actionId, int32_t value)
{
    // -1 means not yet looked up. Threads racing on the first call may each look it up and store
    // the id.
    int channel = nvMgrActionChannelId_.load();
    if (channel == -1) {
        channel = client_.getChannelId(kNVMgrActionChannel);
        nvMgrActionChannelId_.store(channel);
    }
    NM::NMMessage message(4);
    // The id names the action and the value carries its argument.
    message.setId(actionId);
    message.setValue(value);
    return client_.sendMsg(channel, message.getBuffer(), static_cast<int>(message.getSize()));
}

int ApplicationManager::SendNVMgrAction0(int32_t value) { return SendNVMgrAction(nvMgrAction0_, value); }

// This action carries no argument, so 0 is sent as its value.
int ApplicationManager::SendNVMgrAction2() { return SendNVMgrAction(nvMgrAction2_, 0); }

int ApplicationManager::SendNVMgrAction6(int32_t value) { return SendNVMgrAction(nvMgrAction6_, value); }

}  // namespace CoreSystem
