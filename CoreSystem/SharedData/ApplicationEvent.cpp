/*
 * Accessors of an ApplicationEvent record: the event key at byte 8, one reference at 12, and the
 * application's local event number at 16. Only field 12 is followed when the record is copied into
 * a table.
 */
#include "CoreSystem/SharedData/ApplicationEvent.h"

namespace conf {

int32_t ApplicationEvent::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {12};
    return copyToTOC(toc, kRecordSize, references, 1);
}

int32_t ApplicationEvent::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

// Read as a plain value, not as a reference field.
uint32_t ApplicationEvent::eventKey() const { return valueField(8); }

void ApplicationEvent::setEventKey(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationEvent::reference() const { return referenceField(12); }

void ApplicationEvent::setReference(uint32_t value) { writeWord(12, value); }

uint32_t ApplicationEvent::localNumber() const { return valueField(16); }

void ApplicationEvent::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
