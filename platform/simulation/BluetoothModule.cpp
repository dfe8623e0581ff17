/*
 * Simulates the module behind a serial port. Host writes reach Transmit and go to whichever side
 * runs: the firmware's mux and text parsers, or the loader's BCSP peer feeding the DFU loader.
 * Replies collect in outgoing_ until Receive hands them out. Both port calls read the clock first,
 * then, under the mutex, call Advance, which emits a due banner, starts a due loader link, ticks
 * the loader, adopts a flashed image and pumps the peer. All mode changes happen inside these
 * locked steps; the setters and queries only take the same mutex.
 */
#include "platform/simulation/BluetoothModule.h"

#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"
#include "platform/simulation/HostFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Platform {

namespace {

constexpr uint8_t kMuxStart = 0xBF;
constexpr uint8_t kMuxControlLink = 0xFF;
// Start, link, flags and length bytes; a whole frame is this header, the data whose length they
// give, and one check byte.
constexpr size_t kMuxHeaderLength = 4;
constexpr const char* kMuxExitCommand = "SET CONTROL MUX 0";

// The firmware-info window runs from image index 16 up to, not including, 16 + 57 = 73, cut short
// by a NUL or the image's end.
constexpr size_t kInfoStart = 16;
constexpr size_t kInfoLength = 57;
// A text-mode line keeps at most this many bytes; later ones are dropped, and the newline still
// ends the line.
constexpr size_t kLongestLine = 256;

}  // namespace

// Copies the window's text, finds the first "build " and reads the decimal digits right after it.
// For text "fw build 77 rc" the result is 77; for "build x", or no "build " at all, it is previous
// + 1.
unsigned BluetoothModule::BuildOfImage(const Bytes& image, unsigned previous)
{
    std::string info;
    for (size_t i = kInfoStart; i < image.size() && i < kInfoStart + kInfoLength && image[i] != 0; ++i) {
        info.push_back(static_cast<char>(image[i]));
    }
    const std::string::size_type found = info.find("build ");
    if (found != std::string::npos) {
        unsigned build = 0;
        bool digits = false;
        for (size_t i = found + 6; i < info.size() && std::isdigit(static_cast<unsigned char>(info[i])); ++i) {
            build = build * 10 + static_cast<unsigned>(info[i] - '0');
            digits = true;
        }
        if (digits) {
            return build;
        }
    }
    return previous + 1;
}

std::string BluetoothModule::Banner(unsigned build)
{
    // The real module's banner has NULs in it, one of them before the build.
    std::string banner(1, '\0');
    banner += "\r\nBluetooth module firmware 4.1.0";
    banner.push_back('\0');
    banner += " build " + std::to_string(build) + "\r\nCopyright (c) 2011 the module's maker\r\nREADY.\r\n";
    return banner;
}

BluetoothModule::BluetoothModule(std::string port) : port_(std::move(port)) {}

// The path is recorded before any check, so later downloads are stored there even when this load
// fails. A missing file is no error: the factory firmware and build stay. A stream left neither
// good nor at its end counts as unreadable, and the bytes must pass DfuLoader::ImageIsGood before
// they replace firmware_.
bool BluetoothModule::KeepFirmware(const std::string& hostPath, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firmwareFile_ = hostPath;
    std::error_code ignored;
    if (!std::filesystem::exists(hostPath, ignored)) {
        return true;
    }
    std::ifstream file(hostPath, std::ios::binary);
    Bytes bytes;
    if (file) {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (!file.good() && !file.eof()) {
        error = hostPath + ": cannot be read";
        return false;
    }
    if (!DfuLoader::ImageIsGood(bytes)) {
        error = hostPath + ": no firmware image";
        return false;
    }
    firmware_ = std::move(bytes);
    // The fallback is always the factory build, so a kept image without "build " loads as 1234 + 1
    // = 1235.
    build_ = BuildOfImage(firmware_, kFactoryBuild);
    return true;
}

void BluetoothModule::StoreFirmware() const
{
    if (firmwareFile_.empty()) {
        return;
    }
    // Replaced whole, so that it is always a whole image.
    ReplaceHostFile(firmwareFile_, firmware_.data(), firmware_.size());
}

BluetoothModule::Mode BluetoothModule::CurrentMode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

unsigned BluetoothModule::Build() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return build_;
}

void BluetoothModule::SetBuild(unsigned build)
{
    std::lock_guard<std::mutex> lock(mutex_);
    build_ = build;
}

BluetoothModule::Bytes BluetoothModule::Firmware() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return firmware_;
}

BcspPeer::LinkState BluetoothModule::LinkState() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_.State();
}

void BluetoothModule::SetBootTime(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bootTime_ = time;
}

void BluetoothModule::SetTransferSize(uint16_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dfu_.SetTransferSize(bytes);
}

void BluetoothModule::SetDetachTimeout(uint16_t milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dfu_.SetDetachTimeout(milliseconds);
}

void BluetoothModule::SetPollTimeout(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dfu_.SetPollTimeout(time);
}

void BluetoothModule::SetBlockWriteTime(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dfu_.SetBlockWriteTime(time);
}

void BluetoothModule::SetFlashTime(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dfu_.SetFlashTime(time);
}

void BluetoothModule::SetMute(bool mute)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mute_ = mute;
}

void BluetoothModule::LoseHostFrames(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    peer_.LoseIncoming(frames);
}

void BluetoothModule::LoseModuleFrames(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    peer_.LoseOutgoing(frames);
}

void BluetoothModule::CorruptHostFrames(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    peer_.CorruptIncoming(frames);
}

void BluetoothModule::CorruptModuleFrames(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    peer_.CorruptOutgoing(frames);
}

void BluetoothModule::FailRequest(uint8_t request, uint16_t status, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dfu_.FailRequest(request, status, times);
}

int BluetoothModule::BadFrames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_.BadFrames();
}

int BluetoothModule::Resends() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_.Resends();
}

std::vector<BluetoothModule::Write> BluetoothModule::Writes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

int BluetoothModule::LinkRestarts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_.LinkRestarts();
}

int BluetoothModule::BlocksReceived() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dfu_.BlocksReceived();
}

// Without the port's device node the open fails with ENOENT; otherwise SerialDevice opens it.
int BluetoothModule::Open(int flags)
{
    if (!DeviceFiles::Stands(port_)) {
        return ENOENT;
    }
    return SerialDevice::Open(flags);
}

// Both speeds must be 115200 and the size CS8. The loader needs parity on and even (PARENB without
// PARODD), the firmware parity off; odd parity fits neither side.
bool BluetoothModule::LineFits(bool loader) const
{
    const termios settings = Attributes();
    if (cfgetispeed(&settings) != B115200 || cfgetospeed(&settings) != B115200 || (settings.c_cflag & CSIZE) != CS8) {
        return false;
    }
    const bool parity = (settings.c_cflag & PARENB) != 0;
    const bool odd = (settings.c_cflag & PARODD) != 0;
    return loader ? parity && !odd : !parity;
}

// Muted, a write reports full success, but nothing is taken or logged. Advance runs first, so
// anything due by now happens before these bytes arrive. A write is logged only when the line fits
// the running side.
ssize_t BluetoothModule::Transmit(const uint8_t* data, size_t length)
{
    // Read before the lock: reading the clock may run scheduled actions.
    const std::chrono::nanoseconds now = Clock::Monotonic();
    std::lock_guard<std::mutex> lock(mutex_);
    if (mute_) {
        return static_cast<ssize_t>(length);
    }
    Advance(now);
    if (LineFits(mode_ == Mode::Loader)) {
        writes_.push_back({now, mode_, Bytes(data, data + length)});
    }
    if (mode_ == Mode::Loader) {
        if (LineFits(true)) {
            TakeLoaderBytes(data, length, now);
        }
    } else if (LineFits(false)) {
        // The loop stops once a "BOOT 1" line switches to the loader; the rest of this write is
        // dropped, because the link is not up yet.
        for (size_t i = 0; i < length && mode_ != Mode::Loader; ++i) {
            TakeFirmwareByte(data[i], now);
        }
    }
    return static_cast<ssize_t>(length);
}

// Hands out up to length bytes from the front of the module's output; the rest wait. Muted, it
// returns 0 and leaves the queue as it is.
size_t BluetoothModule::Receive(uint8_t* buffer, size_t length)
{
    const std::chrono::nanoseconds now = Clock::Monotonic();
    std::lock_guard<std::mutex> lock(mutex_);
    if (mute_) {
        return 0;
    }
    Advance(now);
    const size_t count = std::min(length, outgoing_.size());
    std::copy(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void BluetoothModule::DropInput()
{
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.clear();
}

void BluetoothModule::Advance(std::chrono::nanoseconds now)
{
    if (mode_ == Mode::Text && booting_ && now >= readyAt_) {
        booting_ = false;
        // The boot ends either way; a banner sent while the settings do not fit the firmware is
        // lost, not delayed.
        if (LineFits(false)) {
            const std::string banner = Banner(build_);
            outgoing_.insert(outgoing_.end(), banner.begin(), banner.end());
        }
    }
    if (mode_ != Mode::Loader) {
        return;
    }
    if (loaderStartsAt_ && now >= *loaderStartsAt_) {
        // Started when it was due; Pump below sends what its link would have sent since.
        peer_.Start(*loaderStartsAt_);
        loaderStartsAt_.reset();
    }
    if (std::optional<Bytes> reply = dfu_.Tick(now)) {
        peer_.Queue(std::move(*reply));
    }
    TakeFlashedImage();
    peer_.Pump(now);
    SendPeerOutput();
}

// In multiplexing mode every byte goes to the mux parser. In text mode, bytes are dropped while
// booting and NULs always are. A newline ends the line and every CR in it is removed, so
// "RES\rET\r\n" is taken as "RESET".
void BluetoothModule::TakeFirmwareByte(uint8_t byte, std::chrono::nanoseconds now)
{
    if (mode_ == Mode::Multiplexing) {
        TakeMuxByte(byte);
        return;
    }
    if (booting_ || byte == '\0') {
        return;
    }
    if (byte == '\n') {
        std::string line;
        line.swap(line_);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        TakeLine(line, now);
        return;
    }
    if (line_.size() < kLongestLine) {
        line_.push_back(static_cast<char>(byte));
    }
}

// Collects a frame from its start byte; flags bits 0 and 1 and the length byte give the data
// length. For BF FF 00 11 that is 0x011 = 17, the length of "SET CONTROL MUX 0", so the frame
// completes at 4 + 17 + 1 = 22 bytes, with check byte 0xFF XOR 0xFF = 0x00.
void BluetoothModule::TakeMuxByte(uint8_t byte)
{
    if (muxFrame_.empty() && byte != kMuxStart) {
        return;
    }
    muxFrame_.push_back(byte);
    if (muxFrame_.size() < kMuxHeaderLength) {
        return;
    }
    // Start, link, flags (low two bits: length bits 8 and 9), length, data, link XOR 0xFF.
    const size_t dataLength = static_cast<size_t>(muxFrame_[2] & 3) << 8 | muxFrame_[3];
    if (muxFrame_.size() < kMuxHeaderLength + dataLength + 1) {
        return;
    }
    Bytes frame;
    frame.swap(muxFrame_);
    const uint8_t link = frame[1];
    if (frame.back() != static_cast<uint8_t>(link ^ 0xFF)) {
        // Not a frame after all: look for a start in what followed the false one.
        for (size_t i = 1; i < frame.size(); ++i) {
            TakeMuxByte(frame[i]);
        }
        return;
    }
    const std::string command(frame.begin() + kMuxHeaderLength, frame.end() - 1);
    // Any other whole frame, on any link, is consumed and ignored; line_ is cleared so text mode
    // begins with an empty line.
    if (link == kMuxControlLink && command == kMuxExitCommand) {
        mode_ = Mode::Text;
        line_.clear();
    }
}

// A RESET during a boot starts the boot time again from now. BOOT 1 stops the peer, so nothing is
// taken until the link starts kLoaderStartTime later. Every other line does nothing.
void BluetoothModule::TakeLine(const std::string& line, std::chrono::nanoseconds now)
{
    if (line == "RESET") {
        booting_ = true;
        readyAt_ = now + bootTime_;
    } else if (line == "BOOT 1") {
        mode_ = Mode::Loader;
        dfu_.Restart(false);
        peer_.Stop();
        loaderStartsAt_ = now + kLoaderStartTime;
    }
}

// Payloads go to the loader in delivery order, and each reply is queued. Without a restart or
// handover, one Pump after the batch sends all replies and acknowledgements together.
void BluetoothModule::TakeLoaderBytes(const uint8_t* data, size_t length, std::chrono::nanoseconds now)
{
    for (const Bytes& request : peer_.Take(data, length, now)) {
        DfuLoader::Outcome outcome = dfu_.Handle(request, now);
        if (outcome.reply) {
            peer_.Queue(std::move(*outcome.reply));
        }
        if (outcome.then != DfuLoader::Then::Nothing) {
            // The reply goes out before the loader or the firmware starts; whatever the host sent
            // after the request is lost with the link.
            peer_.Pump(now);
            SendPeerOutput();
            Apply(outcome.then, now);
            return;
        }
    }
    peer_.Pump(now);
    SendPeerOutput();
}

// RunFirmware hands over to multiplexing mode; any other outcome restarts the loader, telling it
// whether this was RestartDfu, and brings its link back after kLoaderStartTime.
void BluetoothModule::Apply(DfuLoader::Then then, std::chrono::nanoseconds now)
{
    if (then == DfuLoader::Then::RunFirmware) {
        RunFirmware();
        return;
    }
    dfu_.Restart(then == DfuLoader::Then::RestartDfu);
    peer_.Stop();
    loaderStartsAt_ = now + kLoaderStartTime;
}

// booting_ is cleared, so no banner follows. Both parsers start empty, and the pending loader
// start is dropped so Advance cannot bring the link back.
void BluetoothModule::RunFirmware()
{
    peer_.Stop();
    loaderStartsAt_.reset();
    mode_ = Mode::Multiplexing;
    muxFrame_.clear();
    line_.clear();
    booting_ = false;
}

// The current build is the fallback, so an image without "build " raises it by one, for example
// 1240 to 1241.
void BluetoothModule::TakeFlashedImage()
{
    if (std::optional<Bytes> image = dfu_.TakeFlashedImage()) {
        build_ = BuildOfImage(*image, build_);
        firmware_ = std::move(*image);
        StoreFirmware();
    }
}

// Frames are drained even when the line does not fit, so frames sent under wrong settings are
// lost, not held back.
void BluetoothModule::SendPeerOutput()
{
    const bool fits = LineFits(true);
    for (const Bytes& frame : peer_.TakeOutput()) {
        if (fits) {
            outgoing_.insert(outgoing_.end(), frame.begin(), frame.end());
        }
    }
}

}  // namespace Platform
