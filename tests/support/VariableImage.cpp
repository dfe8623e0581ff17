/*
 * Builds the image in a fixed order. The root, programming, versions, runtime and culture records
 * come first, then one list and one Variable record per enumeration, then the word list of all
 * Variable records. Offsets that are known only after later records are added get patched into
 * root and programming at the end.
 */
#include "tests/support/VariableImage.h"

namespace DBSHMTest {

VariableImage::VariableImage(const std::vector<std::vector<Entry>>& enumerations)
{
    using TestSupport::MappedImageBuilder;
    constexpr uint32_t kNone = MappedImageBuilder::kNone;
    uint32_t root = builder.AddRecord({0x4602b398u, 1, 0, kNone, 0, kNone, 0});
    programming = builder.AddRecord({0xe30a1195u, 2, kNone, 0, 0, kNone, 0, kNone, 0, kNone});
    uint32_t versions = builder.AddWordList({0});
    uint32_t runtime = builder.AddRecord({0x97f8871cu, 3, 0, versions, 0, 0});
    uint32_t culture = builder.AddRecord({0xf8e6e10cu, 4, kNone, 0, runtime, 1, 0, 0, 0});
    for (const std::vector<Entry>& entries : enumerations) {
        // An empty enumeration keeps kNone, which goes both into lists and into its Variable
        // record.
        uint32_t list = kNone;
        if (!entries.empty()) {
            std::vector<uint32_t> words;
            for (const Entry& entry : entries) {
                // Each entry takes four words: two zeros, then value and text key. For example,
                // two entries give 8 words, which is 32 bytes.
                words.insert(words.end(), {0, 0, entry.value, entry.textKey});
            }
            uint32_t bytes = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
            list = builder.AddList(MappedImageBuilder::kListTag, bytes, words.data(), bytes);
        }
        lists.push_back(list);
        variables.push_back(builder.AddRecord({0x10277429u, 10, 0, 0, 0, 0, 0, 0, list, kNone, 0, 0}));
    }
    variableList = builder.AddWordList(variables);
    // Must follow the other Add calls, since programming, culture and variableList are offsets of
    // records already added.
    builder.Patch(root + 12, programming);
    builder.Patch(root + 20, culture);
    builder.Patch(programming + 20, variableList);
}

}  // namespace DBSHMTest
