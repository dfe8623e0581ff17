#pragma once
// Saves the posted frames as PNG files on a thread of its own, in the order posted. At most
// kQueued frames wait to be written: a post that finds the queue full waits for room, so that no
// frame is lost. A frame the same as the one before is written from the same PNG bytes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform {
namespace ScreenInternal {

class FrameSaver {
public:
    struct Job {
        std::string path;
        int width = 0;
        int height = 0;
        // The frame's R, G, B, A bytes; null for a frame the same as the one saved before it.
        std::shared_ptr<const std::vector<uint8_t>> rgba;
    };

    ~FrameSaver();

    void Save(Job job);

    // Waits until every frame handed over is written; says how many were not saved since it last
    // said so (the first of them was said when it failed).
    void Finish();

private:
    static constexpr size_t kQueued = 4;

    // On standard error and in the system log.
    static void Report(const std::string& text);

    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool writing_ = false;
    bool stop_ = false;
    // Frames not saved since the process started, and how many of them were counted in a report.
    // The saving thread changes the first alone; the second changes under the mutex, once
    // nothing is being written.
    std::atomic<unsigned> dropped_{0};
    std::atomic<unsigned> countReported_{0};
    std::thread thread_;
};

// The process's one frame saver; it finishes its work when the process ends.
FrameSaver& Saver();

// The job that saves the frame just captured as the file of its number, when DEVICE_FRAMES_DIR
// names a folder; false when it does not. Called under displayMutex (platform/ScreenInternal.h).
bool SaveJob(bool changed, int number, FrameSaver::Job& job);

}  // namespace ScreenInternal
}  // namespace Platform
