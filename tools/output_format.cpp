/*
 * Picks the libsndfile format of an output file from its name's extension and an optional --format
 * value. A fixed table gives each container its extensions, encodings best first, a lossy flag and
 * rate limits. chooseOutputFormat finds the container, refuses --format for a lossy one and checks
 * the rate. It then keeps the encodings sf_format_check accepts for the channel count and takes
 * the first, or the one named. Each refusal is an OutputFormatError that says what would work.
 */
#include "output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace kavro::audio {

namespace {

using Answer = kavro::Result<OutputFormat, OutputFormatError>;

// One sample encoding; its subtype is OR'ed with a container's major code to form the libsndfile
// format.
struct Encoding {
    const char* name;  // as --format names it, or the codec
    int subtype;
};

// One row of the table; extensions are matched lowercased against the output name.
struct Container {
    std::vector<const char*> extensions;
    const char* name;
    int major;
    std::vector<Encoding> encodings;  // best first
    bool lossy;
    std::vector<int> rates;  // empty: any rate up to maxRate
    int maxRate = 0;         // 0: no limit of its own
};

// The encodings shared by the uncompressed containers, float first as the best.
const std::vector<Encoding> kLinear = {
    {"float", SF_FORMAT_FLOAT}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm16", SF_FORMAT_PCM_16}};

const std::vector<Container>& containers() {
    // Built once, on the first call, and shared by every lookup after.
    static const std::vector<Container> list = {
        // A .wav is written as RF64 that turns back into a plain WAV when the
        // file stays under 4 GiB.
        {{"wav"}, "WAV", SF_FORMAT_RF64, kLinear, false, {}},
        {{"rf64"}, "RF64", SF_FORMAT_RF64, kLinear, false, {}},
        {{"w64"}, "W64", SF_FORMAT_W64, kLinear, false, {}},
        {{"aif", "aiff"}, "AIFF", SF_FORMAT_AIFF, kLinear, false, {}},
        {{"caf"}, "CAF", SF_FORMAT_CAF, kLinear, false, {}},
        {{"flac"},
         "FLAC",
         SF_FORMAT_FLAC,
         {{"pcm24", SF_FORMAT_PCM_24}, {"pcm16", SF_FORMAT_PCM_16}},
         false,
         {},
         // The encoder's limit; sf_format_check does not know it, opening does.
         655350},
        {{"ogg"}, "Ogg Vorbis", SF_FORMAT_OGG, {{"vorbis", SF_FORMAT_VORBIS}}, true, {}},
        {{"opus"},
         "Ogg Opus",
         SF_FORMAT_OGG,
         {{"opus", SF_FORMAT_OPUS}},
         true,
         {8000, 12000, 16000, 24000, 48000}},
        {{"mp3"},
         "MP3",
         SF_FORMAT_MPEG,
         {{"mp3", SF_FORMAT_MPEG_LAYER_III}},
         true,
         {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
    };
    return list;
}

// The lowercased text after the last dot, or empty when there is no dot or the last dot lies in a
// folder name: "Mix.WAV" gives "wav", "out.d/mix" gives "".
std::string extensionOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// The rate is fixed at 48000 because refuseRate checks rates on their own; only the channel count
// is being tested.
bool fits(int code, int channels) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = 48000;
    info.format = code;
    return sf_format_check(&info) != 0;
}

}  // namespace

std::string OutputFormat::describe() const {
    // A lossy format's sample is only its codec, so the description leaves it out.
    return lossy ? container : container + ", " + sample;
}

// Listed in table order, each extension of a container separately, such as ".aif, .aiff".
std::string knownExtensions() {
    std::string list;
    for (const auto& container : containers()) {
        for (const char* extension : container.extensions) {
            list += (list.empty() ? "." : ", .") + std::string(extension);
        }
    }
    return list;
}

namespace {

// The container an extension names (the last one listing it), or null.
const Container* containerFor(const std::string& extension) {
    const Container* found = nullptr;
    for (const auto& container : containers()) {
        for (const char* known : container.extensions) {
            if (extension == known) {
                found = &container;
            }
        }
    }
    return found;
}

// The container's answer to the rate, when it cannot hold it.
std::optional<OutputFormatError> refuseRate(const Container& container, const std::string& name,
                                            int sampleRate) {
    // A rate list is tested for membership first, then maxRate: Opus at 44100 gives "its rates are
    // 8000, 12000, 16000, 24000, 48000 Hz", FLAC at 705600 gives "it holds up to 655350 Hz".
    std::string held;
    if (!container.rates.empty() && std::find(container.rates.begin(), container.rates.end(),
                                              sampleRate) == container.rates.end()) {
        for (const int rate : container.rates) {
            held += (held.empty() ? "its rates are " : ", ") + std::to_string(rate);
        }
    } else if (container.maxRate != 0 && sampleRate > container.maxRate) {
        held = "it holds up to " + std::to_string(container.maxRate);
    } else {
        return std::nullopt;
    }
    return OutputFormatError{std::string(container.name) + " (" + name + ") cannot hold " +
                             std::to_string(sampleRate) + " Hz; " + held +
                             " Hz: resample the input or choose another container"};
}

}  // namespace

Answer chooseOutputFormat(const std::string& name, const std::string& sample, int channels,
                          int sampleRate) {
    const std::string extension = extensionOf(name);
    const Container* found = containerFor(extension);
    // A name with no extension also lands here, as no container lists an empty one.
    if (!found) {
        return OutputFormatError{"cannot tell the output's container from the name " + name +
                                 ": end it in one of " + knownExtensions()};
    }
    const Container& container = *found;
    const std::string channelText =
        std::to_string(channels) + " channel" + (channels == 1 ? "" : "s");
    // Each lossy container has a single encoding, so there is nothing for --format to choose.
    if (container.lossy && !sample.empty()) {
        return OutputFormatError{"--format " + sample + ": " + container.name + " (" + name +
                                 ") is lossy and takes no --format"};
    }
    if (auto refused = refuseRate(container, name, sampleRate)) {
        return *refused;
    }
    // Filtering keeps the table order, so the front of held stays the best encoding the channel
    // count allows.
    std::vector<const Encoding*> held;
    for (const auto& encoding : container.encodings) {
        if (fits(container.major | encoding.subtype, channels)) {
            held.push_back(&encoding);
        }
    }
    if (held.empty()) {
        return OutputFormatError{std::string(container.name) + " (" + name + ") cannot hold " +
                                 channelText};
    }
    const Encoding* chosen = held.front();
    // A named format must be among those held; otherwise the message lists them, e.g. .flac with
    // --format float gives "holds pcm24, pcm16".
    if (!sample.empty()) {
        chosen = nullptr;
        std::string names;
        for (const Encoding* encoding : held) {
            names += (names.empty() ? "" : ", ") + std::string(encoding->name);
            if (sample == encoding->name) {
                chosen = encoding;
            }
        }
        if (!chosen) {
            return OutputFormatError{"--format " + sample + ": " + container.name + " (" + name +
                                     ") with " + channelText + " holds " + names};
        }
    }
    OutputFormat format;
    format.container = container.name;
    format.sample = chosen->name;
    format.code = container.major | chosen->subtype;
    // Only .wav sets riff, though .wav and .rf64 share the RF64 code.
    format.riff = extension == "wav";
    // Float and the lossy codecs count as not integer; only the two PCM subtypes do.
    format.integer = chosen->subtype == SF_FORMAT_PCM_16 || chosen->subtype == SF_FORMAT_PCM_24;
    format.lossy = container.lossy;
    return format;
}

}  // namespace kavro::audio
