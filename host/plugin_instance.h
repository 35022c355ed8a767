// What a host needs of one plug-in instance, whatever its format: channels,
// parameters, identification, latency, processing. The VST 2.4 Instance and
// the LV2 Lv2Instance implement it; openPlugin picks one by what it is given.
// Failures are values of one error type for both formats.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kavro_result.h"

namespace kavro::host {

enum class ErrorKind {
    LibraryNotFound,      // no file at the path
    NotALibrary,          // the file exists but the platform cannot load it
    EntryPointMissing,    // neither VSTPluginMain nor main is exported
    CreationRefused,      // the entry point returned null
    BadMagic,             // the record's magic is not 'VstP'
    BadDescriptor,        // the record is unusable (no dispatcher, bad counts)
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

// The values a host gives the plug-in at creation.
struct Settings {
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;  // the largest block the host will pass
};

enum class Precision { Single, Double };

// One labelled line of a plug-in's identification ("vendor", "Quorla").
using InfoLine = std::pair<std::string, std::string>;

// One plug-in instance of either format. Parameters are indexed from 0 and
// take normalized values (0 to 1) in both. Not copyable; the implementations
// are move-only values, and openPlugin hands them out owned.
class PluginInstance {
  public:
    PluginInstance() = default;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    PluginInstance(PluginInstance&&) = default;
    PluginInstance& operator=(PluginInstance&&) = default;
    virtual ~PluginInstance() = default;

    // "VST 2.4" or "LV2".
    virtual const char* format() const noexcept = 0;
    // The name the plug-in gives itself.
    virtual std::string name() noexcept = 0;
    // What identifies the plug-in and its build, in the format's own terms.
    virtual std::vector<InfoLine> identification() noexcept = 0;

    virtual std::int32_t numInputs() const noexcept = 0;
    virtual std::int32_t numOutputs() const noexcept = 0;

    virtual std::int32_t numParams() const noexcept = 0;
    virtual std::string paramName(std::int32_t index) noexcept = 0;
    // A short fixed key for scripts (an LV2 port symbol); empty where the
    // format has none.
    virtual std::string paramSymbol(std::int32_t /*index*/) noexcept { return {}; }
    virtual std::string paramLabel(std::int32_t index) noexcept = 0;
    virtual std::string paramDisplay(std::int32_t index) noexcept = 0;
    virtual float getParameter(std::int32_t index) noexcept = 0;
    virtual void setParameter(std::int32_t index, float value) noexcept = 0;

    // The delay of the output the plug-in reports, in frames, for the host to
    // compensate (0 when it reports none).
    virtual std::int32_t latency() noexcept = 0;

    virtual const Settings& settings() const noexcept = 0;
    // Raises or lowers the largest block the host will pass.
    virtual void setBlockSize(std::int32_t size) noexcept = 0;

    virtual bool supports(Precision precision) const noexcept = 0;
    // Starts processing in a precision the plug-in supports; the first block
    // after it starts from the plug-in's reset state.
    virtual void resume(Precision precision) noexcept = 0;
    // Stops processing. Does nothing when not running.
    virtual void suspend() noexcept = 0;

    // Processes one block: numInputs input and numOutputs output channel
    // pointers, frames from 0 to the block size. Returns false (and processes
    // nothing) for a precision the plug-in lacks or a frame count out of
    // range, and (LV2) when not running.
    bool process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept {
        return processSingle(inputs, outputs, frames);
    }
    bool process(double* const* inputs, double* const* outputs, std::int32_t frames) noexcept {
        return processDouble(inputs, outputs, frames);
    }

  private:
    // Named apart, so a format's own class may offer `process` for one sample
    // type only without making calls with null arrays ambiguous.
    virtual bool processSingle(float* const* inputs, float* const* outputs,
                               std::int32_t frames) noexcept = 0;
    virtual bool processDouble(double* const* inputs, double* const* outputs,
                               std::int32_t frames) noexcept = 0;
};

}  // namespace kavro::host
