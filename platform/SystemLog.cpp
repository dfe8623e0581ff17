/*
 * Keeps every slogf line in memory for tests to read back or clear, and appends each one to
 * .host/slog.log under the device root. Slogf stores the line and writes it to the file while
 * holding one mutex, so lines from several threads appear in the same order in memory and in the
 * file.
 */
#include "platform/SystemLog.h"

#include "platform/DeviceRoot.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace Platform {

namespace {
std::mutex logMutex;
std::vector<SystemLogLine> lines;
}  // namespace

std::vector<SystemLogLine> SystemLog::Lines()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return lines;
}

void SystemLog::Clear()
{
    std::lock_guard<std::mutex> lock(logMutex);
    lines.clear();
}

int Slogf(int code, int severity, const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // A message longer than 1023 characters is cut to fit the buffer, but length still counts the
    // whole formatted text and is what Slogf returns.
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(logMutex);
    lines.push_back({code, severity, buffer});
    std::string folder = GetDeviceRoot() + "/.host";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream file(folder + "/slog.log", std::ios::app);
    file << code << " " << severity << " " << buffer << "\n";
    return length;
}

}  // namespace Platform
