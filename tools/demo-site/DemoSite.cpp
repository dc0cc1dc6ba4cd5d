#include "tools/demo-site/DemoSite.h"
#include "tools/demo-site/BoardSite.h"
#include "tools/demo-site/SiteText.h"
#include "tools/demo-site/TodaySite.h"
#include "tools/demo-site/UpdateSite.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/Placeholders.h"

#include <httplib.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <sys/socket.h>

namespace tarvo::demo {

namespace {

// ---- catalogue ---------------------------------------------------------------------------------

struct AlbumSpec {
    // The part DemoSite's members hand out; the other fields steer how its pages and pictures are
    // made and stay in here.
    DemoAlbum album;
    std::string pictureStem;  // picture titles: stem + " " + n, as written; empty: no titles
    int perLineOdd = 1;       // pictures per line on odd picture pages (even pages: 3)
    std::map<int, PictureKind> kinds;  // pictures (by index) that are not plain JPEG pictures
    int picturePages = 0;  // 0: kPicturesPerPage pictures to a page; else spread over this many
    int pictureBytes = 0;  // 0: the drawn sizes; else about this many bytes each (size accounts)
};

// An account written out by hand in BuildFixedAccounts. Each album's listPage decides where it is
// shown, so `pages` is independent of the albums and a list page may have none.
struct FixedAccount {
    int pages = 0;
    std::vector<int> failingPages;  // list pages that answer 500
    std::vector<int> inlinePages;   // list pages that hold all their albums on one line
    std::vector<AlbumSpec> albums;  // in list order
};

// As many albums on one list page as a million-album account of 20 pages needs.
constexpr int kGenMostPerPage = 50000;

// What ParseGen reads from the account name. Albums are numbered from 1 to pages * perPage across
// the list pages; a perPage of 0 gives list pages without albums.
struct GenAccount {
    int pages = 0;
    int perPage = 0;
    int pictures = 0;  // 0: a count that varies with the album
};

// "size-P-K-B": one album of K pictures of about B bytes on P picture pages.
struct SizeAccount {
    // Picture pages of the one album, not list pages: PageCount answers 1 for such an account.
    int pages = 0;
    int pictures = 0;
    int bytes = 0;
};

// Thumbnails narrower and wider, shorter and taller than the 100 pixels an entry picture shows.
constexpr int kThumbSizes[][2] = {{80, 60}, {100, 75}, {60, 80}, {150, 150}, {160, 40}};
// Has to equal the number of rows in kThumbSizes, because MakeAlbum takes its row modulo this
// count.
constexpr int kThumbSizeCount = 5;
// PictureOf picks the row by index modulo 6, so a row added or removed here means changing that 6
// too.
constexpr int kPictureSizes[][2] = {{160, 120}, {240, 180}, {320, 240},
                                    {480, 360}, {640, 480}, {800, 600}};
// Limits of the size accounts.
constexpr int kSizeMostPages = 1000;
// With at most 1000 pages and 5000 pictures, the products in PictureOf and PageRangeOf stay near
// five million, well inside an int.
constexpr int kSizeMostPictures = 5000;
constexpr int kSizeFewestBytes = 1024;
constexpr int kSizeMostBytes = 999999;

// Rounds up, so a partly filled last page counts, and an album without pictures still has one
// page. Were kPicturesPerPage 20, 45 pictures would give 64 / 20 = 3 pages.
int PagesFor(int pictures) {
    return pictures <= 0 ? 1 : (pictures + kPicturesPerPage - 1) / kPicturesPerPage;
}

// Derives page count, thumbnail path and thumbnail size from the few values given. thumbSize may
// be larger than the table but not negative: 12 % 5 picks row 2, 60 by 80.
AlbumSpec MakeAlbum(const std::string& account, std::string number, std::string titleOnPage,
                    int pictures, int listPage, int thumbSize, std::string stem) {
    AlbumSpec spec;
    DemoAlbum& a = spec.album;
    a.number = std::move(number);
    a.titleOnPageUtf8 = std::move(titleOnPage);
    // The title is kept twice: as HTML, which the pages write unchanged, and with its entities
    // decoded, for comparing with what a reader shows.
    a.titleUtf8 = DecodeHtmlEntities(a.titleOnPageUtf8);
    a.pictures = pictures;
    a.pages = PagesFor(pictures);
    a.listPage = listPage;
    // Uses a.number and not the parameter, which was moved from above.
    a.thumbPath = "/thumbs/" + account + "/" + a.number + ".jpg";
    a.thumbWidth = kThumbSizes[thumbSize % kThumbSizeCount][0];
    a.thumbHeight = kThumbSizes[thumbSize % kThumbSizeCount][1];
    spec.pictureStem = std::move(stem);
    return spec;
}

// The special cases below are set by position in the list (albums[3], albums[6]), so an album put
// in the middle would shift them to the wrong albums.
std::map<std::string, FixedAccount> BuildFixedAccounts() {
    std::map<std::string, FixedAccount> accounts;

    FixedAccount demo;
    demo.pages = 3;
    // List page 2 is written as a single table row on one line, so albums 5201, 5202 and 5203
    // share that line.
    demo.inlinePages = {2};
    demo.albums = {
        MakeAlbum("demo", "5101", "春天的花園", 12, 1, 0, "花朵"),
        MakeAlbum("demo", "5102", "台北夜市 &amp; 小吃", 8, 1, 1, "小吃 &amp; 飲料"),
        MakeAlbum("demo", "5103", "旅行, 日本京都", 6, 1, 2, "京都"),
        MakeAlbum("demo", "5201", "許願池", 3, 2, 3, "許願"),
        MakeAlbum("demo", "5202", "家庭聚會 2023", 10, 2, 0, "聚會"),
        MakeAlbum("demo", "5203", "海邊日落", 7, 2, 4, ""),
        MakeAlbum("demo", "5301", "秘密相簿", 5, 3, 2, "秘密"),
        MakeAlbum("demo", "5302", "大相簿 Big Album", 45, 3, 3, "Big"),
    };
    // Album 5201: its three pictures come on one line instead of a line each.
    demo.albums[3].perLineOdd = 3;
    // Album 5301, the only fixed album given a password.
    demo.albums[6].album.password = kDemoPassword;
    accounts["demo"] = std::move(demo);

    FixedAccount lineup;
    lineup.pages = 1;
    // Albums 7001 to 7012. Their picture counts run 2, 3, 4, 1 and repeat, while the thumbnail
    // sizes go round all five rows.
    for (int i = 1; i <= 12; ++i) {
        lineup.albums.push_back(MakeAlbum("lineup", std::to_string(7000 + i),
                                          "Line-up " + std::to_string(i), 1 + i % 4, 1, i,
                                          "Photo"));
    }
    // Album 7007 has 4 pictures, but its list cell says "no count", so a reader has to open the
    // album to learn the number.
    lineup.albums[6].album.countShown = false;
    accounts["lineup"] = std::move(lineup);

    FixedAccount broken;
    broken.pages = 3;
    // Page 2 answers 500 while page 3 still holds albums 9301 and 9302, which a reader finds only
    // if it goes on after the failure.
    broken.failingPages = {2};
    broken.albums = {
        MakeAlbum("broken", "9101", "Broken pictures", 4, 1, 0, "Photo"),
        MakeAlbum("broken", "9102", "Broken album page", 3, 1, 1, "Photo"),
        MakeAlbum("broken", "9301", "After the gap", 2, 3, 2, "Photo"),
        // Picture titles that cannot name a file ("/").
        MakeAlbum("broken", "9302", "Slashed titles", 2, 3, 3, "day/night"),
    };
    // The keys count from 0: 2.jpg is text instead of a picture and 3.jpg answers 404, while 1.jpg
    // and 4.jpg are ordinary.
    broken.albums[0].kinds = {{1, PictureKind::NotJpeg}, {2, PictureKind::Missing}};
    // The album stays in the list and its picture addresses still answer; opening its album page
    // gives 500.
    broken.albums[1].album.albumPageFails = true;
    // Thumbnails: the first album's is not a JPEG, the second's is missing.
    for (int i : {0, 1}) {
        DemoAlbum& a = broken.albums[std::size_t(i)].album;
        a.thumbKind = i == 0 ? PictureKind::NotJpeg : PictureKind::Missing;
        // There is no drawing to measure, so the list page writes 0 for both. ThumbnailBytesOf
        // returns before drawing for these two kinds, so the zeros do not reach DrawJpeg.
        a.thumbWidth = a.thumbHeight = 0;
    }
    accounts["broken"] = std::move(broken);
    return accounts;
}

// Built at first use. C++ makes the initialisation of a local static thread-safe, and the map is
// constant afterwards, so server threads read it without a lock and references into it stay valid.
const std::map<std::string, FixedAccount>& FixedAccounts() {
    static const std::map<std::string, FixedAccount> accounts = BuildFixedAccounts();
    return accounts;
}

// The parts of "a-b-c" between the dashes.
std::vector<std::string_view> DashParts(std::string_view rest) {
    // Empty parts are kept, so "3--4" gives "3", "" and "4", and an empty text gives one empty
    // part. The parts are views into the caller's text and must not outlive it.
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos)
            return parts;
        rest = rest.substr(dash + 1);
    }
}

// "gen-P-A" or "gen-P-A-K".
std::optional<GenAccount> ParseGen(std::string_view account) {
    // For a name shorter than four characters substr gives the whole name, so no length check is
    // needed first.
    if (account.substr(0, 4) != "gen-")
        return std::nullopt;
    // "gen-3-4" gives 3 list pages of 4 albums with varying picture counts; "gen-3-4-10" gives
    // each album 10 pictures.
    const std::vector<std::string_view> parts = DashParts(account.substr(4));
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    // The limits keep pages * perPage, which FindAlbum uses as the highest album number, at
    // 499,950,000 or less, inside a 32-bit int.
    const auto pages = ParseNumber(parts[0], 1, 9999);
    const auto perPage = ParseNumber(parts[1], 0, kGenMostPerPage);
    if (!pages || !perPage)
        return std::nullopt;
    GenAccount gen{*pages, *perPage, 0};
    if (parts.size() == 3) {
        const auto pictures = ParseNumber(parts[2], 1, 1000);
        if (!pictures)
            return std::nullopt;
        gen.pictures = *pictures;
    }
    return gen;
}

// "size-P-K-B".
std::optional<SizeAccount> ParseSize(std::string_view account) {
    if (account.substr(0, 5) != "size-")
        return std::nullopt;
    const std::vector<std::string_view> parts = DashParts(account.substr(5));
    if (parts.size() != 3)
        return std::nullopt;
    const auto pages = ParseNumber(parts[0], 1, kSizeMostPages);
    const auto pictures = ParseNumber(parts[1], 1, kSizeMostPictures);
    const auto bytes = ParseNumber(parts[2], kSizeFewestBytes, kSizeMostBytes);
    // More pages than pictures would leave some pages empty, so "size-3-2-2000" names no account.
    if (!pages || !pictures || !bytes || *pages > *pictures)
        return std::nullopt;
    return SizeAccount{*pages, *pictures, *bytes};
}

AlbumSpec SizeAlbum(const std::string& account, const SizeAccount& size) {
    AlbumSpec spec = MakeAlbum(
        account, "1",
        std::to_string(size.pictures) + " pictures of " + std::to_string(size.bytes) + " bytes",
        size.pictures, 1, 0, "Photo");
    // MakeAlbum counted pages by kPicturesPerPage; the account's own number replaces that. Both
    // fields need the same value: album.pages is what the page shows and checks, picturePages is
    // what places the pictures.
    spec.album.pages = size.pages;
    spec.picturePages = size.pages;
    spec.pictureBytes = size.bytes;
    return spec;
}

AlbumSpec GenAlbum(const std::string& account, const GenAccount& gen, int n) {
    // Without a count in the name it is worked out from the album number: album 1 has 1 + 7 = 8
    // pictures, album 2 has 15, album 4 has 1 + 28 % 24 = 5.
    const int pictures = gen.pictures > 0 ? gen.pictures : 1 + (n * 7) % 24;
    // The reverse of the numbering in ForEachPageAlbum: with 4 albums to a page, album 5 is on
    // page (5 - 1) / 4 + 1 = 2. The test for 0 avoids a division by zero.
    const int listPage = gen.perPage > 0 ? (n - 1) / gen.perPage + 1 : 1;
    return MakeAlbum(account, std::to_string(n), "Album " + std::to_string(n), pictures, listPage,
                     n - 1, "Photo");
}

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// 0 stands for "no such account"; Site and IsAccount rely on that. Fixed names are tried first,
// then the generated forms.
int PageCount(const std::string& account) {
    if (const auto it = FixedAccounts().find(account); it != FixedAccounts().end())
        return it->second.pages;
    if (const auto gen = ParseGen(account))
        return gen->pages;
    if (ParseSize(account))
        return 1;
    return 0;
}

// Every album of a list page in turn; a generated account's albums are made one at a time, so a
// page of tens of thousands is never held whole.
void ForEachPageAlbum(const std::string& account, int page,
                      const std::function<void(const AlbumSpec&)>& visit) {
    // An unknown account or a page out of range visits nothing. For generated accounts the album
    // passed to `visit` is a temporary, so a visitor that needs it later has to copy it.
    if (const auto it = FixedAccounts().find(account); it != FixedAccounts().end()) {
        for (const AlbumSpec& spec : it->second.albums) {
            if (spec.album.listPage == page)
                visit(spec);
        }
    } else if (const auto gen = ParseGen(account); gen && page >= 1 && page <= gen->pages) {
        // Numbers carry on from the page before: page 2 of "gen-3-4" starts at (2 - 1) * 4 + 0 + 1
        // = 5 and ends at 8.
        for (int i = 0; i < gen->perPage; ++i)
            visit(GenAlbum(account, *gen, (page - 1) * gen->perPage + i + 1));
    } else if (const auto size = ParseSize(account); size && page == 1) {
        visit(SizeAlbum(account, *size));
    }
}

// Holds the whole page at once, which suits DemoSite::Albums; ListPage uses ForEachPageAlbum
// directly to avoid that.
std::vector<AlbumSpec> PageAlbums(const std::string& account, int page) {
    std::vector<AlbumSpec> albums;
    ForEachPageAlbum(account, page, [&](const AlbumSpec& spec) { albums.push_back(spec); });
    return albums;
}

std::optional<AlbumSpec> FindAlbum(const std::string& account, const std::string& number) {
    if (const auto it = FixedAccounts().find(account); it != FixedAccounts().end()) {
        for (const AlbumSpec& spec : it->second.albums) {
            if (spec.album.number == number)
                return spec;
        }
        // A fixed account's search ends here, and its name is not tried as a generated one.
        return std::nullopt;
    }
    if (const auto gen = ParseGen(account)) {
        const auto n = ParseNumber(number, 1, gen->pages * gen->perPage);
        // The number is written back and compared, so another spelling of it, such as "007", finds
        // no album and the address answers 404.
        if (n && std::to_string(*n) == number)
            return GenAlbum(account, *gen, *n);
    }
    if (const auto size = ParseSize(account); size && number == "1")
        return SizeAlbum(account, *size);
    return std::nullopt;
}

// Only fixed accounts have failing or one-line pages; for a generated or unknown account this and
// PageInline are both false.
bool PageFails(const std::string& account, int page) {
    const auto it = FixedAccounts().find(account);
    return it != FixedAccounts().end() && Contains(it->second.failingPages, page);
}

bool PageInline(const std::string& account, int page) {
    const auto it = FixedAccounts().find(account);
    return it != FixedAccounts().end() && Contains(it->second.inlinePages, page);
}

struct Dimensions {
    int width = 0;
    int height = 0;
};
// Declared ahead because PictureOf needs it, while the drawing code it uses comes further down.
Dimensions SizedDimensions(int bytes);

// Picture `i` (from 0) of an album; built alone, so that serving one picture of a large album
// does not build the whole album.
DemoPicture PictureOf(const std::string& account, const AlbumSpec& spec, int i) {
    const DemoAlbum& a = spec.album;
    DemoPicture p;
    const int n = i + 1;
    p.index = i;
    // With picturePages set, the pictures are spread evenly: 10 pictures on 3 pages put indexes 0
    // to 3 on page 1, 4 to 6 on page 2 and 7 to 9 on page 3. PageRangeOf is the inverse and has to
    // change along with this.
    p.page =
        spec.picturePages > 0 ? i * spec.picturePages / a.pictures + 1 : i / kPicturesPerPage + 1;
    p.fileName = std::to_string(n) + ".jpg";
    p.path = "/pics/" + account + "/" + a.number + "/" + p.fileName;
    p.wretchPath = "/wretch-pics/" + account + "/" + a.number + "/" + p.fileName;
    p.fullSizePath = "/wretch-pics/" + account + "/" + a.number + "/o" + p.fileName;
    // The third picture of album 5101 is "P5101N3". The Xuite script on the album page names it,
    // and Site's photo address looks it up.
    p.photoId = "P" + a.number + "N" + std::to_string(n);
    if (!spec.pictureStem.empty())
        p.titleOnPageUtf8 = spec.pictureStem + " " + std::to_string(n);
    p.titleUtf8 = DecodeHtmlEntities(p.titleOnPageUtf8);
    if (spec.pictureBytes > 0) {
        // The first call for a byte size draws several trial pictures to find the dimensions, so
        // it is slow; later calls look up the result.
        const Dimensions sized = SizedDimensions(spec.pictureBytes);
        p.width = sized.width;
        p.height = sized.height;
    } else {
        p.width = kPictureSizes[i % 6][0];
        p.height = kPictureSizes[i % 6][1];
    }
    if (const auto it = spec.kinds.find(i); it != spec.kinds.end())
        p.kind = it->second;
    // Pictures 1, 3, 5 and so on have a full-size version and even ones have not; a missing or
    // non-JPEG picture has none whatever its number.
    p.hasFullSize = p.kind == PictureKind::Jpeg && n % 2 == 1;
    p.fullWidth = 2 * p.width;
    p.fullHeight = 2 * p.height;
    return p;
}

// The pictures (from index first to before end) whose page is `page` (PictureOf's rule).
std::pair<int, int> PageRangeOf(const AlbumSpec& spec, int page) {
    // The first index of a page is (page - 1) * pictures / pages rounded up, which is also where
    // the page before ends, so no picture is skipped or shown twice. For page 2 of 3 with 10
    // pictures: (10 + 2) / 3 = 4 up to, not including, (20 + 2) / 3 = 7.
    const int pictures = spec.album.pictures;
    const int pages = spec.picturePages;
    if (pages > 0)
        return {((page - 1) * pictures + pages - 1) / pages,
                std::min(pictures, (page * pictures + pages - 1) / pages)};
    // Taking the minimum on both ends makes a page past the last one an empty range instead of a
    // reversed one.
    return {std::min(pictures, (page - 1) * kPicturesPerPage),
            std::min(pictures, page * kPicturesPerPage)};
}

std::vector<DemoPicture> PicturesOf(const std::string& account, const AlbumSpec& spec) {
    std::vector<DemoPicture> pictures;
    for (int i = 0; i < spec.album.pictures; ++i)
        pictures.push_back(PictureOf(account, spec, i));
    return pictures;
}

// ---- pictures ----------------------------------------------------------------------------------

std::uint32_t Fnv1a(std::string_view text) {
    // 32-bit FNV-1a. Unlike std::hash its result is fixed by definition, so drawings and cookie
    // values seeded from it stay the same from run to run; another hash would change them all.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Scatters neighbouring inputs, so that seed, seed + 1 and seed + 2 in DrawJpeg give unrelated
// colours. The arithmetic is unsigned, so it wraps without undefined behaviour.
std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// mgr has to stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit casts
// that to the whole struct to reach `jump`.
struct JpegErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's own handler ends the process, and a replacement must not return to the library, so
// this jumps back to the setjmp in CompressRgb.
void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Replaces the default that prints libjpeg's messages to standard error.
void JpegSilent(j_common_ptr) {}

// Filled through jpeg_mem_dest, which allocates with malloc when data is null. The struct frees
// nothing itself; DrawJpeg does so after copying the bytes.
struct JpegOutput {
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

// Compresses RGB rows; false when libjpeg reports an error (out->data may still need free()).
bool CompressRgb(const unsigned char* rgb, int width, int height, int quality, JpegOutput* out) {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegSilent;
    // A libjpeg error below comes back here with a nonzero value. longjmp runs no destructors, so
    // nothing that needs one may be created between this point and the end of the function.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out->data, &out->size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set before it, and it resets the quantisation tables,
    // so the quality must be set after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines moves next_scanline on by itself, so the loop needs no counter.
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed without padding, so row y starts at y * width * 3. The const_cast is
        // there because libjpeg's row type is not const, although compression only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(cinfo.next_scanline) * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// A picture of gradients, tiles and a little grain, all drawn from the seed.
std::string DrawJpeg(int width, int height, std::uint32_t seed, int grain, int quality) {
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    const int r0 = int(Mix(seed) & 255), g0 = int(Mix(seed + 1) & 255),
              b0 = int(Mix(seed + 2) & 255);
    // Tiles are 16 to 47 pixels on a side.
    const int tile = 16 + int(Mix(seed + 3) % 32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The grain depends on seed and pixel position alone, so the same picture comes out
            // each time. With a grain of 8 the value is taken modulo 17 and lowered by 8, giving
            // -8 to 8.
            const int noise =
                grain > 0 ? int(Mix(seed ^ std::uint32_t(y * 65599 + x)) % (2 * grain + 1)) - grain
                          : 0;
            const bool dark = ((x / tile) + (y / tile)) % 2 == 0;
            // Red rises from left to right and green from top to bottom, each wrapping from 255 to
            // 0 when its start value carries it over. Noise is added after the wrap and may leave
            // the byte range, hence the clamping below.
            const int r = (r0 + x * 255 / width) % 256 + noise;
            const int g = (g0 + y * 255 / height) % 256 + noise;
            const int b = (dark ? b0 / 2 : 255 - b0 / 2) + noise;
            unsigned char* px = &rgb[(std::size_t(y) * width + x) * 3];
            px[0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            px[1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            px[2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
    }
    JpegOutput out;
    const bool ok = CompressRgb(rgb.data(), width, height, quality, &out);
    std::string bytes;
    if (ok && out.data != nullptr)
        bytes.assign(reinterpret_cast<const char*>(out.data), out.size);
    // Also needed after a failed compression, which may have left a buffer; free does nothing with
    // a null pointer. The text returned is then empty, which the Router answers with 404.
    std::free(out.data);
    return bytes;
}

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Access only with CacheMutex held. Entries are not removed, so memory grows with each different
// picture asked for until the process ends.
std::map<std::string, std::string>& Cache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// `make` runs with the lock held: a picture wanted by two requests at once is drawn once, but
// requests for other pictures wait meanwhile. `make` must not call Cached itself, since a
// std::mutex cannot be locked twice by one thread.
template <typename Make>
std::string Cached(const std::string& key, Make make) {
    std::lock_guard lock(CacheMutex());
    auto& cache = Cache();
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    return cache.emplace(key, make()).first->second;
}

// Sized pictures: a fixed grain, so that the size follows the pixel count closely.
constexpr int kSizedGrain = 8;
// The quality SizedDimensions measures with and SizedPicture tries first; the two have to agree
// for the 85 % margin to mean anything.
constexpr int kSizedQuality = 85;

// The largest 4:3 picture (width a multiple of 8) whose drawing for `bytes` takes at most 85 %
// of it, leaving room for the other pictures' own drawings; found once for each size.
Dimensions SizedDimensions(int bytes) {
    // A mutex apart from the cache's: the trial drawings bypass Cached, and their results are kept
    // here by byte size.
    static std::mutex mutex;
    static std::map<int, Dimensions> found;
    std::lock_guard lock(mutex);
    if (const auto it = found.find(bytes); it != found.end())
        return it->second;
    const std::uint32_t seed = Fnv1a("size\n" + std::to_string(bytes));
    const auto fits = [&](int step) {
        // Divides first, so the limit is rounded down to whole hundreds: for 1024 bytes it is 10 *
        // 85 = 850.
        return DrawJpeg(8 * step, 6 * step, seed, kSizedGrain, kSizedQuality).size() <=
               std::size_t(bytes) / 100 * 85;
    };
    // A binary search over 512 steps, so at most nine trial drawings. It relies on a larger
    // picture giving a larger file. If not even the first step fits, the answer is still 8 by 6.
    int low = 1, high = 512;  // widths 8 to 4096
    while (low < high) {
        // Rounded up so that the search ends: with low 4 and high 5, rounding down would try 4
        // again and again.
        const int mid = (low + high + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return found.emplace(bytes, Dimensions{8 * low, 6 * low}).first->second;
}

// A comment segment (FF FE) after the JFIF segment fills a picture up to `size` bytes.
std::string PadJpeg(std::string bytes, std::size_t size) {
    // A segment takes at least 4 bytes, two for the marker and two for the length, so a smaller
    // gap is left as it is. A text under 4 bytes, such as that of a failed drawing, is returned
    // unchanged too.
    if (bytes.size() + 4 > size || bytes.size() < 4)
        return bytes;
    // Offset 2 is just behind the start-of-image marker. If the JFIF segment (FF E0) follows, it
    // is skipped, as it should stay first. Its length, high byte first, counts itself but not its
    // marker, hence the extra 2: a length of 16 gives offset 20.
    std::size_t at = 2;
    if (static_cast<unsigned char>(bytes[2]) == 0xFF &&
        static_cast<unsigned char>(bytes[3]) == 0xE0)
        at += 2 + (std::size_t(static_cast<unsigned char>(bytes[4])) << 8 |
                   static_cast<unsigned char>(bytes[5]));
    static const std::string filler = "Tarvo demo picture, padded to its size. ";
    std::string segments;
    std::size_t rest = size - bytes.size();
    while (rest > 0) {
        std::size_t length = std::min<std::size_t>(rest, 65535 + 2);  // marker and length too
        // A rest of 1 to 3 bytes could not hold another segment. With 65540 to fill, a full 65537
        // would leave 3, so this one takes 65533 and the next one 7.
        if (rest - length > 0 && rest - length < 4)
            length -= 4;  // leaves room for one more whole segment
        const std::size_t text = length - 4;
        segments += "\xFF\xFE";
        // The length field counts its own two bytes but not the marker; the longest text, 65533
        // bytes, makes it 65535, the most it can hold.
        segments += static_cast<char>((text + 2) >> 8);
        segments += static_cast<char>((text + 2) & 0xFF);
        for (std::size_t i = 0; i < text; ++i)
            segments += filler[i % filler.size()];
        rest -= length;
    }
    bytes.insert(at, segments);
    return bytes;
}

// A picture of a size account: within 2 % of the account's size, drawn at the account's
// dimensions (a lower quality when the drawing would not fit) and padded to its own size.
std::string SizedPicture(const std::string& key, int bytes, Dimensions dims) {
    const std::uint32_t seed = Fnv1a(key);
    // For 10000 bytes this is 9800 plus 0 to 400, so 9800 to 10200, fixed for each picture. The
    // XOR keeps the number apart from those DrawJpeg takes from the same seed.
    const std::size_t size = std::size_t(bytes) - std::size_t(bytes) / 50 +
                             Mix(seed ^ 0x5A5A5A5Au) % (std::size_t(bytes) / 25 + 1);
    std::string drawn;
    // Tries qualities 85, 75 and so on down to 5. Should even the last be too large, that drawing
    // is kept and PadJpeg returns it without padding.
    for (int quality = kSizedQuality; quality >= 5; quality -= 10) {
        drawn = DrawJpeg(dims.width, dims.height, seed, kSizedGrain, quality);
        // The 4 is PadJpeg's smallest segment, so a drawing accepted here can be brought to
        // exactly `size`.
        if (drawn.size() + 4 <= size)
            break;
    }
    return PadJpeg(std::move(drawn), size);
}

// Both the server and DemoSite::PictureBytes come through here, so what a client receives can be
// compared byte for byte. An empty result means there is nothing to serve: an index out of range
// or a missing picture.
std::string PictureBytesOf(const std::string& account, const AlbumSpec& spec, int index) {
    if (index < 0 || index >= spec.album.pictures)
        return {};
    const DemoPicture picture = PictureOf(account, spec, index);
    if (picture.kind == PictureKind::Missing)
        return {};
    // Served with status 200 and as image/jpeg all the same; only the bytes show that it is no
    // picture.
    if (picture.kind == PictureKind::NotJpeg)
        return "This is not a picture, only text that claims to be one.\n";
    // Serves as cache key and as the drawing's seed, so a change to its form changes how the
    // pictures look. FullSizeBytesOf builds the same text for its seed.
    const std::string key =
        "pic\n" + account + "\n" + spec.album.number + "\n" + std::to_string(index);
    if (spec.pictureBytes > 0) {
        return Cached(key, [&] {
            return SizedPicture(key, spec.pictureBytes, {picture.width, picture.height});
        });
    }
    return Cached(key, [&] {
        // The grain falls 16, 13, 10, 7, 4, 1 as the sizes in kPictureSizes rise, so the larger
        // pictures are the smoother ones.
        return DrawJpeg(picture.width, picture.height, Fnv1a(key), 16 - index % 6 * 3, 85);
    });
}

// The full-size picture: the same drawing at twice the width and height.
std::string FullSizeBytesOf(const std::string& account, const AlbumSpec& spec, int index) {
    if (index < 0 || index >= spec.album.pictures)
        return {};
    const DemoPicture picture = PictureOf(account, spec, index);
    if (!picture.hasFullSize)
        return {};
    // Seeded like the ordinary picture, so the start colours and tile size are the same. The cache
    // key gets "full" in front, without which the two sizes would be taken for one another.
    const std::string seedKey =
        "pic\n" + account + "\n" + spec.album.number + "\n" + std::to_string(index);
    return Cached("full\n" + seedKey, [&] {
        return DrawJpeg(picture.fullWidth, picture.fullHeight, Fnv1a(seedKey), 16 - index % 6 * 3,
                        85);
    });
}

std::string ThumbnailBytesOf(const std::string& account, const AlbumSpec& spec) {
    if (spec.album.thumbKind == PictureKind::Missing)
        return {};
    // Shorter than any drawing and not a JPEG, yet not empty, so it is served where a missing
    // thumbnail gives 404.
    if (spec.album.thumbKind == PictureKind::NotJpeg)
        return "GIF89a, or so it says: a thumbnail that is not a JPEG picture.\n";
    const std::string key = "thumb\n" + account + "\n" + spec.album.number;
    return Cached(key, [&] {
        return DrawJpeg(spec.album.thumbWidth, spec.album.thumbHeight, Fnv1a(key), 2, 75);
    });
}

// ---- pages -------------------------------------------------------------------------------------

enum class Flavour { Big5, Utf8, Xuite, Wretch };

// Big5 and Wretch pages: Big5 text, pages chosen by query ("?page=N", "?p=N").
bool Big5Like(Flavour f) {
    return f == Flavour::Big5 || f == Flavour::Wretch;
}

// FlavourOf compares the first path segment with these texts, so a new flavour needs a case here
// and an entry in the list there.
std::string Prefix(Flavour f) {
    switch (f) {
        case Flavour::Big5:
            return "/big5/";
        case Flavour::Utf8:
            return "/utf8/";
        case Flavour::Xuite:
            return "/xuite/";
        case Flavour::Wretch:
            return "/wretch/";
    }
    return "/";
}

// The first page has no number in its address. Page 2 of "demo" is /big5/demo/?page=2 or
// /utf8/demo/list/2, and the Xuite home, /xuite/demo, has no slash at its end. Site has to accept
// what this writes.
std::string ListPath(Flavour f, const std::string& account, int page) {
    const std::string home = Prefix(f) + account + (f == Flavour::Xuite ? "" : "/");
    if (page == 1)
        return home;
    if (Big5Like(f))
        return home + "?page=" + std::to_string(page);
    return Prefix(f) + account + "/list/" + std::to_string(page);
}

std::string AlbumPath(Flavour f, const std::string& account, const std::string& number) {
    return Prefix(f) + account + "/album/" + number + (f == Flavour::Xuite ? "" : "/");
}

std::string PicturePagePath(Flavour f, const std::string& account, const std::string& number,
                            int page) {
    // The same pattern one level down: page 2 of album 5302 is /big5/demo/album/5302/?p=2 or
    // /utf8/demo/album/5302/page/2.
    const std::string album = AlbumPath(f, account, number);
    if (page == 1)
        return album;
    if (Big5Like(f))
        return album + "?p=" + std::to_string(page);
    return Prefix(f) + account + "/album/" + number + "/page/" + std::to_string(page);
}

// Where the form of a locked album page posts to; Site answers it for POST alone.
std::string UnlockPath(Flavour f, const std::string& account, const std::string& number) {
    return Prefix(f) + account + "/album/" + number + "/unlock";
}

// Collects one page as text. Callers pass UTF-8 for each flavour and leave the encoding to Line.
// The order is Head, the lines, Foot and then TakeText, which moves the text out and so ends the
// page's use.
class Page {
  public:
    explicit Page(Flavour f) : flavour_(f) {}
    // Each line is put in the page's encoding as it comes, so a page of many lines is held once,
    // as one text.
    void Line(std::string_view line) {
        if (Big5Like(flavour_))
            text_ += Utf8ToBig5Unbounded(line);
        else
            text_ += line;
        // The Utf8 flavour ends lines with a line feed, the other three with carriage return and
        // line feed. Line feeds inside `line`, as AlbumCell writes them, are passed on alone.
        text_ += flavour_ == Flavour::Utf8 ? "\n" : "\r\n";
    }
    // The charset named here has to agree with the encoding in Line and with ContentType. The
    // title is written as HTML, without escaping.
    void Head(const std::string& title) {
        Line("<!DOCTYPE html>");
        Line("<html>");
        Line(std::string("<head><meta charset=\"") + (Big5Like(flavour_) ? "big5" : "utf-8") +
             "\"><title>" + title + "</title></head>");
        Line("<body>");
    }
    void Foot() {
        Line("<div class=\"footer\">Tarvo demo albums</div>");
        Line("</body>");
        Line("</html>");
    }
    // The page in its encoding; every line (the last one too) ends with a line end.
    std::string TakeText() { return std::move(text_); }
    std::string ContentType() const {
        return Big5Like(flavour_) ? "text/html; charset=big5" : "text/html; charset=utf-8";
    }

  private:
    Flavour flavour_;
    std::string text_;
};

std::string AlbumCell(Flavour f, const std::string& base, const std::string& account,
                      const DemoAlbum& a, bool oneLine) {
    std::vector<std::string> parts;
    const std::string href = AlbumPath(f, account, a.number);
    if (f == Flavour::Xuite) {
        // The thumbnail's address in two parts, the folder relative to the site and the album
        // number without ".jpg": the section's texts put the site in front and ".jpg" after.
        parts.push_back("<a class=\"book\" href=\"" + href + "\">open</a><div class=\"cover\" " +
                        "data-thumbs=\"/thumbs/" + account + "/\" data-file=\"" + a.number +
                        "\"></div>");
    } else {
        parts.push_back("<a class=\"book\" href=\"" + href + "\"><img class=\"cover\" src=\"" +
                        base + a.thumbPath + "\" width=\"" + std::to_string(a.thumbWidth) +
                        "\" height=\"" + std::to_string(a.thumbHeight) + "\"></a>");
    }
    parts.push_back("<span class=\"title\">" + a.titleOnPageUtf8 + "</span>");
    parts.push_back(a.countShown
                        ? "<span class=\"count\">" + std::to_string(a.pictures) + "</span> pictures"
                        : std::string("<span class=\"nocount\">no count</span>"));
    std::string cell = "<td class=\"album\">";
    // With oneLine false each part starts a new line and so does the closing tag, which makes a
    // cell of three parts five lines long.
    for (const std::string& part : parts) {
        cell += oneLine ? "" : "\n";
        cell += part;
    }
    return cell + (oneLine ? "" : "\n") + "</td>";
}

// Expects an existing account and a page in range; Site has checked both.
Page ListPage(Flavour f, const std::string& base, const std::string& account, int page) {
    const int pages = PageCount(account);
    Page html(f);
    html.Head(account + " - Tarvo demo albums");
    html.Line("<h2 class=\"account\">" + account + "</h2>");
    html.Line("<div class=\"pager\">Page " + std::to_string(page) + " of <b id=\"pagecount\">" +
              std::to_string(pages) + "</b></div>");
    html.Line("<table class=\"albums\">");
    // A one-line page has to go out in a single Line call, so its row is collected first.
    // Otherwise each album is written and let go before the next is made.
    if (PageInline(account, page)) {
        std::string row = "<tr>";
        ForEachPageAlbum(account, page, [&](const AlbumSpec& spec) {
            row += AlbumCell(f, base, account, spec.album, true);
        });
        html.Line(row + "</tr>");
    } else {
        ForEachPageAlbum(account, page, [&](const AlbumSpec& spec) {
            html.Line("<tr>" + AlbumCell(f, base, account, spec.album, false) + "</tr>");
        });
    }
    html.Line("</table>");
    // The first page has no link back and the last none forward, so a one-page account gets an
    // empty block.
    std::string nav = "<div class=\"nav\">";
    if (page > 1)
        nav += "<a href=\"" + ListPath(f, account, page - 1) + "\">previous</a> ";
    if (page < pages)
        nav += "<a href=\"" + ListPath(f, account, page + 1) + "\">next</a>";
    html.Line(nav + "</div>");
    html.Foot();
    return html;
}

Page AlbumPage(Flavour f, const std::string& base, const std::string& account,
               const AlbumSpec& spec, int page, bool open) {
    const DemoAlbum& a = spec.album;
    Page html(f);
    html.Head("Album " + a.number);
    html.Line("<div class=\"crumbs\"><a href=\"" + ListPath(f, account, a.listPage) + "\">" +
              account + "</a></div>");
    // A locked page still answers 200 and shows the album number, but neither title, picture count
    // nor pictures. A reader has to recognise the form.
    if (!open) {
        html.Line("<h1 class=\"locked\">This album is protected</h1>");
        html.Line("<form method=\"post\" action=\"" + UnlockPath(f, account, a.number) +
                  "\"><input type=\"password\" name=\"pwd\"><input type=\"submit\" "
                  "value=\"Open\"></form>");
        html.Foot();
        return html;
    }
    html.Line("<h1 class=\"album-title\">" + a.titleOnPageUtf8 + "</h1>");
    html.Line("<div class=\"info\"><span class=\"pics\">" + std::to_string(a.pictures) +
              "</span> pictures, page " + std::to_string(page) + " of <b id=\"subpages\">" +
              std::to_string(a.pages) + "</b></div>");
    html.Line("<div class=\"photos\">");
    // Only the page's own pictures are built: a page of a large album stays quick to serve.
    std::vector<DemoPicture> onPage;
    const auto [first, end] = PageRangeOf(spec, page);
    for (int i = first; i < end; ++i)
        onPage.push_back(PictureOf(account, spec, i));
    // Utf8 pages write picture addresses relative to the site's root, the others in full, so a
    // reader has to handle both.
    const std::string pictureBase = f == Flavour::Utf8 ? "" : base;
    const auto address = [&](const DemoPicture& p) {
        return pictureBase + (f == Flavour::Wretch ? p.wretchPath : p.path);
    };
    // Odd pages follow the album's own setting, even pages put three to a line. The loop steps by
    // this number, so perLineOdd must be at least 1.
    const std::size_t perLine = std::size_t(page % 2 == 1 ? spec.perLineOdd : 3);
    for (std::size_t i = 0; i < onPage.size(); i += perLine) {
        // This `end` counts within onPage and hides the outer one, which counts within the album.
        const std::size_t end = std::min(onPage.size(), i + perLine);
        // The frame form, with the title on a line of its own, is for pages of one picture per
        // line. A single picture left over in rows of three still gets a row.
        if (end - i == 1 && perLine == 1) {
            html.Line("<div class=\"frame\"><img src=\"" + address(onPage[i]) +
                      "\" class=\"photo\" /></div>");
            html.Line("<span class=\"pictitle\">" + onPage[i].titleOnPageUtf8 + "</span>");
            continue;
        }
        std::string row = "<div class=\"row\">";
        for (std::size_t k = i; k < end; ++k) {
            row += (k == i ? "" : " ");
            row += "<img src=\"" + address(onPage[k]) +
                   "\" class=\"photo\" /><span class=\"pictitle\">" + onPage[k].titleOnPageUtf8 +
                   "</span>";
        }
        html.Line(row + "</div>");
    }
    html.Line("</div>");
    // Xuite pages name their pictures a second time as script calls, with width and photo id. The
    // number after "p" counts from 1 over the whole album, not from the start of the page.
    if (f == Flavour::Xuite) {
        html.Line("<script type=\"text/javascript\">");
        html.Line("var MY_PHOTOS = new PhotoList();");
        for (const DemoPicture& p : onPage) {
            html.Line("MY_PHOTOS.insert(p" + std::to_string(p.index + 1) + ",'" +
                      p.titleOnPageUtf8 + "','" + base + p.path + "',0," + std::to_string(p.width) +
                      "," + p.photoId + ",0,0,0,0,0);");
        }
        html.Line("</script>");
    }
    std::string nav = "<div class=\"nav\">";
    if (page > 1)
        nav += "<a href=\"" + PicturePagePath(f, account, a.number, page - 1) + "\">previous</a> ";
    if (page < a.pages)
        nav += "<a href=\"" + PicturePagePath(f, account, a.number, page + 1) + "\">next</a>";
    html.Line(nav + "</div>");
    html.Foot();
    return html;
}

// ---- requests ----------------------------------------------------------------------------------

std::string UrlDecode(std::string_view text) {
    std::string out;
    // A percent sign without two hex digits behind it stays as it is, so "100%" is unchanged,
    // while "%41+b" becomes "A b". The digits are tested first because std::stoi throws on text it
    // cannot read.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The value of a field of a query or form text ("a=1&b=2"), if present.
std::optional<std::string> FormField(std::string_view text, std::string_view name) {
    // The first field of that name wins. One without "=" gives an empty text, which differs from
    // an absent field. The text is split before it is decoded, so an encoded "&" inside a value
    // does not cut it short.
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const auto eq = pair.find('=');
        if (UrlDecode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : UrlDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        text = text.substr(amp + 1);
    }
    return std::nullopt;
}

// The casts matter: std::isspace is undefined for negative values, which a plain char may have for
// bytes above 127.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// True when one of the request's Cookie lines holds the cookie name=value.
bool HasCookie(const httplib::Request& req, const std::string& name, const std::string& value) {
    // The header may come more than once, so each Cookie line is searched. Values are compared as
    // sent, without URL decoding.
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        // Kept in a variable because `line` and `item` are views into it.
        const std::string header = req.get_header_value("Cookie", i);
        std::string_view line = header;
        while (!line.empty()) {
            const auto semi = line.find(';');
            const std::string_view item = Trim(line.substr(0, semi));
            const auto eq = item.find('=');
            if (eq != std::string_view::npos && Trim(item.substr(0, eq)) == name &&
                Trim(item.substr(eq + 1)) == value) {
                return true;
            }
            if (semi == std::string_view::npos)
                break;
            line = line.substr(semi + 1);
        }
    }
    return false;
}

// The page's text is moved into the answer, not copied: a list page may be large.
void Answer(httplib::Response& res, Page page) {
    res.status = 200;
    res.set_header("Content-Type", page.ContentType());
    res.body = page.TakeText();
}

void NotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
}

void ServerError(httplib::Response& res) {
    res.status = 500;
    res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>\n", "text/html");
}

void Jpeg(httplib::Response& res, const std::string& bytes) {
    res.status = 200;
    res.set_content(bytes, "image/jpeg");
}

// Chooses the answer from the path's segments. It holds nothing but base and its members are
// const, so the server's threads share one Router.
struct Router {
    std::string base;  // "http://127.0.0.1:<port>"

    void Route(const httplib::Request& req, httplib::Response& res) const {
        const std::vector<std::string> s = Segments(req.path);
        const bool post = req.method == "POST";
        if (s.empty()) {
            Index(res);
            return;
        }
        // Tested before the method, so it answers 500 to GET and POST alike.
        if (s[0] == "status" && s.size() == 2 && s[1] == "500") {
            ServerError(res);
            return;
        }
        const std::optional<Flavour> flavour = FlavourOf(s[0]);
        // Only the flavours' pages take a POST, and Site decides which of them; pictures,
        // thumbnails and other addresses answer 404.
        if (post && !flavour) {
            NotFound(res);
            return;
        }
        if (s[0] == "pics" && s.size() == 4) {
            Picture(res, s[1], s[2], s[3], false);
        } else if (s[0] == "wretch-pics" && s.size() == 4) {
            Picture(res, s[1], s[2], s[3], true);
        } else if (s[0] == "thumbs" && s.size() == 3) {
            Thumbnail(res, s[1], s[2]);
        } else if (flavour) {
            Site(req, res, *flavour, s);
        } else {
            NotFound(res);
        }
    }

    static std::optional<Flavour> FlavourOf(const std::string& segment) {
        for (Flavour f : {Flavour::Big5, Flavour::Utf8, Flavour::Xuite, Flavour::Wretch}) {
            if ("/" + segment + "/" == Prefix(f))
                return f;
        }
        return std::nullopt;
    }

    void Index(httplib::Response& res) const {
        Page html(Flavour::Utf8);
        html.Head("Tarvo demo albums");
        html.Line("<h1>Tarvo demo albums</h1>");
        for (const char* account : {"demo", "lineup", "broken", "gen-3-4"}) {
            html.Line(std::string("<p>") + account + ": <a href=\"/big5/" + account +
                      "/\">Big5</a> <a href=\"/utf8/" + account +
                      "/\">UTF-8</a> <a href=\"/xuite/" + account +
                      "\">Xuite</a> <a href=\"/wretch/" + account + "/\">Wretch</a></p>");
        }
        html.Foot();
        Answer(res, std::move(html));
    }

    // "<n>.jpg", and with fullSizeAllowed also "o<n>.jpg" (the full-size picture).
    void Picture(httplib::Response& res, const std::string& account, const std::string& number,
                 std::string file, bool fullSizeAllowed) const {
        const auto spec = FindAlbum(account, number);
        // For "o3.jpg" the letter is taken off and picture 3 is served in full size. Where full
        // size is not allowed the "o" stays, and the number check below turns the name down.
        const bool fullSize = fullSizeAllowed && !file.empty() && file[0] == 'o';
        if (fullSize)
            file.erase(0, 1);
        const auto dot = file.rfind(".jpg");
        // rfind together with the size test requires ".jpg" at the very end of the name.
        if (!spec || dot == std::string::npos || dot + 4 != file.size()) {
            NotFound(res);
            return;
        }
        const auto n = ParseNumber(std::string_view(file).substr(0, dot), 1, spec->album.pictures);
        // Compares with the name the site itself writes, so another spelling of the same number
        // gets 404.
        if (!n || std::to_string(*n) + ".jpg" != file) {
            NotFound(res);
            return;
        }
        const std::string bytes = fullSize ? FullSizeBytesOf(account, *spec, *n - 1)
                                           : PictureBytesOf(account, *spec, *n - 1);
        // Covers missing pictures, and full-size requests for pictures that have no such version.
        if (bytes.empty()) {
            NotFound(res);
            return;
        }
        Jpeg(res, bytes);
    }

    void Thumbnail(httplib::Response& res, const std::string& account,
                   const std::string& file) const {
        const auto dot = file.rfind(".jpg");
        // The album is looked up only when the name ends in ".jpg"; the part before it is the
        // album number.
        const auto spec = dot == std::string::npos || dot + 4 != file.size()
                              ? std::nullopt
                              : FindAlbum(account, file.substr(0, dot));
        if (!spec) {
            NotFound(res);
            return;
        }
        const std::string bytes = ThumbnailBytesOf(account, *spec);
        if (bytes.empty()) {
            NotFound(res);
            return;
        }
        // Every thumbnail answer sets the same cookie, so a reader's later thumbnail requests
        // show whether they come from the client that got it.
        res.set_header("Set-Cookie", std::string(kThumbCookie) + "=" + account + "; path=/thumbs/");
        Jpeg(res, bytes);
    }

    // Pages of one flavour: s[0] is the flavour, s[1] the account.
    void Site(const httplib::Request& req, httplib::Response& res, Flavour f,
              const std::vector<std::string>& s) const {
        // The order of the tests matters: list pages first, then the Xuite photo address, whose
        // third segment is an album number, then the album paths, which need "album" in that
        // place.
        if (s.size() < 2 || PageCount(s[1]) == 0) {
            NotFound(res);
            return;
        }
        const std::string& account = s[1];
        // Taken from the target because req.path comes without the query.
        const std::string query = req.target.find('?') == std::string::npos
                                      ? ""
                                      : req.target.substr(req.target.find('?') + 1);
        const bool post = req.method == "POST";

        // Two segments are the account's home. The /list/N form belongs to Utf8 and Xuite; the
        // Big5-like flavours read "page" from the query.
        if (s.size() == 2 || (s.size() == 4 && s[2] == "list" && !Big5Like(f))) {
            // A list page.
            std::optional<int> page = 1;
            if (s.size() == 4)
                page = ParseNumber(s[3], 1, PageCount(account));
            else if (Big5Like(f) && FormField(query, "page"))
                page = ParseNumber(*FormField(query, "page"), 1, PageCount(account));
            // A page number that is out of range or unreadable leaves `page` empty and gives 404,
            // not page 1.
            if (post || !page) {
                NotFound(res);
                return;
            }
            if (PageFails(account, *page)) {
                ServerError(res);
                return;
            }
            if (f == Flavour::Xuite && s.size() == 2) {
                // set_header adds a line instead of replacing one, so all three cookies are sent.
                // The first is the session that Unlock asks for, and only the Xuite home sets it.
                res.set_header("Set-Cookie", XuiteSessionCookieText(account) + "; path=/");
                res.set_header("Set-Cookie", "xuite_lang=zh-tw; path=/");
                res.set_header("Set-Cookie", "xuite_visit=1; path=/");
            } else if (*page == 1) {
                res.set_header("Set-Cookie", std::string("demo_lang=") + (s[0]) + "; path=/");
            }
            Answer(res, ListPage(f, base, account, *page));
            return;
        }

        if (f == Flavour::Xuite && s.size() == 4 && s[2] != "album") {
            // The photo address: the picture's cookie, then the picture itself.
            const auto spec = FindAlbum(account, s[2]);
            // The path is account, album number, photo id, as in /xuite/demo/5101/P5101N3.jpg.
            if (!spec || post) {
                NotFound(res);
                return;
            }
            for (const DemoPicture& p : PicturesOf(account, *spec)) {
                if (p.photoId + ".jpg" == s[3]) {
                    const std::string bytes = PictureBytesOf(account, *spec, p.index);
                    // Checked before the cookie is set, so a missing picture answers 404 without
                    // one.
                    if (bytes.empty()) {
                        NotFound(res);
                        return;
                    }
                    res.set_header("Set-Cookie", "xuite_photo=" + p.photoId + "; path=/");
                    Jpeg(res, bytes);
                    return;
                }
            }
            NotFound(res);
            return;
        }

        if (s.size() < 4 || s[2] != "album") {
            NotFound(res);
            return;
        }
        const auto spec = FindAlbum(account, s[3]);
        if (!spec) {
            NotFound(res);
            return;
        }
        const DemoAlbum& a = spec->album;

        if (s.size() == 5 && s[4] == "unlock") {
            if (!post) {
                NotFound(res);
                return;
            }
            Unlock(req, res, f, account, *spec);
            return;
        }

        // Stays empty for a path of another shape and for a page number out of range, and both end
        // in 404.
        std::optional<int> page;
        if (s.size() == 4) {
            page = 1;
            if (Big5Like(f) && FormField(query, "p"))
                page = ParseNumber(*FormField(query, "p"), 1, a.pages);
        } else if (s.size() == 6 && s[4] == "page" && !Big5Like(f)) {
            page = ParseNumber(s[5], 1, a.pages);
        }
        if (!page) {
            NotFound(res);
            return;
        }
        // Comes after the page check, so a page the album does not have is still 404 and not 500.
        if (a.albumPageFails) {
            ServerError(res);
            return;
        }
        bool open = a.password.empty() || HasCookie(req, UnlockCookieNameOf(a.number),
                                                    UnlockCookieValueOf(account, a.number));
        // The password may be posted to the album page itself, which then answers with the open
        // album and the cookie for later requests. An absent field compares unequal to any text.
        if (!open && post && FormField(req.body, "pwd") == a.password) {
            open = true;
            res.set_header("Set-Cookie", UnlockCookieNameOf(a.number) + "=" +
                                             UnlockCookieValueOf(account, a.number) + "; path=/");
        }
        Answer(res, AlbumPage(f, base, account, *spec, *page, open));
    }

    void Unlock(const httplib::Request& req, httplib::Response& res, Flavour f,
                const std::string& account, const AlbumSpec& spec) const {
        const DemoAlbum& a = spec.album;
        Page html(f);
        html.Head("Album " + a.number);
        // Name and value come as one text, the form Set-Cookie needs, and are split at "=" for
        // HasCookie.
        const auto sid = XuiteSessionCookieText(account);
        const auto eq = sid.find('=');
        // Checked before the password: on Xuite even the right password is turned down until the
        // account's home page has given out the session cookie.
        if (f == Flavour::Xuite && !HasCookie(req, sid.substr(0, eq), sid.substr(eq + 1))) {
            html.Line(
                "<p class=\"denied\">Your session has expired; open the account page "
                "first.</p>");
        } else if (!a.password.empty() && FormField(req.body, "pwd") != a.password) {
            // Also reached when the form has no "pwd" field.
            html.Line("<p class=\"denied\">Wrong password.</p>");
        } else {
            // An album without a password is reported open, and no cookie is set because its page
            // asks for none.
            if (!a.password.empty()) {
                res.set_header("Set-Cookie", UnlockCookieNameOf(a.number) + "=" +
                                                 UnlockCookieValueOf(account, a.number) +
                                                 "; path=/");
            }
            html.Line("<p class=\"unlocked\">The album is open.</p>");
            html.Line("<h1 class=\"album-title\">" + a.titleOnPageUtf8 + "</h1>");
        }
        html.Foot();
        // Denied and opened both answer 200, so a client has to go by the page's text or the
        // cookie.
        Answer(res, std::move(html));
    }

    static std::string UnlockCookieNameOf(const std::string& number) { return "album_" + number; }
    // The cookie's name holds only the album number, so the account goes into the value as a hash.
    // That way albums with the same number in two accounts normally need different cookies.
    static std::string UnlockCookieValueOf(const std::string& account, const std::string& number) {
        return "open" + number + "for" + std::to_string(Fnv1a(account) % 100000);
    }
    static std::string XuiteSessionCookieText(const std::string& account) {
        return "xuite_sid=sid" + std::to_string(Fnv1a(account) % 1000000);
    }
};

// Beyond this the oldest entries are dropped while the count goes on, so RequestCount may be
// larger than the size of Requests.
constexpr std::size_t kRequestLogLimit = 100000;

}  // namespace

// ---- the site ----------------------------------------------------------------------------------

struct DemoSite::Impl {
    // Null while the site is stopped; Start and Stop both go by this.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    // The second host of the today site's pictures (another port).
    std::unique_ptr<httplib::Server> pictureServer;
    std::thread pictureThread;
    int picturePort = 0;
    std::string pageBase;  // the address its pages write for the site; empty: its own
    std::size_t requestsPerConnection = 5;
    int idleSeconds = 1;
    std::atomic<std::int64_t> count{0};
    // Guards log, which server threads write while Requests or ClearRequests may run on another
    // thread. count is atomic and does not need it.
    mutable std::mutex logMutex;
    std::deque<DemoRequest> log;

    BoardSite board;

    // Each of the first three returns true once it has answered, so the first match wins and the
    // Router gets the rest. Record comes last because it stores the final status.
    void Handle(const Router& router, const httplib::Request& req, httplib::Response& res) {
        if (!ServeUpdateSite(req, res) && !board.Handle(router.base, req, res) &&
            !ServeTodayPage(PictureHostUrl(), req, res))
            router.Route(req, res);
        Record(req, res);
    }

    void HandlePicture(const std::string& pageBase, const httplib::Request& req,
                       httplib::Response& res) {
        // pageBase is the parameter here, the site's real address, and not the member of that
        // name. These requests go into the same log and count as the site's own.
        ServeTodayPicture(pageBase, req, res);
        Record(req, res);
    }

    std::string PictureHostUrl() const { return "http://127.0.0.1:" + std::to_string(picturePort); }

    void Record(const httplib::Request& req, const httplib::Response& res) {
        DemoRequest record;
        record.method = req.method;
        record.path = req.path;
        const auto q = req.target.find('?');
        if (q != std::string::npos)
            record.query = req.target.substr(q + 1);
        record.referer = req.get_header_value("Referer");
        record.remotePort = req.remote_port;
        record.userAgent = req.get_header_value("User-Agent");
        for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i)
            record.cookieHeaders.push_back(req.get_header_value("Cookie", i));
        record.body = req.body;
        record.status = res.status;
        {
            // The record is complete before the lock is taken, so threads hold each other up only
            // for the insertion.
            std::lock_guard lock(logMutex);
            log.push_back(std::move(record));
            while (log.size() > kRequestLogLimit)
                log.pop_front();
        }
        // Raised after the entry is in the log, so whoever sees the new count can already find the
        // request there.
        count.fetch_add(1);
    }
};

DemoSite::DemoSite() : impl_(std::make_unique<Impl>()) {}

DemoSite::~DemoSite() {
    // Needed before Impl is destroyed: the handlers keep a plain pointer to it, and destroying a
    // std::thread that was not joined ends the program.
    Stop();
}

void DemoSite::SetPageBaseUrl(std::string base) {
    impl_->pageBase = std::move(base);
}

void DemoSite::SetConnectionLimits(std::size_t requestsPerConnection, int idleSeconds) {
    // Values below 1 are raised to 1, here and for the idle time.
    impl_->requestsPerConnection = std::max<std::size_t>(1, requestsPerConnection);
    impl_->idleSeconds = std::max(1, idleSeconds);
}

namespace {

// A server on 127.0.0.1 with the site's connection limits, bound to the port (0: any); its port,
// or -1 when it cannot be bound.
int BindServer(httplib::Server& server, int port, int idleSeconds, std::size_t requests) {
    // SO_REUSEADDR alone: a port another site (or program) listens on cannot be taken.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server.set_keep_alive_timeout(idleSeconds);
    server.set_keep_alive_max_count(requests);
    // Answers go out at once instead of waiting for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    if (port == 0)
        return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Runs the bound server's loop on a thread of its own, and returns once the loop runs (a stop
// that came before would be lost).
std::thread Listen(httplib::Server& server) {
    // Set when the loop has returned. Without it, a loop that ended at once would leave the wait
    // below spinning for ever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    httplib::Server* raw = &server;
    std::thread thread([raw, ended] {
        raw->listen_after_bind();
        ended->store(true);
    });
    while (!raw->is_running() && !ended->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

}  // namespace

bool DemoSite::Start(int port) {
    if (impl_->server)
        return false;
    auto server = std::make_unique<httplib::Server>();
    // Both servers stay in local variables until both are bound, so a failure leaves Impl as it
    // was and Start can be called again.
    const int bound = BindServer(*server, port, impl_->idleSeconds, impl_->requestsPerConnection);
    if (bound <= 0)
        return false;
    // The today site's pictures come from a second host: a free port (its pages write the
    // pictures' absolute addresses, so nothing else needs to know it).
    auto pictures = std::make_unique<httplib::Server>();
    const int picturePort =
        BindServer(*pictures, 0, impl_->idleSeconds, impl_->requestsPerConnection);
    if (picturePort <= 0)
        return false;
    const std::string own = "http://127.0.0.1:" + std::to_string(bound);
    // The Router gets the address its pages are to write, which SetPageBaseUrl may have changed;
    // the picture host below is given the real one.
    auto router = std::make_shared<Router>(Router{impl_->pageBase.empty() ? own : impl_->pageBase});
    Impl* impl = impl_.get();
    auto handler = [impl, router](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(*router, req, res);
    };
    // The pattern matches any path, so unknown addresses also reach the handler and are logged
    // with their 404.
    server->Get(".*", handler);
    server->Post(".*", handler);
    auto pictureHandler = [impl, own](const httplib::Request& req, httplib::Response& res) {
        impl->HandlePicture(own, req, res);
    };
    pictures->Get(".*", pictureHandler);
    // Both ports are stored before the loops start, because a handler may read picturePort through
    // PictureHostUrl with the very first request.
    impl_->port = bound;
    impl_->picturePort = picturePort;
    impl_->server = std::move(server);
    impl_->pictureServer = std::move(pictures);
    impl_->thread = Listen(*impl_->server);
    impl_->pictureThread = Listen(*impl_->pictureServer);
    return true;
}

void DemoSite::Stop() {
    if (!impl_->server)
        return;
    // Both loops are told to stop before either thread is joined, and the servers are destroyed
    // only after the joins, since until then the threads still run inside them. Log and count are
    // kept and can be read afterwards.
    impl_->server->stop();
    impl_->pictureServer->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    if (impl_->pictureThread.joinable())
        impl_->pictureThread.join();
    impl_->server.reset();
    impl_->pictureServer.reset();
    impl_->port = 0;
    impl_->picturePort = 0;
}

std::string DemoSite::PictureHostUrl() const {
    return impl_->PictureHostUrl();
}

int DemoSite::Port() const {
    return impl_->port;
}

// The address the site really listens on, whatever SetPageBaseUrl was given. The port is 0 while
// the site is stopped.
std::string DemoSite::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::int64_t DemoSite::RequestCount() const {
    return impl_->count.load();
}

// A copy, oldest request first, so the caller can go through it while the server adds more.
std::vector<DemoRequest> DemoSite::Requests() const {
    std::lock_guard lock(impl_->logMutex);
    return {impl_->log.begin(), impl_->log.end()};
}

// Leaves RequestCount as it is.
void DemoSite::ClearRequests() {
    std::lock_guard lock(impl_->logMutex);
    impl_->log.clear();
}

bool DemoSite::IsAccount(const std::string& account) {
    return PageCount(account) > 0;
}

int DemoSite::ListPages(const std::string& account) {
    return PageCount(account);
}

// Holds every album of the account at once, which for a large generated account is a lot; the
// overload with a list page is the lighter one.
std::vector<DemoAlbum> DemoSite::Albums(const std::string& account) {
    std::vector<DemoAlbum> albums;
    for (int page = 1; page <= PageCount(account); ++page) {
        // PageAlbums returns its own copies, so moving the albums out does not touch the fixed
        // catalogue.
        for (AlbumSpec& spec : PageAlbums(account, page))
            albums.push_back(std::move(spec.album));
    }
    return albums;
}

std::vector<DemoAlbum> DemoSite::Albums(const std::string& account, int listPage) {
    std::vector<DemoAlbum> albums;
    for (AlbumSpec& spec : PageAlbums(account, listPage))
        albums.push_back(std::move(spec.album));
    return albums;
}

// An unknown account or number gives a default DemoAlbum, and the members below give an empty list
// or text in that case.
DemoAlbum DemoSite::Album(const std::string& account, const std::string& number) {
    const auto spec = FindAlbum(account, number);
    return spec ? spec->album : DemoAlbum{};
}

std::vector<DemoPicture> DemoSite::Pictures(const std::string& account, const std::string& number) {
    const auto spec = FindAlbum(account, number);
    return spec ? PicturesOf(account, *spec) : std::vector<DemoPicture>{};
}

std::string DemoSite::PictureBytes(const std::string& account, const std::string& number,
                                   int index) {
    const auto spec = FindAlbum(account, number);
    return spec ? PictureBytesOf(account, *spec, index) : std::string();
}

std::string DemoSite::ThumbnailBytes(const std::string& account, const std::string& number) {
    const auto spec = FindAlbum(account, number);
    return spec ? ThumbnailBytesOf(account, *spec) : std::string();
}

bool DemoSite::HasFullSize(const std::string& account, const std::string& number, int index) {
    // Builds all the album's pictures to look at one. An index out of range, negative ones
    // included, gives false.
    const auto pictures = Pictures(account, number);
    return index >= 0 && std::size_t(index) < pictures.size() &&
           pictures[std::size_t(index)].hasFullSize;
}

std::string DemoSite::FullSizeBytes(const std::string& account, const std::string& number,
                                    int index) {
    const auto spec = FindAlbum(account, number);
    return spec ? FullSizeBytesOf(account, *spec, index) : std::string();
}

// This and the two members below pass on the Router's own texts, so a caller compares with exactly
// what the site sends.
std::string DemoSite::UnlockCookieName(const std::string& number) {
    return Router::UnlockCookieNameOf(number);
}

std::string DemoSite::UnlockCookieValue(const std::string& account, const std::string& number) {
    return Router::UnlockCookieValueOf(account, number);
}

std::string DemoSite::XuiteSessionCookie(const std::string& account) {
    return Router::XuiteSessionCookieText(account);
}

std::string DemoPluginIni(const std::filesystem::path& shippedIni, const std::string& base) {
    // A file that cannot be read counts as empty, so the result is an empty text and not an error.
    std::string ini = ReadFileBytes(shippedIni).value_or(std::string());
    // The address looked for has no slash at its end, so base should have none either; what
    // follows it in the ini stays as written.
    ReplaceAll(ini, "http://127.0.0.1:" + std::to_string(kDefaultPort), base);
    return ini;
}

}  // namespace tarvo::demo
