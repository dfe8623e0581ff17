// Component manifests and input scripts: the forms the installers and the host run read, and the
// paths the manifest check refuses.

#include "fuzz/seeds/Seeds.h"

#include <string>
#include <vector>

namespace FuzzSeeds {

namespace {

// Builds a JSON object whose Files array holds one DestPath and Permissions pair per entry, one
// per line. Paths and modes go in unescaped, so they must hold no quote or backslash. With no
// entries the result is { "Files": [ and a newline, then ] }.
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
    // Paths for the check to refuse, among them an escape with .., the folder itself, an empty
    // path, a path with a "." segment and a doubled slash, and the set-user-ID mode 04755.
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
    // Members of the wrong kind: a leading comment, a number for DestPath, an array for
    // Permissions, entries missing one member, a string and a null in place of entries, and a
    // Files member nested inside another object.
    seeds.Add("manifest", "odd-members",
              "// a comment\n{ \"Files\": [ { \"DestPath\": 7, \"Permissions\": \"0644\" },\n"
              "  { \"DestPath\": \"config/app/settings.xml\", \"Permissions\": [\"0644\"] },\n"
              "  { \"DestPath\": \"app/bin/run\" }, \"text\", null, { \"Permissions\": \"777\" } ],\n"
              "  \"Other\": { \"Files\": [] } }\n");
    seeds.Add("manifest", "not-an-array", "{ \"Files\": { \"DestPath\": \"app/bin/run\", \"Permissions\": \"0\" } }");
    // Cut off inside a string, so the text never closes.
    seeds.Add("manifest", "broken", "{ \"Files\": [ { \"DestPath\": \"app/bin/run\", \"Permissions\": \"07");
    // Sixty-four nested empty arrays, to test how deep the parser nests.
    seeds.Add("manifest", "nested", std::string(64, '[') + std::string(64, ']'));

    seeds.Add("input_script", "every-action",
              "# a comment\nwait 2500\ntap 770 50\npress 10 20 # inline\nmove 12 20\nrelease 12 20\n"
              "key 0x0020\nkey 16\nbutton 2\ntap-button 5\nwait 0\n");
    // Waits of a minute, an hour and a day if counted in milliseconds: 60000, 3600000 and
    // 86400000.
    seeds.Add("input_script", "long-waits", "wait 60000\nkey 1\nwait 3600000\nbutton 1\nwait 86400000\ntap 0 0\n");
    seeds.Add("input_script", "refused", "tap 1\nkey 0x10000\nbutton 6\nwait -1\nfly 1 2\n");
    // The 32-bit extremes, a hex number, 010 (which reads as 8 in octal and 10 in decimal), and
    // blank lines made of CR and tab.
    seeds.Add("input_script", "numbers", "tap -2147483648 2147483647\ntap 0x7fffffff 010\nkey 0xFFFF\n\r\n\t\n");

    // The live page's requests as a browser sends them, and the malformed ones its server refuses.
    const std::string token = "/0123456789abcdef0123456789abcdef/";
    seeds.Add("http_request", "page",
              "GET " + token + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: Mozilla/5.0\r\n"
              "Accept: text/html\r\nConnection: keep-alive\r\n");
    // The name is percent-encoded with + and an encoded &; Content-Length 1048576 is 1 MiB, sent
    // with Expect: 100-continue.
    seeds.Add("http_request", "upload",
              "POST " + token + "stick?name=caf%C3%A9%20%2B%26+1.ov1 HTTP/1.1\r\nHost: localhost:8080\r\n"
              "Origin: http://localhost:8080\r\nContent-Length: 1048576\r\nExpect: 100-continue\r\n");
    // Bare LF line ends, an upper-case host and a Connection list.
    seeds.Add("http_request", "events",
              "GET " + token + "events?after=41 HTTP/1.1\nHost: LOCALHOST:8080\nLast-Event-ID: 40\n"
              "Connection: keep-alive, close\n");
    seeds.Add("http_request", "http10", "HEAD " + token + "frame.png HTTP/1.0\r\nHost: 127.0.0.1:1\r\n");
    // From here on: a second Host in other case, two forms of one Content-Length, chunked
    // encoding, a folded header, bad escapes without a Host, another HTTP version, and a 20-digit
    // length above 18446744073709551615, the largest unsigned 64-bit number.
    seeds.Add("http_request", "two-hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n");
    seeds.Add("http_request", "two-lengths",
              "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 01\r\n");
    seeds.Add("http_request", "chunks", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n");
    seeds.Add("http_request", "folded", "GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\n\t2\r\n");
    seeds.Add("http_request", "no-host", "GET /?a=%zz&b=%41+&=&&c HTTP/1.1\r\n\r\n");
    seeds.Add("http_request", "other-http", "GET / HTTP/2.0\r\nHost: a\r\n");
    seeds.Add("http_request", "long-length",
              "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999\r\n");
}

}  // namespace FuzzSeeds
