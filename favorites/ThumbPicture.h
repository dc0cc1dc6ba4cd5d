#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/Image.h"

namespace tarvo {

// The side of the pictures of a favorites-manager tab.
inline constexpr int kThumbPictureSide = 120;

// A downloaded thumbnail larger than this is kept as its drawn entry picture, encoded, rather
// than as the bytes the site sent.
inline constexpr std::size_t kMaxKeptThumbnailBytes = 16 * 1024;

// The picture files of a favorites entry's cover, tried in order when it is first shown: the
// bytes of file `which` (0, 1, ..) of the account, nullopt when it is missing.
using CoverFiles = std::function<std::optional<std::string>(std::string_view account, int which)>;

// The picture of one entry of a favorites-manager tab, held the way it came: the JPEG bytes of a
// stored picture or a downloaded thumbnail, a cover that is read from the account's cache folder
// when it is first shown, or (for pictures made in memory) the pixels themselves. Decode gives the
// kThumbPictureSide square picture the entry shows. Copies share what they hold.
// A picture is made and changed on one thread; a finished one may be handed to another.
class ThumbPicture {
  public:
    // No picture: decodes to the entry picture's outline alone.
    ThumbPicture();
    // Pixels made in memory (a placeholder, a picture drawn by the caller); pictures of another
    // size show their top-left part on white.
    ThumbPicture(DecodedImage picture);  // NOLINT: a picture is a thumb picture

    // A picture of the thumbnail cache: shown at its own size at the top left, on white.
    static ThumbPicture Stored(std::string jpeg);
    // A thumbnail as downloaded: drawn into the entry picture (outline, then the thumbnail at
    // (20, 20)); not a JPEG or empty gives the outline alone. Only a JPEG's bytes are kept, and
    // one over kMaxKeptThumbnailBytes is kept as its drawn entry picture, encoded.
    static ThumbPicture Thumbnail(std::string_view bytes);
    // A favorites entry's cover: when first needed, files(account, 0), then files(account, 1)
    // as stored pictures; the first that decodes is kept from then on, else the fallback shows.
    static ThumbPicture Cover(std::string account, std::shared_ptr<const CoverFiles> files,
                              ThumbPicture fallback);

    // The picture the entry shows: always kThumbPictureSide square.
    DecodedImage Decode() const;
    // JPEG bytes that can be written as the stored picture as they are: those of a stored
    // picture of kThumbPictureSide square (resolved covers included); nullptr for any other.
    std::shared_ptr<const std::string> StoredJpeg() const;
    // A cover reads its files now (and keeps what it found); the others hold theirs already.
    void Pin() const { Resolve(nullptr); }
    // Equal for two pictures that show the same (copies of one another); never 0.
    std::uint64_t Id() const;
    // The bytes this picture holds of its own (shared parts counted in full).
    std::size_t HeldBytes() const;

    struct Data;

  private:
    explicit ThumbPicture(std::shared_ptr<Data> data);
    // Pin; a cover resolved now hands out the picture it decoded to check its bytes.
    void Resolve(std::optional<DecodedImage>* decoded) const;
    std::shared_ptr<Data> data_;
};

// The size the first frame header of a JPEG declares, found by walking its markers as libjpeg
// does; nullopt when no frame header comes before the scan data.
std::optional<std::pair<int, int>> DeclaredJpegSize(std::string_view bytes);

// The cheap check of a stored picture: a JPEG header libjpeg reads, declaring a size of at most
// kMaxStoredPictureSide on either side. The data after the header is looked at when it is shown.
inline constexpr int kMaxStoredPictureSide = 4096;
bool IsStoredPicture(std::string_view jpeg);

// A stored picture's bytes, decoded; nullopt when they are no JPEG or of an unlikely size.
std::optional<DecodedImage> DecodeStoredPicture(std::string_view jpeg);

// A white picture of the tab's side.
DecodedImage BlankThumbPicture();
// Whether the image holds the pixels its size says (three bytes each).
bool PixelsMatch(const DecodedImage& image);
// Draws source onto target with its top-left corner at (left, top), clipped at target's edges.
void DrawAt(DecodedImage& target, const DecodedImage& source, int left, int top);
// Shows `picture` at the tab's side: itself when it has that size, otherwise its top-left part
// on white (never scaled).
DecodedImage FitToThumbSide(DecodedImage picture);

}  // namespace tarvo
