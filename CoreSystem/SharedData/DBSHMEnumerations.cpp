// The enumeration helpers: a variable's enumeration list comes from its Variable record in the
// configuration image (element key - 1 of the programming configuration's variables, field 32).
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/EnumerationEntry.h"
#include "CoreSystem/SharedData/Variable.h"

#include <cmath>

namespace DBSHM {

namespace {

struct Enumeration {
    const conf::EnumerationEntry* entries = nullptr;
    uint32_t count = 0;
};

// The variable's entries; false for a key outside the configuration or a variable without an
// enumeration. The views check that the list lies inside the image; whole 16-byte entries only.
bool FindEnumeration(uint32_t key, Enumeration& out)
{
    if (key < 1 || key > variablesObjCount || binBase == nullptr || !programmingConfig.isBound()) {
        return false;
    }
    conf::Variable variable;
    variable.setBase(binBase, programmingConfig.limit());
    variable.setRecord(variable.listMember(programmingConfig.variables(), key - 1));
    if (!variable.isBound()) {
        return false;
    }
    uint32_t list = variable.enumeration();
    const void* data = variable.listData(list);
    if (data == nullptr) {
        return false;
    }
    // listCount counts 4-byte words; four of them make an entry.
    out.count = variable.listCount(list) / 4;
    out.entries = static_cast<const conf::EnumerationEntry*>(data);
    return true;
}

bool TextOf(const conf::EnumerationEntry& entry, uint32_t& textKey)
{
    if (entry.stringKey == conf::kNoReference) {
        return false;
    }
    textKey = entry.stringKey;
    return true;
}

}  // namespace

bool GetEnumText(uint32_t key, uint32_t& textKey)
{
    Enumeration enumeration;
    double current = 0;
    if (!FindEnumeration(key, enumeration) || GetValue(key, current) != 1) {
        return false;
    }
    for (uint32_t i = 0; i < enumeration.count; ++i) {
        if (static_cast<double>(enumeration.entries[i].value) == current) {
            return TextOf(enumeration.entries[i], textKey);
        }
    }
    return false;
}

bool GetEnumTextOf(uint32_t key, double value, uint32_t& textKey)
{
    Enumeration enumeration;
    if (!FindEnumeration(key, enumeration)) {
        return false;
    }
    uint32_t wanted = ToUInt32(value);
    for (uint32_t i = 0; i < enumeration.count; ++i) {
        if (enumeration.entries[i].value == wanted) {
            return TextOf(enumeration.entries[i], textKey);
        }
    }
    return false;
}

bool GetEnumTextAt(uint32_t key, double position, uint32_t& textKey)
{
    Enumeration enumeration;
    if (!FindEnumeration(key, enumeration)) {
        return false;
    }
    // Only a whole number below the count equals an entry's index.
    if (!(position >= 0.0) || position >= enumeration.count || std::floor(position) != position) {
        return false;
    }
    return TextOf(enumeration.entries[static_cast<uint32_t>(position)], textKey);
}

uint32_t GetEnumIndex(uint32_t key, double value)
{
    Enumeration enumeration;
    if (!FindEnumeration(key, enumeration)) {
        return 0;
    }
    for (uint32_t i = 0; i < enumeration.count; ++i) {
        if (static_cast<double>(enumeration.entries[i].value) == value) {
            return i;
        }
    }
    return enumeration.count;
}

bool NextEnumValue(uint32_t key)
{
    Enumeration enumeration;
    if (!FindEnumeration(key, enumeration) || enumeration.count < 2) {
        return false;
    }
    double current = 0;
    GetValue(key, current);
    uint32_t wanted = ToUInt32(current);
    for (uint32_t i = 0; i < enumeration.count; ++i) {
        if (enumeration.entries[i].value == wanted) {
            Set(key, enumeration.entries[(i + 1) % enumeration.count].value);
            return true;
        }
    }
    return false;
}

bool PreviousEnumValue(uint32_t key)
{
    Enumeration enumeration;
    if (!FindEnumeration(key, enumeration) || enumeration.count < 2) {
        return false;
    }
    double current = 0;
    GetValue(key, current);
    for (uint32_t i = 0; i < enumeration.count; ++i) {
        if (static_cast<double>(enumeration.entries[i].value) == current) {
            Set(key, enumeration.entries[(i + enumeration.count - 1) % enumeration.count].value);
            return true;
        }
    }
    return false;
}

}  // namespace DBSHM
