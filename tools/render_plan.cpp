/*
 * Checks the parsed command-line options together and turns them into a Plan. planMode settles the
 * mode and the files first. Then the block pattern, tail, parameter options and compensation are
 * parsed in that order, and the first failure is returned. Plain settings are copied last.
 */
#include "render_plan.h"

#include <cmath>
#include <optional>

#include "text_fields.h"

namespace kavro::render {

namespace {

// The files, --info and --demo together.
Result<Plan> planMode(const Options& o) {
    // --info and --demo cannot be combined, --info takes no files, --demo takes at most one, and a
    // render needs exactly two files.
    if (o.info && o.demo) {
        return usage("--info and --demo exclude each other");
    }
    if (o.info && !o.files.empty()) {
        return usage("--info takes no files (name the plug-in with --plugin)");
    }
    if (o.demo && o.files.size() > 1) {
        return usage("--demo takes at most one file: the OUTPUT");
    }
    if (!o.info && !o.demo && o.files.size() != 2) {
        return usage("expected INPUT OUTPUT (or --demo [OUTPUT], or --info); see --help");
    }
    Plan plan;
    if (o.info) {
        plan.mode = Plan::Mode::Info;
    } else if (o.demo) {
        plan.mode = Plan::Mode::Demo;
        // Without a file the demo writes "kavro-demo.wav".
        plan.output = o.files.empty() ? "kavro-demo.wav" : o.files[0];
    } else {
        plan.input = o.files[0];
        plan.output = o.files[1];
    }
    return plan;
}

// --compensate: a number of frames or "auto".
std::optional<Error> planCompensation(const std::string& given, Plan& plan) {
    // "auto" is matched case-insensitively and without surrounding spaces; an empty value leaves 0
    // frames and no auto.
    plan.compensateAuto = text::lower(text::trim(given)) == "auto";
    long long frames = 0;
    if (!given.empty() && !plan.compensateAuto &&
        (!text::parseInteger(given, frames) || frames < 0 || frames > kMaxCompensate)) {
        return usage("--compensate " + given + ": expected a number of frames from 0 to " +
                     std::to_string(kMaxCompensate) + ", or auto");
    }
    plan.compensateFrames = frames;
    return std::nullopt;
}

}  // namespace

Result<Plan> planRender(const Options& o) {
    auto plan = planMode(o);
    if (!plan) {
        return plan;
    }
    auto pattern = BlockPattern::parse(o.block);
    if (!pattern) {
        return pattern.error();
    }
    plan->pattern = *pattern;
    // The negated comparison also refuses NaN, and isfinite refuses infinity.
    if (!(o.tail >= 0.0) || !std::isfinite(o.tail) || o.tail > 3600.0) {
        return usage("--tail must be from 0 to 3600 seconds");
    }
    plan->tailSeconds = o.tail;
    for (const auto& text : o.params) {
        auto parsed = ParamOption::parse(text);
        if (!parsed) {
            return parsed.error();
        }
        plan->params.push_back(*parsed);
    }
    if (auto error = planCompensation(o.compensate, *plan)) {
        return *error;
    }
    // Only exactly "single" selects single precision; any other text gives double.
    plan->precision = o.precision == "single" ? host::Precision::Single : host::Precision::Double;
    plan->precisionGiven = o.precisionGiven;
    plan->plugin = o.plugin;
    plan->format = o.format;
    plan->overwrite = o.overwrite;
    plan->quiet = o.quiet;
    return plan;
}

}  // namespace kavro::render
