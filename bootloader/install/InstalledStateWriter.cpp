// Writing the installed-state file ("installed.ov1" in the base folder): the header of the
// package installed last with its count holding the number of records, one 32-byte record per
// component type in ascending order (type, version word, 24 zero bytes), and that package's
// signature block.

#include "bootloader/install/InstallPackage.h"


#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/LittleEndian.h"

#include <cerrno>

#include <algorithm>
#include <vector>

namespace Boot {

namespace {

constexpr size_t kRecordSize = 32;

}  // namespace

bool InstallPackage::WriteInstalledState()
{
    if (!IsLoaded()) {
        return false;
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
        Platform::LittleEndian::Write32(record, static_cast<uint32_t>(installed.first));
        Platform::LittleEndian::Write32(record + 4, static_cast<uint32_t>(installed.second));
        record += kRecordSize;
    }
    std::copy(signature_.begin(), signature_.end(), record);

    // The new file is complete and on the flash before it takes the old one's name.
    bool replaced = CoreSystem::Utilities::ReplaceFile(statePath_, bytes.data(), bytes.size(), 0666);
    const int error = errno;
    // Earlier versions wrote the new file under the fixed name "installed.ov1.new"; a file left
    // there by a write they did not finish is cleared.
    Platform::DeviceFiles::Unlink(statePath_ + ".new");
    errno = error;
    return replaced;
}

}  // namespace Boot
