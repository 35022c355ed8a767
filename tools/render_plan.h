// kavro-render's command line as given, and the plan it is validated into
// before anything is opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_pattern.h"
#include "param_option.h"
#include "plugin_instance.h"
#include "render_error.h"

namespace kavro::render {

// The longest --compensate: an hour at 384 kHz.
constexpr long long kMaxCompensate = 3600LL * 384000;

// The options as the command line gives them.
struct Options {
    std::vector<std::string> files;
    std::vector<std::string> params;
    std::string block = "512";
    std::string precision = "double";
    double tail = 0.0;
    std::string format;  // empty: the best the output's container holds
    std::string plugin;
    std::string compensate;
    bool overwrite = false;
    bool quiet = false;
    bool info = false;
    bool demo = false;
    bool precisionGiven = false;
};

// What to do, every option checked and parsed.
struct Plan {
    enum class Mode { Render, Demo, Info };
    Mode mode = Mode::Render;
    std::string input;   // the input file; empty for the demo and --info
    std::string output;  // the output file; empty for --info
    BlockPattern pattern = BlockPattern::fixed(512);
    double tailSeconds = 0.0;  // 0 to 3600
    std::vector<ParamOption> params;
    std::string plugin;  // as given; empty for the default search
    std::string format;  // as given; empty for the container's best
    bool compensateAuto = false;
    std::int64_t compensateFrames = 0;  // 0 to kMaxCompensate, when not auto
    host::Precision precision = host::Precision::Double;
    bool precisionGiven = false;  // false: single precision may stand in for double
    bool overwrite = false;
    bool quiet = false;
};

// Checks the options together; every mistake is a usage error.
Result<Plan> planRender(const Options& options);

}  // namespace kavro::render
