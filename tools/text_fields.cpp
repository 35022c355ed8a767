/*
 * Provides the text helpers for reading option values. trim removes surrounding whitespace, lower
 * folds ASCII case, and split cuts at every separator, keeping empty fields. The three parsers
 * trim first, then accept only when the C library conversion consumes the whole text without a
 * range error, so trailing characters and overflow both answer false.
 */
#include "text_fields.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace kavro::render::text {

std::string trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Characters go to isspace as unsigned char, since a negative char value would be outside its
    // allowed range.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Keeps empty fields and always answers at least one: "a,,b" gives "a", "", "b", and "" gives one
// empty string.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            break;
        }
        start = at + 1;
    }
    return parts;
}

bool parseInteger(const std::string& text, long long& out) {
    const std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    char* end = nullptr;
    // errno is cleared first, so an ERANGE left from earlier cannot cause a rejection.
    errno = 0;
    out = std::strtoll(t.c_str(), &end, 10);
    // end must reach the terminator, so "12x" or "1 2" is rejected.
    return errno == 0 && end && *end == '\0';
}

bool parseUnsigned(const std::string& text, unsigned long long& out) {
    const std::string t = trim(text);
    // Rejects a leading minus explicitly, as strtoull would otherwise accept "-1" and wrap it to a
    // huge value.
    if (t.empty() || t[0] == '-') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool parseReal(const std::string& text, double& out) {
    const std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    out = std::strtod(t.c_str(), &end);
    // An underflow (a subnormal such as 4.9e-324) is still the number given,
    // rounded toward 0; only an overflow is out of reach.
    const bool representable = errno == 0 || (errno == ERANGE && std::abs(out) <= DBL_MIN);
    // isfinite rejects "inf" and "nan", which strtod accepts as complete numbers.
    return representable && end && *end == '\0' && std::isfinite(out);
}

}  // namespace kavro::render::text
