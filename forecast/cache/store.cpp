#include "forecast/cache/store.hpp"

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
#include <numeric>
#include <tuple>
#include <utility>

#include "forecast/product/contents.hpp"
#include "forecast/transport/descriptors.hpp"
#include "forecast/cache/folder.hpp"

namespace forecast {
namespace {

constexpr std::string_view kMagic = "stratolume cache\n";
constexpr std::uint32_t kVersion = 7;  // 2: the product's issue in the header; 3: the chance and amount of rain in the days; 4: the district;
                                        // 5: the issue's offset and zone, the stations' zones, the town's code; 6: the stations'
                                        // places, the dew point and the rain's start; 7: a warning's eased flood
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

constexpr std::size_t kSummed = kMagic.size() + 12;  // the magic, the version and the checksum come first

// Sets an entry's checksum, that of all that follows it.
void setchecksum(std::string& bytes) {
    Encoder sum;
    sum.u64(checksum(std::string_view(bytes).substr(kSummed)));
    bytes.replace(kSummed - 8, 8, sum.out);
}

// An entry's bytes with the confirmation time at `at` set to `now`.
std::string stamped(std::string bytes, std::size_t at, std::int64_t now) {
    Encoder stamp;
    stamp.i64(now);
    bytes.replace(at, 8, stamp.out);
    setchecksum(bytes);
    return bytes;
}

void encodeissue(Encoder& e, const Issue& i) {
    for (const int v : {i.year, i.month, i.day, i.hour, i.minute}) e.i32(v);
}

Issue decodeissue(Decoder& d) {
    Issue i;
    for (int* v : {&i.year, &i.month, &i.day, &i.hour, &i.minute}) *v = d.i32();
    return i;
}

std::string entryname(std::string_view key) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "%016llx.entry", static_cast<unsigned long long>(checksum(key)));
    return name;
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

// What the start of an entry's file tells, before it is read whole: its
// key, kind and confirmation time. Nothing for bytes that do not begin as
// an entry of this format.
struct Head {
    // cppcheck-suppress unusedStructMember ; read by Store::extras, which cppcheck does not follow there
    std::string key;
    Kind kind;
    std::int64_t confirmed;
};

std::optional<Head> readhead(std::string_view start) {
    if (start.substr(0, kMagic.size()) != kMagic || start.size() < kSummed) return std::nullopt;
    Decoder d(start.substr(kSummed));
    Head h{std::string(d.text()), static_cast<Kind>(d.u8()), 0};
    (void)d.i64();       // the file's time
    (void)decodeissue(d);
    h.confirmed = d.i64();
    if (!d.ok()) return std::nullopt;
    return h;
}

// Whether `name` is an entry's file name, as entryname() makes it.
bool entryfile(std::string_view name) {
    constexpr std::string_view kSuffix = ".entry";
    return name.size() == 16 + kSuffix.size() && name.substr(16) == kSuffix &&
           std::all_of(name.begin(), name.begin() + 16, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Reads up to `limit` bytes of the file open as `fd`.
std::string readup(int fd, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

constexpr std::size_t kHead = 4096;  // holds an entry's header, whatever its key

}  // namespace

namespace {

// Whether newer() compares by `issue`: see there.
bool comparable(const Issue& issue, std::int64_t now) {
    if (issue.year <= 0) return false;
    const std::time_t later = static_cast<std::time_t>(now > INT64_MAX - 86400 ? now : now + 86400);
    std::tm utc{};
    if (gmtime_r(&later, &utc) == nullptr) return true;
    return issue <= Issue{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min};
}

}  // namespace

bool newer(const Header& stored, const Header& incoming) {
    const std::int64_t now = incoming.confirmed;
    if (comparable(stored.issue, now) && comparable(incoming.issue, now) && stored.issue != incoming.issue) {
        return stored.issue > incoming.issue;
    }
    return stored.filetime && incoming.filetime && *stored.filetime > *incoming.filetime && stored.confirmed > incoming.confirmed;
}
bool extra(Kind kind) { return kind == Kind::observations || kind == Kind::warninglist || kind == Kind::warningcap; }

std::string frame(std::string_view key, const Header& header, const std::function<void(Encoder&)>& body) {
    Encoder e;
    e.out = kMagic;
    e.u32(kVersion);
    e.u64(0);  // the checksum, set below
    e.text(key);
    e.u8(static_cast<std::uint8_t>(header.kind));
    e.i64(header.filetime.value_or(kNoTime));
    encodeissue(e, header.issue);
    e.i64(header.confirmed);
    body(e);
    setchecksum(e.out);
    return std::move(e.out);
}

std::optional<Framed> unframe(std::string_view key, std::string bytes) {
    const std::string_view all = bytes;
    if (all.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    Decoder head(all.substr(kMagic.size()));
    const std::uint32_t version = head.u32();
    const std::uint64_t sum = head.u64();
    const std::string_view summed = all.substr(std::min(all.size(), kSummed));
    if (!head.ok() || version != kVersion || checksum(summed) != sum) return std::nullopt;

    Decoder d(summed);
    if (d.text() != key) return std::nullopt;
    Framed entry;
    entry.header.kind = static_cast<Kind>(d.u8());
    const std::int64_t filetime = d.i64();
    if (filetime != kNoTime) entry.header.filetime = filetime;
    entry.header.issue = decodeissue(d);
    entry.stamp_ = kSummed + d.at();
    entry.header.confirmed = d.i64();
    if (!d.ok()) return std::nullopt;
    entry.body_ = kSummed + d.at();
    entry.bytes_ = std::move(bytes);
    return entry;
}

Store::Store(const std::string& folder, std::optional<Deadline> deadline) : folder_(openfolder(folder)), deadline_(deadline) {}

Store::~Store() {
    if (folder_ >= 0) close(folder_);
}

std::optional<Framed> Store::load(std::string_view key) const {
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
    return unframe(key, std::move(bytes));
}

bool Store::replace(std::string_view key, std::string bytes, const Stays& stays) const {
    if (folder_ < 0) return false;
    auto temporary = writeaside(bytes);
    if (!temporary && (errno == ENOSPC || errno == EDQUOT)) {
        // A full disk: a forecast's entry is kept before any extra's, which
        // make room for it, the oldest first; an extra's never does.
        const std::optional<Head> head = readhead(bytes);
        std::vector<Extra> all = head && !extra(head->kind) ? extras(nullptr) : std::vector<Extra>{};
        if (!all.empty()) {
            const Lock lock(folder_, deadline_);
            if (lock.held()) (void)makeroom(std::move(all), [&](std::size_t) { return (temporary = writeaside(bytes)).has_value(); });
        }
    }
    std::string().swap(bytes);  // not held while the entry in place is read
    if (!temporary) return false;
    // Another call may have stored a newer entry since this one began: under
    // the lock, that one is seen, and may stay. Without the lock, nothing is
    // renamed into place.
    const Lock lock(folder_, deadline_);
    if (lock.held() && !stays(load(key)) && renameat(folder_, temporary->c_str(), folder_, entryname(key).c_str()) == 0) {
        return true;
    }
    (void)unlinkat(folder_, temporary->c_str(), 0);
    return false;
}

bool Store::confirm(std::string_view key, Framed& entry, std::int64_t now) const {
    if (folder_ < 0) return false;
    const bool done = replace(key, stamped(entry.bytes_, entry.stamp_, now), [&](const std::optional<Framed>& current) {
        return !current || current->header.filetime != entry.header.filetime || current->body() != entry.body();
    });
    if (done) {
        entry.bytes_ = stamped(std::move(entry.bytes_), entry.stamp_, now);
        entry.header.confirmed = now;
    }
    return done;
}

std::vector<Store::Extra> Store::extras(const Gone& gone) const {
    std::vector<Extra> all;
    const int fd = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return all;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return all;
    }
    while (const dirent* e = readdir(dir)) {
        if (!entryfile(e->d_name)) continue;
        const Fd entry(openat(folder_, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (entry.get() < 0 || !ownregular(entry.get()) || fstat(entry.get(), &info) != 0 || info.st_size <= 0) continue;
        const auto size = static_cast<std::size_t>(info.st_size);
        const std::optional<Head> head = readhead(readup(entry.get(), kHead));
        if (!head || !extra(head->kind)) continue;
        if (gone && size <= kLargestEntry) {
            (void)lseek(entry.get(), 0, SEEK_SET);
            const std::optional<Framed> framed = unframe(head->key, readup(entry.get(), size));
            if (framed && gone(head->key, *framed) && unlinkat(folder_, e->d_name, 0) == 0) continue;
        }
        all.push_back({e->d_name, size, head->confirmed, head->kind, std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    closedir(dir);
    return all;
}

bool Store::makeroom(std::vector<Extra> all, const std::function<bool(std::size_t)>& fits) const {
    // The last of `all` goes first: the CAP files' entries, the oldest
    // first, then the others' (a warnings list, a reading: one each of a
    // server, and what names the CAP files), the oldest first.
    // Of two confirmed in the same second, the one written first goes first.
    std::sort(all.begin(), all.end(), [](const Extra& a, const Extra& b) {
        return std::tuple{a.kind == Kind::warningcap, -a.confirmed, -a.written} < std::tuple{b.kind == Kind::warningcap, -b.confirmed, -b.written};
    });
    std::size_t freed = 0;
    while (!fits(freed)) {
        if (all.empty()) return false;
        if (unlinkat(folder_, all.back().name.c_str(), 0) == 0) freed += all.back().size;
        all.pop_back();
    }
    return true;
}

bool Store::sweep(const Gone& gone, std::size_t bound) const {
    if (folder_ < 0) return false;
    const Lock lock(folder_, deadline_);
    if (!lock.held()) return false;
    std::vector<Extra> all = extras(gone);
    const std::size_t total =
        std::accumulate(all.begin(), all.end(), std::size_t{0}, [](std::size_t sum, const Extra& e) { return sum + e.size; });
    (void)makeroom(std::move(all), [&](std::size_t freed) { return total - freed <= bound; });
    return true;
}

std::optional<std::string> Store::writeaside(const std::string& bytes) const {
    if (bytes.size() > kLargestEntry) return std::nullopt;
    cleartemporaries(folder_);
    std::string temporary = temporaryname();
    const int fd = openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = writeall(fd, bytes);
    if (close(fd) != 0 || !written) {
        const int failure = errno;  // a full disk is told by it (replace)
        (void)unlinkat(folder_, temporary.c_str(), 0);
        errno = failure;
        return std::nullopt;
    }
    return temporary;
}

Store::Lock::Lock(int folder, std::optional<Deadline> until) {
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

Store::Lock::~Lock() {
    if (fd_ >= 0) close(fd_);  // and with it the lock
}

}  // namespace forecast
