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

#include "plugin_instance.h"

struct LilvPluginImpl;
struct LilvInstanceImpl;

namespace kavro::host {

// The LV2 names of the shared types, which LV2-only code keeps using.
using Lv2ErrorKind = ErrorKind;
using Lv2Error = Error;
template <class T>
using Lv2Result = Result<T>;
using Lv2Settings = Settings;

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
    std::string unit;  // the unit's symbol ("frames", "Hz"), empty for none or a plain coefficient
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
//
// As a PluginInstance its parameters are the control input ports in port
// order, their values normalized over the declared range; it processes in
// single precision only; resume and suspend activate and deactivate.
class Lv2Instance final : public PluginInstance {
  public:
    // `plugin` is a bundle folder (its first plug-in is taken) or a plug-in
    // URI, looked up in the folders LV2 hosts scan (LV2_PATH honoured).
    static Lv2Result<Lv2Instance> create(const std::string& plugin, const Lv2Settings& settings);

    Lv2Instance(Lv2Instance&& other) noexcept;
    Lv2Instance& operator=(Lv2Instance&& other) noexcept;
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;
    ~Lv2Instance() override;

    const std::string& uri() const noexcept { return pluginUri; }
    const std::vector<Lv2Port>& ports() const noexcept { return portList; }

    // The shared interface.
    const char* format() const noexcept override { return "LV2"; }
    std::string name() noexcept override { return pluginName; }
    // URI, name, bundle, presets.
    std::vector<InfoLine> identification() noexcept override;
    std::int32_t numInputs() const noexcept override { return audioInputCount; }
    std::int32_t numOutputs() const noexcept override { return audioOutputCount; }
    std::int32_t numParams() const noexcept override;
    std::string paramName(std::int32_t index) noexcept override;
    std::string paramSymbol(std::int32_t index) noexcept override;
    std::string paramLabel(std::int32_t index) noexcept override;
    // The port's value with its unit ("0.5", "257 frames").
    std::string paramDisplay(std::int32_t index) noexcept override;
    float getParameter(std::int32_t index) noexcept override;
    void setParameter(std::int32_t index, float value) noexcept override;
    // The latency port's value; while inactive, read after a run of 0 frames
    // between an activate and a deactivate (plug-ins write it in run).
    std::int32_t latency() noexcept override;
    const Settings& settings() const noexcept override { return hostSettings; }
    void setBlockSize(std::int32_t size) noexcept override;
    bool supports(Precision precision) const noexcept override;
    void resume(Precision precision) noexcept override;
    void suspend() noexcept override;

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
    // none), as the last run left it. Plug-ins write it during run: run a
    // block (of 0 frames, say) first.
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
    bool processSingle(float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept override {
        return process(inputs, outputs, frames);
    }
    // LV2 audio ports carry float samples only.
    bool processDouble(double* const* /*inputs*/, double* const* /*outputs*/,
                       std::int32_t /*frames*/) noexcept override {
        return false;
    }

    Lv2Instance() = default;
    void release() noexcept;
    Lv2Port* findPort(std::string_view symbolOrName) noexcept;
    const Lv2Port* paramPort(std::int32_t index) const noexcept;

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
    std::vector<std::uint32_t> paramPorts;  // the control inputs, as parameters
    std::int32_t audioInputCount = 0;
    std::int32_t audioOutputCount = 0;
    std::optional<std::uint32_t> latencyPortIndex;
    bool isActive = false;
};

}  // namespace kavro::host
