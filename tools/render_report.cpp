#include "render_report.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "text_fields.h"

namespace kavro::render {

namespace {

std::string decibels(double linear) {
    if (linear <= 0.0) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
    return text;
}

std::string flagNames(std::int32_t flags) {
    static const std::pair<std::int32_t, const char*> names[] = {
        {effFlagsHasClip, "HasClip"},
        {effFlagsHasVu, "HasVu"},
        {effFlagsCanMono, "CanMono"},
        {effFlagsCanReplacing, "CanReplacing"},
        {effFlagsProgramChunks, "ProgramChunks"},
        {effFlagsIsSynth, "IsSynth"},
        {effFlagsNoSoundInStop, "NoSoundInStop"},
        {effFlagsExtIsAsync, "ExtIsAsync"},
        {effFlagsExtHasBuffer, "ExtHasBuffer"},
        {effFlagsCanDoubleReplacing, "CanDoubleReplacing"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(flags));
    std::string list;
    for (const auto& [bit, name] : names) {
        if (flags & bit) {
            list += (list.empty() ? "" : ", ") + std::string(name);
        }
    }
    return std::string(hex) + (list.empty() ? "" : " (" + list + ")");
}

}  // namespace

void printSummary(const Report& report, host::Instance& instance, const Stats& stats) {
    const double duration = static_cast<double>(stats.framesWritten) / report.sampleRate;
    std::printf("rendered        %s -> %s\n", report.from.c_str(), report.to.c_str());
    std::printf("plug-in         %s (%s)\n", instance.effectName().c_str(),
                report.pluginPath.c_str());
    for (const auto& binding : report.params) {
        std::printf("parameter       %d \"%s\" = %s\n", binding.index,
                    text::trim(instance.paramName(binding.index)).c_str(),
                    binding.option.describe().c_str());
    }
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
        std::printf("speed           %.1fx real-time\n", duration / stats.wallSeconds);
    } else {
        std::printf("speed           (too fast to measure) x real-time\n");
    }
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

void printInfo(host::Instance& instance, const std::string& path) {
    std::printf("plug-in         %s\n", path.c_str());
    std::printf("effect name     %s\n", instance.effectName().c_str());
    std::printf("vendor          %s\n", instance.vendorString().c_str());
    std::printf("product         %s\n", instance.productString().c_str());
    std::printf("vendor version  %d\n", instance.vendorVersion());
    std::printf("unique id       '%s' (0x%08X)\n", host::fourCharText(instance.uniqueId()).c_str(),
                static_cast<unsigned>(instance.uniqueId()));
    std::printf("inputs          %d\n", instance.numInputs());
    std::printf("outputs         %d\n", instance.numOutputs());
    std::printf("flags           %s\n", flagNames(instance.flags()).c_str());
    std::printf("initial delay   %d\n", instance.initialDelay());
    std::printf("programs        %d\n", instance.numPrograms());
    std::printf("parameters      %d\n", instance.numParams());
    for (std::int32_t i = 0; i < instance.numParams(); ++i) {
        std::printf("  %-3d name \"%s\"  display \"%s\"  label \"%s\"  value %g\n", i,
                    instance.paramName(i).c_str(), instance.paramDisplay(i).c_str(),
                    instance.paramLabel(i).c_str(), static_cast<double>(instance.getParameter(i)));
    }
    std::fflush(stdout);
}

}  // namespace kavro::render
