#pragma once
// The RDS and RBDS code tables of the receiver driver: call letters from a programme
// identification code, programme-type names, and the characters a text may take.

#include <string>

// The call letters of a PI code by the RBDS rules: 3 or 4 characters, or an empty string. Only
// selector 0 (the driver passes its region) decodes; any other selector gives an empty string.
std::string PiToCallLetters(int selector, unsigned pi);

// The name of a programme type (only the low 5 bits count): the RBDS name for selector 0, the
// RDS name for any other selector.
std::string GetPtyName(int selector, unsigned pty);

// Whether a character may go into the programme service name or the RadioText: 32 to 126.
bool IsRdsPrintable(int character);
