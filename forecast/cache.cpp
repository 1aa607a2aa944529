#include "forecast/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "forecast/descriptors.hpp"

namespace forecast {
namespace {

constexpr std::string_view kMagic = "stratolume cache\n";
constexpr std::uint32_t kVersion = 2;  // 2: the product's issue in the header, and the chance and amount of rain in the days
constexpr std::string_view kTemporary = ".tmp-";
constexpr std::size_t kLargestEntry = 4 * kKeepLimit;  // records of a product within the keep limit
constexpr std::int64_t kNoTime = INT64_MIN;
constexpr long kStaleTemporary = 3600;  // seconds after which a killed call's temporary file is cleared
constexpr std::string_view kLockName = ".lock";  // taken while an entry is renamed into place
constexpr std::chrono::milliseconds kLockWait{5000};

// A 64-bit checksum, eight bytes at a time: finds a torn or altered entry.
// The folder is the user's own, so it guards against damage, not against an
// attacker. Each step is a bijection of the state, so any one changed word
// changes the sum.
std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    h = (h ^ tail) * 0x100000001b3ULL;
    return h ^ (h >> 32);
}

constexpr std::size_t kBody = kMagic.size() + 12;  // the magic, the version and the checksum come first

class Encoder {
public:
    void u8(std::uint8_t v) { out += static_cast<char>(v); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void text(std::string_view v) {
        if (v.size() > UINT32_MAX) throw std::length_error("value too long for an entry");
        u32(static_cast<std::uint32_t>(v.size()));
        out += v;
    }
    std::string out;
};

class Decoder {
public:
    explicit Decoder(std::string_view in) : in_(in), size_(in.size()) {}
    bool ok() const { return ok_; }
    bool done() const { return ok_ && in_.empty(); }
    std::size_t at() const { return size_ - in_.size(); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint32_t u32() {
        const std::string_view b = take(4);
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(b[i])} << (8 * i);
        return v;
    }
    std::uint64_t u64() {
        const std::string_view b = take(8);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(b[i])} << (8 * i);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    std::string_view text() { return take(u32()); }

private:
    // A short input yields zeros and marks the decoding failed.
    std::string_view take(std::size_t n) {
        static constexpr char kZeros[8] = {};
        if (!ok_ || n > in_.size()) {
            ok_ = false;
            return {kZeros, n <= sizeof kZeros ? n : 0};
        }
        const std::string_view part = in_.substr(0, n);
        in_.remove_prefix(n);
        return part;
    }
    std::string_view in_;
    std::size_t size_;
    bool ok_ = true;
};

constexpr std::size_t kNumbers = 8;  // the integers of a record, before its texts
constexpr std::size_t kDayTexts = 6;  // the texts of a day, as encoderecord writes them

void skiprecord(Decoder& d) {
    for (std::size_t i = 0; i < kNumbers; ++i) (void)d.i32();
    for (std::size_t i = 0; i < std::size_t{5} * kDayTexts; ++i) (void)d.text();  // five days
}

// Sets an entry's checksum, that of all that follows it.
void setchecksum(std::string& bytes) {
    Encoder sum;
    sum.u64(checksum(std::string_view(bytes).substr(kBody)));
    bytes.replace(kBody - 8, 8, sum.out);
}

void encoderecord(Encoder& e, const ForecastRecord& r) {
    const int numbers[kNumbers] = {r.year, r.month, r.day, r.hour, r.minute, r.firstyear, r.firstmonth, r.firstday};
    for (const int v : numbers) e.i32(v);
    for (const DayRecord& d : r.days) {
        e.text(d.minimum);
        e.text(d.maximum);
        e.text(d.text);
        e.text(d.iconcode);
        e.text(d.rainchance);
        e.text(d.rainrange);
    }
}

ForecastRecord decoderecord(Decoder& d) {
    ForecastRecord r;
    for (int* v : {&r.year, &r.month, &r.day, &r.hour, &r.minute, &r.firstyear, &r.firstmonth, &r.firstday}) *v = d.i32();
    for (DayRecord& day : r.days) {
        day.minimum = d.text();
        day.maximum = d.text();
        day.text = d.text();
        day.iconcode = d.text();
        day.rainchance = d.text();
        day.rainrange = d.text();
    }
    return r;
}

void encodeissue(Encoder& e, const Issue& i) {
    for (const int v : {i.year, i.month, i.day, i.hour, i.minute}) e.i32(v);
}

Issue decodeissue(Decoder& d) {
    Issue i;
    for (int* v : {&i.year, &i.month, &i.day, &i.hour, &i.minute}) *v = d.i32();
    return i;
}

// Whether newer() compares by `issue`: see there.
bool comparable(const Issue& issue, std::int64_t now) {
    if (issue.year <= 0) return false;
    const std::time_t later = static_cast<std::time_t>(now > INT64_MAX - 86400 ? now : now + 86400);
    std::tm utc{};
    if (gmtime_r(&later, &utc) == nullptr) return true;
    return issue <= Issue{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min};
}

std::string entryname(std::string_view key) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "%016llx.entry", static_cast<unsigned long long>(checksum(key)));
    return name;
}

bool ownregular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && info.st_uid == geteuid() && S_ISREG(info.st_mode);
}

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

// Opens the cache folder, creating what is missing with mode 0700, or gives
// -1. It is used only if no one but the user and root could have changed
// where its path leads: each folder on the way is the user's or root's and
// closed to group and others, as OpenSSH's StrictModes checks the folders of
// a key, or is root's with the sticky bit (/tmp), where only what is the
// user's own is followed. A symlink on the way is followed only if it is the
// user's or root's (in a sticky folder, the user's), and where it leads is
// checked the same way. The folder itself must be the user's and closed.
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

// Whether `name` is a temporary file of this cache's naming: ".tmp-", the
// pid, '-', the nanoseconds.
bool temporary(std::string_view name) {
    if (name.substr(0, kTemporary.size()) != kTemporary) return false;
    name.remove_prefix(kTemporary.size());
    const std::size_t dash = name.find('-');
    const auto digits = [](std::string_view n) {
        return !n.empty() && n.size() <= 20 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// Clears the temporary files of calls that were killed while they stored:
// only regular files of the user's, of this cache's naming.
void cleartemporaries(int folder) {
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = readdir(dir)) {
        if (!temporary(e->d_name)) continue;
        struct stat info {};
        if (fstatat(folder, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid() && now - info.st_mtime > kStaleTemporary) {
            (void)unlinkat(folder, e->d_name, 0);
        }
    }
    closedir(dir);
}

// A name for a temporary file, unique among calls at once (and O_EXCL
// refuses a name in use).
std::string temporaryname() {
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    char name[64];
    (void)std::snprintf(name, sizeof name, "%.*s%d-%ld", static_cast<int>(kTemporary.size()), kTemporary.data(),
                        static_cast<int>(getpid()), now.tv_nsec);
    return name;
}

}  // namespace

std::string entrykey(const Settings& settings, std::string_view file) {
    std::string key = settings.server;
    key += '\n';
    key += settings.user;
    key += '\n';
    key += file;
    return key;
}

Issue Entry::issue() const {
    Issue latest;
    for (const ForecastRecord& r : contents.records) latest = std::max(latest, issueof(r));
    return latest;
}

bool newer(const Stored& stored, const Entry& entry) {
    const Issue issue = entry.issue();
    if (comparable(stored.issue, entry.confirmed) && comparable(issue, entry.confirmed) && stored.issue != issue) {
        return stored.issue > issue;
    }
    return stored.filetime && entry.filetime && *stored.filetime > *entry.filetime && stored.confirmed > entry.confirmed;
}

std::string encodeentry(std::string_view key, const Entry& entry) {
    Encoder e;
    e.out = kMagic;
    e.u32(kVersion);
    e.u64(0);  // the checksum, set below
    e.text(key);
    e.u8(entry.product == Product::text ? 1 : 2);
    e.i64(entry.filetime.value_or(kNoTime));
    encodeissue(e, entry.issue());
    e.i64(entry.confirmed);
    e.u32(static_cast<std::uint32_t>(entry.contents.towns.size()));
    std::size_t i = 0;
    entry.contents.towns.each([&](std::string_view town) {
        e.text(town);
        encoderecord(e, entry.contents.records.at(i++));
    });
    setchecksum(e.out);
    return std::move(e.out);
}

std::optional<Stored> decodeentry(std::string_view key, std::string bytes) {
    const std::string_view all = bytes;
    if (all.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    Decoder head(all.substr(kMagic.size()));
    const std::uint32_t version = head.u32();
    const std::uint64_t sum = head.u64();
    const std::size_t bodyat = kBody;
    const std::string_view body = all.substr(std::min(all.size(), bodyat));
    if (!head.ok() || version != kVersion || checksum(body) != sum) return std::nullopt;

    Decoder d(body);
    if (d.text() != key) return std::nullopt;
    Stored entry;
    const std::uint8_t product = d.u8();
    if (product != 1 && product != 2) return std::nullopt;
    entry.product = product == 1 ? Product::text : Product::xml;
    const std::int64_t filetime = d.i64();
    if (filetime != kNoTime) entry.filetime = filetime;
    entry.issue = decodeissue(d);
    entry.stamp_ = bodyat + d.at();
    entry.confirmed = d.i64();
    entry.towns_ = bodyat + d.at();
    // The whole form is walked once, so that reading it later cannot fail.
    const std::uint32_t towns = d.u32();
    for (std::uint32_t t = 0; t < towns && d.ok(); ++t) {
        (void)d.text();
        skiprecord(d);
    }
    if (!d.done()) return std::nullopt;
    entry.bytes_ = std::move(bytes);
    return entry;
}

Contents Stored::contents(std::string_view argument, bool suggest) const {
    Contents contents;
    Decoder d(std::string_view(bytes_).substr(towns_));
    const std::uint32_t towns = d.u32();
    const bool listall = argument == "LISTALL";
    if (suggest && !listall) contents.suggestions = Suggestions(argument);
    for (std::uint32_t t = 0; t < towns; ++t) {
        const std::string_view town = d.text();
        if (listall) {
            contents.towns.add(town);
            skiprecord(d);
        } else if (town == argument) {
            contents.records.push_back(decoderecord(d));
            break;
        } else {
            contents.suggestions.consider(town);
            skiprecord(d);
        }
    }
    return contents;
}

Cache::Cache(const std::string& folder, std::optional<Deadline> deadline)
    : folder_(openfolder(folder)), deadline_(deadline) {}

Cache::~Cache() {
    if (folder_ >= 0) close(folder_);
}

std::optional<Stored> Cache::load(std::string_view key) const {
    if (folder_ < 0) return std::nullopt;
    const Fd fd(openat(folder_, entryname(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || !ownregular(fd.get()) || fstat(fd.get(), &info) != 0) return std::nullopt;
    if (info.st_size <= 0 || static_cast<std::size_t>(info.st_size) > kLargestEntry) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return decodeentry(key, std::move(bytes));
}

std::optional<Stored> Cache::store(std::string_view key, const Entry& entry) const {
    if (folder_ < 0) return std::nullopt;
    const auto temporary = writeaside(encodeentry(key, entry));
    if (!temporary) return std::nullopt;
    // Another call may have stored a newer product since this one began:
    // under the lock, that one is seen, and stays.
    const Lock lock(folder_, deadline_);
    auto current = lock.held() ? load(key) : std::nullopt;
    if (current && newer(*current, entry)) {
        (void)unlinkat(folder_, temporary->c_str(), 0);
        return current;
    }
    commit(lock, *temporary, key);
    return std::nullopt;
}

void Cache::confirm(std::string_view key, Stored& entry, std::int64_t now) const {
    if (folder_ < 0) return;
    Stored confirmed = entry;
    confirmed.confirmed = now;
    Encoder stamp;
    stamp.i64(now);
    confirmed.bytes_.replace(confirmed.stamp_, 8, stamp.out);
    setchecksum(confirmed.bytes_);
    const auto temporary = writeaside(confirmed.bytes_);
    if (!temporary) return;
    // Another call may have stored a newer download since this one loaded
    // the entry: under the lock, that one is seen, and stays.
    const Lock lock(folder_, deadline_);
    const auto current = lock.held() ? load(key) : std::nullopt;
    if (!current || current->filetime != entry.filetime ||
        std::string_view(current->bytes_).substr(current->towns_) != std::string_view(entry.bytes_).substr(entry.towns_)) {
        (void)unlinkat(folder_, temporary->c_str(), 0);
        return;
    }
    if (commit(lock, *temporary, key)) entry = std::move(confirmed);
}

std::optional<std::string> Cache::writeaside(const std::string& bytes) const {
    if (bytes.size() > kLargestEntry) return std::nullopt;
    cleartemporaries(folder_);
    std::string temporary = temporaryname();
    const int fd = openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = writeall(fd, bytes);
    if (close(fd) != 0 || !written) {
        (void)unlinkat(folder_, temporary.c_str(), 0);
        return std::nullopt;
    }
    return temporary;
}

bool Cache::commit(const Lock& lock, const std::string& temporary, std::string_view key) const {
    if (lock.held() && renameat(folder_, temporary.c_str(), folder_, entryname(key).c_str()) == 0) return true;
    (void)unlinkat(folder_, temporary.c_str(), 0);
    return false;
}

Cache::Lock::Lock(int folder, std::optional<Deadline> until) {
    fd_ = openat(folder, kLockName.data(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    if (!ownregular(fd_)) {
        close(fd_);
        fd_ = -1;
        return;
    }
    // Waited for in short steps, for a bounded time, and only in what is
    // left of the call (tried once when nothing is): a call that holds it
    // and is stopped must not hold up the others, nor this call's answer.
    // At worst, an entry is not written, and a later call asks the server
    // again.
    const auto end = std::min(std::chrono::steady_clock::now() + kLockWait, until.value_or(Deadline::max()));
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) {
            close(fd_);
            fd_ = -1;
            return;
        }
        const timespec step{0, 10'000'000};
        (void)nanosleep(&step, nullptr);
    }
}

Cache::Lock::~Lock() {
    if (fd_ >= 0) close(fd_);  // and with it the lock
}

}  // namespace forecast
