/*
 * Serialisation and field access for the 20-byte ApplicationReservedString record. addToTOC copies
 * it together with what its reference word at offset 12 designates, createRecord makes a fresh
 * one, and the accessors read or write the words at offsets 8, 12 and 16.
 */
#include "CoreSystem/SharedData/ApplicationReservedString.h"

namespace conf {

int32_t ApplicationReservedString::addToTOC(ConfTOC& toc)
{
    // Offset 12 is the record's only reference field, so the count passed with this array is 1.
    static const uint32_t references[] = {12};
    return copyToTOC(toc, kRecordSize, references, 1);
}

int32_t ApplicationReservedString::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationReservedString::stringKey() const { return valueField(8); }

void ApplicationReservedString::setStringKey(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationReservedString::reference() const { return referenceField(12); }

uint32_t ApplicationReservedString::localNumber() const { return valueField(16); }

void ApplicationReservedString::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
