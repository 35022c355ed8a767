// Hosting VST3 plug-ins through the interface headers of dpf-source: loads a
// bundle (or its module), creates the first audio effect class of its
// factory with its edit controller, connects the two, hands parameter changes
// to the processor at block starts and reads display texts from the
// controller. It hosts any VST3 effect with a main audio input and output,
// not only Kavro.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_instance.h"

namespace kavro::host {

// The module file a VST3 `plugin` names: a bundle folder (its module for this
// machine's architecture), a module file, or a bundle's name looked up in
// VST3_PATH, ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3, in that order.
// Empty when nothing is found; `bundle` gets the bundle folder when there is
// one.
std::string findVst3Module(const std::string& plugin, std::string& bundle);

// One instance, owned: component and controller created, initialized and
// connected, the main buses active, set up for the settings (it starts
// inactive). Its parameters are the controller's, in its order; precision is
// what the processor accepts. resume activates it (a VST3 activation may
// reset the plug-in: Kavro's does) and suspend deactivates it. Move-only.
class Vst3Instance final : public PluginInstance {
  public:
    static Result<Vst3Instance> create(const std::string& plugin, const Settings& settings);

    Vst3Instance(Vst3Instance&& other) noexcept;
    Vst3Instance& operator=(Vst3Instance&& other) noexcept;
    ~Vst3Instance() override;

    const char* format() const noexcept override { return "VST3"; }
    std::string name() override;
    // Vendor, class name, class id, categories, version, interface version.
    std::vector<InfoLine> identification() override;
    std::int32_t numInputs() const noexcept override;
    std::int32_t numOutputs() const noexcept override;
    std::int32_t numParams() const noexcept override;
    std::string paramName(std::int32_t index) override;
    std::string paramLabel(std::int32_t index) override;
    std::string paramDisplay(std::int32_t index) override;
    float getParameter(std::int32_t index) noexcept override;
    void setParameter(std::int32_t index, float value) noexcept override;
    std::int32_t latency() noexcept override;
    const Settings& settings() const noexcept override;
    void setBlockSize(std::int32_t size) noexcept override;
    bool supports(Precision precision) const noexcept override;
    void resume(Precision precision) noexcept override;
    void suspend() noexcept override;

    struct State;  // the interface objects, at fixed addresses

  private:
    explicit Vst3Instance(std::unique_ptr<State> state) noexcept;
    bool processSingle(float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept override;
    bool processDouble(double* const* inputs, double* const* outputs,
                       std::int32_t frames) noexcept override;

    std::unique_ptr<State> state;
};

}  // namespace kavro::host
