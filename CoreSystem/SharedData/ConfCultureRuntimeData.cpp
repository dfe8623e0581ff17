/*
 * Implements the run-time data view: two word fields read and written through the Conf helpers,
 * and a pointer to the mutex kept inside the record itself.
 */
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"

namespace conf {

// The asserts pin the mutex to bytes 16 to 23 of the record, so mutex() and the record size stay
// in step.
static_assert(sizeof(Platform::SharedMutex) == 8, "the record holds an 8-byte shared mutex at 16");
static_assert(16 + sizeof(Platform::SharedMutex) == ConfCultureRuntimeData::kRecordSize,
              "the mutex ends the 24-byte record");

int32_t ConfCultureRuntimeData::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

int32_t ConfCultureRuntimeData::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ConfCultureRuntimeData::currentCulture() const { return valueField(8); }

void ConfCultureRuntimeData::setCurrentCulture(uint32_t value) { writeWord(8, value); }

uint32_t ConfCultureRuntimeData::stringVersions() const { return referenceField(12); }

void ConfCultureRuntimeData::setStringVersions(uint32_t value) { writeWord(12, value); }

Platform::SharedMutex* ConfCultureRuntimeData::mutex() const
{
    uint8_t* record = recordBytes();
    // For a view of a mapped image this points into the image's own bytes, not into a copy.
    return record != nullptr ? reinterpret_cast<Platform::SharedMutex*>(record + 16) : nullptr;
}

}  // namespace conf
