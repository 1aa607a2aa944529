// The downloads of a call behind an interface, so that the call's rules
// (which file first, the cache's freshness, the time budget, the stale
// answer) can be driven without curl and without a server: the call asks a
// Runner for each file, and a test hands it a runner of its own that plays
// the server's part.
#pragma once

#include <functional>
#include <istream>

#include "forecast/download.hpp"
#include "forecast/settings.hpp"

namespace forecast {

class Runner {
public:
    // What reads a file's bytes while they come: it is handed the file
    // alone, never curl's account of it.
    using Read = std::function<void(std::istream&)>;

    Runner() = default;
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    virtual ~Runner() = default;

    // Whether the server's time of a file can be asked and read: without
    // it, a cached entry cannot be confirmed, only downloaded again.
    [[nodiscard]] virtual bool timeable() = 0;

    // One transfer of `fetch`, its bytes handed to `read` as they come, and
    // how it ended (download.hpp: Transfer).
    virtual Transfer run(const Fetch& fetch, const Read& read) = 0;
};

// The runner of the program: curl, with the login of `settings`
// (download.hpp says how it is run and bounded).
class CurlRunner final : public Runner {
public:
    explicit CurlRunner(const Settings& settings) : settings_(settings) {}
    [[nodiscard]] bool timeable() override { return repliesreachable(); }
    Transfer run(const Fetch& fetch, const Read& read) override { return download(settings_, fetch, read); }

private:
    const Settings& settings_;
};

}  // namespace forecast
