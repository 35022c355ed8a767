// What the output file is: its container, from the output's name, and its
// sample format, the best the container holds unless one is asked for.
#pragma once

#include <string>
#include <vector>

#include "kavro_result.h"

namespace kavro::audio {

struct OutputFormatError {
    std::string message;  // one line
};

struct OutputFormat {
    std::string container;         // e.g. "WAV", "FLAC", "Ogg Opus"
    std::string sample;            // "float", "pcm24", "pcm16", or the codec of a lossy one
    int code = 0;                  // libsndfile format: container and encoding
    bool riff = false;             // a .wav: RIFF, switching to RF64 past 4 GiB
    bool integer = false;          // integer samples: louder than full scale clips
    bool lossy = false;            // Vorbis, Opus, MP3
    std::string describe() const;  // "WAV, float"
};

// The extensions understood, as listed to the user (".wav, .rf64, ...").
std::string knownExtensions();

// The format of an output named `name`; `sample` is the --format value, or
// empty for the container's best. A name without a known extension, a format
// the container cannot hold and a rate or channel count it cannot take are
// errors that say what would work.
kavro::Result<OutputFormat, OutputFormatError> chooseOutputFormat(const std::string& name,
                                                                  const std::string& sample,
                                                                  int channels, int sampleRate);

}  // namespace kavro::audio
