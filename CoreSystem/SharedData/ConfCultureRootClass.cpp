/*
 * Implements the culture root view through the shared Conf helpers, so an unbound view reads -1 or
 * 0 and its setters write nothing.
 */
#include "CoreSystem/SharedData/ConfCultureRootClass.h"

namespace conf {

// No reference fields are listed, so the words at 8 and 16 are copied as they stand and are not
// turned into item indices.
int32_t ConfCultureRootClass::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

int32_t ConfCultureRootClass::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ConfCultureRootClass::strings() const { return referenceField(8); }

void ConfCultureRootClass::setStrings(uint32_t value) { writeWord(8, value); }

uint32_t ConfCultureRootClass::runtimeData() const { return referenceField(16); }

void ConfCultureRootClass::setRuntimeData(uint32_t value) { writeWord(16, value); }

uint32_t ConfCultureRootClass::cultureCount() const { return valueField(20); }

void ConfCultureRootClass::setCultureCount(uint32_t value) { writeWord(20, value); }

}  // namespace conf
