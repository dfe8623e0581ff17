#include "CoreSystem/SharedData/Variable.h"

namespace conf {

Variable::Variable() : Conf(kRecordSize) {}

Variable::Variable(const void* base, uint32_t size, void* record) : Conf(kRecordSize, base, size, record) {}

bool Variable::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void Variable::setRecord(void* record) { storeRecord(record); }

int32_t Variable::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {36};
    return copyToTOC(toc, kRecordSize, references, 1);
}

void* Variable::getRecord() const { return recordBytes(); }

bool Variable::bindFromTOC(const void* image, uint32_t size) { return bindTOCRoot(image, size, typeID); }

int32_t Variable::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t Variable::enumeration() const { return referenceField(32); }

void Variable::setEnumeration(uint32_t value) { writeWord(32, value); }

uint32_t Variable::reference() const { return referenceField(36); }

void Variable::setReference(uint32_t value) { writeWord(36, value); }

}  // namespace conf
