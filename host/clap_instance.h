// Hosting CLAP plug-ins: loads a .clap module (its first plug-in, or the one
// with a given id) or finds a plug-in by id where CLAP hosts look (CLAP_PATH,
// ~/.clap, /usr/lib/clap), and drives it through its main audio ports, its
// params (values go in as param events at the start of the next block) and
// its latency. Any CLAP plug-in with one main output port of one or two
// channels (and at most one main input port of one or two), not only Kavro.
#pragma once

#include <clap/events.h>
#include <clap/plugin.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_instance.h"

namespace kavro::host {

class ClapModule;

// One param as the plug-in describes it.
struct ClapParam {
    clap_id id = 0;
    std::string name;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
};

// One CLAP plug-in instance, owned: created and initialised with the module
// held open, deactivated and destroyed when it goes. Move-only.
//
// As a PluginInstance its parameters are the plug-in's params in its order,
// their values normalized over the declared range; a value set is sent as a
// param event at the start of the next block (or flushed at once while
// suspended). resume activates and starts processing, so the first block
// after it starts from the plug-in's activation state; suspend stops and
// deactivates. Double precision needs 64-bit support on both main ports.
class ClapInstance final : public PluginInstance {
  public:
    // `plugin` is a .clap file, optionally followed by "#" and a plug-in id
    // (else its first plug-in), or, when it names no file, a plug-in id looked
    // up where CLAP hosts look. Errors as plugin_instance.h says.
    static Result<std::unique_ptr<ClapInstance>> create(const std::string& plugin,
                                                        const Settings& settings);

    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;
    ~ClapInstance() override;

    // The plug-in's id, and the module file it came from.
    const std::string& id() const noexcept { return pluginId; }
    const std::string& file() const noexcept { return modulePath; }
    const std::vector<ClapParam>& params() const noexcept { return paramList; }

    const char* format() const noexcept override { return "CLAP"; }
    std::string name() override { return pluginName; }
    // id, name, vendor, version, features, description, file.
    std::vector<InfoLine> identification() override { return info; }
    std::int32_t numInputs() const noexcept override { return inputChannels; }
    std::int32_t numOutputs() const noexcept override { return outputChannels; }
    std::int32_t numParams() const noexcept override;
    std::string paramName(std::int32_t index) override;
    // CLAP texts carry their unit: the label is empty.
    std::string paramLabel(std::int32_t index) override;
    // The plug-in's value_to_text of the current value.
    std::string paramDisplay(std::int32_t index) override;
    float getParameter(std::int32_t index) noexcept override;
    void setParameter(std::int32_t index, float value) noexcept override;
    // The latency extension's figure (0 without one), read while active: an
    // inactive instance is activated for the read and deactivated again.
    std::int32_t latency() noexcept override;
    const Settings& settings() const noexcept override { return hostSettings; }
    void setBlockSize(std::int32_t size) noexcept override;
    bool supports(Precision precision) const noexcept override;
    void resume(Precision precision) noexcept override;
    void suspend() noexcept override;

  private:
    ClapInstance() = default;
    bool processSingle(float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept override;
    bool processDouble(double* const* inputs, double* const* outputs,
                       std::int32_t frames) noexcept override;
    template <class Sample>
    bool processBlock(Sample* const* inputs, Sample* const* outputs, std::int32_t frames) noexcept;

    Result<bool> describe(const clap_plugin_descriptor_t& descriptor);
    Result<bool> scanPorts();
    void scanParams();
    bool activate() noexcept;
    void deactivate() noexcept;
    double plainValue(std::int32_t index, float normalized) const noexcept;

    std::shared_ptr<ClapModule> module;
    const clap_plugin_t* plugin = nullptr;
    const void* paramsExtension = nullptr;   // clap_plugin_params_t
    const void* latencyExtension = nullptr;  // clap_plugin_latency_t
    std::string pluginId;
    std::string pluginName;
    std::string modulePath;
    std::vector<InfoLine> info;
    Settings hostSettings;
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    bool ports64 = false;
    std::vector<ClapParam> paramList;
    std::vector<double> plains;  // each param's plain value, as last set or read
    // Param events waiting for the next block: one slot per param, the last
    // value set wins. Reserved at creation, so processing allocates nothing.
    std::vector<clap_event_param_value_t> pending;
    bool isActive = false;
    bool isProcessing = false;
    Precision precision = Precision::Single;
};

}  // namespace kavro::host
