#include "CoreSystem/SharedData/ReservedString.h"

namespace conf {

int32_t ReservedString::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {20, 24};
    return copyToTOC(toc, kRecordSize, references, 2);
}

int32_t ReservedString::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ReservedString::reservedStringId() const { return valueField(4); }

void ReservedString::setReservedStringId(uint32_t value) { writeWord(4, value); }

uint32_t ReservedString::eventKey() const { return valueField(8); }

void ReservedString::setEventKey(uint32_t value) { writeWord(8, value); }

uint32_t ReservedString::stringKey() const { return valueField(16); }

void ReservedString::setStringKey(uint32_t value) { writeWord(16, value); }

uint32_t ReservedString::firstReference() const { return referenceField(20); }

void ReservedString::setFirstReference(uint32_t value) { writeWord(20, value); }

uint32_t ReservedString::secondReference() const { return referenceField(24); }

void ReservedString::setSecondReference(uint32_t value) { writeWord(24, value); }

}  // namespace conf
