// Reading the renderer's option values: trimming, splitting and whole-string
// number parsing.
#pragma once

#include <string>
#include <vector>

namespace kavro::render::text {

std::string trim(const std::string& text);
std::string lower(std::string text);
std::vector<std::string> split(const std::string& text, char separator);

// Each answers false unless the whole (trimmed) text is the number.
bool parseInteger(const std::string& text, long long& out);
bool parseUnsigned(const std::string& text, unsigned long long& out);
bool parseReal(const std::string& text, double& out);  // finite only

}  // namespace kavro::render::text
