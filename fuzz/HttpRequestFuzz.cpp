// A request's line and header as the live page's server reads them (HttpRequest::Parse), then
// what its routes ask of the request: its headers, its query's parameters percent-decoded, its
// Connection options.
//
// Input: the text of a request up to its empty line. What must hold: a request taken has a
// method of capital letters, a target that starts with "/" and holds no space or control
// character, exactly one Host, header values without control characters (a tab aside) and
// without space at either end, a Content-Length exactly when one header gave it; a refusal has
// a reason and a status of 400, 501 or 505.

#include "fuzz/support/FuzzChecks.h"

#include "tools/live/HttpServer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool ControlFree(const std::string& text, bool tabs)
{
    for (unsigned char c : text) {
        if ((c < 0x20 && !(tabs && c == '\t')) || c == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Live::HttpRequest request;
    int status = 0;
    std::string why;
    if (!Live::HttpRequest::Parse(text, request, status, why)) {
        if (why.empty()) {
            Fuzz::Finding("a request was refused without a reason");
        }
        if (status != 400 && status != 501 && status != 505) {
            Fuzz::Finding("a request was refused with another status than 400, 501 or 505");
        }
        return 0;
    }
    if (request.method.empty()) {
        Fuzz::Finding("a request was taken without a method");
    }
    for (char c : request.method) {
        if (c < 'A' || c > 'Z') {
            Fuzz::Finding("a request's method holds other than capital letters");
        }
    }
    const std::string target = request.path + (request.query.empty() ? "" : "?" + request.query);
    if (request.path.empty() || request.path[0] != '/' || !ControlFree(target, false) ||
        target.find(' ') != std::string::npos) {
        Fuzz::Finding("a request's target is no path");
    }
    if (request.Headers("Host").size() != 1) {
        Fuzz::Finding("a request was taken without exactly one Host");
    }
    for (const auto& header : request.headers) {
        if (!ControlFree(header.second, true)) {
            Fuzz::Finding("a header's value holds a control character");
        }
        if (!header.second.empty() && (header.second.front() == ' ' || header.second.front() == '\t' ||
                                       header.second.back() == ' ' || header.second.back() == '\t')) {
            Fuzz::Finding("a header's value was taken with space at an end");
        }
    }
    if (request.hasContentLength != !request.Headers("Content-Length").empty()) {
        Fuzz::Finding("a Content-Length was taken that no header gave, or one given was lost");
    }
    if (request.Headers("Content-Length").size() > 1) {
        Fuzz::Finding("a request was taken with two Content-Lengths");
    }
    // What the routes ask.
    for (const char* name : {"name", "on", "n", "code", "x", "y", "key", "after", ""}) {
        if (request.HasParam(name)) {
            request.Param(name);
        }
    }
    request.AsksToClose();
    request.Header("Origin");
    return 0;
}
