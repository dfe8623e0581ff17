// Base64, zlib inflation, hex dumps, splitting, C-string helpers and the UTF-8 character type.

#include "CoreSystem/Utilities.h"

#include <langinfo.h>
#include <zlib.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace CoreSystem {

// The Base64 alphabet. A character's index here is its six-bit value, which Base64Decode looks up
// with find.
std::string Utilities::base64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

bool IsBase64(unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; }

// Size of each of Inflate's two stack buffers, one for input and one for output.
constexpr size_t kInflateChunk = 16384;

// "UTF-8", "utf8", "UTF8" and the like.
bool IsUtf8CodeSet(const char* codeSet)
{
    std::string name;
    // Case, '-' and '_' are ignored, so "UTF-8", "utf_8" and "Utf8" all reduce to "utf8". A null
    // code set reads as empty and gives false.
    for (const char* c = codeSet ? codeSet : ""; *c; ++c) {
        if (*c != '-' && *c != '_') {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
    }
    return name == "utf8";
}

}  // namespace

std::string Utilities::Base64Encode(const char* data, int length)
{
    std::string text;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    int i = 0;
    // Each full group of three bytes gives four characters: 'M','a','n' (0x4D 0x61 0x6E) give 19,
    // 22, 5, 46, which is "TWFu".
    for (; i + 2 < length; i += 3) {
        text += base64Chars[bytes[i] >> 2];
        text += base64Chars[((bytes[i] & 0x03) << 4) | (bytes[i + 1] >> 4)];
        text += base64Chars[((bytes[i + 1] & 0x0F) << 2) | (bytes[i + 2] >> 6)];
        text += base64Chars[bytes[i + 2] & 0x3F];
    }
    // One or two leftover bytes give two or three characters, padded with '=' to four: "Ma" gives
    // "TWE=" and "M" gives "TQ==".
    int rest = length - i;
    if (rest > 0) {
        unsigned char b0 = bytes[i];
        unsigned char b1 = rest > 1 ? bytes[i + 1] : 0;
        text += base64Chars[b0 >> 2];
        text += base64Chars[((b0 & 0x03) << 4) | (b1 >> 4)];
        text += rest > 1 ? base64Chars[(b1 & 0x0F) << 2] : '=';
        text += '=';
    }
    return text;
}

std::string Utilities::Base64Decode(const std::string& text)
{
    std::string bytes;
    unsigned char group[4];
    int count = 0;
    for (unsigned char c : text) {
        // Decoding stops at the first '=' or at any character outside the alphabet, so anything
        // after a space or a line break is dropped.
        if (c == '=' || !IsBase64(c)) {
            break;
        }
        group[count++] = static_cast<unsigned char>(base64Chars.find(static_cast<char>(c)));
        if (count == 4) {
            bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            bytes += static_cast<char>((group[1] << 4) | (group[2] >> 2));
            bytes += static_cast<char>((group[2] << 6) | group[3]);
            count = 0;
        }
    }
    // A trailing group of two characters gives one byte, and one of three gives two: "TWE" gives
    // "Ma". A lone leftover character gives nothing.
    if (count >= 2) {
        bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
        if (count == 3) {
            bytes += static_cast<char>((group[1] << 4) | (group[2] >> 2));
        }
    }
    return bytes;
}

int Utilities::Inflate(std::istream& input, std::ostream& output)
{
    // Zeroed so that zlib uses its default allocator and inflateInit sees no input yet.
    z_stream stream{};
    int result = inflateInit(&stream);
    if (result != Z_OK) {
        return result;
    }
    unsigned char in[kInflateChunk];
    unsigned char out[kInflateChunk];
    do {
        input.read(reinterpret_cast<char*>(in), kInflateChunk);
        std::streamsize got = input.gcount();
        if (input.bad()) {
            inflateEnd(&stream);
            return Z_ERRNO;
        }
        if (got == 0) {
            // The input ended before the stream did: a truncated (or empty) stream.
            inflateEnd(&stream);
            return Z_DATA_ERROR;
        }
        stream.avail_in = static_cast<uInt>(got);
        stream.next_in = in;
        // Calls inflate until it leaves output space unused, which means this input chunk is used
        // up or the stream has ended. Each full 16384-byte buffer is written out before the next
        // call.
        do {
            stream.avail_out = kInflateChunk;
            stream.next_out = out;
            result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_NEED_DICT) {
                // No dictionary is ever supplied, so a stream that asks for one counts as a data
                // error.
                result = Z_DATA_ERROR;
            }
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) {
                inflateEnd(&stream);
                return result;
            }
            size_t produced = kInflateChunk - stream.avail_out;
            output.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(produced));
            if (output.fail() || output.bad()) {
                inflateEnd(&stream);
                return Z_ERRNO;
            }
        } while (stream.avail_out == 0);
    } while (result != Z_STREAM_END);
    inflateEnd(&stream);
    return Z_OK;
}

void Utilities::HexDump(const char* data, unsigned length, const std::string& title)
{
    if (!title.empty()) {
        std::cout << title << " (" << length << " bytes)" << std::endl;
    }
    // Fewer than 16 bytes give that many columns, otherwise 16. A short last row is padded with
    // spaces so that the text column lines up.
    unsigned width = length < 16 ? length : 16;
    if (length == 0) {
        std::fflush(stdout);
        return;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    std::string textColumn;
    for (unsigned offset = 0; offset < length; offset += 16) {
        // Each row holds a four-digit hex offset, the hex bytes, then the printable bytes with '.'
        // for the rest. Twenty bytes give rows 0000 and 0010.
        std::printf("%04X    ", offset);
        textColumn.clear();
        for (unsigned column = 0; column < width; ++column) {
            unsigned at = offset + column;
            if (at < length) {
                std::printf("%02x ", bytes[at]);
                textColumn += std::isprint(bytes[at]) ? static_cast<char>(bytes[at]) : '.';
            } else {
                std::printf("   ");
                textColumn += ' ';
            }
        }
        std::printf("   %s\n", textColumn.c_str());
    }
    std::fflush(stdout);
}

void Utilities::Split(const std::string& text, char delimiter, std::vector<std::string>& output, bool keepEmpty)
{
    output.clear();
    std::istringstream stream(text);
    std::string piece;
    // getline yields no piece after a trailing delimiter: "a,,b," gives "a","","b" with keepEmpty
    // and "a","b" without it. Empty text gives no pieces.
    while (std::getline(stream, piece, delimiter)) {
        if (keepEmpty || !piece.empty()) {
            output.push_back(piece);
        }
    }
}

std::vector<std::string> Utilities::Split(const std::string& text, char delimiter, bool keepEmpty)
{
    std::vector<std::string> output;
    Split(text, delimiter, output, keepEmpty);
    return output;
}

char* Utilities::DuplicateString(const char* text)
{
    size_t length = std::strlen(text);
    // Allocated with new[], so the caller frees the copy with delete[].
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

char* Utilities::CopyString(char* destination, const char* source, int size)
{
    // No room at all (or a negative size): nothing may be written, not even the terminator.
    if (size <= 0) {
        return destination;
    }
    // Copies at most size - 1 characters and always terminates: size 4 with "hello" gives "hel".
    std::strncpy(destination, source, static_cast<size_t>(size - 1));
    destination[size - 1] = '\0';
    return destination;
}

bool Utilities::UseUtf8CharacterType()
{
    static const char* const kUtf8Locales[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"};
    // The fixed UTF-8 locales are tried first, so the environment's locale is used only when none
    // of them exists.
    for (const char* name : kUtf8Locales) {
        if (std::setlocale(LC_CTYPE, name)) {
            return true;
        }
    }
    // The next setlocale call may overwrite the returned text, so it is copied into a string
    // before the locale changes.
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = before ? before : "C";
    // The environment's locale is kept only when its code set is UTF-8. Otherwise the earlier
    // setting is restored below.
    if (std::setlocale(LC_CTYPE, "") && IsUtf8CodeSet(nl_langinfo(CODESET))) {
        return true;
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    std::cout << "No UTF-8 locale: file names outside ASCII cannot be handled" << std::endl;
    return false;
}

}  // namespace CoreSystem
