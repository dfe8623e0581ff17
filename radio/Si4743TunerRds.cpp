// The RDS side of the receiver driver: the thread that polls the chip's RDS interrupt and
// drains its group FIFO into the record, and the record's snapshot and blanking.

#include "radio/Si4743Tuner.h"

#include "radio/RdsAssembler.h"

#include "CoreSystem/ScopedLock.h"
#include "platform/Waits.h"

#include <chrono>

namespace {

constexpr uint8_t kGetIntStatus = 0x14;
constexpr uint8_t kFmRdsStatus = 0x24;
// FM_RDS_STATUS argument: acknowledge the RDS interrupt.
constexpr uint8_t kRdsAcknowledge = 0x01;
constexpr uint8_t kRdsInterrupt = 0x04;
constexpr size_t kRdsStatusLength = 13;

constexpr std::chrono::milliseconds kPassInterval{50};

uint16_t Block(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace

void* Si4743Tuner::RdsThread(void* tuner)
{
    Si4743Tuner& driver = *static_cast<Si4743Tuner*>(tuner);
    // The assembly state lives as long as the thread: each FM power-up starts blank.
    RdsAssembler assembler;
    while (driver.mode_ == kModeFm) {
        driver.RdsPass(assembler);
        // Sleeps 50 ms; a stop posts the semaphore so that the thread need not sleep it out.
        Platform::SemaphoreWaitFor(&driver.rdsWake_, kPassInterval);
    }
    return nullptr;
}

void Si4743Tuner::RdsPass(RdsAssembler& assembler)
{
    uint8_t status = 0;
    if (SendCommand(kGetIntStatus, &status, 1) != 0 || !(status & kRdsInterrupt)) {
        return;
    }
    DrainRdsFifo(assembler);
}

int Si4743Tuner::DrainRdsFifo(RdsAssembler& assembler)
{
    CoreSystem::ScopedLock lock(&rdsMutex_);
    int groups = 0;
    // Bounded, and left as soon as the mode leaves FM: a chip that keeps reporting groups must
    // not keep the RDS mutex (and with it power-down and every reader of the record) for ever.
    while (groups < kMaxGroupsPerDrain && mode_ == kModeFm) {
        uint8_t answer[kRdsStatusLength] = {};
        if (SendCommand(kFmRdsStatus, kRdsAcknowledge, answer, sizeof answer) != 0) {
            break;
        }
        ++groups;
        assembler.AddGroup(Block(answer + 4), Block(answer + 6), Block(answer + 8), Block(answer + 10), region_,
                           rdsData_);
        const uint8_t remaining = answer[3];
        if (remaining == 0) {
            break;
        }
    }
    return groups;
}

RdsData Si4743Tuner::GetRdsData()
{
    CoreSystem::ScopedLock lock(&rdsMutex_);
    return rdsData_;
}

void Si4743Tuner::ClearRdsData()
{
    CoreSystem::ScopedLock lock(&rdsMutex_);
    rdsData_ = RdsData();
}
