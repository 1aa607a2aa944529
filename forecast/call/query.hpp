// One call of the tool after its arguments and settings are checked: which
// of the state's products to download, the downloads, the cache, and the
// reader that answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/transport/deadline.hpp"
#include "forecast/call/feed.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/call/states.hpp"

namespace forecast {

// Why an answer came from a stale entry (status 97): when the entry was
// last confirmed current (seconds since 1970), and the error that the call
// would have answered without it.
struct Staleness {
    std::int64_t confirmed = 0;
    std::string reason;  // "Curl error, status = 6", "Cannot read forecast file."
};

// Why an answer came from the cache although the server's file was read:
// the file is an older issue than the entry's (a replayed or restored
// file), which does not replace it. The entry's issue, and the file's.
struct Kept {
    Issue entry, served;
};

// What the call writes on standard output, and its exit status; no reply at
// all for a town that the product does not hold, but in the text format the
// towns like it, to name.
struct Answer {
    ExitStatus status;
    std::optional<Reply> reply;
    std::optional<Staleness> stale = {};
    std::vector<std::string> suggestions = {};  // for a town that the product does not hold, in JSON and text
    std::optional<Kept> kept = {};              // an older download did not replace the entry that answered
    std::string_view help = {};                 // after an error, its line of help for a person (errors.hpp)
};

// What a call tells as soon as the forecast's answer is known and the feeds
// of `with` (the reading now's) have settled, while the other feeds still
// come, so that a person at a terminal sees the forecast first: `show` is
// called once, then `told` is set; when it was not called, the answer is
// known only as query() returns it.
struct Early {
    std::vector<Feed*> with;
    std::function<void(const Answer&)> show;
    bool told = false;
};

// Answers `argument` (a town, or "LISTALL") from the product of `state`:
// from the cache when its entry is fresh, else from the server. When the
// download fails (93) or brings no product (94), an entry confirmed at most
// max-age plus stale-if-error seconds ago answers instead, with status 97;
// the failure is never stored. A download older than the stored entry
// (forecast/cache/cache.hpp, newer()) does not replace it: the entry answers, as
// current. The whole call, a second download, curl's goodbye to the server
// and the wait for the cache's lock included, ends by `deadline`, 20 seconds
// from now when it is not given: a curl still running then is killed, and
// its transfer counts only as download() judges it then, else the download
// failed with curl's code 28.
// With settings.offline, only the cache answers: the entry confirmed last,
// of any age, or, when there is none, 93 with "Not in the cache.".
Answer query(const State& state, const Settings& settings, std::string_view argument);
// With `feeds` (forecast/call/feed.hpp), their files come in the same run and
// login as the forecast's, after it, each settled under the cache's rules
// as the call ends; a feed that needs the server while the forecast does
// not comes in a run of its own. No feed changes the answer.
Answer query(const State& state, const Settings& settings, std::string_view argument, Deadline deadline,
             const std::vector<Feed*>& feeds = {}, Early* early = nullptr);
// The same, with the downloads made by `runner` (forecast/call/runner.hpp) in
// place of curl.
Answer query(const State& state, const Settings& settings, std::string_view argument, Deadline deadline, Runner& runner,
             const std::vector<Feed*>& feeds = {}, Early* early = nullptr);

}  // namespace forecast
