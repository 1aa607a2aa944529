#include "forecast/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "forecast/descriptors.hpp"

namespace forecast {
namespace {

constexpr std::string_view kMagic = "stratolume cache\n";
constexpr std::uint32_t kVersion = 1;
constexpr std::string_view kTemporary = ".tmp-";
constexpr std::size_t kLargestEntry = 4 * kKeepLimit;  // records of a product within the keep limit
constexpr std::int64_t kNoTime = INT64_MIN;
constexpr long kStaleTemporary = 3600;  // seconds after which a killed call's temporary file is cleared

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

void skiprecord(Decoder& d) {
    for (std::size_t i = 0; i < kNumbers; ++i) (void)d.i32();
    for (std::size_t i = 0; i < std::size_t{5} * 4; ++i) (void)d.text();  // five days of four texts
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
    }
    return r;
}

std::string entryname(std::string_view key) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "%016llx.entry", static_cast<unsigned long long>(checksum(key)));
    return name;
}

// Creates `path` and its missing parents with mode 0700.
void makefolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        (void)mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) return;
    }
}

bool ownregular(int fd, bool directory) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) return false;
    if (directory) return S_ISDIR(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return S_ISREG(info.st_mode);
}

// Clears the temporary files of calls that were killed while they stored.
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
        if (std::string_view(e->d_name).substr(0, kTemporary.size()) != kTemporary) continue;
        struct stat info {};
        if (fstatat(folder, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && now - info.st_mtime > kStaleTemporary) {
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

std::string encodeentry(std::string_view key, const Entry& entry) {
    Encoder e;
    e.out = kMagic;
    e.u32(kVersion);
    e.u64(0);  // the checksum, set below
    e.text(key);
    e.u8(entry.product == Product::text ? 1 : 2);
    e.i64(entry.filetime.value_or(kNoTime));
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

Cache::Cache(const std::string& folder) {
    makefolders(folder);
    folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0 && !ownregular(folder_, true)) {
        close(folder_);
        folder_ = -1;
    }
}

Cache::~Cache() {
    if (folder_ >= 0) close(folder_);
}

std::optional<Stored> Cache::load(std::string_view key) const {
    if (folder_ < 0) return std::nullopt;
    const Fd fd(openat(folder_, entryname(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || !ownregular(fd.get(), false) || fstat(fd.get(), &info) != 0) return std::nullopt;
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

void Cache::store(std::string_view key, const Entry& entry) const {
    if (folder_ >= 0) write(key, encodeentry(key, entry));
}

void Cache::confirm(std::string_view key, Stored& entry, std::int64_t now) const {
    // Another call may have stored a newer download since this one loaded
    // the entry: that one stays.
    const auto current = load(key);
    if (!current || current->filetime != entry.filetime ||
        std::string_view(current->bytes_).substr(current->towns_) != std::string_view(entry.bytes_).substr(entry.towns_)) {
        return;
    }
    entry.confirmed = now;
    Encoder stamp;
    stamp.i64(now);
    entry.bytes_.replace(entry.stamp_, 8, stamp.out);
    setchecksum(entry.bytes_);
    write(key, entry.bytes_);
}

void Cache::write(std::string_view key, const std::string& bytes) const {
    if (bytes.size() > kLargestEntry) return;
    cleartemporaries(folder_);
    const std::string temporary = temporaryname();
    const int fd = openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = writeall(fd, bytes);
    const bool closed = close(fd) == 0;
    if (!written || !closed || renameat(folder_, temporary.c_str(), folder_, entryname(key).c_str()) != 0) {
        (void)unlinkat(folder_, temporary.c_str(), 0);
    }
}

}  // namespace forecast
