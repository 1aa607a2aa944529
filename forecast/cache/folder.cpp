#include "forecast/cache/folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace forecast {
namespace {

// A folder on the way to the cache that only the user or root can change:
// theirs, and closed to group and others for writing.
bool closed(const struct stat& info) {
    return (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A root-owned folder with the sticky bit, such as /tmp: others may add
// names to it, but not change or remove the user's own.
bool sticky(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0; }

constexpr int kLinks = 40;  // symlinks followed on the way at most, as the kernel's ELOOP

// The folders walked so far, the root first; each one's descriptor closes
// when it is left.
class Way {
public:
    Way() { enter(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }
    Way(const Way&) = delete;
    Way& operator=(const Way&) = delete;
    ~Way() {
        while (!folders_.empty()) leave();
    }
    [[nodiscard]] bool ok() const { return !folders_.empty() && folders_.back().descriptor >= 0; }
    // The last folder reached, and what it is.
    [[nodiscard]] int last() const { return folders_.back().descriptor; }
    [[nodiscard]] const struct stat& lastinfo() const { return folders_.back().info; }
    void enter(int descriptor) {
        Folder folder{descriptor, {}};
        if (descriptor >= 0 && fstat(descriptor, &folder.info) != 0) {
            close(descriptor);
            folder.descriptor = -1;
        }
        folders_.push_back(folder);
    }
    void up() {
        if (folders_.size() > 1) leave();
    }
    void toroot() {
        while (folders_.size() > 1) leave();
    }
    // Gives the last folder's descriptor to the caller.
    int release() {
        const int descriptor = folders_.back().descriptor;
        folders_.back().descriptor = -1;
        return descriptor;
    }

private:
    struct Folder {
        int descriptor;
        struct stat info;
    };
    void leave() {
        if (folders_.back().descriptor >= 0) close(folders_.back().descriptor);
        folders_.pop_back();
    }
    std::vector<Folder> folders_;
};

// Splits a path into its names; empty ones and "." are dropped.
void pushnames(std::deque<std::string>& names, std::string_view path) {
    std::deque<std::string> found;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") found.emplace_back(name);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    names.insert(names.begin(), found.begin(), found.end());
}

}  // namespace

int openfolder(const std::string& path) {
    std::deque<std::string> names;
    pushnames(names, path);
    Way way;
    int links = 0;
    while (way.ok() && !names.empty()) {
        const bool open_to_others = !closed(way.lastinfo());
        if (open_to_others && !sticky(way.lastinfo())) return -1;
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            way.up();
            continue;
        }
        struct stat info {};
        if (fstatat(way.last(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || (mkdirat(way.last(), name.c_str(), 0700) != 0 && errno != EEXIST) ||
                fstatat(way.last(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return -1;
            }
        }
        // In a folder that others may add to, only the user's own is followed.
        const bool trusted = open_to_others ? info.st_uid == geteuid() : info.st_uid == geteuid() || info.st_uid == 0;
        if (!trusted) return -1;
        if (S_ISLNK(info.st_mode)) {
            if (++links > kLinks) return -1;
            std::string target(PATH_MAX, '\0');
            const ssize_t n = readlinkat(way.last(), name.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return -1;
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/') way.toroot();
            pushnames(names, target);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) return -1;
        way.enter(openat(way.last(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!way.ok() || way.lastinfo().st_uid != geteuid() || !closed(way.lastinfo())) return -1;
    return way.release();
}

bool ownregular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && info.st_uid == geteuid() && S_ISREG(info.st_mode);
}

}  // namespace forecast
