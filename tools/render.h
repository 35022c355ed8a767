// The render loop: the input through a plug-in instance, as a host runs it,
// into the output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio_io.h"
#include "block_pattern.h"
#include "param_option.h"
#include "plugin_instance.h"
#include "render_error.h"
#include "render_steps.h"

namespace kavro::render {

struct Spec {
    int channels = 0;                 // input channels
    int sampleRate = 0;               // input rate, also given to the plug-in
    std::int64_t expectedFrames = 0;  // input length as announced (for progress)
    ReadAudio read;
    WriteAudio write;
    host::Precision precision = host::Precision::Double;
    BlockPattern pattern = BlockPattern::fixed(512);
    std::int64_t tailFrames = 0;
    // Output frames dropped at the start, and as many frames of silence fed
    // after the input: the output then lines up with the input.
    std::int64_t compensateFrames = 0;
    // Frames read and written at a time (blocks are processed inside): far
    // fewer system calls than a block at a time, small enough to stay in cache.
    std::int64_t chunkFrames = 8192;
    std::vector<ParamBinding> params;
    // Called at each block start after the automation is applied, before the
    // block is processed: first frame of the block and its length.
    std::function<void(host::PluginInstance&, std::int64_t, std::int32_t)> onBlock;
    // Called now and then with frames done and frames expected in all.
    std::function<void(std::int64_t, std::int64_t)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

struct Stats {
    std::int64_t framesRead = 0;
    std::int64_t framesWritten = 0;
    int outputChannels = 0;
    double wallSeconds = 0;
    std::vector<double> peak;    // per output channel, absolute
    std::vector<double> rms;     // per output channel
    std::int64_t nonFinite = 0;  // NaN or infinite output samples (left out of peak and RMS)
};

// Checks the input's channel count against the plug-in's inputs.
Result<int> checkChannels(const host::PluginInstance& instance, int inputChannels);

// Runs the input through the instance (already created with the input's
// sample rate and the pattern's largest block), writing every output frame.
Result<Stats> render(host::PluginInstance& instance, Spec& spec);

}  // namespace kavro::render
