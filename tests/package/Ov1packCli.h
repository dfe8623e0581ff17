#pragma once
// Base of the tests of the package builder program, ov1pack: runs it and reads what it printed.

#include "tests/package/PackageFixture.h"
#include "tests/package/PackageTestSupport.h"
#include "tests/support/HostProgram.h"

#include <string>
#include <vector>

namespace PackageTests {

class PackageBuilderCli : public PackageFixture {
protected:
    struct Run {
        int status;
        std::string output;  // standard output and standard error together
    };

    Run Ov1pack(const std::vector<std::string>& args)
    {
        const std::string outputPath = Host("/ov1pack-output.txt");
        std::vector<std::string> words = TestSupport::BuildProgram(OV1PACK_PROGRAM);
        words.insert(words.end(), args.begin(), args.end());
        Run run{TestSupport::RunHostProgram(words, outputPath), ""};
        run.output = ReadHostFile(outputPath);
        return run;
    }

    void MakeSources()
    {
        MakeFolder("/src/tree/app/etc");
        // An application component's folder: its files in app/, as the device installs them.
        WriteFile("/src/tree/app/etc/app.conf", "conf");
        WriteFile("/src/tree/app/run.sh", "#!/bin/sh\n");
        WriteFile("/src/image.bin", RandomBytes(20000, 61));
    }
};

}  // namespace PackageTests
