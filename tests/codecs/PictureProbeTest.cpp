// What a file routed to the Targa or DDS reader by its name is told when its bytes are another format's.
#include "codecs/PictureProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace quornel::test {
namespace {

// Copies each character into one byte. The view carries its own length, so zero bytes inside the
// text are kept.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// One row of the table: head is the start of the file, name its file name, and reader the format
// whose reader the name led to. An empty refusal means that ProbeRouted returns nothing. label
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ProbeCase {
    const char* label;
    std::string head;
    const char* name;
    PictureFormat reader;
    std::optional<std::string> refusal;
};

// The common end of the refusals for kinds with no reader. The test compares whole texts, so a
// change to the list of formats in the message must be made here too.
const std::string kReads = ", which is not a picture Quornel reads: PNG, PSD, BMP, JPEG, Targa, DDS.";
// The length is given because the header starts with a zero byte: taken as a C string it would be
// empty. It describes an uncompressed true-colour Targa of 4 x 4 pixels with 32 bits each.
const std::string kTargaHeader("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0\x20\x08", 18);

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, SaysWhatTheFileHolds) {
    const ProbeCase& c = GetParam();
    // Two optionals are compared, so an expected nullopt matches only an empty answer, and an
    // expected text must match to the last character.
    EXPECT_EQ(ProbeRouted(Bytes(c.head), c.name, c.reader), c.refusal);
}

// The rows vary name and reader apart from each other: the same DDS bytes named "wall.bin" pass
// for the DDS reader and are refused for the Targa reader.
INSTANTIATE_TEST_SUITE_P(
    Routed, ProbeTest,
    ::testing::Values(
        ProbeCase{"PngNamedWebp", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR", "wall.webp", PictureFormat::Targa,
                  "\"wall.webp\" holds a PNG picture, not what its name says: named \"wall.png\", it is "
                  "imported as one."},
        ProbeCase{"JpegNamedJpe", "\xFF\xD8\xFF\xE0", "photo.JPE", PictureFormat::Dds,
                  "\"photo.JPE\" holds a JPEG picture, not what its name says: named \"photo.jpg\", it is "
                  "imported as one."},
        // The reader's own extension: its texts stand.
        ProbeCase{"JpegNamedTga", "\xFF\xD8\xFF\xE0", "photo.tga", PictureFormat::Targa, std::nullopt},
        ProbeCase{"TextNamedDds", std::string(300, 't'), "text.DDS", PictureFormat::Dds, std::nullopt},
        ProbeCase{"TargaIntoDxtUnderNoExtension", kTargaHeader, "wall", PictureFormat::Dds, std::nullopt},
        ProbeCase{"DdsForTheDdsReader", "DDS |\0\0\0", "wall.bin", PictureFormat::Dds, std::nullopt},
        ProbeCase{"DdsForTheTargaReader", "DDS |\0\0\0", "wall.bin", PictureFormat::Targa,
                  "\"wall.bin\" holds a DDS file, not what its name says: named \"wall.dds\", it is imported "
                  "as one."},
        ProbeCase{"GifNamedGif", "GIF89a\1\0\1\0", "anim.gif", PictureFormat::Targa,
                  "\"anim.gif\" holds a GIF picture" + kReads},
        ProbeCase{"WebP", std::string("RIFF\0\1\0\0WEBPVP8 ", 16), "leaf.webp", PictureFormat::Targa,
                  "\"leaf.webp\" holds a WebP picture" + kReads},
        ProbeCase{"TextNamedTxt", "These are my notes on the textures.\n", "notes.txt", PictureFormat::Dds,
                  "\"notes.txt\" holds text" + kReads},
        // A Targa header's second byte is 0 or 1: no text, no signature above.
        ProbeCase{"TargaHeader", kTargaHeader, "wall.targa", PictureFormat::Targa, std::nullopt},
        // Shorter than a Targa header: the reader's own "too short" says more.
        ProbeCase{"ShortText", "TGA?", "short.txt", PictureFormat::Targa, std::nullopt},
        ProbeCase{"NothingKnown", std::string("\x10\x20\x30\0\x01\x02", 6), "x.dat", PictureFormat::Targa,
                  std::nullopt},
        ProbeCase{"Empty", "", "empty.tga", PictureFormat::Targa, std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
} // namespace quornel::test
