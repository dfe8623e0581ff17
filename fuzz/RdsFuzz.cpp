// The receiver's RDS groups as the chip hands them over: sequences of FM_RDS_STATUS answers
// (status byte, interrupt and synchronisation flags, groups left, blocks A to D, block error
// levels), assembled into the driver's record
// - directly, by an RdsAssembler;
// - through the simulated chip's group FIFO (filled with the input's blocks, or stuck with the
//   input's count of groups left) and the driver's FIFO drain;
// - through the driver's RDS pass against a chip that answers GET_INT_STATUS and FM_RDS_STATUS
//   with the input's bytes as they are.
// The record must stay well formed after every group (PTY below 32, call letters of letters and
// spaces, a programme service name of 8 and a RadioText of 64 printable characters), a drain
// must read the groups the chip reports and never more than its bound, and the driver's record
// after a drain must be what an assembler makes of the answers the driver read.
//
// Input: a mode byte (bits 0-1: 0 assembly, 1 chip FIFO, 2 scripted answers, 3 all three; bit 2
// sticks the FIFO; bits 4-7 the region + 2), the GET_INT_STATUS answer, then 13-byte answers.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "platform/simulation/I2CBus.h"
#include "platform/simulation/TunerChip.h"
#include "radio/RdsAssembler.h"
#include "radio/RdsCodes.h"
#include "radio/Si4743Tuner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kAnswerLength = 13;
constexpr size_t kMaxAnswers = 256;
constexpr uint8_t kGetIntStatus = 0x14;
constexpr uint8_t kFmRdsStatus = 0x24;
constexpr uint8_t kClearToSend = 0x80;

using Answer = std::vector<uint8_t>;

uint16_t Block(const Answer& answer, size_t at) { return static_cast<uint16_t>(answer[at] << 8 | answer[at + 1]); }

// A driver whose FM power-up starts no RDS thread: the target drives the drains itself.
class DrainedTuner : public Si4743Tuner {
protected:
    void StartRdsThread() override {}
};

// Sits on the bus in the chip's place: passes everything to the chip and keeps the FM_RDS_STATUS
// answers the driver read, or (scripted) answers GET_INT_STATUS and FM_RDS_STATUS from the input
// and every clear-to-send poll with CTS.
class AnswerTap : public Platform::I2CSlave {
public:
    explicit AnswerTap(std::shared_ptr<Platform::TunerChip> chip) : chip_(std::move(chip)) {}

    void Script(uint8_t interruptStatus, const std::vector<Answer>& answers)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scripted_ = true;
        interruptStatus_ = interruptStatus;
        script_ = answers;
        next_ = 0;
        read_.clear();
    }
    void PassThrough()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scripted_ = false;
        read_.clear();
    }
    std::vector<Answer> Read() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return read_;
    }

    int Receive(const std::vector<uint8_t>& bytes) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        opcode_ = bytes.empty() ? 0 : bytes[0];
        answerDue_ = true;
        return scripted_ ? 0 : chip_->Receive(bytes);
    }

    // The read right after a command is its answer; any other read is a clear-to-send poll.
    int Read(std::vector<uint8_t>& bytes) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool answer = answerDue_ && !bytes.empty();
        answerDue_ = false;
        int result = 0;
        if (!scripted_) {
            result = chip_->Read(bytes);
        } else if (answer && opcode_ == kFmRdsStatus) {
            const Answer given = next_ < script_.size() ? script_[next_++] : Answer(kAnswerLength, 0);
            std::fill(bytes.begin(), bytes.end(), 0);
            std::copy_n(given.begin(), std::min(given.size(), bytes.size()), bytes.begin());
        } else if (!bytes.empty()) {
            std::fill(bytes.begin(), bytes.end(), 0);
            bytes[0] = answer && opcode_ == kGetIntStatus ? interruptStatus_ | kClearToSend : kClearToSend;
        }
        if (answer && opcode_ == kFmRdsStatus && bytes.size() == kAnswerLength && result == 0) {
            read_.push_back(bytes);
        }
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Platform::TunerChip> chip_;
    bool scripted_ = false;
    uint8_t interruptStatus_ = 0;
    std::vector<Answer> script_;
    size_t next_ = 0;
    uint8_t opcode_ = 0;
    bool answerDue_ = false;
    std::vector<Answer> read_;
};

std::shared_ptr<Platform::TunerChip> chip;
std::shared_ptr<Platform::I2CBus> bus;
std::shared_ptr<AnswerTap> tap;
DrainedTuner* tuner = nullptr;

void CheckRecord(const RdsData& record, const char* where)
{
    bool letters = record.callLetters.size() == 0 || record.callLetters.size() == 3 || record.callLetters.size() == 4;
    for (char c : record.callLetters) {
        letters = letters && ((c >= 'A' && c <= 'Z') || c == ' ');
    }
    bool printable = record.programServiceName.size() == 8 && record.radioText.size() == 64;
    for (char c : record.programServiceName + record.radioText) {
        printable = printable && IsRdsPrintable(static_cast<unsigned char>(c));
    }
    if (record.pty > 31 || !letters || !printable) {
        Fuzz::Finding(std::string(where) + ": a record of PTY " + std::to_string(record.pty) + ", call letters \"" +
                      record.callLetters + "\", name \"" + record.programServiceName + "\", text \"" +
                      record.radioText + "\"");
    }
}

// What an assembler makes of the answers, checked after each of them.
RdsData Assemble(const std::vector<Answer>& answers, int region)
{
    RdsAssembler assembler;
    RdsData record;
    for (const Answer& answer : answers) {
        assembler.AddGroup(Block(answer, 4), Block(answer, 6), Block(answer, 8), Block(answer, 10), region, record);
        CheckRecord(record, "assembly");
    }
    return record;
}

void CheckDrain(const std::vector<Answer>& read, int groups, size_t expected, const char* where)
{
    if (groups < 0 || groups > Si4743Tuner::kMaxGroupsPerDrain || static_cast<size_t>(groups) != read.size() ||
        read.size() != expected) {
        Fuzz::Finding(std::string(where) + ": a drain counted " + std::to_string(groups) + " groups, read " +
                      std::to_string(read.size()) + ", " + std::to_string(expected) + " expected");
    }
    const RdsData record = tuner->GetRdsData();
    CheckRecord(record, where);
    if (!(record == Assemble(read, tuner->Region()))) {
        Fuzz::Finding(std::string(where) + ": the driver's record is not the assembly of the groups it read");
    }
}

// Empties what an earlier input left in the chip's FIFO.
void EmptyFifo()
{
    chip->StickRdsFifo(0);
    RdsAssembler assembler;
    while (chip->RdsGroupsWaiting() > 0) {
        tuner->DrainRdsFifo(assembler);
    }
}

void ThroughFifo(const std::vector<Answer>& answers, bool stuck)
{
    EmptyFifo();
    std::vector<Platform::TunerChip::RdsGroup> groups;
    for (const Answer& answer : answers) {
        groups.push_back({Block(answer, 4), Block(answer, 6), Block(answer, 8), Block(answer, 10)});
    }
    chip->QueueRdsGroups(groups);
    const uint8_t remaining = answers.empty() ? 1 : std::max<uint8_t>(answers.front()[3], 1);
    if (stuck) {
        chip->StickRdsFifo(remaining);
    }
    tuner->ClearRdsData();
    tap->PassThrough();
    RdsAssembler assembler;
    const int drained = tuner->DrainRdsFifo(assembler);
    // An empty FIFO still answers one group of zeros, and the drain takes it.
    const size_t expected = stuck
                                ? Si4743Tuner::kMaxGroupsPerDrain
                                : std::min<size_t>(std::max<size_t>(groups.size(), 1), Si4743Tuner::kMaxGroupsPerDrain);
    CheckDrain(tap->Read(), drained, expected, "chip FIFO");
    chip->StickRdsFifo(0);
    chip->ClearCommands();
    bus->ClearTransfers();
}

void Scripted(uint8_t interruptStatus, const std::vector<Answer>& answers)
{
    tuner->ClearRdsData();
    tap->Script(interruptStatus, answers);
    RdsAssembler assembler;
    tuner->RdsPass(assembler);
    const std::vector<Answer> read = tap->Read();
    // The drain goes on while the answers report groups left (an exhausted script answers 0).
    size_t expected = 0;
    if (interruptStatus & 0x04) {
        do {
            ++expected;
        } while (expected < static_cast<size_t>(Si4743Tuner::kMaxGroupsPerDrain) && expected <= answers.size() &&
                 answers[expected - 1][3] != 0);
    }
    CheckDrain(read, static_cast<int>(read.size()), expected, "scripted answers");
    tap->PassThrough();
    chip->ClearCommands();
    bus->ClearTransfers();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("rds");
    chip = Platform::InstallTunerHardware();
    bus = Platform::I2CBus::Installed(Platform::TunerChip::kBusPath);
    tap = std::make_shared<AnswerTap>(chip);
    bus->Attach(Platform::TunerChip::kAddress, tap);
    tuner = new DrainedTuner();
    if (tuner->PowerUp(Si4743Tuner::kModeFm) != 0 || tuner->Mode() != Si4743Tuner::kModeFm) {
        Fuzz::Finding("the receiver does not power up in FM");
    }
    chip->ClearCommands();
    bus->ClearTransfers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t mode = data[0];
    const int region = (mode >> 4) - 2;
    std::vector<Answer> answers;
    for (size_t at = 2; at + kAnswerLength <= size && answers.size() < kMaxAnswers; at += kAnswerLength) {
        answers.emplace_back(data + at, data + at + kAnswerLength);
    }
    const int paths = mode & 3;
    if (paths == 0 || paths == 3) {
        Assemble(answers, region);
    }
    if (tuner->Region() != region) {
        tuner->SetRegion(region);
        chip->ClearCommands();
        bus->ClearTransfers();
    }
    if (paths == 1 || paths == 3) {
        ThroughFifo(answers, mode & 4);
    }
    if (paths == 2 || paths == 3) {
        Scripted(data[1], answers);
    }
    return 0;
}
