// ASCII's classes of a byte, as the files and settings are read: never the
// locale's, so that a byte above 0x7F is never a letter or a digit.
#pragma once

namespace forecast {

constexpr bool asciidigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool asciialnum(char c) { return asciidigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char asciilower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace forecast
