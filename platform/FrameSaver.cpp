/*
 * Runs PNG saves in order on one worker thread, which Save starts on first use. Run encodes and
 * writes each job with the mutex released and sets writing_, so Finish can wait until the queue is
 * empty and nothing is in flight. Failures are counted in dropped_: the first one after each
 * report is told at once, and Finish reports the rest as a count.
 */
#include "platform/FrameSaver.h"

#include "platform/PngFile.h"
#include "platform/ScreenInternal.h"
#include "platform/SystemLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace Platform {
namespace ScreenInternal {

FrameSaver::~FrameSaver()
{
    Finish();
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    lock.unlock();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FrameSaver::Save(Job job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
    }
    // With four jobs queued, the caller blocks until Run takes one out.
    changed_.wait(lock, [this] { return jobs_.size() < kQueued; });
    jobs_.push_back(std::move(job));
    changed_.notify_all();
}

void FrameSaver::Finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !writing_; });
    const unsigned dropped = dropped_ - countReported_;
    if (dropped > 0) {
        countReported_ += dropped;
        lock.unlock();
        Report("Screen: " + std::to_string(dropped) + (dropped == 1 ? " frame" : " frames") + " not saved");
    }
}

void FrameSaver::Report(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    Slogf(0, 6, "%s", text.c_str());
}

void FrameSaver::Run()
{
    std::string png;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        // Woken by stop_ with work left, the thread keeps writing; it ends only on an empty queue.
        if (jobs_.empty()) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        writing_ = true;
        changed_.notify_all();
        lock.unlock();

        // A job without bytes reuses png from the previous iteration; if no frame was encoded yet,
        // png stays empty and the job fails as not encoded.
        if (job.rgba) {
            png = EncodePng(job.width, job.height, job.rgba->data(), static_cast<size_t>(job.width) * 4);
        }
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(job.path).parent_path(), error);
        std::string failure = png.empty() ? "the frame could not be encoded" : "";
        if (!png.empty()) {
            errno = 0;
            if (std::FILE* file = std::fopen(job.path.c_str(), "wb")) {
                const size_t written = std::fwrite(png.data(), 1, png.size(), file);
                const int writeError = errno;
                if (std::fclose(file) != 0 || written != png.size()) {
                    // A short write reports fwrite's errno when it set one; otherwise errno as
                    // left by fclose.
                    failure = std::strerror(written != png.size() && writeError != 0 ? writeError : errno);
                }
            } else {
                failure = std::strerror(errno);
            }
        }
        // Example: with countReported_ at 2, the third failure makes dropped_ 3 and is reported; a
        // fourth stays silent until Finish reports 2 and sets countReported_ to 4.
        if (!failure.empty() && ++dropped_ == countReported_ + 1) {
            Report("Screen: frame " + job.path + " not saved (" + failure +
                   "); frames not saved are counted when saving ends");
        }

        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

FrameSaver& Saver()
{
    static FrameSaver saver;
    return saver;
}

bool SaveJob(bool changed, int number, FrameSaver::Job& job)
{
    const char* folder = std::getenv("DEVICE_FRAMES_DIR");
    if (!folder || !*folder) {
        display.lastSaved = false;
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", number);
    job.path = std::string(folder) + name;
    job.width = display.last.width;
    job.height = display.last.height;
    // The pixels are copied only when the frame changed or the previous frame was not saved, since
    // a job without them reuses the PNG of the one before.
    if (changed || !display.lastSaved) {
        job.rgba = std::make_shared<const std::vector<uint8_t>>(display.last.rgba);
    }
    display.lastSaved = true;
    return true;
}

}  // namespace ScreenInternal
}  // namespace Platform
