/*
 * Serialisation and field access for the ApplicationVariable record. addToTOC copies it with what
 * its reference word at offset 12 designates, createRecord makes a fresh one, and the accessors
 * read or write the words at offsets 8, 12 and 16.
 */
#include "CoreSystem/SharedData/ApplicationVariable.h"

namespace conf {

int32_t ApplicationVariable::addToTOC(ConfTOC& toc)
{
    // The one reference field, at offset 12; the count of 1 below must match this array's length.
    static const uint32_t references[] = {12};
    return copyToTOC(toc, kRecordSize, references, 1);
}

int32_t ApplicationVariable::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationVariable::variableKey() const { return valueField(8); }

void ApplicationVariable::setVariableKey(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationVariable::reference() const { return referenceField(12); }

uint32_t ApplicationVariable::localNumber() const { return valueField(16); }

void ApplicationVariable::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
