#include "CoreSystem/SharedData/ApplicationAction.h"

namespace conf {

ApplicationAction::ApplicationAction() : Conf(kRecordSize) {}

ApplicationAction::ApplicationAction(const void* base, uint32_t size, void* record)
    : Conf(kRecordSize, base, size, record)
{
}

bool ApplicationAction::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void ApplicationAction::setRecord(void* record) { storeRecord(record); }

int32_t ApplicationAction::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {8, 12};
    return copyToTOC(toc, kRecordSize, references, 2);
}

void* ApplicationAction::getRecord() const { return recordBytes(); }

bool ApplicationAction::bindFromTOC(const void* image, uint32_t size) { return bindTOCRoot(image, size, typeID); }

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
