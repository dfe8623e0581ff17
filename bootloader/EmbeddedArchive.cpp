#include "bootloader/EmbeddedArchive.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"

#include "platform/DeviceFileStream.h"
#include "platform/DeviceFiles.h"

#include <fcntl.h>


void ExtractEmbeddedArchive(const std::string& path, const unsigned char* begin, const unsigned char* end)
{
    {
        // An archive that could not be written whole is not extracted; what stands at the name
        // when it is no file of the program's own (a FIFO, a folder) was refused with its line.
        const CoreSystem::DescriptorHandle out(Platform::DeviceFiles::OpenOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
        const size_t length = static_cast<size_t>(end - begin);
        if (!out || Platform::DeviceFiles::WriteAll(out.get(), begin, length) != length) {
            return;
        }
    }
    {
        // The archive reader takes a stream.
        Platform::DeviceFileStream in;
        if (!in.open(path)) {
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
