// Component manifests and input scripts: the forms the installers and the host run read, and the
// paths the manifest check refuses.

#include "fuzz/seeds/Seeds.h"

#include <string>
#include <vector>

namespace FuzzSeeds {

namespace {

std::string Manifest(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string text = "{ \"Files\": [";
    for (size_t i = 0; i < files.size(); ++i) {
        text += (i ? ",\n  " : "\n  ") + std::string("{ \"DestPath\": \"") + files[i].first +
                "\", \"Permissions\": \"" + files[i].second + "\" }";
    }
    return text + "\n] }\n";
}

}  // namespace

void TextSeeds(SeedWriter& seeds)
{
    seeds.Add("manifest", "installed-files",
              Manifest({{"config/app/settings.xml", "0644"}, {"/app/bin/run", "0755"}, {"config/app", "0700"}}));
    seeds.Add("manifest", "refused-paths",
              Manifest({{"../victim", "0777"},
                        {"out-link", "0777"},
                        {"out-folder/victim", "0777"},
                        {"config/app-link/bin", "0777"},
                        {"up-link", "0777"},
                        {"fifo", "0777"},
                        {".", "0"},
                        {"", "0"},
                        {"config/./app//settings.xml", "04755"},
                        {"missing/file", "0644"}}));
    seeds.Add("manifest", "odd-members",
              "// a comment\n{ \"Files\": [ { \"DestPath\": 7, \"Permissions\": \"0644\" },\n"
              "  { \"DestPath\": \"config/app/settings.xml\", \"Permissions\": [\"0644\"] },\n"
              "  { \"DestPath\": \"app/bin/run\" }, \"text\", null, { \"Permissions\": \"777\" } ],\n"
              "  \"Other\": { \"Files\": [] } }\n");
    seeds.Add("manifest", "not-an-array", "{ \"Files\": { \"DestPath\": \"app/bin/run\", \"Permissions\": \"0\" } }");
    seeds.Add("manifest", "broken", "{ \"Files\": [ { \"DestPath\": \"app/bin/run\", \"Permissions\": \"07");
    seeds.Add("manifest", "nested", std::string(64, '[') + std::string(64, ']'));

    seeds.Add("input_script", "every-action",
              "# a comment\nwait 2500\ntap 770 50\npress 10 20 # inline\nmove 12 20\nrelease 12 20\n"
              "key 0x0020\nkey 16\nbutton 2\ntap-button 5\nwait 0\n");
    seeds.Add("input_script", "long-waits", "wait 60000\nkey 1\nwait 3600000\nbutton 1\nwait 86400000\ntap 0 0\n");
    seeds.Add("input_script", "refused", "tap 1\nkey 0x10000\nbutton 6\nwait -1\nfly 1 2\n");
    seeds.Add("input_script", "numbers", "tap -2147483648 2147483647\ntap 0x7fffffff 010\nkey 0xFFFF\n\r\n\t\n");
}

}  // namespace FuzzSeeds
