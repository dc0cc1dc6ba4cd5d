#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo {

// The temporary files being written outside the program's own folders (the pictures' in the
// album folders), named in a file of the program's own, so that those a killed program left
// behind are removed at its next start. The program's own folders are swept at start-up
// instead; an album folder cannot be, since another program (started in another folder) may be
// writing into it.
//
// The file is appended to: "+" and the temporary's absolute path before the temporary is created,
// "-" and the path after it was renamed or deleted; whenever nothing is being written any more it
// is emptied. The "+" line is written before the temporary is created, so that no temporary of a
// killed program is unnamed; a "-" line lost only names a file that is gone.
// Appending costs one small write per line, where rewriting the file for every picture would
// cost a whole atomic save. Paths holding a line break are not named.
//
// Safe to use from several threads at once.
class TemporaryJournal {
  public:
    static constexpr const char* kFileName = "temporaries.kx";

    // The journal file; it is created at the first Add.
    explicit TemporaryJournal(std::filesystem::path file);
    ~TemporaryJournal();
    TemporaryJournal(const TemporaryJournal&) = delete;
    TemporaryJournal& operator=(const TemporaryJournal&) = delete;

    const std::filesystem::path& File() const { return file_; }

    // Before the temporary is created. False when it could not be named (the caller writes it
    // all the same: it just would not be cleared after a crash).
    bool Add(const std::filesystem::path& temporary);
    // After the temporary was renamed or deleted.
    void Remove(const std::filesystem::path& temporary);

    // At start-up, by the holder of the folder's lock, before anything is added: removes every
    // file the journal names that is still there, lies in one of the roots (the folders pictures
    // are written to) or a folder below one, has a name of the program's temporary files
    // (IsTemporaryFileName) and is a regular file (a link or a folder of that name stays), then
    // empties the journal. Returns how many files were removed.
    //
    // A line of the journal is written by this program, but its file could be edited by hand or
    // by someone else; so a name is only taken when it is an absolute path without an empty, "."
    // or ".." component, and the folders below the root are entered without following a link
    // (a root itself is opened as it is written, links and all, as the settings name it). The
    // file is removed through a descriptor of the folder it was found in, so a link put in place
    // of one of those folders meanwhile cannot lead the removal elsewhere.
    std::size_t RemoveLeftovers(const std::vector<std::filesystem::path>& roots);

  private:
    bool OpenLocked();

    std::filesystem::path file_;
    std::mutex mutex_;
    int fd_ = -1;
    // Temporaries added and not yet removed, with how often (a name may be retried).
    std::map<std::string, int> pending_;
};

}  // namespace tarvo
