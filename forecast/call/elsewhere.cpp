#include "forecast/call/elsewhere.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "forecast/cache/cache.hpp"
#include "forecast/call/feeds.hpp"
#include "forecast/product/contents.hpp"
#include "forecast/product/feed.hpp"

namespace forecast {
namespace {

// A state's place in the states' order.
std::size_t place(std::string_view code) {
    const std::span<const State> all = allstates();
    return static_cast<std::size_t>(std::find_if(all.begin(), all.end(), [&](const State& s) { return s.code == code; }) - all.begin());
}

// The best found so far: a state that holds the town itself beats one that
// holds a town like it, and an earlier state a later one, whether its
// product came from the cache or from the server.
class Best {
public:
    // What `state`'s product holds of the town: the town itself, or the
    // first town like it, or neither.
    void consider(std::string_view state, const Contents& contents, std::string_view town) {
        if (exact_) return;
        if (!contents.records.empty()) {
            found_ = Elsewhere{state, std::string(town)};
            exact_ = true;
        } else if ((!found_ || place(state) < place(found_->state)) && !contents.suggestions.towns().empty()) {
            found_ = Elsewhere{state, contents.suggestions.towns().front()};
        }
    }
    [[nodiscard]] bool exact() const { return exact_; }
    std::optional<Elsewhere> take() { return std::move(found_); }

private:
    std::optional<Elsewhere> found_;
    bool exact_ = false;
};

}  // namespace

std::optional<Elsewhere> elsewhere(const State& asked, const Settings& settings, std::string_view town, Deadline deadline,
                                   Runner& runner, bool download) {
    const std::int64_t now = std::time(nullptr);
    std::vector<const State*> unheld;
    Best best;
    // The other states' entries first, both products, of any age: the
    // engine as --offline reads them, storing nothing.
    Settings held = settings;
    held.offline = true;
    const std::optional<Cache> cache = opencache(held, deadline);
    for (const State& s : allstates()) {
        if (s.code == asked.code) continue;
        bool entry = false;
        if (cache) {
            for (const auto& [product, file] : {std::pair{Product::xml, s.xml}, std::pair{Product::text, s.text}}) {
                ForecastFeed feed(product, file, town, false, true);
                Feeds entries(held, {}, &cache->store(), now, false);
                entries.take(&feed);
                if (feed.from != Feed::From::cache) continue;
                entry = true;
                best.consider(s.code, feed.take(), town);
            }
        }
        if (!entry) unheld.push_back(&s);
    }
    if (best.exact() || !download || unheld.empty()) return best.take();

    // Then the products of the states with no entry, in one run of their
    // own, each with its share of what is left of the call's time, so that
    // one slow file cannot take all of it and lose the states after it.
    // Nothing is stored.
    Feeds downloads(settings, {}, nullptr, now, false);
    downloads.shared();
    std::vector<std::unique_ptr<ForecastFeed>> feeds;
    for (const State* s : unheld) {
        const Product product = settings.product == Product::text ? Product::text : Product::xml;
        feeds.push_back(std::make_unique<ForecastFeed>(product, product == Product::text ? s->text : s->xml, town, false, true));
        downloads.take(feeds.back().get());
    }
    if (!downloads.run(runner, deadline)) return best.take();
    for (std::size_t i = 0; i < unheld.size(); ++i) {
        if (feeds[i]->from == Feed::From::server) best.consider(unheld[i]->code, feeds[i]->take(), town);
    }
    return best.take();
}

}  // namespace forecast
