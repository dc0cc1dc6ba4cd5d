#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "web/AlbumListCache.h"

namespace tarvo {

// Whether an account's album line of the history ("," then the album numbers, each followed by
// ",") holds the album.
bool AlbumLineHasAlbum(std::string_view albumLine, std::string_view album);

// The album list of the main window as data: rows of Big5 bytes as the site or the cache gave
// them (a title that is not valid code page 950 keeps its bytes). In board-reader mode the rows
// are board posts instead of albums.
class AlbumList {
  public:
    const std::vector<AlbumEntry>& Rows() const { return rows_; }
    std::size_t Size() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    const AlbumEntry& Row(std::size_t i) const { return rows_.at(i); }

    // Empties the list and gives back its room (a million rows' worth after a large list).
    void Clear() { rows_ = std::vector<AlbumEntry>(); }
    void Set(std::vector<AlbumEntry> rows) { rows_ = std::move(rows); }
    // Room for this many rows (at most kMostReservedRows), made before a large list arrives so
    // that it grows in place instead of by copies as large as itself.
    void Reserve(std::size_t rows);
    static constexpr std::size_t kMostReservedRows = 4'000'000;
    void Append(const std::vector<AlbumEntry>& rows);
    // The rows are moved in, not copied (a list page's rows arrive this way).
    void Append(std::vector<AlbumEntry>&& rows);

    // The password of the rows at these positions (positions past the end are ignored).
    void SetPassword(const std::vector<std::size_t>& positions, const std::string& password);
    std::vector<std::string> Passwords() const;
    // One password per row, in order; rows past the end of the list keep theirs.
    void SetPasswords(const std::vector<std::string>& passwords);

    bool BoardMode() const { return boardMode_; }
    void SetBoardMode(bool on) { boardMode_ = on; }

  private:
    std::vector<AlbumEntry> rows_;
    bool boardMode_ = false;
};

}  // namespace tarvo
