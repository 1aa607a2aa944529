#include "forecast/call/elsewhere.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "forecast/cache/cache.hpp"
#include "forecast/product/contents.hpp"
#include "forecast/call/freshness.hpp"
#include "forecast/product/textreader.hpp"
#include "forecast/product/xmlreader.hpp"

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

// A curl time limit (a decimal number of seconds) shared by `files` files:
// each one's part, in thousandths, at least one thousandth.
std::string filesshare(const std::string& limit, std::size_t files) {
    const double each = std::max(std::strtod(limit.c_str(), nullptr) / static_cast<double>(std::max<std::size_t>(files, 1)), 0.001);
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f", each);
    return text;
}

// The state's file of the product that the settings ask for (auto: XML).
std::string_view productfile(const State& state, const Settings& settings) {
    return settings.product == Product::text ? state.text : state.xml;
}

}  // namespace

std::optional<Elsewhere> elsewhere(const State& asked, const Settings& settings, std::string_view town, Deadline deadline,
                                   Runner& runner, bool download) {
    std::vector<const State*> unheld;
    Best best;
    if (!settings.cache.empty()) {
        const Cache cache(settings.cache, deadline);
        for (const State& s : allstates()) {
            if (s.code == asked.code) continue;
            bool entry = false;
            for (const std::string_view file : {s.xml, s.text}) {
                const std::optional<Stored> stored = cache.load(entrykey(settings, file));
                if (!stored) continue;
                entry = true;
                best.consider(s.code, stored->contents(town, true), town);
            }
            if (!entry) unheld.push_back(&s);
        }
    } else {
        for (const State& s : allstates()) {
            if (s.code != asked.code) unheld.push_back(&s);
        }
    }
    if (best.exact() || !download || unheld.empty()) return best.take();
    const std::optional<std::string> limit = maxtime(1, 0, deadline, std::chrono::steady_clock::now());
    if (!limit) return best.take();
    // Each product has its share of what is left, so that one slow server
    // file cannot take all of it and lose the states after it.
    const std::string share = filesshare(*limit, unheld.size());

    Run run{{}, *limit, deadline};
    std::vector<Contents> found(unheld.size());
    std::vector<bool> readable(unheld.size());
    std::vector<Read> reads;
    for (std::size_t i = 0; i < unheld.size(); ++i) {
        const std::string_view file = productfile(*unheld[i], settings);
        run.files.push_back({fileurl(settings.server, file), false, std::nullopt, false, share});
        reads.emplace_back([&, i, file](std::istream& in) {
            Keeper keeper(town, false, found[i]);
            keeper.suggest();
            readable[i] = file == unheld[i]->xml ? readxml(in, keeper, file.substr(0, file.rfind('.'))) : readtext(in, keeper);
        });
    }
    const std::vector<Transfer> transfers = runner.run(run, reads);
    for (std::size_t i = 0; i < unheld.size(); ++i) {
        const Transfer& t = transfers.at(i);
        if (!t.piped || t.readfailed || t.error || t.outcome != Outcome::transferred || !readable[i]) continue;
        best.consider(unheld[i]->code, found[i], town);
    }
    return best.take();
}

}  // namespace forecast
