/*
 * Hands out the embedded pictures as canvas images, decoding each on first request and caching it
 * by id. Get inserts an entry, then Decode fills it from the PNG bytes UIAssets gives. Once it is
 * filled, the entry's image points into its own pixel vector.
 */
#include "bootloader/ui/PictureStore.h"

#include "bootloader/ui/UIAssets.h"

#include <stb_image.h>

namespace Boot {

const Canvas::Image* PictureStore::Get(int id)
{
    auto found = pictures_.find(id);
    if (found == pictures_.end()) {
        // The entry is inserted before decoding, so a picture that fails stays marked unusable and
        // is never decoded again.
        found = pictures_.emplace(id, Picture()).first;
        found->second.usable = Decode(id, found->second);
    }
    return found->second.usable ? &found->second.image : nullptr;
}

bool PictureStore::Decode(int id, Picture& picture)
{
    EmbeddedFile png = UIAssets::Picture(id);
    if (!png.data) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // A requested channel count of 0 keeps the file's own count, which the conversion below
    // branches on.
    unsigned char* decoded =
        stbi_load_from_memory(png.data, static_cast<int>(png.size), &width, &height, &channels, 0);
    if (!decoded) {
        return false;
    }
    // The canvas takes B, G, R, A: four channels swap red and blue, three gain an opaque alpha.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Any other count, such as grey or grey with alpha, leaves the picture unusable, so Get
    // returns null for it.
    bool usable = channels == 4 || channels == 3;
    if (usable) {
        picture.pixels.resize(count * 4);
        unsigned char* out = picture.pixels.data();
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* in = decoded + i * static_cast<size_t>(channels);
            // For example, an RGB pixel 10, 20, 30 becomes 30, 20, 10, 255.
            out[4 * i + 0] = in[2];
            out[4 * i + 1] = in[1];
            out[4 * i + 2] = in[0];
            out[4 * i + 3] = channels == 4 ? in[3] : 255;
        }
        // The stride is width * 4; a 64-pixel-wide icon gives 256 bytes a row.
        picture.image.Attach(picture.pixels.data(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                             width * 4);
    }
    stbi_image_free(decoded);
    return usable;
}

}  // namespace Boot
