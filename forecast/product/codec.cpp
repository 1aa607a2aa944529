/*
 * Turns a product's Contents into the bytes of a cache entry and back. One walk over a record's
 * fields drives encoding, decoding and skipping, so the three agree on the layout. readcontents
 * feeds the towns to a Keeper and does not test the decoder for failure, so it relies on
 * wholecontents having accepted the body.
 */
#include "forecast/product/codec.hpp"

#include <cstdint>
#include <string>
#include <type_traits>

namespace forecast {
namespace {

// The fields of a record in the order an entry holds them: its numbers,
// then each day's texts. `field` is called with each, as an int or a string.
template <class Record, class Field>
void eachfield(Record& r, Field&& field) {
    for (auto* v : {&r.year, &r.month, &r.day, &r.hour, &r.minute, &r.firstyear, &r.firstmonth, &r.firstday, &r.offset}) field(*v);
    for (auto& d : r.days) {
        for (auto* t : {&d.minimum, &d.maximum, &d.text, &d.iconcode, &d.rainchance, &d.rainrange}) field(*t);
    }
    field(r.district);
    field(r.offset);
    field(r.zone);
    field(r.aac);
}

template <class Value>
constexpr bool kNumber = std::is_same_v<std::remove_cvref_t<Value>, int>;

void encoderecord(Encoder& e, const ForecastRecord& r) {
    eachfield(r, [&](const auto& v) {
        if constexpr (kNumber<decltype(v)>) {
            e.i32(v);
        } else {
            e.text(v);
        }
    });
}

ForecastRecord decoderecord(Decoder& d) {
    ForecastRecord r;
    eachfield(r, [&](auto& v) {
        if constexpr (kNumber<decltype(v)>) {
            v = d.i32();
        } else {
            v = d.text();
        }
    });
    return r;
}

void skiprecord(Decoder& d) {
    static const ForecastRecord kLayout;  // only its fields' types are looked at
    eachfield(kLayout, [&](const auto& v) {
        if constexpr (kNumber<decltype(v)>) {
            (void)d.i32();
        } else {
            (void)d.text();
        }
    });
}

}  // namespace

void encodecontents(Encoder& e, const Contents& contents) {
    e.i64(contents.nextissue.value_or(0));  // 0: none named
    e.u32(static_cast<std::uint32_t>(contents.towns.size()));
    std::size_t i = 0;
    contents.towns.each([&](std::string_view town) {
        e.text(town);
        // Records are matched to towns by position, so there must be at least as many records as
        // towns; at() throws otherwise.
        encoderecord(e, contents.records.at(i++));
    });
}

bool wholecontents(std::string_view body) {
    Decoder d(body);
    (void)d.i64();
    const std::uint32_t towns = d.u32();
    // The count comes from the body itself, so a damaged one could be huge; ok() ends the loop
    // early.
    for (std::uint32_t t = 0; t < towns && d.ok(); ++t) {
        (void)d.text();
        skiprecord(d);
    }
    return d.done();
}

Contents readcontents(std::string_view body, std::string_view argument, bool suggest) {
    Contents contents;
    // With keepall false, contents.all stays false and the asked town's record lands at index 0,
    // where answer() takes it.
    Keeper keeper(argument, false, contents);
    if (suggest) keeper.suggest();
    Decoder d(body);
    if (const std::int64_t next = d.i64(); next != 0) keeper.nextissue(next);
    const std::uint32_t towns = d.u32();
    for (std::uint32_t t = 0; t < towns && !keeper.found(); ++t) {
        if (keeper.town(d.text())) {
            keeper.record(decoderecord(d));
        } else {
            // An unwanted record must still be walked, or the next read would start inside it. For
            // LISTALL this happens to every town.
            skiprecord(d);
        }
    }
    return contents;
}

std::optional<std::int64_t> nextissueof(std::string_view body) {
    Decoder d(body);
    const std::int64_t next = d.i64();
    // A body too short for the number counts as naming no issue.
    if (!d.ok() || next == 0) return std::nullopt;
    return next;
}

}  // namespace forecast
