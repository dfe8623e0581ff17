#include "CoreSystem/SharedData/ApplicationAction.h"

namespace conf {

int32_t ApplicationAction::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {8, 12};
    return copyToTOC(toc, kRecordSize, references, 2);
}

int32_t ApplicationAction::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationAction::messageId() const { return valueField(4); }

void ApplicationAction::setMessageId(uint32_t value) { writeWord(4, value); }

uint32_t ApplicationAction::firstReference() const { return referenceField(8); }

void ApplicationAction::setFirstReference(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationAction::secondReference() const { return referenceField(12); }

void ApplicationAction::setSecondReference(uint32_t value) { writeWord(12, value); }

uint32_t ApplicationAction::localNumber() const { return valueField(16); }

void ApplicationAction::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
