/*
 * Field accessors of the 32-byte ListDefinition record. Each field is a 32-bit word at a fixed
 * byte offset, read through valueField or referenceField and written with writeWord. defaultData
 * is read as a reference and the other fields as values.
 */
#include "CoreSystem/SharedData/ListDefinition.h"

namespace conf {

int32_t ListDefinition::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

int32_t ListDefinition::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t ListDefinition::listId() const { return valueField(8); }

void ListDefinition::setListId(uint32_t value) { writeWord(8, value); }

uint32_t ListDefinition::maxRows() const { return valueField(12); }

void ListDefinition::setMaxRows(uint32_t value) { writeWord(12, value); }

uint32_t ListDefinition::rowSize() const { return valueField(16); }

void ListDefinition::setRowSize(uint32_t value) { writeWord(16, value); }

uint32_t ListDefinition::defaultData() const { return referenceField(24); }

void ListDefinition::setDefaultData(uint32_t value) { writeWord(24, value); }

uint32_t ListDefinition::persistent() const { return valueField(28); }

void ListDefinition::setPersistent(uint32_t value) { writeWord(28, value); }

}  // namespace conf
