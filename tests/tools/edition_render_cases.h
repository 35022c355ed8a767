// What the tests of kavro-render through each edition share: the option sets
// whose files must match the VST 2.4 edition's byte for byte (unity, half and
// held speed, automation across retriggers, odd and random block patterns,
// another sample format), the helper that adds options to a command, and a
// render whose file is compared.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kavro::test {

inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

inline const std::vector<std::vector<std::string>>& editionRenderCases() {
    static const std::vector<std::vector<std::string>> cases = {
        {"--param", "speed=1.0"},
        {"--param", "speed=0.5"},
        {"--param", "speed=0"},
        {"--param", "speed=0:1,0.2:0.1,0.5:0.8", "--param", "length=0:0,0.6:0.4"},
        {"--param", "speed=0.5", "--block", "1,1024,37,loop", "--tail", "0.05"},
        {"--param", "length=0.9", "--block", "random:7:700", "--format", "pcm24"},
    };
    return cases;
}

// kavro-render from in.wav in `dir` to `output` through `plugin`, quietly, with
// `environment` set before it; a failed render fails the test. Answers the
// output file's bytes.
inline std::string renderFile(const TempDir& dir, const std::string& plugin,
                              const std::vector<std::string>& options, const std::string& output,
                              const std::string& environment = "") {
    const auto r = runTool(with({"in.wav", output, "--plugin", plugin, "--quiet"}, options),
                           dir.path, environment);
    EXPECT_EQ(r.status, 0) << plugin << ": " << r.err;
    return readFile(dir / output);
}

}  // namespace kavro::test
