/*
 * Reads and writes the Variable record's words through the ConfRecord helpers. When the record is
 * copied into a table of contents, field 36 is the one reference that is followed.
 */
#include "CoreSystem/SharedData/Variable.h"

namespace conf {

int32_t Variable::addToTOC(ConfTOC& toc)
{
    static const uint32_t references[] = {36};
    return copyToTOC(toc, kRecordSize, references, 1);
}

int32_t Variable::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, true); }

uint32_t Variable::enumeration() const { return referenceField(32); }

void Variable::setEnumeration(uint32_t value) { writeWord(32, value); }

uint32_t Variable::reference() const { return referenceField(36); }

}  // namespace conf
