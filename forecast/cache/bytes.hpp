// The bytes of a cache entry: little-endian integers and texts that carry
// their length, written by an Encoder and read back by a Decoder. The store
// writes an entry's header with them, and each feed's codec its body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace forecast {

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

// Reads what an Encoder wrote. A short input yields zeros and empty texts,
// and marks the decoding failed: a caller checks ok() or done() once, at
// the end, and never reads past the input.
class Decoder {
public:
    explicit Decoder(std::string_view in) : in_(in), size_(in.size()) {}
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] bool done() const { return ok_ && in_.empty(); }
    // How many bytes have been read.
    [[nodiscard]] std::size_t at() const { return size_ - in_.size(); }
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

}  // namespace forecast
