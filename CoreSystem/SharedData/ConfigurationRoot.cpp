#include "CoreSystem/SharedData/ConfigurationRoot.h"

namespace conf {

ConfigurationRoot::ConfigurationRoot() : Conf(kRecordSize) {}

ConfigurationRoot::ConfigurationRoot(const void* base, uint32_t size, void* record)
    : Conf(kRecordSize, base, size, record)
{
}

bool ConfigurationRoot::bind(const void* image, uint32_t size) { return bindRoot(image, size, typeID); }

void ConfigurationRoot::setRecord(void* record) { storeRecord(record); }

int32_t ConfigurationRoot::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

void* ConfigurationRoot::getRecord() const { return recordBytes(); }

bool ConfigurationRoot::bindFromTOC(const void* image, uint32_t size) { return bindTOCRoot(image, size, typeID); }

int32_t ConfigurationRoot::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ConfigurationRoot::programmingConfiguration() const { return referenceField(12); }

void ConfigurationRoot::setProgrammingConfiguration(uint32_t value) { writeWord(12, value); }

uint32_t ConfigurationRoot::cultureRoot() const { return referenceField(20); }

void ConfigurationRoot::setCultureRoot(uint32_t value) { writeWord(20, value); }

}  // namespace conf
