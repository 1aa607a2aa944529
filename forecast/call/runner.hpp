// The downloads of a call behind an interface, so that the call's rules
// (which file first, the cache's freshness, the time budget, the stale
// answer) can be driven without curl and without a server: the call asks a
// Runner for each file, and a test hands it a runner of its own that plays
// the server's part.
#pragma once

#include <functional>
#include <vector>

#include "forecast/transport/download.hpp"
#include "forecast/cli/settings.hpp"

namespace forecast {

class Runner {
public:
    using Read = forecast::Read;

    Runner() = default;
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    virtual ~Runner() = default;

    // Whether the server's time of a file can be asked and read: without
    // it, a cached entry cannot be confirmed, only downloaded again.
    [[nodiscard]] virtual bool timeable() = 0;

    // One run of the files of `run` over one login, each file's bytes handed
    // to its reader in `reads` as they come, and how each ended
    // (download.hpp: Transfer), in order.
    virtual std::vector<Transfer> run(const Run& run, const std::vector<Read>& reads) = 0;
};

// The runner of the program: curl, with the login of `settings`
// (download.hpp says how it is run and bounded).
class CurlRunner final : public Runner {
public:
    explicit CurlRunner(const Settings& settings) : settings_(settings) {}
    [[nodiscard]] bool timeable() override { return repliesreachable(); }
    std::vector<Transfer> run(const Run& run, const std::vector<Read>& reads) override {
        return download(settings_, run, reads);
    }

private:
    const Settings& settings_;
};

}  // namespace forecast
