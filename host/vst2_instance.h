// The VST 2.4 backend: loads a plug-in module by path and drives its
// instances the way an audio host does. It hosts any well-behaved VST 2.4
// effect, not only Kavro. Errors follow the policy in plugin_instance.h; the
// host callback is the one plug-in ABI boundary here and never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_instance.h"
#include "vst_interface.h"

namespace kavro::host {

class Vst2Library;
struct Vst2Session;

// Ends a session: suspends the effect if running, closes it and forgets it.
struct Vst2SessionClose {
    void operator()(Vst2Session* session) const noexcept;
};
using Vst2SessionHandle = std::unique_ptr<Vst2Session, Vst2SessionClose>;

// One loaded plug-in module. Shared by the instances made from it, so the
// module stays loaded as long as any of them lives.
class Vst2Module {
  public:
    // Loads the module and finds its entry point (VSTPluginMain, else main).
    static Result<Vst2Module> load(const std::string& path);

    const std::string& path() const noexcept;
    // Which exported name the entry point was found under.
    const std::string& entryName() const noexcept;

    std::shared_ptr<Vst2Library> library() const noexcept { return lib; }

  private:
    explicit Vst2Module(std::shared_ptr<Vst2Library> l) noexcept : lib(std::move(l)) {}
    std::shared_ptr<Vst2Library> lib;
};

// One plug-in instance, owned: created through the entry point, opened, given
// the sample rate and block size; resumed and suspended on request; suspended
// if needed and closed (effClose, exactly once) when destroyed. Move-only.
class Vst2Instance final : public PluginInstance {
  public:
    // Creates an instance from a loaded module: runs the entry point with this
    // host's callback, checks the record, then sends effOpen, effSetSampleRate
    // and effSetBlockSize. The instance starts suspended.
    static Result<Vst2Instance> create(const Vst2Module& module, const Settings& settings);
    // Loads the module at path and creates one instance of it.
    static Result<Vst2Instance> create(const std::string& path, const Settings& settings);

    const char* format() const noexcept override { return "VST 2.4"; }
    std::string name() override { return effectName(); }
    // Effect name, vendor, product, vendor version, unique id, flags, programs.
    std::vector<InfoLine> identification() override;
    std::int32_t latency() noexcept override { return initialDelay(); }

    // The record itself, for anything not wrapped here.
    AEffect* effect() const noexcept;
    VstIntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) noexcept;

    // Record fields.
    std::int32_t numInputs() const noexcept override { return effect()->numInputs; }
    std::int32_t numOutputs() const noexcept override { return effect()->numOutputs; }
    std::int32_t numParams() const noexcept override { return effect()->numParams; }
    std::int32_t numPrograms() const noexcept { return effect()->numPrograms; }
    std::int32_t flags() const noexcept { return effect()->flags; }
    std::int32_t uniqueId() const noexcept { return effect()->uniqueID; }
    std::int32_t version() const noexcept { return effect()->version; }
    std::int32_t initialDelay() const noexcept { return effect()->initialDelay; }
    bool canDoubleReplacing() const noexcept;
    bool canReplacing() const noexcept;

    // Texts, read into zero-filled buffers larger than the interface's bounds
    // and always cut at a terminator. Empty when the plug-in writes nothing.
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::int32_t vendorVersion() noexcept;
    std::string programName();
    std::string paramName(std::int32_t index) override;
    std::string paramLabel(std::int32_t index) override;
    std::string paramDisplay(std::int32_t index) override;

    float getParameter(std::int32_t index) noexcept override;
    void setParameter(std::int32_t index, float value) noexcept override;

    const Settings& settings() const noexcept override;
    // Changes what the host reports and tells the plug-in; suspends and
    // resumes around the change when the instance is running.
    void setSampleRate(double rate) noexcept;
    void setBlockSize(std::int32_t size) noexcept override;

    // Whether a precision can be processed: Double needs the plug-in's
    // can-double-replacing flag; Single is always served (through the
    // accumulating call on zeroed outputs where the replacing one is absent).
    bool supports(Precision precision) const noexcept override;

    // effSetProcessPrecision, effMainsChanged on, effStartProcess.
    void resume(Precision precision) noexcept override;
    // effStopProcess, effMainsChanged off. Does nothing when not running.
    void suspend() noexcept override;
    bool running() const noexcept;

  private:
    bool processSingle(float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept override;
    bool processDouble(double* const* inputs, double* const* outputs,
                       std::int32_t frames) noexcept override;

    Vst2Instance(std::shared_ptr<Vst2Library> lib, Vst2SessionHandle session) noexcept;

    // Declared in this order so the session (which closes the effect) goes
    // before the library that holds its code.
    std::shared_ptr<Vst2Library> lib;
    Vst2SessionHandle session;
};

// The host callback every instance gets. Exposed for tests and for hosts that
// call an entry point themselves: it answers audioMasterVersion with 2400,
// audioMasterGetSampleRate and audioMasterGetBlockSize with the calling
// instance's settings, and 0 to everything else.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt) noexcept;

// The four characters of a unique identifier, printable ones as they are and
// others as \xNN.
std::string fourCharText(std::int32_t code);

}  // namespace kavro::host
