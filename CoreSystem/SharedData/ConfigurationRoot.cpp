/*
 * Implements the ConfigurationRoot view's table-of-contents hooks and its two reference fields at
 * byte offsets 12 and 20, each delegated to the shared ConfRecord helpers with this record's
 * 28-byte size and tag.
 */
#include "CoreSystem/SharedData/ConfigurationRoot.h"

namespace conf {

int32_t ConfigurationRoot::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

int32_t ConfigurationRoot::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ConfigurationRoot::programmingConfiguration() const { return referenceField(12); }

void ConfigurationRoot::setProgrammingConfiguration(uint32_t value) { writeWord(12, value); }

uint32_t ConfigurationRoot::cultureRoot() const { return referenceField(20); }

void ConfigurationRoot::setCultureRoot(uint32_t value) { writeWord(20, value); }

}  // namespace conf
