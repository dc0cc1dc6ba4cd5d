/*
 * Remembers, per picture folder, which written files were whole or partial, and trusts a mark only
 * while the file's size and modification time still match. Lookup and Record both take the mutex
 * and fetch the folder's book through BookFor, which loads it from its file on first use and keeps
 * a few books in memory. Record updates the book and then appends one line to the file, which
 * OpenForAppend opens only at that point. Loading replays the lines in order, so the last line for
 * a name decides.
 */
#include "download/PictureRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/FieldText.h"
#include "base/FileIO.h"

namespace tarvo {

namespace {

// Load compares this text together with the folder key for equality, so changing it makes existing
// record files count as foreign.
constexpr std::string_view kHeader = "TarvoPictures 1";
constexpr std::string_view kWhole = "whole";
constexpr std::string_view kPartial = "partial";
// Picture folders whose record is held in memory at once (a job writes into one).
constexpr std::size_t kBooksKept = 4;

bool ParseInt(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole field: "12x" and an empty field are both refused.
    return ec == std::errc() && end == text.data() + text.size();
}

// "seconds.nanoseconds".
bool ParseTime(std::string_view text, std::int64_t& seconds, std::int64_t& nanoseconds) {
    const std::size_t dot = text.find('.');
    // The fraction is read as a plain count of nanoseconds, so "5.000000007" gives 5 and 7, while
    // "5.7" would also give 7. EntryLine therefore pads it to nine digits.
    return dot != std::string_view::npos && ParseInt(text.substr(0, dot), seconds) &&
           ParseInt(text.substr(dot + 1), nanoseconds) && nanoseconds >= 0 &&
           nanoseconds < 1'000'000'000;
}

std::string HeaderLine(const std::string& key) {
    return std::string(kHeader) + '\t' + EscapeField(key);
}

std::string EntryLine(bool whole, std::string_view name, std::int64_t size, std::int64_t seconds,
                      std::int64_t nanoseconds) {
    char numbers[72];
    std::snprintf(numbers, sizeof numbers, "\t%lld\t%lld.%09lld", static_cast<long long>(size),
                  static_cast<long long>(seconds), static_cast<long long>(nanoseconds));
    return std::string(whole ? kWhole : kPartial) + '\t' + EscapeField(name) + numbers + "\r\n";
}

}  // namespace

// Purely textual after the path is made absolute: "/a/b/../c/" becomes "/a/c", and "/" stays as it
// is. Symbolic links are not resolved, so two routes to one folder have separate records. A key
// passed in again comes out the same, which lets FileFor take either a folder or a book's key.
std::string PictureFolderKey(const std::filesystem::path& pictureFolder) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(pictureFolder, ec);
    if (ec)
        absolute = pictureFolder;
    std::string key = absolute.lexically_normal().native();
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

PictureRecord::PictureRecord(std::filesystem::path folder) : folder_(std::move(folder)) {}

PictureRecord::~PictureRecord() {
    for (Book& book : books_)
        if (book.fd >= 0)
            ::close(book.fd);
}

std::filesystem::path PictureRecord::FileFor(const std::filesystem::path& pictureFolder) const {
    return folder_ / (TextKey(PictureFolderKey(pictureFolder)) + ".kx");
}

// Call with mutex_ held. The reference is good only until a later call drops that book.
PictureRecord::Book& PictureRecord::BookFor(const std::filesystem::path& pictureFolder) {
    const std::string key = PictureFolderKey(pictureFolder);
    for (auto it = books_.begin(); it != books_.end(); ++it) {
        if (it->key == key) {
            // Splicing moves the list node itself, so the entries and the open descriptor stay
            // with the book.
            books_.splice(books_.begin(), books_, it);
            return books_.front();
        }
    }
    // The least recently used book goes before the new one is added, so the list never exceeds
    // kBooksKept.
    if (books_.size() >= kBooksKept) {
        if (books_.back().fd >= 0)
            ::close(books_.back().fd);
        books_.pop_back();
    }
    Book& book = books_.emplace_front();
    book.key = key;
    Load(book);
    return book;
}

void PictureRecord::Load(Book& book) {
    const std::filesystem::path file = FileFor(book.key);
    const std::optional<std::string> bytes = ReadFileBytes(file);
    // A missing or empty file leaves an empty book that is not foreign; OpenForAppend then writes
    // the header.
    if (!bytes || bytes->empty())
        return;
    std::size_t lines = 0;
    std::size_t from = 0;
    bool first = true;
    while (from < bytes->size()) {
        std::size_t end = bytes->find('\n', from);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = bytes->size();
        std::string_view line(bytes->data() + from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != HeaderLine(book.key)) {
                book.foreign = true;
                return;
            }
            continue;
        }
        // A line cut short by a kill is not taken.
        if (!ended) {
            // The next append must end this remainder first, or its own line would be joined to
            // it.
            book.needsLineEnd = true;
            break;
        }
        ++lines;
        const std::vector<std::string_view> fields = SplitTabs(line);
        if (fields.size() != 4)
            continue;
        Entry entry;
        if (fields[0] == kWhole)
            entry.mark = Mark::Whole;
        else if (fields[0] == kPartial)
            entry.mark = Mark::Partial;
        else
            continue;
        std::optional<std::string> name = UnescapeField(fields[1]);
        if (!name || !ParseInt(fields[2], entry.size) ||
            !ParseTime(fields[3], entry.seconds, entry.nanoseconds))
            continue;
        // Assignment, not insertion, lets a later line replace an earlier one of the same name.
        book.entries[std::move(*name)] = entry;
    }
    // Written anew when most of it is lines that later ones replaced.
    if (lines > 64 && lines > 4 * book.entries.size()) {
        // With 10 entries this happens from 65 lines on, with 100 entries from 401. The book's
        // descriptor is not open yet during loading, so none is left pointing at a replaced file.
        std::string text = HeaderLine(book.key) + "\r\n";
        for (const auto& [name, entry] : book.entries)
            text += EntryLine(entry.mark == Mark::Whole, name, entry.size, entry.seconds,
                              entry.nanoseconds);
        try {
            WriteFileAtomic(file, text);
            book.needsLineEnd = false;
        } catch (const FileError&) {
            // The long file still reads the same.
        }
    }
}

bool PictureRecord::OpenForAppend(Book& book) {
    if (book.fd >= 0)
        return true;
    if (book.foreign)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::filesystem::path file = FileFor(book.key);
    book.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (book.fd < 0)
        return false;
    struct stat st {};
    // An empty file needs its header first, since Load takes the first line as the header and
    // would otherwise treat the book as foreign.
    if (::fstat(book.fd, &st) == 0 && st.st_size == 0 &&
        !WriteAll(book.fd, HeaderLine(book.key) + "\r\n")) {
        ::close(book.fd);
        // Back to -1, so that a later call tries to open the file again.
        book.fd = -1;
        return false;
    }
    return true;
}

PictureRecord::Mark PictureRecord::Lookup(const std::filesystem::path& pictureFolder,
                                          std::string_view big5Name, const struct stat& now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Book& book = BookFor(pictureFolder);
    const auto it = book.entries.find(std::string(big5Name));
    if (it == book.entries.end())
        return Mark::Unknown;
    const Entry& entry = it->second;
    // One differing value is enough for Unknown; the entry stays until a new Record replaces it.
    if (entry.size != static_cast<std::int64_t>(now.st_size) ||
        entry.seconds != static_cast<std::int64_t>(now.st_mtim.tv_sec) ||
        entry.nanoseconds != static_cast<std::int64_t>(now.st_mtim.tv_nsec))
        return Mark::Unknown;
    return entry.mark;
}

bool PictureRecord::Record(const std::filesystem::path& pictureFolder, std::string_view big5Name,
                           Mark mark) {
    const std::filesystem::path file = pictureFolder / PathFromBig5(big5Name);
    struct stat st {};
    // lstat does not follow links, so a symbolic link under the name is refused, not recorded with
    // its target's size and time.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return Record(pictureFolder, big5Name, mark, st);
}

bool PictureRecord::Record(const std::filesystem::path& pictureFolder, std::string_view big5Name,
                           Mark mark, const struct stat& st) {
    if (mark == Mark::Unknown)
        return false;
    Entry entry{mark, static_cast<std::int64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_mtim.tv_sec),
                static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
    std::string line =
        EntryLine(mark == Mark::Whole, big5Name, entry.size, entry.seconds, entry.nanoseconds);
    // Held until the line is written, so lines reach the file in the order the entries changed and
    // no other thread can drop the book meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    Book& book = BookFor(pictureFolder);
    // Memory is updated before the file, so even when the append fails, or the book is foreign,
    // Lookup knows the mark for as long as the book is kept.
    book.entries[std::string(big5Name)] = entry;
    if (!OpenForAppend(book))
        return false;
    if (book.needsLineEnd) {
        line.insert(0, "\r\n");
        book.needsLineEnd = false;
    }
    // One write per line: a kill leaves whole lines (and at most one cut at the end, which the
    // next reading drops).
    return WriteAll(book.fd, line);
}

}  // namespace tarvo
