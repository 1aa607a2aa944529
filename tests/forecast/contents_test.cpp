#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "forecast/contents.hpp"
#include "forecast/writers.hpp"

namespace {

// A record told apart by its first day's text.
forecast::ForecastRecord record(const std::string& text) {
    forecast::ForecastRecord r;
    r.year = 2026, r.month = 12, r.day = 22, r.hour = 5, r.minute = 30;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    r.days[0] = {"16", "30", text, ""};
    return r;
}

struct Town { const char* name; const char* text; };
constexpr Town kProduct[] = {{"Sydney", "First."}, {"Perth", "Perth."}, {"Sydney", "Second."}};

// A town that the product holds twice is answered from its first record,
// whether all of the product is kept (as for the cache) or the keep limit is
// passed after the second one has been read.
TEST(Contents, TheFirstOfTwoTownsOfOneName) {
    for (const bool limitpassed : {false, true}) {
        SCOPED_TRACE(limitpassed ? "past the keep limit" : "all kept");
        forecast::Contents contents;
        forecast::Keeper keeper("Sydney", true, contents);
        for (const auto& [town, text] : kProduct) {
            if (keeper.town(town)) keeper.record(record(text));
        }
        if (limitpassed) keeper.consumed(forecast::kKeepLimit + 1);
        keeper.finish();
        EXPECT_EQ(contents.all, !limitpassed);
        const auto reply = forecast::answer(std::move(contents), "Sydney");
        ASSERT_TRUE(reply);
        EXPECT_EQ(forecast::replytext(*reply, forecast::Format::literal), forecast::forecastreply(record("First.")));
    }
}

}  // namespace
