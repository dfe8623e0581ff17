/*
 * Accessors of the 20-byte ApplicationAction record: each reads or writes one 4-byte field at its
 * byte offset. addToTOC copies the record together with whatever its fields 8 and 12 designate.
 */
#include "CoreSystem/SharedData/ApplicationAction.h"

namespace conf {

int32_t ApplicationAction::addToTOC(ConfTOC& toc)
{
    // The offsets of the fields that are followed on a copy; the count 2 passed below must match
    // this array's length.
    static const uint32_t references[] = {8, 12};
    return copyToTOC(toc, kRecordSize, references, 2);
}

int32_t ApplicationAction::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationAction::messageId() const { return valueField(4); }

uint32_t ApplicationAction::firstReference() const { return referenceField(8); }

uint32_t ApplicationAction::secondReference() const { return referenceField(12); }

uint32_t ApplicationAction::localNumber() const { return valueField(16); }

void ApplicationAction::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
