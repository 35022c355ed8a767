// The command line that starts a built tool of this build: its path, behind
// the program that runs this build's programs when they cannot start by
// themselves (qemu for a cross build). A test that starts the tool through a
// shell or posix_spawnp then runs it the way ctest runs the test itself.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#ifndef KAVRO_TOOL_LAUNCHER
#define KAVRO_TOOL_LAUNCHER ""
#endif

namespace kavro::test {

// The launcher's words (none natively), then the tool.
inline std::vector<std::string> toolCommand(const std::string& toolPath) {
    std::vector<std::string> words;
    std::istringstream launcher(KAVRO_TOOL_LAUNCHER);
    for (std::string word; launcher >> word;) {
        words.push_back(word);
    }
    words.push_back(toolPath);
    return words;
}

}  // namespace kavro::test
