#pragma once
// The Bluetooth module at the far end of a serial port of the simulated device ("/dev/ser1", or
// "/dev/serusb1" on a device with a USB serial adapter), with its firmware and its loader.
//
// Line: the module reads and sends 115200 baud, 8 data bits. Its firmware frames bytes without
// parity, its loader with even parity; bytes sent while the port's settings do not fit the side
// that runs are lost on the line in both directions (the receiver drops them as parity errors).
//
// Firmware: at power-up (install) and whenever the loader hands over to it (a reset in a DFU
// state, after a download or not) it runs in multiplexing mode, where it takes nothing but the
// mux-exit control frame (BF FF 00 11 "SET CONTROL MUX 0" 00, the last byte the link byte XOR
// 0xFF) and then runs in text mode. Text mode takes lines ending in "\r\n" or "\n", NULs
// ignored:
//   "RESET"   restarts the firmware (text mode kept); after the boot time (SetBootTime, 500 ms)
//             it sends its banner, with NULs in it as the real module's, and "build N" for its
//             firmware build N;
//   "BOOT 1"  starts the loader, whose BCSP link (BcspPeer) comes up kLoaderStartTime later.
// Anything else is ignored, as is every line while the firmware boots.
//
// Loader: DFU requests on BCSP channel 12 (DfuLoader), starting in appIDLE. The reset request
// restarts the loader (and its link) or runs the firmware, as DfuLoader says; its reply goes out
// first.
//
// Firmware image: when a download's manifest has taken a good image, the module keeps it as its
// firmware, writes it (exactly the bytes received) to the kept file (KeepFirmware) and takes its
// build number: the number after the first "build " in the image's firmware-info text (body
// bytes 16 to 72, up to a NUL); an image without one gets the build before it plus one (kept
// across a re-install only as the factory build plus one). The next banner shows that build.
//
// Time: the module moves on only inside the port's calls (Transmit, Receive), reading the clock
// seam there, so virtual time stays exact.

#include "platform/simulation/BcspPeer.h"
#include "platform/simulation/DfuLoader.h"

#include "platform/SerialDevice.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class BluetoothModule : public SerialDevice {
public:
    using Bytes = std::vector<uint8_t>;

    static constexpr const char* kFirmwareFile = "/.host/bluetooth-firmware.bin";
    static constexpr unsigned kFactoryBuild = 1234;
    static constexpr std::chrono::milliseconds kLoaderStartTime{100};

    enum class Mode { Multiplexing, Text, Loader };

    // The build number an image gives, by the rule above.
    static unsigned BuildOfImage(const Bytes& image, unsigned previous);
    // The banner of a firmware with the build.
    static std::string Banner(unsigned build);

    // The module behind the port's node; it opens only while that node stands.
    explicit BluetoothModule(std::string port);
    const std::string& Port() const { return port_; }

    // Loads the firmware kept in the host file, if there is one, and from now on writes every
    // downloaded image there. False, with a message, when the file cannot be read or holds no
    // good image; the module then keeps its factory firmware.
    bool KeepFirmware(const std::string& hostPath, std::string& error);

    Mode CurrentMode() const;
    unsigned Build() const;
    void SetBuild(unsigned build);
    // The image the module runs (empty: its factory firmware).
    Bytes Firmware() const;
    BcspPeer::LinkState LinkState() const;

    void SetBootTime(std::chrono::milliseconds time);
    void SetTransferSize(uint16_t bytes);
    void SetDetachTimeout(uint16_t milliseconds);
    // The poll time-out every status reports, the real write time of a block (longer than the
    // poll time-out: a slow flash) and the time the flash takes after the manifest.
    void SetPollTimeout(std::chrono::milliseconds time);
    void SetBlockWriteTime(std::chrono::milliseconds time);
    void SetFlashTime(std::chrono::milliseconds time);

    // Faults: no module behind the port (nothing is taken or answered); BCSP frames lost or
    // spoilt by one flipped bit, from the host or to it; the next requests of a kind (bRequest)
    // answered with the status and without effect.
    void SetMute(bool mute);
    void LoseHostFrames(int frames);
    void LoseModuleFrames(int frames);
    void CorruptHostFrames(int frames);
    void CorruptModuleFrames(int frames);
    void FailRequest(uint8_t request, uint16_t status, int times = 1);

    // A write of the host that reached the module (it answers, and the line fits the side that
    // runs): when, which side took it and its bytes as they came.
    struct Write {
        std::chrono::nanoseconds at;
        Mode mode;
        Bytes bytes;
    };
    std::vector<Write> Writes() const;

    // Frames from the host that failed a check, packets resent, link restarts by the host.
    int BadFrames() const;
    int Resends() const;
    int LinkRestarts() const;
    int BlocksReceived() const;

    int Open(int flags) override;

protected:
    ssize_t Transmit(const uint8_t* data, size_t length) override;
    size_t Receive(uint8_t* buffer, size_t length) override;
    void DropInput() override;

private:
    // Whether the port's settings fit the loader's framing (even parity) or the firmware's (none).
    bool LineFits(bool loader) const;

    // The members below run with the lock held.
    void Advance(std::chrono::nanoseconds now);
    void TakeFirmwareByte(uint8_t byte, std::chrono::nanoseconds now);
    void TakeMuxByte(uint8_t byte);
    void TakeLine(const std::string& line, std::chrono::nanoseconds now);
    void TakeLoaderBytes(const uint8_t* data, size_t length, std::chrono::nanoseconds now);
    void Apply(DfuLoader::Then then, std::chrono::nanoseconds now);
    void RunFirmware();
    void TakeFlashedImage();
    void SendPeerOutput();
    void StoreFirmware() const;

    const std::string port_;
    mutable std::mutex mutex_;
    bool mute_ = false;
    Mode mode_ = Mode::Multiplexing;
    std::deque<uint8_t> outgoing_;

    Bytes muxFrame_;
    std::string line_;
    bool booting_ = false;
    std::chrono::nanoseconds readyAt_{0};
    std::chrono::milliseconds bootTime_{500};

    std::optional<std::chrono::nanoseconds> loaderStartsAt_;
    BcspPeer peer_;
    DfuLoader dfu_;

    std::vector<Write> writes_;
    unsigned build_ = kFactoryBuild;
    Bytes firmware_;
    std::string firmwareFile_;
};

}  // namespace Platform
