#include "base/TemporaryJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "base/FileIO.h"

namespace tarvo {

namespace {

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The journal's bytes; links are not followed. nullopt when it is missing or unreadable.
std::optional<std::string> ReadJournal(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        char block[1 << 14];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got > 0)
                bytes->append(block, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
    }
    ::close(fd);
    return bytes;
}

// The path as the journal names it: relative paths (a save folder named relative to the start
// folder, which stays the current folder) are made absolute.
std::string JournalName(const std::filesystem::path& temporary) {
    if (temporary.is_absolute())
        return temporary.native();
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(temporary, ec);
    return ec ? temporary.native() : absolute.native();
}

// The components of an absolute path; nullopt when it is relative or has an empty, "." or ".."
// component (a trailing "/" is an empty one). "/" alone has none.
std::optional<std::vector<std::string>> NormalComponents(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::vector<std::string> components;
    if (path.size() == 1)
        return components;
    path.remove_prefix(1);
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (component.empty() || component == "." || component == "..")
            return std::nullopt;
        components.emplace_back(component);
        if (slash == std::string_view::npos)
            return components;
        path.remove_prefix(slash + 1);
    }
}

// A root as the paths under it are written: the path as given (made absolute), and its
// canonical path; each a path of components, with the string it is opened by.
struct Root {
    std::string path;
    std::vector<std::string> components;
};

std::vector<Root> RootsOf(const std::vector<std::filesystem::path>& given) {
    std::vector<Root> roots;
    const auto add = [&roots](const std::filesystem::path& path) {
        std::string text = path.native();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        if (auto components = NormalComponents(text))
            roots.push_back(Root{std::move(text), std::move(*components)});
    };
    for (const std::filesystem::path& root : given) {
        if (root.empty())
            continue;
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
        if (ec)
            continue;
        add(absolute);
        const std::filesystem::path canonical = std::filesystem::canonical(absolute, ec);
        if (!ec && canonical != absolute)
            add(canonical);
    }
    return roots;
}

// Removes the file the components name (the last one its name) when it lies below the root:
// the root is opened as written, each folder below it without following a link, and the file,
// a regular one, is removed from the descriptor of the last folder.
bool RemoveBelow(const Root& root, const std::vector<std::string>& components) {
    if (components.size() <= root.components.size() ||
        !std::equal(root.components.begin(), root.components.end(), components.begin()))
        return false;
    int folder = ::open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = root.components.size(); folder >= 0 && i + 1 < components.size(); ++i) {
        const int below = ::openat(folder, components[i].c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = below;
    }
    if (folder < 0)
        return false;
    const char* name = components.back().c_str();
    struct stat info {};
    const bool removed = ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(info.st_mode) && ::unlinkat(folder, name, 0) == 0;
    ::close(folder);
    return removed;
}

}  // namespace

TemporaryJournal::TemporaryJournal(std::filesystem::path file) : file_(std::move(file)) {}

TemporaryJournal::~TemporaryJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TemporaryJournal::OpenLocked() {
    if (fd_ < 0)
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd_ >= 0;
}

bool TemporaryJournal::Add(const std::filesystem::path& temporary) {
    const std::string path = JournalName(temporary);
    if (HasLineBreak(path))
        return false;
    // The line is written before the temporary exists; it is not synced to disk: a killed
    // program's writes are in the system's cache all the same, and the pictures themselves are
    // not synced either (a sync per picture would cost the download more than the journal is
    // worth).
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenLocked() || !WriteAll(fd_, "+" + path + "\n"))
        return false;
    ++pending_[path];
    return true;
}

void TemporaryJournal::Remove(const std::filesystem::path& temporary) {
    const std::string path = JournalName(temporary);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pending_.find(path);
    if (it == pending_.end() || fd_ < 0)
        return;
    if (--it->second == 0)
        pending_.erase(it);
    if (pending_.empty()) {
        // Nothing is being written: the journal names nothing.
        if (::ftruncate(fd_, 0) == 0)
            return;
    }
    WriteAll(fd_, "-" + path + "\n");
}

std::size_t TemporaryJournal::RemoveLeftovers(const std::vector<std::filesystem::path>& roots) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::string> bytes = ReadJournal(file_);
    if (!bytes)
        return 0;
    std::map<std::string, int> named;
    for (const std::string& line : SplitLines(*bytes)) {
        if (line.size() < 2)
            continue;
        const std::string path = line.substr(1);
        if (line[0] == '+') {
            ++named[path];
        } else if (line[0] == '-') {
            const auto it = named.find(path);
            if (it != named.end() && --it->second == 0)
                named.erase(it);
        }
    }
    const std::vector<Root> allowed = RootsOf(roots);
    std::size_t removed = 0;
    for (const auto& [path, count] : named) {
        const std::optional<std::vector<std::string>> components = NormalComponents(path);
        if (!components || components->empty() || !IsTemporaryFileName(components->back()))
            continue;
        for (const Root& root : allowed) {
            if (RemoveBelow(root, *components)) {
                ++removed;
                break;
            }
        }
    }
    if (OpenLocked())
        ::ftruncate(fd_, 0);
    return removed;
}

}  // namespace tarvo
