#include "forecast/product/suggestions.hpp"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/cache.hpp"
#include "forecast/product/contents.hpp"
#include "forecast/product/textreader.hpp"
#include "forecast/product/xmlreader.hpp"

namespace {

using Names = std::vector<std::string>;

Names suggested(std::string_view asked, const Names& towns) {
    forecast::Suggestions s(asked);
    for (const std::string& town : towns) s.consider(town);
    return s.towns();
}

TEST(Suggestions, TownsLikeTheOneAsked) {
    const std::string longest(forecast::Suggestions::kLongest - 6, 'x');
    struct Case { std::string_view asked; Names towns, named; };
    const Case cases[] = {
        // Letter case, blanks and punctuation.
        {"sydney", {"Newcastle", "Sydney"}, {"Sydney"}},
        {"St. Helens", {"Hobart", "St Helens"}, {"St Helens"}},
        {"sthelens", {"St Helens"}, {"St Helens"}},
        {"  wagga-WAGGA ", {"Wagga Wagga"}, {"Wagga Wagga"}},
        {"Sydney ", {"Sydney"}, {"Sydney"}},
        // Towns that begin with it.
        {"Wagga", {"Albury", "Wagga Wagga"}, {"Wagga Wagga"}},
        {"syd", {"Sydney"}, {"Sydney"}},
        {"port", {"Port Macquarie", "Port Augusta", "Portland", "Port Hedland"}, {"Port Macquarie", "Port Augusta", "Portland"}},
        // The same come first, then those that begin so, each in order; three at most.
        {"port", {"Port Macquarie", "PORT", "Portland", "Port Hedland"}, {"PORT", "Port Macquarie", "Portland"}},
        {"sydney", {"Sydney Airport", "Sydney North", "Sydney South", "SYDNEY"}, {"SYDNEY", "Sydney Airport", "Sydney North"}},
        {"Sydney!", {"SYDNEY", "Sydney", "sydney.", "S.Y.D.N.E.Y.", "Sydney Airport"}, {"SYDNEY", "Sydney", "sydney."}},
        {"sydney", {"Sydney", "Sydney"}, {"Sydney"}},  // a town listed twice is named once
        // Near: within one edit for up to four letters and digits, two beyond, case aside.
        {"Melborne", {"Sydney", "Melbourne"}, {"Melbourne"}},
        {"Sidney", {"Sydney"}, {"Sydney"}},
        {"Coffs Habour", {"Coffs Harbour"}, {"Coffs Harbour"}},
        {"Sydneys", {"Sydney"}, {"Sydney"}},
        {"ydney", {"Sydney"}, {"Sydney"}},
        {"SYNDEY", {"Sydney"}, {"Sydney"}},              // two neighbours swapped: one edit
        {"Mleborune", {"Melbourne"}, {"Melbourne"}},      // two swaps
        {"Ayrx", {"Ayr"}, {"Ayr"}},
        {"Ayx", {"Ayr"}, {"Ayr"}},
        {"Axx", {"Ayr"}, {}},                             // two edits of three letters
        {"Ayxxx", {"Ayr"}, {}},                           // three edits
        {"Melbxurnx", {"Melbourne"}, {"Melbourne"}},
        {"Mxlbxurnx", {"Melbourne"}, {}},
        // The same, then those that begin so, then one edit away, then two, each in order.
        {"Hobart", {"Hobrat", "Hobat", "Hobart Airport", "Hbrt", "HOBART"}, {"HOBART", "Hobart Airport", "Hobrat"}},
        {"Hobart", {"Hobrt", "Hbrt", "Hobat"}, {"Hobrt", "Hobat", "Hbrt"}},
        // Nothing close.
        {"Atlantis", {"Hobart", "Burnie"}, {}},
        {"Sydneyside", {"Sydney"}, {}},
        {"...", {"Hobart", "Burnie"}, {}},  // nothing left to compare: not every town
        {"", {"Hobart"}, {}},
        // Bytes from 0x80 up are compared as they are; ASCII letters around them are folded.
        // (so another case of a letter from 0x80 up is a near town).
        {"BA\xC3\xA9N", {"Ba\xC3\x89n", "Ba\xC3\xA9n"}, {"Ba\xC3\xA9n", "Ba\xC3\x89n"}},
        // A name longer than the bound is never named; one at the bound is.
        {"sydney", {"Sydney" + longest + "x", "Sydney" + longest}, {"Sydney" + longest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.asked)));
        EXPECT_EQ(suggested(c.asked, c.towns), c.named);
    }
    forecast::Suggestions none;
    none.consider("Sydney");
    EXPECT_FALSE(none.active());
    EXPECT_TRUE(none.towns().empty());
}

TEST(Suggestions, AProductOf800Towns) {
    Names towns;
    for (int i = 1; i <= 800; ++i) towns.push_back("Town " + std::to_string(i));
    struct Case { std::string_view asked; Names named; };
    const Case cases[] = {
        {"town 8", {"Town 8", "Town 80", "Town 81"}},
        {"TOWN800", {"Town 800", "Town 80", "Town 100"}},
        {"town 79", {"Town 79", "Town 790", "Town 791"}},
        {"town", {"Town 1", "Town 2", "Town 3"}},
        {"Town 9000", {"Town 90", "Town 100", "Town 200"}},
        {"Town 90000", {}},
        {"Village 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asked));
        EXPECT_EQ(suggested(c.asked, towns), c.named);
    }
}

// The whole table of the distance with swaps of neighbours, as the
// textbook writes it, against the band that editdistance works out: every
// pair of short words over a small alphabet, and random longer ones.
std::size_t wholetable(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

TEST(Suggestions, TheDistanceIsTheWholeTablesWithinTheLimit) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Every pair of words of up to four letters of "abc".
    std::vector<std::string> short_words = {""};
    for (std::size_t w = 0; w < short_words.size() && short_words[w].size() < 4; ++w) {
        for (const char c : std::string_view("abc")) short_words.push_back(short_words[w] + c);
    }
    for (const std::string& a : short_words) {
        for (const std::string& b : short_words) pairs.emplace_back(a, b);
    }
    // Random words of up to 40 letters, each with a copy of a few edits.
    std::mt19937 random(2027);
    for (int n = 0; n < 2000; ++n) {
        std::string word(random() % 40, 'a');
        for (char& c : word) c = static_cast<char>('a' + random() % 3);
        std::string other = word;
        for (auto edits = random() % 4; edits > 0 && !other.empty(); --edits) {
            other[random() % other.size()] = static_cast<char>('a' + random() % 3);
            if (random() % 2 == 0) other.insert(random() % other.size(), "b");
        }
        pairs.emplace_back(word, other);
    }
    for (std::size_t limit = 0; limit <= 3; ++limit) {
        for (const auto& [a, b] : pairs) {
            ASSERT_EQ(forecast::editdistance(a, b, limit), std::min(wholetable(a, b), limit + 1))
                << '"' << a << "\" \"" << b << "\" limit " << limit;
        }
    }
}

// What the readers and the cache collect for the text format, whether the
// product is kept for the cache or not.
TEST(Suggestions, TheReadersAndTheCacheCollectThem) {
    const std::string huge = "Sydney" + std::string(1 << 20, 'y');
    const Names towns = {"Sydney Airport", huge, "Sydney", "Newcastle", "SYDNEY NORTH", "Syd"};
    std::string text = "header\n";
    std::string xml = "<product><amoc><issue-time-local>2026-12-22T05:30:00+11:00</issue-time-local></amoc><forecast>";
    for (const std::string& town : towns) {
        text += "x#" + town + "#x#20261222#20261222#0530#1#2\n";
        xml += "<area type=\"location\" description=\"" + town + "\"/>";
    }
    xml += "</forecast></product>";

    struct Case { std::string_view asked; Names named; };
    const Case cases[] = {
        {"sydney", {"Sydney", "Sydney Airport", "SYDNEY NORTH"}},
        {"Sydney ", {"Sydney", "Sydney Airport", "SYDNEY NORTH"}},  // held while it matched byte for byte
        {"Sydneys", {"Sydney"}},
        {"Sydneyside", {}},
        {"SYD", {"Syd", "Sydney Airport", "Sydney"}},
        {"new castle", {"Newcastle"}},
    };
    for (const Case& c : cases) {
        for (const bool isxml : {false, true}) {
            for (const bool keepall : {false, true}) {
                SCOPED_TRACE(std::string(c.asked) + (isxml ? " xml" : " text") + (keepall ? " kept" : ""));
                std::istringstream in(isxml ? xml : text);
                forecast::Contents contents;
                forecast::Keeper keeper(c.asked, keepall, contents);
                keeper.suggest();
                ASSERT_TRUE(isxml ? forecast::readxml(in, keeper) : forecast::readtext(in, keeper));
                EXPECT_EQ(contents.suggestions.towns(), c.named);
                if (!keepall) continue;
                // The same from the cache's entry, which keeps no suggestions of its own.
                forecast::Entry entry{forecast::Product::text, 1, 2, std::move(contents)};
                const auto stored = forecast::decodeentry("k", forecast::encodeentry("k", entry));
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->contents(c.asked, true).suggestions.towns(), c.named);
                EXPECT_TRUE(stored->contents(c.asked).suggestions.towns().empty());
            }
        }
    }

    // Unasked, or for LISTALL, nothing is collected.
    for (const std::string_view argument : {"sydney", "LISTALL"}) {
        std::istringstream in(text);
        forecast::Contents contents;
        forecast::Keeper keeper(argument, false, contents);
        if (argument == "LISTALL") keeper.suggest();
        ASSERT_TRUE(forecast::readtext(in, keeper));
        EXPECT_FALSE(keeper.suggesting());
        EXPECT_TRUE(contents.suggestions.towns().empty());
    }
}

}  // namespace
