/*
 * Turns each --param text into a key and a list of time/value points, works out the value those
 * points give at any time, and writes them back as text. resolveParam maps a key to a parameter
 * index of a plug-in instance, and bindParams does this for every option, refusing a parameter set
 * twice. selectParams then splits the bindings into plain values and automation, and applyParams
 * writes each binding's value at a time into the instance. The calls run in that order: parse,
 * bind, select, apply.
 */
#include "param_option.h"

#include <cstdio>

#include "text_fields.h"

namespace kavro::render {

// Splits at the first '=' and trims both sides: "gain=0.5" gives key "gain", one point {0, 0.5}
// and automated false; "gain=0:1,4:0.25" gives two points and automated true.
Result<ParamOption> ParamOption::parse(const std::string& given) {
    const auto eq = given.find('=');
    const std::string bad = "--param " + given + ": ";
    if (eq == std::string::npos) {
        return usage(bad + "expected NAME=VALUE or INDEX=VALUE");
    }
    ParamOption option;
    option.key = text::trim(given.substr(0, eq));
    if (option.key.empty()) {
        return usage(bad + "the parameter name is empty");
    }
    const std::string value = text::trim(given.substr(eq + 1));
    // Values are normalized; a NaN fails both comparisons and so is refused too.
    auto inRange = [](double v) { return v >= 0.0 && v <= 1.0; };
    if (value.find(':') == std::string::npos) {
        double v = 0;
        if (!text::parseReal(value, v)) {
            return usage(bad + "the value is not a number");
        }
        if (!inRange(v)) {
            return usage(bad + "the value must lie from 0 to 1 (normalized)");
        }
        option.points.push_back({0.0, static_cast<float>(v)});
        return option;
    }
    // Any ':' makes the value automation, so even a single breakpoint such as "2:0.3" is
    // automated.
    option.automated = true;
    for (const auto& item : text::split(value, ',')) {
        const auto pair = text::split(item, ':');
        double seconds = 0;
        double v = 0;
        if (pair.size() != 2 || !text::parseReal(pair[0], seconds) ||
            !text::parseReal(pair[1], v)) {
            return usage(bad + "expected breakpoints SECONDS:VALUE,SECONDS:VALUE,...");
        }
        if (seconds < 0) {
            return usage(bad + "breakpoint times must not be negative");
        }
        if (!inRange(v)) {
            return usage(bad + "breakpoint values must lie from 0 to 1");
        }
        // Equal times are allowed and make a step: "0:0,1:0,1:1" jumps from 0 to 1 at one second.
        if (!option.points.empty() && seconds < option.points.back().seconds) {
            return usage(bad + "breakpoint times must not decrease");
        }
        option.points.push_back({seconds, static_cast<float>(v)});
    }
    return option;
}

// At 2 s with points 0:1 and 4:0.25, t = 0.5 and the value is 1 + (0.25 - 1) × 0.5 = 0.625. Times
// before the first point give its value, and times at or past the last point give the last value.
float ParamOption::valueAt(double seconds) const noexcept {
    if (points.empty()) {
        return 0.0f;
    }
    if (seconds <= points.front().seconds) {
        return points.front().value;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point& from = points[i - 1];
        const Point& to = points[i];
        if (seconds < to.seconds) {
            // The divisor is never zero: for a pair with equal times, a time below them already
            // returned in an earlier segment.
            const double t = (seconds - from.seconds) / (to.seconds - from.seconds);
            return static_cast<float>(from.value +
                                      (static_cast<double>(to.value) - from.value) * t);
        }
    }
    return points.back().value;
}

std::string ParamOption::describe() const {
    auto number = [](double v) {
        char text[32];
        // %g gives the shortest form with six significant digits: 4 gives "4" and 0.1234567 gives
        // "0.123457".
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    if (!automated) {
        // A plain value is shown without its time.
        return points.empty() ? std::string() : number(points[0].value);
    }
    std::string text;
    for (const Point& point : points) {
        if (!text.empty()) {
            text += ',';
        }
        text += number(point.seconds);
        text += ':';
        text += number(point.value);
    }
    return text;
}

Result<std::int32_t> resolveParam(host::PluginInstance& instance, const std::string& key) {
    const std::int32_t count = instance.numParams();
    long long index = 0;
    // A key that parses as an integer is always taken as an index, never as a name.
    if (text::parseInteger(key, index)) {
        if (index < 0 || index >= count) {
            return usage("--param " + key + ": no parameter with that index (the plug-in has " +
                         std::to_string(count) + ")");
        }
        return static_cast<std::int32_t>(index);
    }
    // The key is trimmed and lowered to match; names are trimmed and lowered, while symbols are
    // only lowered.
    const std::string wanted = text::lower(text::trim(key));
    std::vector<std::string> symbols;
    std::vector<std::string> names;
    std::string known;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string symbol = instance.paramSymbol(i);
        const std::string name = text::trim(instance.paramName(i));
        symbols.push_back(text::lower(symbol));
        names.push_back(text::lower(name));
        // Collects every symbol and quoted name for the "no such parameter" message.
        known += i > 0 ? ", " : "";
        known += symbol.empty() ? "" : symbol + " ";
        known += "\"" + name + "\"";
    }
    // The symbol first (where the format has one), then the full name, then
    // the first word of the name.
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<std::int32_t> found;
        for (std::int32_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // Pass 0 compares symbols; passes 1 and 2 compare names.
            std::string candidate = pass == 0 ? symbols[at] : names[at];
            if (pass == 2) {
                // Keeps the name up to its first space or tab: "speed x" gives "speed".
                candidate = candidate.substr(0, candidate.find_first_of(" \t"));
            }
            // An empty symbol or name never matches.
            if (!candidate.empty() && candidate == wanted) {
                found.push_back(i);
            }
        }
        // A unique match on an earlier pass wins even if a later pass would also match.
        if (found.size() == 1) {
            return found[0];
        }
        // Ambiguity on one pass ends the search instead of trying the next pass.
        if (found.size() > 1) {
            return usage("--param " + key + ": several parameters match; use the index");
        }
    }
    return usage("--param " + key + ": no such parameter (known: " + known + ")");
}

// Stops at the first option that fails to resolve.
Result<std::vector<ParamBinding>> bindParams(host::PluginInstance& instance,
                                             const std::vector<ParamOption>& options) {
    std::vector<ParamBinding> bindings;
    for (const auto& option : options) {
        auto index = resolveParam(instance, option.key);
        if (!index) {
            return index.error();
        }
        for (const auto& earlier : bindings) {
            // Compares resolved indices, so "0" and the name of parameter 0 clash.
            if (earlier.index == *index) {
                return usage("--param " + option.key + ": parameter \"" +
                             text::trim(instance.paramName(*index)) +
                             "\" is already set by --param " + earlier.option.key +
                             "; give each parameter once");
            }
        }
        bindings.push_back({*index, option});
    }
    return bindings;
}

void applyParams(host::PluginInstance& instance, const std::vector<ParamBinding>& bindings,
                 double seconds) {
    for (const auto& binding : bindings) {
        instance.setParameter(binding.index, binding.option.valueAt(seconds));
    }
}

// Copies the matching bindings and keeps their order.
std::vector<ParamBinding> selectParams(const std::vector<ParamBinding>& bindings, bool automated) {
    std::vector<ParamBinding> selected;
    for (const auto& binding : bindings) {
        if (binding.option.automated == automated) {
            selected.push_back(binding);
        }
    }
    return selected;
}

}  // namespace kavro::render
