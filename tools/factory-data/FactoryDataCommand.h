#pragma once
// The command line of factory-data: writes and prints the factory identity file of a simulated
// device root.

#include <iosfwd>
#include <string>
#include <vector>

namespace FactoryDataTool {

// Runs the command with the arguments after the program name. Returns the exit code: 0 done,
// 1 a value or the file was wrong, 2 the command line was wrong.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace FactoryDataTool
