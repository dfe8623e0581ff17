#include "CoreSystem/SharedData/ApplicationEvent.h"

namespace conf {

ApplicationEvent::ApplicationEvent() : Conf(kRecordSize) {}

ApplicationEvent::ApplicationEvent(const void* base, uint32_t size, void* record)
    : Conf(kRecordSize, base, size, record)
{
}

bool ApplicationEvent::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void ApplicationEvent::setRecord(void* record) { storeRecord(record); }

int32_t ApplicationEvent::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {12};
    return copyToTOC(toc, kRecordSize, references, 1);
}

void* ApplicationEvent::getRecord() const { return recordBytes(); }

bool ApplicationEvent::bindFromTOC(const void* image, uint32_t size) { return bindTOCRoot(image, size, typeID); }

int32_t ApplicationEvent::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ApplicationEvent::eventKey() const { return valueField(8); }

void ApplicationEvent::setEventKey(uint32_t value) { writeWord(8, value); }

uint32_t ApplicationEvent::reference() const { return referenceField(12); }

void ApplicationEvent::setReference(uint32_t value) { writeWord(12, value); }

uint32_t ApplicationEvent::localNumber() const { return valueField(16); }

void ApplicationEvent::setLocalNumber(uint32_t value) { writeWord(16, value); }

}  // namespace conf
