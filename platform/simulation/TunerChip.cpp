/*
 * Simulates the receiver chip behind an I2C bus. Receive logs each acknowledged write and runs it
 * through Execute, which changes the chip's state and leaves its answer bytes in answer_. Read
 * builds the status byte from that state and appends answer_. A command's effect shows only in the
 * reads after it, and answer_ holds until the next command. For each command, readyReads_ records
 * the length of every read that shows CTS, so ResponseLengths can tell status polls from response
 * reads.
 */
#include "platform/simulation/TunerChip.h"

#include "platform/Devices.h"

#include <algorithm>

namespace Platform {

namespace {

// Arguments past the end of a short command read as 0, so a command missing its arguments runs
// with zeros; only SET_PROPERTY checks its length.
uint8_t Arg(const std::vector<uint8_t>& command, size_t index) { return index < command.size() ? command[index] : 0; }

// Two bytes, high first: bytes 0x22 0x2E at index 2 give 0x222E, that is 8750, which FM_TUNE_FREQ
// turns into 87,500,000 Hz.
unsigned Word(const std::vector<uint8_t>& command, size_t index)
{
    return static_cast<unsigned>(Arg(command, index)) << 8 | Arg(command, index + 1);
}

uint8_t High(unsigned value) { return static_cast<uint8_t>(value >> 8); }
uint8_t Low(unsigned value) { return static_cast<uint8_t>(value); }

// Hz per unit of each band's tune commands and status answers.
constexpr unsigned kFmUnit = 10000;
constexpr unsigned kAmUnit = 1000;
constexpr unsigned kWeatherBandUnit = 2500;

}  // namespace

// The default GET_REV answer; SetRevision may replace it with any length, and Read cuts or
// zero-pads it to the length read.
TunerChip::TunerChip() : revision_{43, '1', '0', 0x00, 0x00, '1', '0', 'A'} {}

void TunerChip::HoldClearToSend(int reads)
{
    std::lock_guard<std::mutex> lock(mutex_);
    holdClearToSend_ = reads;
}

void TunerChip::FailWrites(uint8_t opcode, int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    writeFailures_[opcode] = error;
}

void TunerChip::FailReads(int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readFailure_ = error;
}

void TunerChip::SetErrorBit(uint8_t opcode, bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errorBits_[opcode] = on;
}

void TunerChip::SetRevision(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    revision_ = bytes;
}

void TunerChip::AddStation(int band, const Station& station)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stations_[band].push_back(station);
}

void TunerChip::QueueRdsGroups(const std::vector<RdsGroup>& groups)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rdsFifo_.insert(rdsFifo_.end(), groups.begin(), groups.end());
}

void TunerChip::StickRdsFifo(uint8_t remaining)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stuckRemaining_ = remaining;
}

size_t TunerChip::RdsGroupsWaiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rdsFifo_.size();
}

int TunerChip::Band() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return band_;
}

unsigned TunerChip::Frequency() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frequency_;
}

bool TunerChip::HasProperty(uint16_t property) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return properties_.count(property) != 0;
}

uint16_t TunerChip::Property(uint16_t property) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return PropertyOr(property, 0);
}

size_t TunerChip::PatchRecords() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return patchRecords_;
}

int TunerChip::SeekCancels() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seekCancels_;
}

std::vector<std::vector<uint8_t>> TunerChip::Commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<uint8_t> TunerChip::Opcodes(const std::vector<uint8_t>& without) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> opcodes;
    for (const std::vector<uint8_t>& command : commands_) {
        // command[0] is always there, as empty writes are never logged.
        if (std::find(without.begin(), without.end(), command[0]) == without.end()) {
            opcodes.push_back(command[0]);
        }
    }
    return opcodes;
}

std::vector<size_t> TunerChip::ResponseLengths() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<size_t> lengths;
    for (size_t i = 0; i < readyReads_.size(); ++i) {
        const std::vector<size_t>& reads = readyReads_[i];
        // A write came after this command: its status read is the last of these reads.
        const bool writeFollowed = i + 1 < readyReads_.size() || !countingReads_;
        // Example: after command A, a 3-byte read and a 1-byte read show CTS, then B is written;
        // A's reads are {3, 1}, the last is B's status read, and A's response length is 3. Had
        // only the 1-byte read come, A gets 0. A command still being counted had no write after
        // it, so all its reads count as responses.
        const size_t responses = writeFollowed && !reads.empty() ? reads.size() - 1 : reads.size();
        lengths.push_back(responses > 0 ? reads.front() : 0);
    }
    return lengths;
}

void TunerChip::ClearCommands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
    readyReads_.clear();
    countingReads_ = false;
}

int TunerChip::Receive(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty write is acknowledged without logging or running anything, and leaves read counting
    // as it was.
    if (bytes.empty()) {
        return 0;
    }
    // Counting ends at any write attempt, so even a refused write closes the previous command's
    // reads; the refused command gets no log entry and no readyReads_ slot.
    countingReads_ = false;
    auto failure = writeFailures_.find(bytes[0]);
    if (failure != writeFailures_.end() && failure->second != 0) {
        return failure->second;
    }
    commands_.push_back(bytes);
    readyReads_.emplace_back();
    countingReads_ = true;
    Execute(bytes);
    return 0;
}

int TunerChip::Read(std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (readFailure_ != 0) {
        return readFailure_;
    }
    // readFailure_ comes first; an empty read then returns 0 without calling Status, so it neither
    // uses up a CTS hold nor is recorded.
    if (bytes.empty()) {
        return 0;
    }
    bytes[0] = Status();
    for (size_t i = 1; i < bytes.size(); ++i) {
        bytes[i] = i - 1 < answer_.size() ? answer_[i - 1] : 0;
    }
    // Only reads that show CTS are recorded, against the last logged command and until the next
    // write; polls made before CTS do not enter ResponseLengths.
    if (countingReads_ && (bytes[0] & kClearToSend)) {
        readyReads_.back().push_back(bytes.size());
    }
    return 0;
}

uint8_t TunerChip::Status()
{
    uint8_t status = 0;
    // holdClearToSend_ counts down one per read with CTS clear: with 2, reads one and two lack CTS
    // and the third shows it; kNever, being negative, never counts down.
    if (holdClearToSend_ == 0) {
        status |= kClearToSend;
    } else if (holdClearToSend_ > 0) {
        --holdClearToSend_;
    }
    if (error_) {
        status |= kErrorBit;
    }
    // RDSINT shows only while powered up for FM; a stuck FIFO keeps it set even with no group
    // queued.
    if (band_ == kFm && (!rdsFifo_.empty() || stuckRemaining_ != 0)) {
        status |= kRdsInterrupt;
    }
    // STCINT stays set until a TUNE_STATUS acknowledges it or a POWER_UP clears it.
    if (seekTuneComplete_) {
        status |= kSeekTuneComplete;
    }
    return status;
}

bool TunerChip::ServesBand(uint8_t opcode) const
{
    // Band-bound opcodes need the matching band, so while powered down every one of them is
    // refused; all other opcodes, unknown ones included, pass here and meet the default case of
    // Execute.
    if (opcode >= 0x20 && opcode <= 0x24) {
        return band_ == kFm;
    }
    if (opcode >= 0x40 && opcode <= 0x43) {
        return band_ == kAm;
    }
    if (opcode >= 0x50 && opcode <= 0x53) {
        return band_ == kWeatherBand;
    }
    return true;
}

void TunerChip::Execute(const std::vector<uint8_t>& command)
{
    const uint8_t opcode = command[0];
    // answer_ is emptied before the checks, so a refused command answers with its status byte
    // followed by zeros.
    answer_.clear();
    auto errorBit = errorBits_.find(opcode);
    // error_ is worked out anew for each command and stays in the status until the next one.
    error_ = (errorBit != errorBits_.end() && errorBit->second) || !ServesBand(opcode);
    if (error_) {
        return;
    }
    switch (opcode) {
    case 0x01: {  // POWER_UP: function (bit 5 asks for a patch), operating mode
        // The low four bits pick the band; 2 and values above 3 are refused, leaving band,
        // frequency and properties as they were.
        const int function = Arg(command, 1) & 0x0F;
        if (function != kFm && function != kAm && function != kWeatherBand) {
            error_ = true;
            return;
        }
        band_ = function;
        patching_ = (Arg(command, 1) & 0x20) != 0;
        if (patching_) {
            // patchRecords_ restarts only with a power-up that asks for a patch; a plain power-up
            // keeps the earlier count readable while later records are refused.
            patchRecords_ = 0;
        }
        properties_.clear();
        frequency_ = 0;
        seekTuneComplete_ = false;
        bandLimit_ = false;
        break;
    }
    case 0x10:  // GET_REV
        answer_ = revision_;
        break;
    case 0x11:  // POWER_DOWN
        band_ = kPoweredDown;
        patching_ = false;
        break;
    case 0x12:  // SET_PROPERTY: 0, property, value
        // The command is opcode, 0, property high and low, value high and low.
        if (command.size() < 6) {
            error_ = true;
            return;
        }
        properties_[static_cast<uint16_t>(Word(command, 2))] = static_cast<uint16_t>(Word(command, 4));
        break;
    case 0x13: {  // GET_PROPERTY: 0, property
        // An unset property reads back as 0, not as the built-in default the chip uses for it.
        const unsigned value = PropertyOr(static_cast<uint16_t>(Word(command, 2)), 0);
        answer_ = {0, High(value), Low(value)};
        break;
    }
    case 0x14:  // GET_INT_STATUS: the status alone
        break;
    case 0x15:  // PATCH_ARGS
    case 0x16:  // PATCH_DATA
        if (!patching_) {
            error_ = true;
            return;
        }
        ++patchRecords_;
        break;
    case 0x20:  // FM_TUNE_FREQ: 0, frequency in 10 kHz
        Tune(Word(command, 2) * kFmUnit);
        break;
    case 0x40:  // AM_TUNE_FREQ: 0, frequency in kHz
        Tune(Word(command, 2) * kAmUnit);
        break;
    case 0x50:  // WB_TUNE_FREQ: 0, frequency in 2.5 kHz
        Tune(Word(command, 2) * kWeatherBandUnit);
        break;
    case 0x21:  // FM_SEEK_START, AM_SEEK_START: flags (bit 3 up, bit 2 wrap)
    case 0x41:
        Seek((Arg(command, 1) & 0x08) != 0, (Arg(command, 1) & 0x04) != 0);
        break;
    case 0x22:  // TUNE_STATUS: flags (bit 1 cancel a seek, bit 0 acknowledge STCINT)
    case 0x42:
    case 0x52:
        AnswerTuneStatus(opcode, Arg(command, 1));
        break;
    case 0x23:  // RSQ_STATUS
    case 0x43:
    case 0x53:
        AnswerSignalStatus(opcode);
        break;
    case 0x24:  // FM_RDS_STATUS: flags (bit 0 acknowledge)
        AnswerRdsStatus();
        break;
    default:
        error_ = true;
        break;
    }
}

void TunerChip::Tune(unsigned frequency)
{
    frequency_ = frequency;
    bandLimit_ = false;
    seekTuneComplete_ = true;
}

void TunerChip::Seek(bool up, bool wrap)
{
    // Seek runs only in FM or AM, as ServesBand refuses 0x21 and 0x41 otherwise; the start is
    // clamped into the grid, so an FM seek right after power-up, at frequency 0, starts from the
    // bottom, 8750.
    const SeekGrid grid = GridOf(band_);
    const unsigned start = frequency_ / grid.unit;
    unsigned current = std::min(std::max(start, grid.bottom), grid.top);
    // steps counts the grid's channels, one full round: with the FM defaults, (10790 - 8750) / 10
    // + 1 = 205; a spacing of 0 gives no steps and ends with the band-limit flag and the frequency
    // unchanged.
    const unsigned steps = grid.spacing == 0 ? 0 : (grid.top - grid.bottom) / grid.spacing + 1;
    seekTuneComplete_ = true;
    bandLimit_ = false;
    for (unsigned step = 0; step < steps; ++step) {
        // Without wrap, a seek past the edge parks on the edge frequency with the band-limit flag,
        // without checking for a station there; with wrap it jumps to the other edge and checks
        // that.
        if (up && current + grid.spacing > grid.top) {
            if (!wrap) {
                frequency_ = grid.top * grid.unit;
                bandLimit_ = true;
                return;
            }
            current = grid.bottom;
        } else if (!up && current < grid.bottom + grid.spacing) {
            if (!wrap) {
                frequency_ = grid.bottom * grid.unit;
                bandLimit_ = true;
                return;
            }
            current = grid.top;
        } else {
            current = up ? current + grid.spacing : current - grid.spacing;
        }
        if (IsValid(current * grid.unit)) {
            frequency_ = current * grid.unit;
            return;
        }
    }
    // Round the whole band without a valid station: the chip stays where it started.
    bandLimit_ = true;
}

TunerChip::SeekGrid TunerChip::GridOf(int band) const
{
    if (band == kAm) {
        // Properties hold bottom, top and spacing; the AM defaults span 520 to 1710 kHz in 10 kHz
        // steps, and every other band gets the FM grid, 87.5 to 107.9 MHz in 100 kHz steps.
        return {PropertyOr(0x3400, 520), PropertyOr(0x3401, 1710), PropertyOr(0x3402, 10), kAmUnit};
    }
    return {PropertyOr(0x1400, 8750), PropertyOr(0x1401, 10790), PropertyOr(0x1402, 10), kFmUnit};
}

TunerChip::Signal TunerChip::SignalAt(unsigned frequency) const
{
    Signal signal;
    auto band = stations_.find(band_);
    if (band == stations_.end()) {
        return signal;
    }
    // Frequencies must match to the hertz; when two stations share a frequency the one added later
    // wins, as the loop does not stop at a match.
    for (const Station& station : band->second) {
        if (station.frequency == frequency) {
            signal = {station.rssi, station.snr, station.stereo, station.multipath, true};
        }
    }
    return signal;
}

bool TunerChip::IsValid(unsigned frequency) const
{
    const Signal signal = SignalAt(frequency);
    uint16_t snrThreshold = 0;
    uint16_t rssiThreshold = 0;
    // A station is valid when both its SNR and RSSI reach the band's thresholds: on FM with the
    // defaults 3 and 20, a station at RSSI 22 and SNR 2 fails.
    if (band_ == kFm) {
        snrThreshold = PropertyOr(0x1403, 3);
        rssiThreshold = PropertyOr(0x1404, 20);
    } else if (band_ == kAm) {
        snrThreshold = PropertyOr(0x3403, 5);
        rssiThreshold = PropertyOr(0x3404, 25);
    } else {
        snrThreshold = PropertyOr(0x5403, 3);
        rssiThreshold = PropertyOr(0x5404, 20);
    }
    return signal.station && signal.snr >= snrThreshold && signal.rssi >= rssiThreshold;
}

uint16_t TunerChip::PropertyOr(uint16_t property, uint16_t fallback) const
{
    auto found = properties_.find(property);
    return found == properties_.end() ? fallback : found->second;
}

void TunerChip::AnswerTuneStatus(uint8_t opcode, uint8_t flags)
{
    // The cancel flag is only counted, since seeks complete at once; the acknowledge flag clears
    // STCINT before the answer is built.
    if (flags & 0x02) {
        ++seekCancels_;
    }
    if (flags & 0x01) {
        seekTuneComplete_ = false;
    }
    const Signal signal = SignalAt(frequency_);
    const uint8_t valid = IsValid(frequency_) ? 0x01 : 0x00;
    const uint8_t limit = bandLimit_ ? 0x80 : 0x00;
    // The frequency is given in the unit of the opcode's band: 101,100,000 Hz is answered by 0x22
    // as 10110.
    const unsigned unit = opcode == 0x22 ? kFmUnit : opcode == 0x42 ? kAmUnit : kWeatherBandUnit;
    const unsigned frequency = frequency_ / unit;
    answer_ = {static_cast<uint8_t>(limit | valid), High(frequency), Low(frequency), signal.rssi, signal.snr};
    // Weather-band answers end after SNR; FM and AM add multipath (0 on AM) and a zero byte.
    if (opcode != 0x52) {
        answer_.push_back(opcode == 0x22 ? signal.multipath : 0);
        answer_.push_back(0);
    }
}

void TunerChip::AnswerSignalStatus(uint8_t opcode)
{
    const Signal signal = SignalAt(frequency_);
    const uint8_t valid = IsValid(frequency_) ? 0x01 : 0x00;
    // Stereo is reported only on FM; AM's answer stops after SNR, while FM and weather band add
    // two more bytes.
    const uint8_t stereo = opcode == 0x23 && signal.stereo ? 0x80 : 0x00;
    answer_ = {0, valid, stereo, signal.rssi, signal.snr};
    if (opcode != 0x43) {
        answer_.push_back(opcode == 0x23 ? signal.multipath : 0);
        answer_.push_back(0);
    }
}

void TunerChip::AnswerRdsStatus()
{
    // Interrupt flags (bit 1: a group was received), synchronised, groups left, blocks A to D
    // high byte first, block error levels.
    RdsGroup group{0, 0, 0, 0};
    uint8_t received = 0;
    // The front group is answered and removed, except while stuck, when it stays for the next
    // poll; with none waiting the blocks read 0 and the received bit stays clear. With three
    // groups queued, the first answer carries 0x02 and 2 remaining.
    if (!rdsFifo_.empty()) {
        group = rdsFifo_.front();
        received = 0x02;
        if (stuckRemaining_ == 0) {
            rdsFifo_.pop_front();
        }
    }
    const uint8_t remaining = stuckRemaining_ != 0 ? stuckRemaining_
                                                   : static_cast<uint8_t>(std::min<size_t>(rdsFifo_.size(), 255));
    answer_ = {received,     0x01,          remaining,    High(group.a), Low(group.a), High(group.b),
               Low(group.b), High(group.c), Low(group.c), High(group.d), Low(group.d), 0};
}

std::shared_ptr<TunerChip> InstallTunerHardware()
{
    // The chip is returned so a caller can add stations and set failures on the chip the
    // registered bus reaches at kAddress.
    auto bus = std::make_shared<I2CBus>();
    auto chip = std::make_shared<TunerChip>();
    bus->Attach(TunerChip::kAddress, chip);
    DeviceRegistry::Register(TunerChip::kBusPath, bus);
    return chip;
}

}  // namespace Platform
