#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvo {

// What this program knows of the picture files it wrote: for each file, whether the bytes put
// under its name were a whole picture or what a failed or stopped transfer brought, with the
// file's size and modification time as they were then. A file counts as what the record says
// only while its size and time are still those; a file the record does not know (or that was
// changed since) is judged by its bytes.
//
// Kept under the program's data folder, one file per picture folder: "<hash of the folder's
// path>.kx", Big5 text with CR LF line ends:
//
//   TarvoPictures 1<TAB>folder path
//   whole<TAB>name<TAB>size<TAB>seconds.nanoseconds
//   partial<TAB>name<TAB>size<TAB>seconds.nanoseconds
//
// Lines are appended as pictures are put in place; a later line of a name replaces an earlier
// one. In the fields "%" and bytes below 0x20 are written as "%" and two upper-case hex digits.
// A file grown to several times its entries is written anew (atomically) when it is next read.
// Safe to use from several threads at once.
class PictureRecord {
  public:
    static constexpr const char* kFolderName = "pictures";

    enum class Mark {
        Unknown,  // not recorded, or the file changed since it was
        Whole,    // written whole by this program and unchanged since
        Partial,  // written with the bytes of a transfer that did not end whole
    };

    // folder: where the record files live (created when the first one is written).
    explicit PictureRecord(std::filesystem::path folder);
    ~PictureRecord();
    PictureRecord(const PictureRecord&) = delete;
    PictureRecord& operator=(const PictureRecord&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }

    // What the record says of the file `big5Name` in `pictureFolder`, which stands there now as
    // `now` (its stat).
    Mark Lookup(const std::filesystem::path& pictureFolder, std::string_view big5Name,
                const struct stat& now);
    // Right after the file was put in place: records it as it stands (a file that cannot be
    // read is not recorded). False when the line could not be written.
    bool Record(const std::filesystem::path& pictureFolder, std::string_view big5Name, Mark mark);
    // The same with the file's stat as it stands (taken by the writer, which saves a look-up).
    bool Record(const std::filesystem::path& pictureFolder, std::string_view big5Name, Mark mark,
                const struct stat& file);

    // The record file of a picture folder.
    std::filesystem::path FileFor(const std::filesystem::path& pictureFolder) const;

  private:
    struct Entry {
        Mark mark = Mark::Unknown;
        std::int64_t size = -1;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
    };
    struct Book {
        std::string key;
        std::unordered_map<std::string, Entry> entries;
        int fd = -1;
        // The file's header names another folder (two paths of one hash): read nothing, write
        // nothing.
        bool foreign = false;
        // The file ends inside a line (a write cut short): the next line starts a new one.
        bool needsLineEnd = false;
    };
    Book& BookFor(const std::filesystem::path& pictureFolder);
    void Load(Book& book);
    bool OpenForAppend(Book& book);

    std::filesystem::path folder_;
    std::mutex mutex_;
    // The picture folders read so far, the most recently used first (a few are kept).
    std::list<Book> books_;
};

// The key a picture folder is recorded under: its absolute path, made normal.
std::string PictureFolderKey(const std::filesystem::path& pictureFolder);

}  // namespace tarvo
