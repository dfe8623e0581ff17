/*
 * Maps the fields of a 32-byte reserved string record to fixed byte offsets, reading values and
 * references through the Conf base.
 */
#include "CoreSystem/SharedData/ReservedString.h"

namespace conf {

int32_t ReservedString::addToTOC(ConfTOC& toc)
{
    // These are the byte offsets of the two reference fields that copyToTOC follows, and the count
    // passed must match the array's two entries.
    static const uint32_t references[] = {20, 24};
    return copyToTOC(toc, kRecordSize, references, 2);
}

int32_t ReservedString::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ReservedString::reservedStringId() const { return valueField(4); }

uint32_t ReservedString::eventKey() const { return valueField(8); }

void ReservedString::setEventKey(uint32_t value) { writeWord(8, value); }

uint32_t ReservedString::stringKey() const { return valueField(16); }

void ReservedString::setStringKey(uint32_t value) { writeWord(16, value); }

uint32_t ReservedString::firstReference() const { return referenceField(20); }

uint32_t ReservedString::secondReference() const { return referenceField(24); }

}  // namespace conf
