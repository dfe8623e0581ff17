/*
 * Reads and writes the four reference fields of a 40-byte configuration record at fixed byte
 * offsets through the Conf base. addToTOC copies the record without following any reference.
 */
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"

namespace conf {

// Passing a null reference table with count 0 means the lists the fields designate are not copied
// along.
int32_t ProgrammingConfiguration::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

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
