/*
 * Formats the renderer's console text. printSummary writes one labelled line per fact about a
 * finished render, drawn from the Report, the live plug-in instance and the render Stats, then one
 * peak and RMS line per output channel. printInfo lists the plug-in's identification and every
 * parameter's name, display, label and value. printInfoWithSettings binds and applies settings
 * before calling printInfo, so the listed values show them. Each printer flushes stdout last.
 */
#include "render_report.h"

#include <cmath>
#include <cstdio>

#include "text_fields.h"

namespace kavro::render {

namespace {

std::string decibels(double linear) {
    // Zero or a negative level has no logarithm, so it reads as minus infinity instead of reaching
    // log10.
    if (linear <= 0.0) {
        return "-inf dBFS";
    }
    char text[32];
    // Converts an amplitude ratio to decibels: 1.0 gives "0.00 dBFS" and 0.5 gives 20 ×
    // log10(0.5), "-6.02 dBFS".
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
    return text;
}

}  // namespace

void printSummary(const Report& report, host::PluginInstance& instance, const Stats& stats) {
    // Seconds of audio produced, from written frames over the rate: 96000 frames at 48000 Hz give
    // 2.000 s.
    const double duration = static_cast<double>(stats.framesWritten) / report.sampleRate;
    std::printf("rendered        %s -> %s\n", report.from.c_str(), report.to.c_str());
    std::printf("plug-in         %s (%s)\n", instance.name().c_str(), report.pluginPath.c_str());
    for (const auto& binding : report.params) {
        // The parameter name is trimmed of surrounding whitespace, so padded names line up.
        std::printf("parameter       %d \"%s\" = %s\n", binding.index,
                    text::trim(instance.paramName(binding.index)).c_str(),
                    binding.option.describe().c_str());
    }
    // The compensation line appears only when frames were actually dropped.
    if (report.compensateFrames > 0) {
        std::printf("compensated     %lld frames\n",
                    static_cast<long long>(report.compensateFrames));
    }
    std::printf("input           %d channel%s at %d Hz\n", report.inputChannels,
                report.inputChannels == 1 ? "" : "s", report.sampleRate);
    std::printf("output          %d channel%s, %s, %s precision\n", stats.outputChannels,
                stats.outputChannels == 1 ? "" : "s", report.format.describe().c_str(),
                report.precision.c_str());
    std::printf("frames read     %lld\n", static_cast<long long>(stats.framesRead));
    std::printf("frames written  %lld\n", static_cast<long long>(stats.framesWritten));
    std::printf("duration        %.3f s\n", duration);
    std::printf("wall time       %.3f s\n", stats.wallSeconds);
    if (stats.wallSeconds > 0) {
        // Real-time factor is audio seconds over wall seconds: 2.0 s rendered in 0.5 s prints
        // "4.0x".
        std::printf("speed           %.1fx real-time\n", duration / stats.wallSeconds);
    } else {
        std::printf("speed           (too fast to measure) x real-time\n");
    }
    // Reads peak and rms by channel index up to outputChannels, so both must hold at least that
    // many entries.
    for (std::size_t channel = 0; channel < static_cast<std::size_t>(stats.outputChannels);
         ++channel) {
        const double peak = stats.peak[channel];
        const double rms = stats.rms[channel];
        std::printf("channel %-2zu      peak %.6f (%s)  RMS %.6f (%s)%s\n", channel + 1, peak,
                    decibels(peak).c_str(), rms, decibels(rms).c_str(),
                    peak > 1.0 && report.format.integer ? "  clipped" : "");
    }
    if (stats.nonFinite > 0) {
        std::printf("warning         %lld non-finite output samples\n",
                    static_cast<long long>(stats.nonFinite));
    }
    std::fflush(stdout);
}

void printInfo(host::PluginInstance& instance, const std::string& path) {
    std::printf("plug-in         %s\n", path.c_str());
    std::printf("format          %s\n", instance.format());
    for (const auto& [label, value] : instance.identification()) {
        std::printf("%-15s %s\n", label.c_str(), value.c_str());
    }
    std::printf("inputs          %d\n", instance.numInputs());
    std::printf("outputs         %d\n", instance.numOutputs());
    std::printf("reported delay  %d frames\n", instance.latency());
    std::printf("parameters      %d\n", instance.numParams());
    for (std::int32_t i = 0; i < instance.numParams(); ++i) {
        const std::string symbol = instance.paramSymbol(i);
        // A parameter without a symbol gets no symbol field at all, not an empty quoted one.
        const std::string symbolText = symbol.empty() ? "" : "  symbol \"" + symbol + "\"";
        std::printf("  %-3d name \"%s\"  display \"%s\"  label \"%s\"  value %g%s\n", i,
                    instance.paramName(i).c_str(), instance.paramDisplay(i).c_str(),
                    instance.paramLabel(i).c_str(), static_cast<double>(instance.getParameter(i)),
                    symbolText.c_str());
    }
    std::fflush(stdout);
}

Result<int> printInfoWithSettings(host::PluginInstance& instance,
                                  const std::vector<ParamOption>& settings,
                                  const std::string& path) {
    // A binding failure is returned as the error before the plug-in is touched, and nothing is
    // printed.
    auto bindings = bindParams(instance, settings);
    if (!bindings) {
        return bindings.error();
    }
    // Settings are applied at time 0.0 so printInfo shows the values the render would start from.
    applyParams(instance, *bindings, 0.0);
    printInfo(instance, path);
    return 0;
}

}  // namespace kavro::render
