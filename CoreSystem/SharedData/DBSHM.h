#pragma once
// The variable store: one shared-memory object "/DBSHM" (DBSHMRecords.h) holds the current value
// of every configured variable as a double, with its expiry, its last change time, the event key
// announcing its changes and a name table. Every process maps it; every read and write of records
// holds the process-shared mutex at its offset 0, one lock per operation. A write narrows the
// value to the variable's type, refreshes its validity, and sends the variable's event key on
// "HubEvent" when the value changed or had expired (after the mutex is released).
//
// Keys run from 1 to 9999; every operation ignores other keys (reads give 0 and invalid). Times are
// the store clock: monotonic milliseconds (NowMs). Variables with an enumeration in the
// configuration image (the Variable's field 32) get helpers that map values to text keys and step
// through the values; their key must also be at most the number of configured variables.

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/DBSHMRecords.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"

#include <cstdint>
#include <map>
#include <string>

namespace DBSHM {

// Process state. The name map and the views are built by Open (Create) before other threads use
// them.
extern SharedStore* dbshmSharedMemory;
extern CoreSystem::DescriptorHandle& dbshmFd;
extern int dbshmId;  // side-channel connection to the creator's channel; -1: none
extern std::map<std::string, uint32_t> dbshmParameterMap;
extern void* binBase;
extern conf::ConfigurationRoot configRoot;
extern conf::ProgrammingConfiguration programmingConfig;
extern uint32_t variablesObjCount;

// ---- Opening -----------------------------------------------------------------------------------
// Maps "/DBSHM", connects to the creator's channel, builds the name map and opens the
// configuration image (which waits for it to be published); the number of configured variables.
// Ends the process with status 1 and "DBSHM_main Open() ERROR, could not open DBSHM." on standard
// error when the object is missing, smaller than the store, or cannot be mapped. A second call
// keeps the mapping and builds the rest again.
int Open();
// Creates, sizes and zeroes the object, makes the creator's channel and initialises the mutex;
// when it cannot be created (it exists already, or could not be sized or mapped and was removed
// again), Open() instead and its result. A fresh store does not open the configuration image (the
// owner has its own): 0 then, and the enumeration helpers see no variables in the owner.
int Create();

SharedStore* GetSharedMemory();
uint32_t GetCreatorChannel();  // header word 8; 0 without a mapping
uint32_t GetCreatorPid();      // header word 12; 0 without a mapping
int GetConnectionId();
uint64_t NowMs();
// Kept in the interface for callers of the store; the store has nothing to report: always -1.
int Reserved();

// Tests only: unmaps the store, detaches and destroys what Open and Create made, and forgets the
// name map, the views and the message clients, so that the next Open or Create starts again.
void Release();

// ---- Values ------------------------------------------------------------------------------------
void Set(uint32_t key, double value);
// Writes each key in order under one lock; values[i] becomes the narrowed value when the record
// changed. One event per changed record with an event key, in input order, after the unlock.
void SetMany(uint32_t count, const uint32_t* keys, double* values);
// 1 valid (value given) or 0 invalid (value 0); the last change time in both cases (0 for a key out
// of range). An expired value has its expiry cleared.
int Get(uint32_t key, double& value, uint64_t& lastChange);
int GetValue(uint32_t key, double& value);
// Values of invalid or out-of-range keys are 0, their flags 0; valid ones get flag 1.
void GetMany(uint32_t count, const uint32_t* keys, double* values);
void GetManyWithValidity(uint32_t count, const uint32_t* keys, double* values, uint32_t* flags);
// 1 when the record's no-expiry flag is 0, else 0 (also for keys out of range).
int HasExpiry(uint32_t key);
void Invalidate(uint32_t key);
void InvalidateMany(uint32_t count, const uint32_t* keys);

// The value a record of the type code stores for x: 8 float, 12 signed 32-bit (toward zero,
// saturating, NaN 0), 16 and 20 the low 16 or 8 bits of that 32-bit result as a signed number;
// other codes keep x.
double NarrowValue(uint32_t typeCode, double x);
// Toward zero, saturating at 0 and 4,294,967,295; NaN gives 0.
uint32_t ToUInt32(double x);

// ---- Names -------------------------------------------------------------------------------------
// Refills the name map from entries 0 to header word 28 (at most 9999); names are cut at 128
// bytes; a name already present keeps its first key.
void RebuildNameMap();
// The key, or 0 for an unknown name.
uint32_t LookupKey(const std::string& name);
// True when the name is known; the key output is 0 otherwise. The same lookup for the callers'
// three forms of name and key.
bool LookupKey(const std::string& name, uint32_t& key);
bool LookupKey(const char* name, uint32_t& key);
bool LookupKey(const std::string& name, int32_t& key);

// ---- Enumerations ------------------------------------------------------------------------------
// The text key output is written only when the result is true; an entry whose text key is -1
// gives false.
// The entry whose value equals the variable's current (valid) value.
bool GetEnumText(uint32_t key, uint32_t& textKey);
// The entry whose value equals ToUInt32(value).
bool GetEnumTextOf(uint32_t key, double value, uint32_t& textKey);
// The entry at a position (a whole number below the entry count).
bool GetEnumTextAt(uint32_t key, double position, uint32_t& textKey);
// Position of the first entry equal to value; the entry count when none is; 0 without an
// enumeration.
uint32_t GetEnumIndex(uint32_t key, double value);
// Step the variable to the next (after the last: the first) or the previous (before the first: the
// last) value; false without at least two entries or when the current value is not among them.
bool NextEnumValue(uint32_t key);
bool PreviousEnumValue(uint32_t key);

}  // namespace DBSHM
