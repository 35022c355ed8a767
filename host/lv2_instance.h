// The LV2 backend, through lilv: loads a plug-in by bundle folder or URI,
// describes its ports, sets controls by symbol or name, applies its presets,
// processes float blocks and reads the latency it reports. It hosts LV2
// plug-ins in general, not only Kavro: it gives them the features in
// lv2_features.h, feeds their atom sequence ports empty sequences and their
// sidechain inputs silence, and refuses one that requires anything else, on
// one line naming it. Errors follow the policy in plugin_instance.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lv2_features.h"
#include "plugin_instance.h"

struct LilvPluginImpl;
struct LilvInstanceImpl;
struct LilvWorldImpl;

namespace kavro::host {

// Atom: an atom sequence port (MIDI, patch messages, notifications); the host
// passes an empty sequence in and ignores what comes out.
enum class Lv2PortKind { Audio, Control, Atom, Other };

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
    bool sidechain = false;  // an audio input the file does not feed (lv2:isSideChain)
    std::string unit;  // the unit's symbol ("frames", "Hz"), empty for none or a plain coefficient
};

struct Lv2Preset {
    std::string uri;
    std::string label;
};

// The lilv world an instance's plug-in data lives in.
struct Lv2WorldFree {
    void operator()(LilvWorldImpl* world) const noexcept;
};
using Lv2World = std::unique_ptr<LilvWorldImpl, Lv2WorldFree>;

// The plug-in instance; remembers whether it is active, so that freeing it
// deactivates it first, and whether it ever was: plug-ins in the wild (swh's
// delays, say) free in cleanup what only activate allocates, so one never
// activated is activated and deactivated once before it is freed.
struct Lv2InstanceFree {
    bool active = false;
    bool everActive = false;
    void operator()(LilvInstanceImpl* instance) const noexcept;
};
using Lv2InstanceHandle = std::unique_ptr<LilvInstanceImpl, Lv2InstanceFree>;

// One LV2 plug-in instance, owned: instantiated with the settings' sample
// rate and block size (the most frames of one run it is told), every control
// port connected to a value of its own (inputs at their defaults, then at its
// default state where it has one). It starts inactive; freed (deactivated
// first if needed, see Lv2InstanceFree) when destroyed. Move-only.
//
// As a PluginInstance its parameters are the control input ports in port
// order, their values normalized over the declared range; its inputs are the
// main audio inputs (the sidechain inputs are fed silence and counted apart);
// it processes in single precision only; resume and suspend activate and
// deactivate.
class Lv2Instance final : public PluginInstance {
  public:
    // `plugin` is a bundle folder (its first plug-in is taken) or a plug-in
    // URI, looked up in the folders LV2 hosts scan (LV2_PATH honoured).
    static Result<Lv2Instance> create(const std::string& plugin, const Settings& settings);

    const std::string& uri() const noexcept { return pluginUri; }
    const std::vector<Lv2Port>& ports() const noexcept { return portList; }

    // The shared interface.
    const char* format() const noexcept override { return "LV2"; }
    std::string name() override { return pluginName; }
    // URI, name, bundle, presets.
    std::vector<InfoLine> identification() override;
    // The main audio inputs; sidechainInputs() counts the others.
    std::int32_t numInputs() const noexcept override;
    std::int32_t sidechainInputs() const noexcept;
    std::int32_t numOutputs() const noexcept override;
    std::int32_t numParams() const noexcept override;
    std::string paramName(std::int32_t index) override;
    std::string paramSymbol(std::int32_t index) override;
    std::string paramLabel(std::int32_t index) override;
    // The port's value with its unit ("0.5", "257 frames").
    std::string paramDisplay(std::int32_t index) override;
    float getParameter(std::int32_t index) noexcept override;
    void setParameter(std::int32_t index, float value) noexcept override;
    // The latency port's value; while inactive, read after a run of 0 frames
    // between an activate and a deactivate (plug-ins write it in run), with
    // the audio ports on scratch frames for that run and unconnected after.
    std::int32_t latency() noexcept override;
    const Settings& settings() const noexcept override { return hostSettings; }
    void setBlockSize(std::int32_t size) noexcept override;
    bool supports(Precision precision) const noexcept override;
    void resume(Precision precision) noexcept override;
    void suspend() noexcept override;
    // What the sidechain inputs are fed, then what the plug-in logged, one
    // line each, since the last call.
    std::vector<std::string> takeNotes() override;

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
    bool active() const noexcept { return instance != nullptr && instance.get_deleter().active; }

  private:
    // Connects the audio ports to the channels (all unconnected for null
    // arrays) and runs the frames, in runs no longer than the plug-in was
    // told at instantiation; false when inactive.
    bool processSingle(float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept override;
    // LV2 audio ports carry float samples only.
    bool processDouble(double* const* /*inputs*/, double* const* /*outputs*/,
                       std::int32_t /*frames*/) noexcept override {
        return false;
    }

    Lv2Instance() = default;
    // The steps of create, in order.
    Result<void> checkFeatures();
    Result<void> checkOptions();
    Result<void> scanPorts();
    void addPort(Lv2Port port);
    void makeBuffers();
    Result<void> instantiate();
    Result<void> checkBinary();
    void loadDefaultState();
    void connectPorts() noexcept;
    void connectAudio(float* const* inputs, float* const* outputs, std::int32_t offset) noexcept;
    // One run of the plug-in: fresh atom buffers, the run, the worker's
    // responses.
    void runOnce(std::int32_t frames) noexcept;
    void resetAtoms() noexcept;
    Lv2Port* findPort(std::string_view symbolOrName) noexcept;
    const Lv2Port* paramPort(std::int32_t index) const noexcept;
    std::string bundlePath() const;
    // The ports' symbols, quoted, comma-separated ("none" for none).
    std::string portSymbols(const std::vector<std::uint32_t>& indices) const;

    // Declared in the order they may go in reverse: the instance is
    // deactivated and freed first, while the buffers it is connected to, the
    // features it holds pointers into and the world its plug-in data lives
    // in still exist.
    Lv2World world;
    const LilvPluginImpl* plugin = nullptr;  // owned by the world
    std::string pluginUri;
    std::string pluginName;
    Settings hostSettings;
    std::vector<Lv2Port> portList;
    // One value per port index; control ports stay connected to their slot
    // (the buffer keeps its address when the instance moves).
    std::unique_ptr<float[]> controlValues;
    std::vector<std::uint32_t> audioInputPorts;
    std::vector<std::uint32_t> audioOutputPorts;
    std::vector<std::uint32_t> sidechainPorts;  // audio inputs fed `silence`
    std::vector<std::uint32_t> atomPorts;       // each on its own sequence buffer
    std::vector<std::uint32_t> paramPorts;      // the control inputs, as parameters
    std::optional<std::uint32_t> latencyPortIndex;
    std::int32_t sequenceBytes = 8192;  // each atom buffer's size, a multiple of 8
    std::int32_t runLimit = 1;          // the most frames of one run, as the plug-in was told
    std::uint32_t sequenceType = 0;     // URIDs of atom:Sequence and atom:Chunk
    std::uint32_t chunkType = 0;
    std::vector<std::string> notes;  // for takeNotes

    // On the heap, so the plug-in's pointers into them survive a move.
    std::unique_ptr<Lv2Features> features;
    std::unique_ptr<float[]> silence;              // the block size's frames of 0
    std::unique_ptr<std::uint64_t[]> atomBuffers;  // sequenceBytes per atom port
    Lv2InstanceHandle instance;
};

}  // namespace kavro::host
