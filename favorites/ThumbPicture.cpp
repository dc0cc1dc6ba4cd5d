/*
 * Holds an entry's picture in the form it arrived in and turns it into a square of
 * kThumbPictureSide when asked. The factories and constructors pick a Form and fill a Data that
 * copies share by pointer. For covers, Decode and StoredJpeg go through Resolve, which reads the
 * files at most once and records the outcome in the shared Data, so other copies see it too.
 * Resolve writes from const methods without a lock, so a cover has to be pinned before copies go
 * to another thread.
 */
#include "favorites/ThumbPicture.h"

#include <algorithm>
#include <atomic>

#include "image/EntryPicture.h"
#include "image/Jpeg.h"

namespace tarvo {

// Decode returns entry pictures as they were drawn, without FitToThumbSide, so the two sides have
// to agree.
static_assert(kEntryPictureSide == kThumbPictureSide);

namespace {

// Quality of a large thumbnail kept as its drawn entry picture.
constexpr int kKeptQuality = 90;
constexpr std::uint8_t kWhite = 255;

std::uint64_t NextId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// A size of at most kMaxStoredPictureSide on either side, as the JPEG declares it.
bool LikelyStoredSize(std::string_view jpeg) {
    // Checking the declared size keeps larger pictures from being decoded: 4096 x 4096 passes and
    // already takes 4096 * 4096 * 3 = 50,331,648 bytes of pixels, while 4097 x 10 is refused.
    const auto size = DeclaredJpegSize(jpeg);
    return size && size->first >= 1 && size->second >= 1 && size->first <= kMaxStoredPictureSide &&
           size->second <= kMaxStoredPictureSide;
}

bool IsSideSquare(std::string_view jpeg) {
    const auto size = DeclaredJpegSize(jpeg);
    return size && size->first == kThumbPictureSide && size->second == kThumbPictureSide;
}

}  // namespace

enum class Form { None, Pixels, Stored, Thumbnail, Cover };

struct ThumbPicture::Data {
    Form form = Form::None;
    std::uint64_t id = NextId();
    std::shared_ptr<const DecodedImage> pixels;  // Pixels
    std::shared_ptr<const std::string> jpeg;     // Stored, Thumbnail, a resolved Cover
    // A cover until it is resolved.
    std::string account;
    std::shared_ptr<const CoverFiles> files;
    std::shared_ptr<Data> fallback;
    // Set even when no file was usable, so that missing files are not looked for again at each
    // display.
    bool resolved = false;
};

ThumbPicture::ThumbPicture() : data_(std::make_shared<Data>()) {}

ThumbPicture::ThumbPicture(std::shared_ptr<Data> data) : data_(std::move(data)) {}

ThumbPicture::ThumbPicture(DecodedImage picture) : data_(std::make_shared<Data>()) {
    data_->form = Form::Pixels;
    data_->pixels = std::make_shared<const DecodedImage>(std::move(picture));
}

ThumbPicture ThumbPicture::Stored(std::string jpeg) {
    auto data = std::make_shared<Data>();
    data->form = Form::Stored;
    data->jpeg = std::make_shared<const std::string>(std::move(jpeg));
    return ThumbPicture(std::move(data));
}

ThumbPicture ThumbPicture::Thumbnail(std::string_view bytes) {
    auto data = std::make_shared<Data>();
    if (!ThumbnailReads(bytes))
        return ThumbPicture(std::move(data));  // the outline alone
    // 16,384 bytes are still kept as sent; from 16,385 on the picture is drawn now. Its form is
    // then Stored, because Decode would draw a Thumbnail into the outline a second time.
    if (bytes.size() <= kMaxKeptThumbnailBytes) {
        data->form = Form::Thumbnail;
        data->jpeg = std::make_shared<const std::string>(bytes);
        return ThumbPicture(std::move(data));
    }
    auto encoded = EncodeJpeg(DrawEntryPictureFromBytes(bytes), kKeptQuality);
    if (!encoded)
        return ThumbPicture(std::move(data));
    data->form = Form::Stored;
    data->jpeg = std::make_shared<const std::string>(std::move(*encoded));
    return ThumbPicture(std::move(data));
}

ThumbPicture ThumbPicture::Cover(std::string account, std::shared_ptr<const CoverFiles> files,
                                 ThumbPicture fallback) {
    auto data = std::make_shared<Data>();
    data->form = Form::Cover;
    data->account = std::move(account);
    data->files = std::move(files);
    data->fallback = std::move(fallback.data_);
    return ThumbPicture(std::move(data));
}

void ThumbPicture::Resolve(std::optional<DecodedImage>* decoded) const {
    Data& d = *data_;
    if (d.form != Form::Cover || d.resolved)
        return;
    d.resolved = true;
    if (d.files && *d.files) {
        for (int which = 0; which < 2; ++which) {
            auto bytes = (*d.files)(d.account, which);
            if (!bytes)
                continue;
            // Decoding is the test: a file that exists but does not decode lets the loop go on, so
            // file 1 gets its turn after a damaged file 0.
            if (auto picture = DecodeStoredPicture(*bytes)) {
                d.jpeg = std::make_shared<const std::string>(std::move(*bytes));
                if (decoded)
                    *decoded = std::move(picture);
                break;
            }
        }
    }
    // The callback and the account have no use after the one attempt. The fallback stays when
    // nothing was found, as Decode then shows it.
    d.files.reset();
    d.account = {};
    d.account.shrink_to_fit();
    if (d.jpeg)
        d.fallback.reset();
}

DecodedImage ThumbPicture::Decode() const {
    const Data& d = *data_;
    switch (d.form) {
        case Form::None:
            return DrawEntryPicture(nullptr);
        case Form::Pixels:
            return FitToThumbSide(*d.pixels);
        case Form::Thumbnail:
            return DrawEntryPictureFromBytes(*d.jpeg);
        case Form::Stored:
        case Form::Cover:
            break;
    }
    // A cover resolved now was decoded to check it: that picture is shown.
    std::optional<DecodedImage> picture;
    // Returns at once for a Stored picture or a cover resolved earlier; `picture` then stays empty
    // and the kept bytes are decoded below.
    Resolve(&picture);
    if (d.jpeg) {
        if (!picture)
            picture = DecodeStoredPicture(*d.jpeg);
        if (picture)
            return FitToThumbSide(std::move(*picture));
        return BlankThumbPicture();  // damaged since it was read: a blank picture
    }
    if (d.form == Form::Cover)
        return d.fallback ? ThumbPicture(d.fallback).Decode() : BlankThumbPicture();
    return BlankThumbPicture();
}

std::shared_ptr<const std::string> ThumbPicture::StoredJpeg() const {
    const Data& d = *data_;
    // A Thumbnail is left out whatever its size, since its bytes are the picture before it is
    // drawn into the outline. A cover that shows its fallback has no jpeg and gives nullptr too.
    if (d.form != Form::Stored && d.form != Form::Cover)
        return nullptr;
    Pin();
    return d.jpeg && IsSideSquare(*d.jpeg) ? d.jpeg : nullptr;
}

std::uint64_t ThumbPicture::Id() const {
    return data_->id;
}

std::size_t ThumbPicture::HeldBytes() const {
    const Data& d = *data_;
    std::size_t bytes = sizeof(Data) + d.account.capacity();
    if (d.jpeg)
        bytes += d.jpeg->size();
    if (d.pixels)
        bytes += d.pixels->pixels.size();
    return bytes;
}

bool IsStoredPicture(std::string_view jpeg) {
    return LikelyStoredSize(jpeg) && ReadJpegHeader(jpeg).has_value();
}

std::optional<DecodedImage> DecodeStoredPicture(std::string_view jpeg) {
    if (!LikelyStoredSize(jpeg))
        return std::nullopt;
    auto image = DecodeJpegFull(jpeg);
    if (!image)
        return std::nullopt;
    return std::move(*image);
}

DecodedImage BlankThumbPicture() {
    DecodedImage image;
    image.width = image.height = image.sourceWidth = image.sourceHeight = kThumbPictureSide;
    image.pixels.assign(std::size_t(kThumbPictureSide) * kThumbPictureSide * 3, kWhite);
    return image;
}

bool PixelsMatch(const DecodedImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 3;
}

// Copies the overlap row by row. With left = -10, a source 50 wide and a target 120 wide, x0 is 0
// and x1 is 40, so source columns 10 to 49 land in target columns 0 to 39. The target has to hold
// its full pixels already.
void DrawAt(DecodedImage& target, const DecodedImage& source, int left, int top) {
    if (!PixelsMatch(source))
        return;
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(target.width, left + source.width);
    const int y1 = std::min(target.height, top + source.height);
    // A negative width would become a huge count in std::copy. An empty height needs no test
    // because the row loop does not run.
    if (x0 >= x1)
        return;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* from =
            &source.pixels[(std::size_t(y - top) * source.width + std::size_t(x0 - left)) * 3];
        std::uint8_t* to = &target.pixels[(std::size_t(y) * target.width + std::size_t(x0)) * 3];
        std::copy(from, from + std::size_t(x1 - x0) * 3, to);
    }
}

DecodedImage FitToThumbSide(DecodedImage picture) {
    if (picture.width == kThumbPictureSide && picture.height == kThumbPictureSide &&
        PixelsMatch(picture))
        return picture;
    DecodedImage fitted = BlankThumbPicture();
    DrawAt(fitted, picture, 0, 0);
    return fitted;
}

std::optional<std::pair<int, int>> DeclaredJpegSize(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned>(std::uint8_t(bytes[i])); };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return std::nullopt;
    std::size_t i = 2;
    while (i + 1 < bytes.size()) {
        // In a run such as FF FF C0 this steps one byte at a time up to the last FF, so the marker
        // read is C0.
        if (at(i) != 0xFF || at(i + 1) == 0xFF) {
            ++i;  // stray bytes and fill bytes
            continue;
        }
        const unsigned marker = at(i + 1);
        i += 2;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // no segment follows
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        if (i + 2 > bytes.size())
            return std::nullopt;
        const std::size_t length = (at(i) << 8) | at(i + 1);
        if (length < 2)
            return std::nullopt;
        // C4, C8 and CC lie in the range of the frame headers but are none; C4, for one, defines
        // Huffman tables.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Seven bytes reach through the width: two of length, one of precision, two of height,
            // two of width. 00 11 08 00 78 00 A0 gives height 120 and width 160, returned width
            // first.
            if (length < 7 || i + 7 > bytes.size())
                return std::nullopt;
            const int height = static_cast<int>((at(i + 3) << 8) | at(i + 4));
            const int width = static_cast<int>((at(i + 5) << 8) | at(i + 6));
            return std::pair{width, height};
        }
        i += length;
    }
    return std::nullopt;
}

}  // namespace tarvo
