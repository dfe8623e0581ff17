// Writing the installed-state file ("installed.ov1" in the base folder): the header of the
// package installed last with its count holding the number of records, one 32-byte record per
// component type in ascending order (type, version word, 24 zero bytes), and that package's
// signature block.

#include "InstallPackage.h"

#include "LittleEndian.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <vector>

namespace Boot {

namespace {

constexpr size_t kRecordSize = 32;

bool WriteAll(int descriptor, const unsigned char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(descriptor, data, length);
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

void SyncFolder(const std::string& hostFolder)
{
    int descriptor = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

void InstallPackage::WriteInstalledState()
{
    if (!IsLoaded()) {
        return;
    }
    const std::string folder = CoreSystem::Utilities::GetDirName(statePath_);
    if (!CoreSystem::Utilities::IsDirectory(folder)) {
        CoreSystem::Utilities::MakeDirectories(folder);
    }

    InstallPackageHeader header = header_;
    header.count = static_cast<int32_t>(installed_.size());
    std::vector<unsigned char> bytes(InstallPackageHeader::kSize + kRecordSize * installed_.size() + kSignatureSize, 0);
    header.ToBytes(bytes.data());
    unsigned char* record = bytes.data() + InstallPackageHeader::kSize;
    for (const auto& installed : installed_) {
        LittleEndian::Write32(record, static_cast<uint32_t>(installed.first));
        LittleEndian::Write32(record + 4, static_cast<uint32_t>(installed.second));
        record += kRecordSize;
    }
    std::copy(signature_.begin(), signature_.end(), record);

    // The new file is complete and on the flash before it takes the old one's name.
    const std::string host = Platform::MapPath(statePath_);
    const std::string temporary = host + ".new";
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0) {
        return;
    }
    bool written = WriteAll(descriptor, bytes.data(), bytes.size()) && ::fsync(descriptor) == 0;
    written = ::close(descriptor) == 0 && written;
    if (!written || std::rename(temporary.c_str(), host.c_str()) != 0) {
        std::remove(temporary.c_str());
        return;
    }
    SyncFolder(Platform::MapPath(folder));
}

}  // namespace Boot
