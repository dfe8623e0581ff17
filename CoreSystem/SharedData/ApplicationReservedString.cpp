#include "CoreSystem/SharedData/ApplicationReservedString.h"

namespace conf {

ApplicationReservedString::ApplicationReservedString() : Conf(kRecordSize) {}

ApplicationReservedString::ApplicationReservedString(const void* base, uint32_t size, void* record)
    : Conf(kRecordSize, base, size, record)
{
}

bool ApplicationReservedString::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void ApplicationReservedString::setRecord(void* record) { storeRecord(record); }

int32_t ApplicationReservedString::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {12};
    return copyToTOC(toc, kRecordSize, references, 1);
}

void* ApplicationReservedString::getRecord() const { return recordBytes(); }

bool ApplicationReservedString::bindFromTOC(const void* image, uint32_t size)
{
    return bindTOCRoot(image, size, typeID);
}

int32_t ApplicationReservedString::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationReservedString::stringKey() const { return valueField(8); }

void ApplicationReservedString::setStringKey(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationReservedString::reference() const { return referenceField(12); }

void ApplicationReservedString::setReference(uint32_t value) { writeWord(12, value); }

uint32_t ApplicationReservedString::localNumber() const { return valueField(16); }

void ApplicationReservedString::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
