/*
 * Accessors of an ApplicationInformation record, whose fields are all read as reference fields:
 * the name at 8, the action, variable and event lists at 12, 16 and 24, the configuration record
 * at 28 and the reserved-string list at 32. When the record is copied into a table, only the name
 * at 8 is followed; the lists and the configuration record are not. Byte 20 has no accessor here.
 */
#include "CoreSystem/SharedData/ApplicationInformation.h"

namespace conf {

int32_t ApplicationInformation::addToTOC(ConfTOC& toc)
{
    // Only the name's offset is listed; adding a list offset here would make a copy follow that
    // list as well.
    static const uint32_t references[] = {8};
    return copyToTOC(toc, kRecordSize, references, 1);
}

int32_t ApplicationInformation::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationInformation::name() const { return referenceField(8); }

void ApplicationInformation::setName(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationInformation::actions() const { return referenceField(12); }

void ApplicationInformation::setActions(uint32_t value) { writeWord(12, value); }

uint32_t ApplicationInformation::variables() const { return referenceField(16); }

void ApplicationInformation::setVariables(uint32_t value) { writeWord(16, value); }

uint32_t ApplicationInformation::events() const { return referenceField(24); }

void ApplicationInformation::setEvents(uint32_t value) { writeWord(24, value); }

uint32_t ApplicationInformation::configuration() const { return referenceField(28); }

void ApplicationInformation::setConfiguration(uint32_t value) { writeWord(28, value); }

uint32_t ApplicationInformation::reservedStrings() const { return referenceField(32); }

void ApplicationInformation::setReservedStrings(uint32_t value) { writeWord(32, value); }

}  // namespace conf
