#include "bootloader/EmbeddedArchive.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/Utilities.h"

#include "platform/DeviceRoot.h"

#include <fstream>

void ExtractEmbeddedArchive(const std::string& path, const unsigned char* begin, const unsigned char* end)
{
    const std::string host = Platform::MapPath(path);
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(begin), static_cast<std::streamsize>(end - begin));
        }
    }
    {
        std::ifstream in(host, std::ios::binary);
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
