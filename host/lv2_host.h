// Hosting LV2 plug-ins through lilv: loads a plug-in by bundle folder or URI,
// describes its ports, sets controls by symbol or name, applies its presets,
// processes float blocks and reads the latency it reports. It hosts any LV2
// plug-in that needs no feature and has only audio and control ports, not
// only Kavro. Nothing here throws; failures are values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavro_result.h"

struct LilvPluginImpl;
struct LilvInstanceImpl;

namespace kavro::host {

enum class Lv2ErrorKind {
    PluginNotFound,       // no bundle at the path, or no plug-in of that URI
    UnsupportedFeature,   // the plug-in requires a feature this host lacks
    UnsupportedPort,      // a port that is neither audio nor control, not optional
    InstantiationFailed,  // the plug-in's instantiate returned null
};

struct Lv2Error {
    Lv2ErrorKind kind;
    std::string message;  // one line, names the plug-in and the cause
};

template <class T>
using Lv2Result = kavro::Result<T, Lv2Error>;

struct Lv2Settings {
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;  // the largest block the host will pass
};

enum class Lv2PortKind { Audio, Control, Other };

struct Lv2Port {
    std::uint32_t index = 0;
    std::string symbol;
    std::string name;
    Lv2PortKind kind = Lv2PortKind::Other;
    bool input = false;
    // Declared range and default; NaN where the plug-in declares none.
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    bool reportsLatency = false;
};

struct Lv2Preset {
    std::string uri;
    std::string label;
};

class Lv2World;

// One LV2 plug-in instance, owned: instantiated with the settings' sample
// rate, every control port connected to a value of its own (inputs at their
// defaults). It starts inactive; freed (deactivated first if needed) when
// destroyed. Move-only.
class Lv2Instance {
  public:
    // `plugin` is a bundle folder (its first plug-in is taken) or a plug-in
    // URI, looked up in the folders LV2 hosts scan (LV2_PATH honoured).
    static Lv2Result<Lv2Instance> create(const std::string& plugin, const Lv2Settings& settings);

    Lv2Instance(Lv2Instance&& other) noexcept;
    Lv2Instance& operator=(Lv2Instance&& other) noexcept;
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;
    ~Lv2Instance();

    const std::string& uri() const noexcept { return pluginUri; }
    const std::string& name() const noexcept { return pluginName; }
    const std::vector<Lv2Port>& ports() const noexcept { return portList; }
    std::int32_t numInputs() const noexcept { return audioInputCount; }
    std::int32_t numOutputs() const noexcept { return audioOutputCount; }
    const Lv2Settings& settings() const noexcept { return hostSettings; }

    // The control port with this symbol, else the first with this name.
    const Lv2Port* findControl(std::string_view symbolOrName) const noexcept;
    // Sets an input control's value, unchanged (no clamping), for the next
    // run. False when no input control matches.
    bool setControl(std::string_view symbolOrName, float value) noexcept;
    // The current value of a control port, input or output.
    std::optional<float> control(std::string_view symbolOrName) const noexcept;

    // The plug-in's presets, in the order lilv lists them.
    std::vector<Lv2Preset> presets() const;
    // Sets the controls a preset names. False when the preset is unknown or
    // names a control this plug-in lacks (the others are still set).
    bool applyPreset(const std::string& presetUri);

    // The value of the port that reports latency, in frames (0 when there is
    // none). Plug-ins write it during run: run a block (of 0 frames, say) first.
    std::int32_t reportedLatency() const noexcept;
    std::optional<std::uint32_t> latencyPort() const noexcept { return latencyPortIndex; }

    void activate() noexcept;
    void deactivate() noexcept;
    bool active() const noexcept { return isActive; }

    // Processes one block: numInputs input and numOutputs output channel
    // pointers (they may be the same buffers), frames from 0 to the block
    // size; null arrays leave the audio ports unconnected. Returns false (and runs nothing) when
    // inactive or out of range.
    bool process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept;

  private:
    Lv2Instance() = default;
    void release() noexcept;
    Lv2Port* findPort(std::string_view symbolOrName) noexcept;

    std::shared_ptr<Lv2World> world;
    const LilvPluginImpl* plugin = nullptr;
    LilvInstanceImpl* instance = nullptr;
    std::string pluginUri;
    std::string pluginName;
    Lv2Settings hostSettings;
    std::vector<Lv2Port> portList;
    // One value per port index; control ports stay connected to their slot.
    std::unique_ptr<float[]> controlValues;
    std::vector<std::uint32_t> audioInputPorts;
    std::vector<std::uint32_t> audioOutputPorts;
    std::int32_t audioInputCount = 0;
    std::int32_t audioOutputCount = 0;
    std::optional<std::uint32_t> latencyPortIndex;
    bool isActive = false;
};

}  // namespace kavro::host
