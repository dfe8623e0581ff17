#pragma once
// Every process's client of the mapped configuration image "/BINARY_CONFIGURATION": maps it once,
// keeps bound views onto its culture records and serves the localised string table (one text per
// key and culture, a version counter per key, watched keys announced on "HubEvent"). The other
// shared-data modules open the image through here and read it at BINARY::getBase().

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/NMClient.h"
#include "CoreSystem/SharedData/ConfCultureRootClass.h"
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "platform/SharedLock.h"

#include <cstdint>
#include <map>
#include <string>

namespace BINARY {

// Process state.
extern bool opened;
extern void* binarySharedMemoryPtr;
extern uint32_t binarySharedMemorySize;
extern CoreSystem::DescriptorHandle& binarySharedMemoryFd;
extern conf::ConfigurationRoot configRootClass;
extern conf::ConfCultureRootClass cultureClass;
extern conf::ConfCultureRuntimeData cultureRuntimeClass;
extern conf::ConfList listStringVersionClass;
extern conf::ConfList listClass;
extern uint32_t* stringVersion;
extern uint32_t stringVersionDataObjCount;
extern Platform::SharedMutex* stringMutex;
extern std::map<int32_t, int32_t> fireOnChangeMap;
extern NM::NMClient& nmClient();
extern int sendEventChannelId;

// 0 on success or when already opened, -1 on failure (waits for "/tmp/configurationloaded").
int open();
// The mapped image (null when not opened) and its size in bytes (0 when not opened).
void* getBase();
uint32_t getSize();

uint32_t getCultureCount();
uint32_t getCulture();
uint32_t setCulture(uint32_t culture);
uint32_t getStringLength(uint32_t key);
uint32_t getString(uint32_t key, std::string& text, uint32_t knownVersion);
uint32_t getStringInCulture(uint32_t key, uint32_t culture, std::string& text, uint32_t knownVersion);
int setString(uint32_t key, const std::string& text, bool allCultures);
void setStringInCulture(uint32_t key, uint32_t culture, const std::string& text);
void copyString(uint32_t fromKey, uint32_t toKey);
void concatStrings(uint32_t firstKey, const std::string& middle, uint32_t lastKey, uint32_t targetKey);

// Stores the text (up to its first NUL) into the string record on behalf of the key: cut to the
// record's capacity - 1 bytes, never inside a UTF-8 sequence; a text equal to the one the record
// holds changes nothing, otherwise the key's version moves on and a watched key's event is sent.
// The caller holds the string mutex and has checked the key against the version counters.
void storeString(const std::string& text, conf::ConfList& record, uint32_t key);

// Unmaps the image and forgets every view, so that the next open() starts again. The device's
// processes never close the client; tests use this between cases.
void release();

}  // namespace BINARY
