#pragma once
// The folders the installers work in, all below the base folder ("/fs/etfs/" unless AUTOLOADPATH
// says otherwise), each followed by a name; an empty name gives the folder itself, with its "/".

#include "CoreSystem/Utilities.h"

#include <string>

namespace Boot {
namespace InstallFolders {

using Builder = std::string (*)(std::string&);

inline std::string Path(Builder builder, const std::string& name)
{
    std::string copy = name;
    return builder(copy);
}

inline std::string Base(const std::string& name = "") { return Path(CoreSystem::Utilities::GetAutoloadPath, name); }
inline std::string System(const std::string& name = "") { return Path(CoreSystem::Utilities::GetSystemPath, name); }
inline std::string OS(const std::string& name = "") { return Path(CoreSystem::Utilities::GetOSPath, name); }
inline std::string App(const std::string& name = "") { return Path(CoreSystem::Utilities::GetAppPath, name); }
inline std::string Config(const std::string& name = "") { return Path(CoreSystem::Utilities::GetConfigPath, name); }
inline std::string Map(const std::string& name = "") { return Path(CoreSystem::Utilities::GetMapPath, name); }
inline std::string NVData(const std::string& name = "") { return Path(CoreSystem::Utilities::GetNVDataPath, name); }
inline std::string Script(const std::string& name = "") { return Path(CoreSystem::Utilities::GetScriptPath, name); }
inline std::string Temp(const std::string& name = "") { return Path(CoreSystem::Utilities::GetTempPath, name); }

}  // namespace InstallFolders
}  // namespace Boot
