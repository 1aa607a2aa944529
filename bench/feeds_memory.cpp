// Peak memory of the observations and CAP readers on hostile inputs, made
// as they are read (so the input itself takes no memory): a million
// stations, 50 MB of observations with a 10 MB value in the chosen station,
// a CAP file with a 10 MB description and one with 100,000 geocodes.
//
//     bench/feeds_memory
//
// Prints, per input, its size, what was read and the process's peak
// resident size after it (getrusage's, so each row is at least the one
// above it; the inputs run from the smallest expected peak up).
#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "forecast/now/observations.hpp"
#include "forecast/warnings/cap.hpp"

namespace {

// A stream of parts, each repeated a number of times.
class Repeated : public std::streambuf {
public:
    explicit Repeated(std::vector<std::pair<std::string, std::size_t>> parts) : parts_(std::move(parts)) {}
    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& [text, times] : parts_) n += text.size() * times;
        return n;
    }

protected:
    int_type underflow() override {
        while (part_ < parts_.size() && done_ == parts_[part_].second) ++part_, done_ = 0;
        if (part_ == parts_.size()) return traits_type::eof();
        std::string& text = parts_[part_].first;
        ++done_;
        setg(text.data(), text.data(), text.data() + text.size());
        return traits_type::to_int_type(text[0]);
    }

private:
    std::vector<std::pair<std::string, std::size_t>> parts_;
    std::size_t part_ = 0, done_ = 0;
};

long peak() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string station(const std::string& description, const std::string& temperature) {
    return "<station wmo-id=\"94768\" bom-id=\"066062\" tz=\"Australia/Sydney\" type=\"AWS\" forecast-district-id=\"NSW_PW005\" "
           "description=\"" +
           description +
           "\"><period index=\"0\" time-utc=\"2020-07-29T01:50:00+00:00\" time-local=\"2020-07-29T11:50:00+10:00\">"
           "<level index=\"0\" type=\"surface\"><element type=\"air_temperature\" units=\"Celsius\">" +
           temperature + "</element><element type=\"rel-humidity\" units=\"%\">52</element></level></period></station>\n";
}

void observations(const char* name, std::vector<std::pair<std::string, std::size_t>> parts) {
    parts.insert(parts.begin(), {"<?xml version=\"1.0\"?><product><observations>\n", 1});
    parts.emplace_back("</observations></product>\n", 1);
    Repeated buf(parts);
    std::istream in(&buf);
    forecast::Observations held;
    const bool readable = forecast::readobservations(in, held);
    const forecast::StationChoice choice{"", "Yass", "NSW_PW005", 1595988000};
    const std::optional<forecast::Chosen> chosen = readable ? forecast::choosestation(held, choice) : std::nullopt;
    std::printf("| %s | %zu MB | %s, %s | %ld kB |\n", name, buf.size() >> 20, readable ? "read" : "unreadable",
                chosen ? chosen->reading.station.description.substr(0, 20).c_str() : "no station", peak());
}

void alert(const char* name, std::vector<std::pair<std::string, std::size_t>> parts) {
    parts.insert(parts.begin(), {"<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"><status>Actual</status><info>"
                                 "<headline>Warning</headline><area><areaDesc>Hunter</areaDesc>",
                                 1});
    parts.emplace_back("</area></info></alert>\n", 1);
    Repeated buf(parts);
    std::istream in(&buf);
    forecast::Alert a;
    const bool readable = forecast::readalert(in, a);
    std::printf("| %s | %zu MB | %s, %zu codes | %ld kB |\n", name, buf.size() >> 20, readable ? "read" : "unreadable",
                a.infos.empty() ? 0 : a.infos[0].areas.size(), peak());
}

}  // namespace

int main() {
    std::printf("| Input | Size | Result | Peak resident size |\n|---|---|---|---|\n");
    std::printf("| (start) | | | %ld kB |\n", peak());
    alert("CAP, 100,000 geocodes", {{"<geocode><valueName>AMOC-AreaCode</valueName><value>NSW_PW008</value></geocode>\n", 100000}});
    alert("CAP, a description of 10 MB", {{"</area><description>", 1}, {std::string(1 << 16, 'd'), 160}, {"</description><area>", 1}});
    observations("observations, a million stations", {{station("Goulburn", "4.0"), 1000000}, {station("Yass", "5.5"), 1}});
    // The chosen station's value comes in pieces, as the others do.
    const std::string yass = station("Yass", "@");
    const std::size_t at = yass.find('@');
    observations("observations, 50 MB, a value of 10 MB in the chosen station",
                 {{station("Goulburn", "4.0"), 100000},
                  {yass.substr(0, at), 1},
                  {std::string(1 << 16, '1'), 160},
                  {yass.substr(at + 1), 1}});
}
