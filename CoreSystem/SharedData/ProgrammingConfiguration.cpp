#include "CoreSystem/SharedData/ProgrammingConfiguration.h"

namespace conf {

ProgrammingConfiguration::ProgrammingConfiguration() : Conf(kRecordSize) {}

ProgrammingConfiguration::ProgrammingConfiguration(const void* base, uint32_t size, void* record)
    : Conf(kRecordSize, base, size, record)
{
}

bool ProgrammingConfiguration::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void ProgrammingConfiguration::setRecord(void* record) { storeRecord(record); }

int32_t ProgrammingConfiguration::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

void* ProgrammingConfiguration::getRecord() const { return recordBytes(); }

bool ProgrammingConfiguration::bindFromTOC(const void* image, uint32_t size)
{
    return bindTOCRoot(image, size, typeID);
}

int32_t ProgrammingConfiguration::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ProgrammingConfiguration::applications() const { return referenceField(8); }

void ProgrammingConfiguration::setApplications(uint32_t value) { writeWord(8, value); }

uint32_t ProgrammingConfiguration::variables() const { return referenceField(20); }

void ProgrammingConfiguration::setVariables(uint32_t value) { writeWord(20, value); }

uint32_t ProgrammingConfiguration::reservedStrings() const { return referenceField(28); }

void ProgrammingConfiguration::setReservedStrings(uint32_t value) { writeWord(28, value); }

uint32_t ProgrammingConfiguration::listDefinitions() const { return referenceField(36); }

void ProgrammingConfiguration::setListDefinitions(uint32_t value) { writeWord(36, value); }

}  // namespace conf
