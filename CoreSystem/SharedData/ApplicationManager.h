#pragma once
// An application's gateway to the shared configuration. Constructed with the application's name,
// it opens the variable store, the string client and the list manager, finds the application's
// record in the configuration image, subscribes to its action channel (the name followed by
// "Action") and builds maps between the application's local numbers and the system-wide ids of
// its events, variables, reserved strings and actions. Received actions come back with their local
// number as id; events, variable writes and string operations go out with the system-wide ids.
// It also sends the three actions of the application "NVMgr" on "NVMgrAction".
//
// The "application" argument of the translating operations is a channel id of the application
// map; a negative value means the manager's own application (its own action channel id, which
// stays -1 with the no-subscribe flag, so that its entry is the one stored under -1). An unknown
// application or local number makes the operation do nothing (events, variables), give -1 (string
// keys, SetReservedString) or an empty text.
//
// The maps are built during construction and only read afterwards.

#include "CoreSystem/NMMessage.h"
#include "CoreSystem/SharedData/ApplicationChannel.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/ListManagerHandle.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace CoreSystem {

class ApplicationManager : public ApplicationChannel {
public:
    struct ApplicationEntry;  // ApplicationEntry.h

    // Exits the process when the variable store is missing; waits for the configuration image.
    ApplicationManager(const std::string& name, bool nonBlocking, bool noSubscribe);
    ~ApplicationManager() override;

    // The next message, with an action's message id replaced by its local number when it arrived
    // on the channel of an application this manager serves.
    std::unique_ptr<NM::NMMessage> Receive() override;
    std::unique_ptr<NM::NMMessage> ReceiveMessage();

    // The channel id of the name, subscribed to; -1 when either step fails.
    int SubscribeChannel(const std::string& name);

    // Publish the event of the local number on "HubEvent": the message with its id set to the
    // event key, or only the key's 4 bytes. Key 0 sends nothing; a negative key is reported on
    // standard output instead of being sent.
    void SendEvent(int32_t localEvent, NM::NMMessage& message, int32_t application);
    void SendEvent(int32_t localEvent, int32_t application);

    void SetVariable(int32_t localVariable, double value, int32_t application);
    // Translates the count local numbers in place: the known ones become their variable keys in
    // the first places of numbers, their values moved along in values; then one write of those.
    void SetVariables(uint32_t count, uint32_t* numbers, double* values, int32_t application);

    // Stores the text under the string's key when that key is positive (0 then); a key <= 0 is
    // returned as it is, and -1 when the application or the local number is unknown.
    int SetReservedString(int32_t localString, const std::string& text, bool allCultures, int32_t application);
    int32_t GetReservedStringKey(int32_t localString, int32_t application) const;
    // The text in the current culture; empty when unknown, unchanged since knownVersion or not
    // available.
    std::string GetReservedString(int32_t localString, uint32_t knownVersion, int32_t application) const;

    // Points the view at the application's own configuration record (with the image's base and
    // size); 1 when the view is bound to it. 0 when the application has none (the view is left as
    // it was) or the record does not lie wholly inside the image for the view's class (the view
    // is unbound).
    int GetApplicationRecord(conf::Conf& view, int32_t application) const;

    // Send the message on the channel of the name followed by "Action", or on the own action
    // channel; the client's result (the size, or -1).
    int SendToApplication(const std::string& name, NM::NMMessage& message);
    int SendToSelf(NM::NMMessage& message);

    // The NVMgr application's actions 0 (with a value), 2 and 6 (with a value), sent on
    // "NVMgrAction"; the client's result.
    int SendNVMgrAction0(int32_t value);
    int SendNVMgrAction2();
    int SendNVMgrAction6(int32_t value);

    // Without translation.
    void SetVariableValue(uint32_t variableKey, double value);
    std::string GetStringText(uint32_t stringKey, uint32_t knownVersion) const;
    int SetStringText(int32_t stringKey, const std::string& text, bool allCultures);
    void* GetListRow(uint32_t listId, int mode, int32_t index, int32_t pageSize);
    double GetListCell(const void* row, int type, uint32_t offset);

    // The process's map reserved-string id -> string key of every ReservedString record, built
    // on the first call that finds it empty.
    const std::map<int32_t, int32_t>& ReservedStringKeys() const;

    // The ids the NVMgr actions are sent with, and the own action channel (-1 until subscribed).
    int32_t NVMgrActionId(int localNumber) const;
    int OwnActionChannelId() const { return ownActionChannelId_; }

private:
    void BuildMaps(const std::string& name, bool noSubscribe);
    std::unique_ptr<ApplicationEntry> MakeEntry(const void* applicationRecord) const;
    // The entry of the application argument; null when there is none.
    const ApplicationEntry* FindEntry(int32_t application) const;
    void PublishEvent(int32_t eventKey, NM::NMMessage* message);
    int SendNVMgrAction(int32_t actionId, int32_t value);

    std::map<int32_t, std::unique_ptr<ApplicationEntry>> applications_;
    int ownActionChannelId_ = -1;
    ListManager::Handle listManager_;
    conf::ConfigurationRoot configurationRoot_;
    conf::ProgrammingConfiguration programmingConfiguration_;
    // Sent while the configuration has no application "NVMgr" (no action id is 0).
    int32_t nvMgrAction0_ = 0;
    int32_t nvMgrAction2_ = 0;
    int32_t nvMgrAction6_ = 0;
    std::atomic<int> nvMgrActionChannelId_{-1};
    const void* imageBase_ = nullptr;
    uint32_t imageSize_ = 0;
};

}  // namespace CoreSystem
