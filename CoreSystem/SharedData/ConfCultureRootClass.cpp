#include "CoreSystem/SharedData/ConfCultureRootClass.h"

namespace conf {

ConfCultureRootClass::ConfCultureRootClass() : Conf(kRecordSize) {}

ConfCultureRootClass::ConfCultureRootClass(const void* base, uint32_t size, void* record)
    : Conf(kRecordSize, base, size, record)
{
}

bool ConfCultureRootClass::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void ConfCultureRootClass::setRecord(void* record) { storeRecord(record); }

int32_t ConfCultureRootClass::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

void* ConfCultureRootClass::getRecord() const { return recordBytes(); }

bool ConfCultureRootClass::bindFromTOC(const void* image, uint32_t size) { return bindTOCRoot(image, size, typeID); }

int32_t ConfCultureRootClass::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ConfCultureRootClass::strings() const { return referenceField(8); }

void ConfCultureRootClass::setStrings(uint32_t value) { writeWord(8, value); }

uint32_t ConfCultureRootClass::runtimeData() const { return referenceField(16); }

void ConfCultureRootClass::setRuntimeData(uint32_t value) { writeWord(16, value); }

uint32_t ConfCultureRootClass::cultureCount() const { return valueField(20); }

void ConfCultureRootClass::setCultureCount(uint32_t value) { writeWord(20, value); }

}  // namespace conf
