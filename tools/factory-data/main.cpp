/*
 * Passes the arguments after argv[0] to Run, with stdout and stderr.
 */
#include "tools/factory-data/FactoryDataCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return FactoryDataTool::Run(arguments, std::cout, std::cerr);
}
