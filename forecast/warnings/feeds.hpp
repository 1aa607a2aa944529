// The warnings' files beside the forecast (forecast/call/feed.hpp): the folder's
// name list, the one place that says which warnings are current, and the
// CAP file of each of the state's current warnings that it names.
//
// Of the name list, only names of the form "ID", a state's letter, five
// digits and ".cap.xml" are kept ("IDN29000.cap.xml"), so that no other name
// from the network ever becomes part of a URL: at most kStateWarnings of a
// state, and only from the first kListingBytes of the list; past either,
// the list is cut, which is noted, and what was read stands. The list keeps
// the names of every state, as the folder and so the cache's entry are the
// same whichever state is asked for; it names the CAP files of its own
// state's alone (follow). The list has no time on the server (no MDTM
// serves a folder): its entry is used within max-age, and fetched again
// past it. A CAP file keeps its name across updates, so its entry is
// confirmed by the server's time as the forecast's is. With max-age auto,
// both are asked again after kListingAge seconds.
//
// The list is asked for the state's names alone, "NLST IDN?????.cap.xml",
// a small fraction of the folder's thousands of names; a server that
// matches no name answers with an empty list, which is a list. A server
// that refuses the pattern (a 550) is asked for the whole list in the same
// call, and its refusal is kept in the list's entry for kRefusalKept
// seconds, so that the refusal is not paid on every call. Whichever list
// came, only names of the form above are kept. The entry says whose names
// it holds: the state's alone are no list for another state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/call/feed.hpp"
#include "forecast/call/states.hpp"
#include "forecast/warnings/cap.hpp"

namespace forecast {

inline constexpr std::size_t kStateWarnings = 100;
inline constexpr std::size_t kListingBytes = std::size_t{4} * 1024 * 1024;

// The letter after "ID" in the names of the state's products: N for NSW
// (and the ACT), V, Q, S, W, T, and D for the NT.
char stateletter(const State& state);

// Whether `name` is a state's CAP file name: "ID", one of the seven
// letters, five digits, ".cap.xml", and nothing else.
bool capname(std::string_view name);

// One warning's CAP file.
class CapFeed final : public Feed {
public:
    explicit CapFeed(std::string file) : file_(std::move(file)) {}
    [[nodiscard]] std::string file() const override { return file_; }
    [[nodiscard]] Kind kind() const override { return Kind::warningcap; }
    [[nodiscard]] std::int64_t freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                          bool paced) const override;
    bool read(std::istream& in) override { return readalert(in, alert); }
    void encode(Encoder& out) const override;
    bool decode(std::string_view body) override;
    // The product the file is of: its name without ".cap.xml".
    [[nodiscard]] std::string product() const;

    Alert alert;

private:
    std::string file_;
};

// The folder's name list, as it is kept.
class ListingFeed final : public Feed {
public:
    // The list as the call of state `letter` reads it.
    // `now`: the call's clock, against which a refusal is kept.
    explicit ListingFeed(char letter, std::int64_t now = std::time(nullptr)) : letter_(letter), now_(now) {}
    [[nodiscard]] std::string file() const override { return {}; }
    [[nodiscard]] Kind kind() const override { return Kind::warninglist; }
    // The state's names alone, unless the server refused that within
    // kRefusalKept seconds.
    std::string request() override;
    bool refused(int curlerror) override;
    [[nodiscard]] std::int64_t freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                          bool paced) const override;
    bool read(std::istream& in) override;
    void encode(Encoder& out) const override;
    bool decode(std::string_view body) override;
    // The CAP files of the state's names in the list as it is now; a name
    // named before keeps its feed.
    std::vector<Feed*> follow() override;
    [[nodiscard]] CallError unreadable() const override { return {ExitStatus::file, "Cannot read the list of warnings"}; }
    // A CAP file's entry of the same server and user (its key is this
    // list's followed by its name) is gone when the list, read whole from
    // the server or from a fresh entry, no longer names it, or when none of
    // its warnings' believed expiries is still to come.
    [[nodiscard]] bool drops(std::string_view own, std::string_view key, const Framed& entry, std::int64_t now) const override;

    // The names kept, every state's, in the list's order.
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }
    // The CAP files of the names of the list's latest data, as follow() gave them.
    [[nodiscard]] const std::vector<CapFeed*>& caps() const { return current_; }
    // Whether the state's names were cut: more than kStateWarnings of them,
    // or the list past kListingBytes.
    [[nodiscard]] bool cut() const;

    // Whether the state's names alone are asked for.
    [[nodiscard]] bool patterned() const;
    // When the server last refused the pattern; 0: not within kRefusalKept.
    [[nodiscard]] std::int64_t refusedat() const { return refusedat_; }

    static constexpr std::int64_t kRefusalKept = 86400;

private:
    void keep(std::string_view name);
    char letter_;
    std::int64_t now_;
    std::int64_t refusedat_ = 0;
    char scope_ = '\0';  // whose names the data holds: the letter of one state's, or '\0': every state's
    bool askedpattern_ = false;  // the list to be read next is the answer to the pattern
    std::vector<std::string> names_;
    std::string cutletters_;  // the states whose names were past kStateWarnings
    bool bytescut_ = false;   // the list was past kListingBytes
    // While the list is read: the names kept, and how many of each state's.
    std::set<std::string, std::less<>> seen_;
    std::array<std::size_t, 7> counts_{};
    std::vector<std::unique_ptr<CapFeed>> made_;  // every CAP file named so far
    std::vector<CapFeed*> current_;               // those of the latest names
};

}  // namespace forecast
