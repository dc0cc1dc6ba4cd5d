/*
 * Keeps the album rows in one vector and edits them by position, and tests a history line for an
 * album number. Passwords and SetPasswords pair with rows by index alone, so a copy taken from one
 * fits the other only while the row order stays the same.
 */
#include "web/AlbumList.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace tarvo {

void AlbumList::Append(const std::vector<AlbumEntry>& rows) {
    rows_.insert(rows_.end(), rows.begin(), rows.end());
}

void AlbumList::Reserve(std::size_t rows) {
    try {
        rows_.reserve(std::min(rows, kMostReservedRows));
    } catch (const std::bad_alloc&) {
        // The room is only made ahead; without it the list grows as it would anyway.
    }
}

void AlbumList::Append(std::vector<AlbumEntry>&& rows) {
    // An empty list without enough room takes over the incoming buffer. Once Reserve has made the
    // room, the rows are moved in one at a time, so that the larger buffer is not given up.
    if (rows_.empty() && rows_.capacity() < rows.size()) {
        rows_ = std::move(rows);
        return;
    }
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
}

void AlbumList::SetPassword(const std::vector<std::size_t>& positions,
                            const std::string& password) {
    for (std::size_t i : positions) {
        if (i < rows_.size())
            rows_[i].password = password;
    }
}

std::vector<std::string> AlbumList::Passwords() const {
    std::vector<std::string> passwords;
    passwords.reserve(rows_.size());
    for (const AlbumEntry& e : rows_)
        passwords.push_back(e.password);
    return passwords;
}

void AlbumList::SetPasswords(const std::vector<std::string>& passwords) {
    for (std::size_t i = 0; i < rows_.size() && i < passwords.size(); ++i)
        rows_[i].password = passwords[i];
}

bool AlbumLineHasAlbum(std::string_view albumLine, std::string_view album) {
    std::string needle;
    needle.reserve(album.size() + 2);
    // The commas on both sides make the match exact: album 12 is found in ",7,12," but not in
    // ",7,123,".
    needle += ',';
    needle += album;
    needle += ',';
    return albumLine.find(needle) != std::string_view::npos;
}

}  // namespace tarvo
