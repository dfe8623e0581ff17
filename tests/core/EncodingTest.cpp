/*
 * Exercises the encoding and string helpers of Utilities: Base64 both ways, including where
 * decoding stops, zlib inflation of streams packed here by Deflate, the hex dump as it appears on
 * stdout, splitting, the string copy helpers, and the switch to a UTF-8 character type. Every test
 * stands alone. The locale test sets LC_CTYPE back to "C" so that later tests see the POSIX locale
 * again.
 */
#include "CoreSystem/Utilities.h"
#include "tests/support/DeviceTest.h"

#include <langinfo.h>
#include <zlib.h>

#include <clocale>
#include <cstring>
#include <random>
#include <sstream>

namespace {

using CoreSystem::Utilities;

TEST(Base64Test, EncodeAndDecode)
{
    // Lengths 0 to 4 give each padding form: none, one '=' and two '='. The binary case holds a
    // zero byte, so its string needs an explicit length of 3.
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
                 {std::string("\xff\x00\x80", 3), "/wCA"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utilities::Base64Encode(c.bytes.data(), static_cast<int>(c.bytes.size())), c.text);
        // Decoding has to undo the encoding exactly, padding included.
        EXPECT_EQ(Utilities::Base64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64Test, DecodingStopsAtTheFirstForeignCharacter)
{
    // Two characters carry 12 bits, which is one whole byte, so the stop at the space still yields
    // "a".
    EXPECT_EQ(Utilities::Base64Decode("YW Jj"), "a");
    // A lone character carries only 6 bits, which is no whole byte, so the result is empty.
    EXPECT_EQ(Utilities::Base64Decode("Y"), "");
    EXPECT_EQ(Utilities::Base64Decode("YWJj\nYWJj"), "abc");
    // Decoding also ends at padding: nothing after the '=' is read.
    EXPECT_EQ(Utilities::Base64Decode("YWI=YWJj"), "ab");
}

// Packs the whole buffer in one call. The output is first sized to compressBound, the worst case,
// and then cut down to the length that compress writes back through size.
std::string Deflate(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

TEST(InflateTest, RoundTripOfSeveralChunks)
{
    // A fixed seed keeps the data the same on every run, and four letters keep it compressible
    // without being uniform.
    std::mt19937 random(3);
    std::string data;
    for (int i = 0; i < 100000; ++i) {
        data += static_cast<char>('a' + random() % 4);
    }
    std::istringstream in(Deflate(data));
    std::ostringstream out;
    // Inflate reads the packed stream and writes the plain bytes. It returns a zlib status, Z_OK
    // on success.
    EXPECT_EQ(Utilities::Inflate(in, out), Z_OK);
    EXPECT_EQ(out.str(), data);
}

TEST(InflateTest, DamagedStreamsFail)
{
    std::string data(50000, 'q');
    std::string packed = Deflate(data);
    std::string corrupt = packed;
    // Flipping two bytes in the middle of the stream damages the compressed data itself, not just
    // its ends.
    corrupt[packed.size() / 2] ^= 0x55;
    corrupt[packed.size() / 2 + 1] ^= 0x55;
    std::string notZlib = "this is not a zlib stream at all";
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {{"truncated", packed.substr(0, packed.size() / 2)},
                 {"no trailer", packed.substr(0, packed.size() - 4)},
                 {"corrupt", corrupt},
                 {"not zlib", notZlib},
                 {"empty", ""}};
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        // Every damaged form, including a stream with its last 4 bytes (the Adler-32 trailer) cut
        // off and an empty one, must give a status other than Z_OK.
        EXPECT_NE(Utilities::Inflate(in, out), Z_OK) << c.name;
    }
}

TEST(HexDumpTest, LinesAndTextColumn)
{
    TestSupport::StdoutCapture capture;
    Utilities::HexDump("ABC", 3, "t");
    // Each line holds a four-digit hex offset, the bytes as two-digit hex each followed by a
    // space, and then the text column. The title line reads "t (3 bytes)".
    EXPECT_EQ(capture.Text(), "t (3 bytes)\n0000    41 42 43    ABC\n");

    TestSupport::StdoutCapture second;
    std::string data = "0123456789abcdef\x01XYZ";
    Utilities::HexDump(data.data(), 20, "");
    // With an empty title there is no title line. The short last line is padded: 12 missing bytes
    // take 3 spaces each (36) in the hex column and 12 spaces in the text column. The non-printing
    // 0x01 shows as '.'.
    std::string expected = "0000    30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef\n"
                           "0010    01 58 59 5a " + std::string(36, ' ') + "   .XYZ" + std::string(12, ' ') + "\n";
    EXPECT_EQ(second.Text(), expected);
}

TEST(SplitTest, EmptyPiecesOnlyWhenAskedFor)
{
    // Empty pieces between separators are kept, but the trailing separator adds none: "a,,b,"
    // gives 3 pieces, not 4.
    EXPECT_EQ(Utilities::Split("a,,b,", ',', true), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Utilities::Split("a,,b,", ',', false), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(Utilities::Split("", ',', true).empty());
    std::vector<std::string> out{"old"};
    // The overload that fills a vector replaces what the vector held, so "old" is gone.
    Utilities::Split("x", ',', out, false);
    EXPECT_EQ(out, (std::vector<std::string>{"x"}));
}

TEST(StringHelpersTest, DuplicateAndCopy)
{
    // The copy comes from new[], so it must be freed with delete[].
    char* copy = Utilities::DuplicateString("hello");
    EXPECT_STREQ(copy, "hello");
    delete[] copy;

    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A size of 4 copies at most 3 characters and then the terminator. A size of 1 writes only the
    // terminator, and a size of 0 writes nothing at all.
    Utilities::CopyString(buffer, "abcdef", 4);
    EXPECT_STREQ(buffer, "abc");
    Utilities::CopyString(buffer, "abc", 1);
    EXPECT_EQ(buffer[0], '\0');
    buffer[0] = 'z';
    Utilities::CopyString(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], 'z');
}

TEST(StringHelpersTest, CopyWithANegativeSizeWritesNothing)
{
    // The buffer sits in the middle of a larger one, so a write before or after it shows.
    char guard[16];
    std::memset(guard, 'g', sizeof guard);
    char* buffer = guard + 6;
    for (int size : {-1, -2, -1000}) {
        // Each negative size returns the destination and leaves all 16 guard bytes at 'g'.
        EXPECT_EQ(Utilities::CopyString(buffer, "abc", size), buffer);
        EXPECT_EQ(std::string(guard, sizeof guard), std::string(sizeof guard, 'g')) << size;
    }
}

TEST(CharacterTypeTest, UTF8Locale)
{
    ASSERT_TRUE(Utilities::UseUtf8CharacterType());
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(name, nullptr);
    // The locale's code set, not its name, shows that the switch to UTF-8 took effect.
    std::string codeSet = nl_langinfo(CODESET);
    EXPECT_TRUE(codeSet == "UTF-8" || codeSet == "utf8") << name << " " << codeSet;
    // Bytes above ASCII stay outside the classes the decoders test, as in the POSIX locale.
    EXPECT_EQ(Utilities::Base64Decode(std::string("YWJj") + "\xC3\xA9" + "ZGVm"), "abc");
    // Sets the character type back so that later tests run in the POSIX locale.
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
