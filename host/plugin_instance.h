// What a host needs of one plug-in instance, whatever its format: channels,
// parameters, identification, latency, processing. Each format is one file
// pair behind this interface (vst2_instance, lv2_instance, clap_instance,
// vst3_instance); openPlugin picks one by what it is given. What every
// backend checks the same way (the channel bound, the block's frame count,
// the text of an error) lives here.
//
// Errors. What a plug-in, its module or the file system gets wrong is a
// value: a Result holding an Error of one kind and a one-line message. Apart
// from that the host library is ordinary C++: a call that builds a text, a
// list or an instance may throw std::bad_alloc when memory runs out, and is
// not marked noexcept; the caller decides what that means (kavro-render
// reports it in main, on one line, with its status for an unexpected error).
// noexcept marks the calls that allocate nothing (processing, parameter
// values, counts, starting and stopping) and the plug-in ABI boundary (the
// VST 2.4 host callback), through which nothing may be thrown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kavro_result.h"

namespace kavro::host {

// The most channels a plug-in may declare on either side, and the most a
// renderer reads from one file (it hands the plug-in one channel per input).
inline constexpr std::int32_t kMaxChannels = 256;

enum class ErrorKind {
    LibraryNotFound,      // no file at the path
    NotALibrary,          // the file exists but the platform cannot load it
    EntryPointMissing,    // neither VSTPluginMain nor main is exported
    CreationRefused,      // the entry point returned null
    BadMagic,             // the record's magic is not 'VstP'
    BadDescriptor,        // the plug-in is unusable (no dispatcher, bad counts)
    PluginNotFound,       // no LV2 bundle at the path, or no plug-in of that URI
    UnsupportedFeature,   // the LV2 plug-in requires a feature this host lacks
    UnsupportedPort,      // an LV2 port that is neither audio nor control, not optional
    InstantiationFailed,  // the LV2 plug-in's instantiate returned null
    FormatNotBuilt,       // the plug-in's format is not hosted by this build
};

// A short name of the kind, for messages ("library not found", ...).
const char* describe(ErrorKind kind) noexcept;

struct Error {
    ErrorKind kind;
    std::string message;  // one line, names the plug-in and the cause
};

template <class T>
using Result = kavro::Result<T, Error>;

// "<kind>: <plugin>: <cause>" (no cause part when it is empty), with any line
// break turned into a space: every backend's errors read alike, one a line.
Error makeError(ErrorKind kind, const std::string& plugin, const std::string& cause);

// Why a plug-in's channel counts cannot be hosted ("channel counts out of
// range (257 in, 2 out)"), or empty when 0 to kMaxChannels each.
std::string channelCountProblem(std::int64_t inputs, std::int64_t outputs);

// The values a host gives the plug-in at creation.
struct Settings {
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;  // the largest block the host will pass
};

enum class Precision { Single, Double };

// One labelled line of a plug-in's identification ("vendor", "Quorla").
using InfoLine = std::pair<std::string, std::string>;

// One plug-in instance of any format. Parameters are indexed from 0 and take
// normalized values (0 to 1) in every format. Not copyable; the backends are
// move-only values, and openPlugin hands them out owned. Every call is made
// from one thread at a time.
class PluginInstance {
  public:
    PluginInstance() = default;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    PluginInstance(PluginInstance&&) = default;
    PluginInstance& operator=(PluginInstance&&) = default;
    virtual ~PluginInstance() = default;

    // "VST 2.4", "LV2", "CLAP" or "VST3".
    virtual const char* format() const noexcept = 0;
    // The name the plug-in gives itself.
    virtual std::string name() = 0;
    // What identifies the plug-in and its build, in the format's own terms
    // (VST 2.4: the record's and the dispatcher's fields; LV2: URI, name,
    // bundle, presets; CLAP: id, name, vendor, version, features, description,
    // file; VST3: vendor, class name and id, categories, version).
    virtual std::vector<InfoLine> identification() = 0;

    virtual std::int32_t numInputs() const noexcept = 0;
    virtual std::int32_t numOutputs() const noexcept = 0;

    virtual std::int32_t numParams() const noexcept = 0;
    // Texts of a parameter; empty for an index out of range (LV2) or what the
    // plug-in answers for it (VST 2.4).
    virtual std::string paramName(std::int32_t index) = 0;
    // A short fixed key for scripts (an LV2 port symbol); empty where the
    // format has none.
    virtual std::string paramSymbol(std::int32_t /*index*/) { return {}; }
    virtual std::string paramLabel(std::int32_t index) = 0;
    virtual std::string paramDisplay(std::int32_t index) = 0;
    virtual float getParameter(std::int32_t index) noexcept = 0;
    // Takes effect from the next block in every format.
    virtual void setParameter(std::int32_t index, float value) noexcept = 0;

    // The delay of the output the plug-in reports, in frames, for the host to
    // compensate (0 when it reports none). VST 2.4 reads the record's field;
    // LV2 reads its latency port, and while inactive first activates, runs 0
    // frames and deactivates, since plug-ins write the port in run: that
    // counts as a restart (see resume). CLAP reads its latency extension
    // while activated, and while inactive activates and deactivates around
    // the read (a restart too).
    // VST3 asks the processor.
    virtual std::int32_t latency() noexcept = 0;

    virtual const Settings& settings() const noexcept = 0;
    // Raises or lowers the largest block the host will pass. VST 2.4 tells
    // the plug-in (suspending and resuming around it when running); LV2 has
    // nothing to tell and only moves the host's own bound; VST3 sets the
    // processor up again, restarting it when running.
    virtual void setBlockSize(std::int32_t size) noexcept = 0;

    // Whether process() serves the precision: Single always; Double where the
    // plug-in offers it (VST 2.4 with double replacing; CLAP when both main
    // ports take 64-bit buffers; VST3 where the processor takes 64-bit
    // samples; never in LV2).
    virtual bool supports(Precision precision) const noexcept = 0;
    // Starts processing, stopping first when running. What a restart (suspend,
    // then resume) keeps differs by format: VST 2.4 passes it to the plug-in
    // as its own resume, and Kavro's VST 2.4 edition keeps its recording
    // across it; LV2 activates, which starts the plug-in from its reset state;
    // CLAP activates and starts processing, which starts Kavro's CLAP edition
    // from its reset state (what another plug-in keeps is its own choice).
    // VST3 deactivates and activates the component, which restarts Kavro's
    // VST3 edition from its reset state (other plug-ins decide for
    // themselves).
    virtual void resume(Precision precision) noexcept = 0;
    // Stops processing. Does nothing when not running.
    virtual void suspend() noexcept = 0;

    // What the host has to tell the user about this instance since the last
    // call, one line each, for it to show as notes: what a plug-in's extra
    // inputs are fed, what it logged (LV2). None by default.
    virtual std::vector<std::string> takeNotes() { return {}; }

    // Processes one block: numInputs input and numOutputs output channel
    // pointers (LV2: they may be the same buffers, and null arrays leave the
    // ports unconnected). Returns false and processes nothing for a frame
    // count outside 0 to the block size (checked here, for every backend),
    // a precision the plug-in lacks, or (LV2) when not running.
    bool process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept {
        return acceptsFrames(frames) && processSingle(inputs, outputs, frames);
    }
    bool process(double* const* inputs, double* const* outputs, std::int32_t frames) noexcept {
        return acceptsFrames(frames) && processDouble(inputs, outputs, frames);
    }

  private:
    bool acceptsFrames(std::int32_t frames) const noexcept {
        return frames >= 0 && frames <= settings().blockSize;
    }
    // The format's own processing, given a frame count already in range.
    virtual bool processSingle(float* const* inputs, float* const* outputs,
                               std::int32_t frames) noexcept = 0;
    virtual bool processDouble(double* const* inputs, double* const* outputs,
                               std::int32_t frames) noexcept = 0;
};

}  // namespace kavro::host
