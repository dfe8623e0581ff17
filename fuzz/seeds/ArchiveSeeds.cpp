// Archives built with the tests' archive builder: an ordinary tree and the hostile entries the
// extraction tests refuse, each as the gzip stream itself and as a plain tar stream (the target
// compresses those), by both routes.

#include "fuzz/seeds/Seeds.h"

#include "fuzz/support/FuzzChecks.h"

#include "tests/support/ArchiveBuilder.h"
#include "tests/support/GzipBuilder.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace FuzzSeeds {

namespace {

using TestSupport::File;
using TestSupport::Folder;
using TestSupport::HardLink;
using TestSupport::Member;
using TestSupport::Special;
using TestSupport::SymbolicLink;

// Inflates one gzip stream back to the tar the builder compressed, so the same archive can seed
// the routes that take a plain tar.
std::string Gunzip(const std::string& gz)
{
    z_stream stream{};
    // Adding 16 to the 15-bit window makes zlib accept a gzip wrapper only.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        Fuzz::Finding("inflateInit2 failed");
    }
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    stream.avail_in = static_cast<uInt>(gz.size());
    int result = Z_OK;
    // Inflates a buffer at a time until Z_STREAM_END or any error, keeping everything inflated
    // before it.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // Only the part of the buffer inflate filled is appended.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace

void ArchiveSeeds(SeedWriter& seeds)
{
    // A seed name and the members the builder writes, in order; repeated names such as the two
    // "ro" files are kept as given.
    struct Case {
        const char* name;
        std::vector<Member> members;
    };
    // cases[0] must stay the ordinary tree: the cut-short, named-member and beyond-the-stream
    // seeds below are made from its members.
    const std::vector<Case> cases = {
        {"tree",
         {Folder("bin/"), File("bin/run", "#!/bin/sh\necho run\n", 0755), File("etc/settings.xml", "<settings/>"),
          SymbolicLink("lib", "bin"), HardLink("bin/again", "bin/run"), File("./dot/./name", "x")}},
        {"long-names",
         {File(std::string(150, 'n') + "/" + std::string(120, 'm'), "long"), SymbolicLink("l", std::string(200, 't'))}},
        {"dot-dot", {File("../victim", "pwned"), File("sub/../../victim", "pwned"), Folder("../emptyfolder/")}},
        {"absolute", {File("/outside/victim", "pwned"), File("../../../escaped", "pwned")}},
        {"hard-links",
         {HardLink("h", "../victim"), HardLink("a", "/outside/victim"), SymbolicLink("s", "/outside"),
          HardLink("t", "s/victim"), HardLink("u", "s")}},
        {"through-links",
         {SymbolicLink("abs", "/outside"), File("abs/victim", "pwned"), SymbolicLink("rel", "../../outside"),
          File("rel/victim", "pwned"), SymbolicLink("up", "../../../../../../outside/victim"), Folder("abs/new/")}},
        {"specials", {Special("device", AE_IFCHR), Special("fifo", AE_IFIFO), File(".", "pwned"), File("ok", "fine")}},
        {"modes",
         {File("ro", "read only", 0444), Folder("locked/"), File("locked/inner", "x", 0), File("ro", "again")}},
    };
    // Each case gives three seeds in the "archive" set, the gzip stream once and the tar twice,
    // each behind its own leading byte for the target.
    for (const Case& c : cases) {
        const std::string gz = TestSupport::BuildTarGz(c.members);
        const std::string tar = Gunzip(gz);
        const std::string name = c.name;
        seeds.Add("archive", "gz-" + name, std::string(1, '\x00') + gz);
        seeds.Add("archive", "tar-" + name, std::string(1, '\x01') + tar);
        seeds.Add("archive", "start-up-" + name, std::string(1, '\x07') + tar);
    }
    const std::string tree = TestSupport::BuildTarGz(cases[0].members);
    seeds.Add("archive", "cut-short", std::string(1, '\x10') + tree);
    // Members that name their length, as ov1pack writes them: made here from the tar, and as
    // the stream itself (three members, the lengths there to be changed).
    const std::string treeTar = Gunzip(tree);
    seeds.Add("archive", "named-members", std::string(1, '\x41') + treeTar);
    // Three slices, the last taking the remainder: a tar of 10240 bytes splits into 3413, 3413 and
    // 3414.
    const size_t third = treeTar.size() / 3;
    seeds.Add("archive", "named-members-stream",
              std::string(1, '\x00') + TestSupport::GzipMemberNamingItsLength(treeTar.substr(0, third)) +
                  TestSupport::GzipMemberNamingItsLength(treeTar.substr(third, third)) +
                  TestSupport::GzipMemberNamingItsLength(treeTar.substr(2 * third)));
    // The same gzip tree again, under yet another leading byte.
    seeds.Add("archive", "beyond-the-stream", std::string(1, '\x2C') + tree);
}

}  // namespace FuzzSeeds
