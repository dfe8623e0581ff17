#include "bootloader/EmbeddedArchive.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"

#include "platform/DeviceFiles.h"

#include <fcntl.h>

#include <fstream>

void ExtractEmbeddedArchive(const std::string& path, const unsigned char* begin, const unsigned char* end)
{
    {
        const CoreSystem::DescriptorHandle out(Platform::DeviceFiles::OpenOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
        if (out) {
            Platform::DeviceFiles::WriteAll(out.get(), begin, static_cast<size_t>(end - begin));
        }
    }
    {
        // The archive reader takes a stream, which opens the file itself.
        std::ifstream in(Platform::DeviceFiles::HostPath(path), std::ios::binary);
        if (!in) {
            return;
        }
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        CoreSystem::ArchiveManager manager(in, 0, size > 0 ? static_cast<uint64_t>(size) : 0);
        manager.Extract(false, "/tmp/", nullptr, nullptr, nullptr, nullptr);
    }
    CoreSystem::Utilities::RemoveFile(path);
}
