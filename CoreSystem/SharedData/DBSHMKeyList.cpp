/*
 * Forwards each multi-key operation to the store function of the same name with the list's size
 * and keys; values and flags pair with keys by position.
 */
#include "CoreSystem/SharedData/DBSHMKeyList.h"

#include "CoreSystem/SharedData/DBSHM.h"

namespace DBSHM {

void KeyList::SetMany(double* values) const { DBSHM::SetMany(size(), keys_.data(), values); }

void KeyList::GetMany(double* values) const { DBSHM::GetMany(size(), keys_.data(), values); }

void KeyList::GetManyWithValidity(double* values, uint32_t* flags) const
{
    DBSHM::GetManyWithValidity(size(), keys_.data(), values, flags);
}

void KeyList::InvalidateMany() const { DBSHM::InvalidateMany(size(), keys_.data()); }

}  // namespace DBSHM
