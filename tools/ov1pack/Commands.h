#pragma once
// The ov1pack commands; each takes the whole command line (argv[1] is the command word) and
// returns the exit status. Wrong usage throws UsageError (CommandLine.h).

namespace Ov1Pack {

int CreateCommand(int argc, char** argv);
int InfoCommand(int argc, char** argv);
int ListCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv);
int CheckCommand(int argc, char** argv);

// The help texts, for "ov1pack --help" and each command's --help.
extern const char kCreateUsage[];
extern const char kInfoUsage[];
extern const char kListUsage[];
extern const char kExtractUsage[];
extern const char kCheckUsage[];
extern const char kCommonUsage[];
// The component table and folder layouts (from the installer table), shown by create --help.
const char* ComponentHelp();

}  // namespace Ov1Pack
