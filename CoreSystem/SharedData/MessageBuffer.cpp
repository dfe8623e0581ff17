/*
 * Defines the process's receive buffer and the mutex guarding it.
 */
#include "CoreSystem/SharedData/MessageBuffer.h"

namespace CoreSystem {

unsigned char msgBuffer[kMessageBufferSize];
std::mutex msgBufferMutex;

}  // namespace CoreSystem
