/*
 * Turns a libarchive handle's last error into text, with a fallback for a null handle or a missing
 * message; only positive error numbers get the system's text appended.
 */
#include "CoreSystem/ArchiveErrorTexts.h"
#include "platform/PrintableText.h"

#include <archive.h>

#include <cstring>
#include <iostream>

namespace CoreSystem {
namespace ArchiveErrorTexts {

const char* ErrorText(struct archive* handle)
{
    const char* text = handle ? archive_error_string(handle) : nullptr;
    return text ? text : "unknown error";
}

void PrintError(const char* call, struct archive* handle)
{
    std::cout << call << "() - " << Platform::PrintableText(ErrorText(handle)) << "\n" << std::flush;
}

std::string FailureText(struct archive* handle)
{
    std::string text = ErrorText(handle);
    const int error = handle ? archive_errno(handle) : 0;
    // Zero or negative numbers, like the gzip filter's -1, add no system text.
    if (error > 0) {
        text += std::string(": ") + std::strerror(error);
    }
    return text;
}

}  // namespace ArchiveErrorTexts
}  // namespace CoreSystem
