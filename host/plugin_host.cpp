// The host library: module loading, the host callback and the instance.
#include "plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared_library.h"

namespace kavro::host {

namespace {

// Builds "<description of kind>: <path>", then ": <detail>" only when a detail is given. Newlines
// become spaces, so a loader or plug-in message that spans lines still prints as one line.
Error makeError(ErrorKind kind, const std::string& path, const std::string& detail) {
    std::string message = std::string(describe(kind)) + ": " + path;
    if (!detail.empty()) {
        message += ": " + detail;
    }
    // Keep the message on one line.
    std::replace(message.begin(), message.end(), '\n', ' ');
    return Error{kind, message};
}

}  // namespace

// ---------------------------------------------------------------------------
// The module.

// A loaded module with its entry point, shared by the Module and every
// Instance made from it.
class Library {
  public:
    // Takes the opened library by move, so the Library becomes its only holder. The Module and
    // every Instance share this object through shared_ptr.
    Library(SharedLibrary l, std::string p, std::string name, VstPluginMainProc e)
        : loaded(std::move(l)), path(std::move(p)), entryName(std::move(name)), entry(e) {}

    // Held here so the module stays loaded while any Module or Instance still holds this Library
    // and the plug-in's code may run.
    SharedLibrary loaded;
    std::string path;
    std::string entryName;
    // The pointer Module::load found. Each Instance::create calls it once with hostCallback.
    VstPluginMainProc entry;
};

// The file is checked before it is opened, so a missing path or a directory gets its own error
// kind rather than whatever text the loader would give.
Result<Module> Module::load(const std::string& path) noexcept {
    switch (fileState(path)) {
        case FileState::Missing:
            return makeError(ErrorKind::LibraryNotFound, path, "no such file");
        case FileState::Directory:
            return makeError(ErrorKind::NotALibrary, path, "is a directory");
        case FileState::File:
            break;
    }
    // Filled by SharedLibrary::open when it fails, and passed on as the detail of the NotALibrary
    // error.
    std::string detail;
    SharedLibrary loaded = SharedLibrary::open(path, detail);
    if (!loaded) {
        return makeError(ErrorKind::NotALibrary, path, detail);
    }
    // VSTPluginMain is tried first, so a module that exports both names is entered through it, and
    // entryName reports "VSTPluginMain".
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = loaded.symbol(name)) {
            // Object-to-function pointer conversion, as dlsym requires.
            VstPluginMainProc entry = nullptr;
            // The bitwise copy below is only meaningful when both pointers are the same size;
            // otherwise the build stops here.
            static_assert(sizeof(entry) == sizeof(symbol), "function pointer size");
            std::memcpy(&entry, &symbol, sizeof(entry));
            return Module(std::make_shared<Library>(std::move(loaded), path, name, entry));
        }
    }
    // Reached only when neither name is exported. The opened library is released on return.
    return makeError(ErrorKind::EntryPointMissing, path, "exports neither VSTPluginMain nor main");
}

const std::string& Module::path() const noexcept {
    return lib->path;
}
const std::string& Module::entryName() const noexcept {
    return lib->entryName;
}

// ---------------------------------------------------------------------------
// Sessions and the host callback.

struct Session {
    // The rate and block size this instance reports through the callback. setSampleRate and
    // setBlockSize change it in place.
    Settings settings;
};

namespace {

// Which session an effect belongs to. An effect may call back from inside its
// constructor, before the entry point has returned its record: such calls are
// answered from the session being created on this thread.
std::mutex registryMutex;
// A function-local static, built on first use and shared by all threads under registryMutex.
std::unordered_map<const AEffect*, Session*>& registry() {
    static std::unordered_map<const AEffect*, Session*> map;
    return map;
}
// One per thread, so two creations on different threads each answer their own plug-in's early
// callbacks.
thread_local Session* sessionBeingCreated = nullptr;

void registerSession(const AEffect* effect, Session* session) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // operator[] overwrites any entry left for the same address, so a reused effect address maps
    // to the newest session.
    registry()[effect] = session;
}

void unregisterSession(const AEffect* effect, Session* session) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry().find(effect);
    // Erases only when the entry still points at this session. An entry that a later instance made
    // for the same address is left in place.
    if (it != registry().end() && it->second == session) {
        registry().erase(it);
    }
}

// Looks in the registry first. A null or unknown effect falls back to the session being created on
// this thread, which is null outside a creation, so the callback then answers 0.
const Session* findSession(const AEffect* effect) {
    if (effect) {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry().find(effect);
        if (it != registry().end()) {
            return it->second;
        }
    }
    return sessionBeingCreated;
}

}  // namespace

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 /*index*/,
                                   VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) noexcept {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetSampleRate:
            if (const Session* session = findSession(effect)) {
                // Truncated to an integer, as the callback returns an integer: 48000.5 is reported
                // as 48000.
                return static_cast<VstIntPtr>(session->settings.sampleRate);
            }
            return 0;
        case audioMasterGetBlockSize:
            if (const Session* session = findSession(effect)) {
                return session->settings.blockSize;
            }
            return 0;
        default:
            return 0;
    }
}

// Reads bytes from the most significant down. For example, 0x41424301 gives "ABC\x01".
std::string fourCharText(std::int32_t code) noexcept {
    std::string text;
    auto bits = static_cast<std::uint32_t>(code);
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto c = static_cast<unsigned char>((bits >> shift) & 0xFF);
        // Only printable ASCII, 0x20 to 0x7E, is kept as is.
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            // "\xNN" plus its terminator is 5 bytes, within the 8 here.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// The instance.

namespace {

// effSetProcessPrecision values.
constexpr VstIntPtr kProcessPrecision32 = 0;
// Sent by resume when the Double precision is asked for.
constexpr VstIntPtr kProcessPrecision64 = 1;

// Text buffers: far beyond every bound of the interface (the largest is 64),
// because some plug-ins write more than the interface promises.
constexpr std::size_t kTextBuffer = 512;

// Sets the thread's session being created and puts the earlier value back on destruction. A
// creation nested on the same thread therefore restores the outer one.
struct SessionScope {
    explicit SessionScope(Session* s) : previous(sessionBeingCreated) { sessionBeingCreated = s; }
    ~SessionScope() { sessionBeingCreated = previous; }
    Session* previous;
};

}  // namespace

// A load error is passed on unchanged. The temporary Module dies on return, but the Instance keeps
// the Library alive through its own shared_ptr.
Result<Instance> Instance::create(const std::string& path, const Settings& settings) noexcept {
    auto module = Module::load(path);
    if (!module) {
        return module.error();
    }
    return create(*module, settings);
}

Result<Instance> Instance::create(const Module& module, const Settings& settings) noexcept {
    const std::string& path = module.path();
    // Kept on the heap because the registry stores its raw address. Moving the Instance moves only
    // the unique_ptr, so that address stays valid.
    auto session = std::make_unique<Session>(Session{settings});
    // Clamped before the plug-in can ask for it. A requested 0 or -4 becomes 1, which keeps
    // process's frame bound at least 1.
    if (session->settings.blockSize < 1) {
        session->settings.blockSize = 1;
    }

    AEffect* effect = nullptr;
    {
        // The scope covers only the entry call. Callbacks made from inside the plug-in's
        // constructor find the session here, before the record exists to look up.
        SessionScope scope(session.get());
        effect = module.library()->entry(&hostCallback);
    }
    if (!effect) {
        return makeError(ErrorKind::CreationRefused, path,
                         "the entry point " + module.entryName() + " returned no effect");
    }
    // Checked before any other field is read. On a mismatch not even effClose is sent.
    if (effect->magic != kEffectMagic) {
        // Nothing about the record can be trusted; it is left alone.
        char detail[64];
        std::snprintf(detail, sizeof detail, "magic is 0x%08X, expected 0x%08X ('VstP')",
                      static_cast<unsigned>(effect->magic), static_cast<unsigned>(kEffectMagic));
        return makeError(ErrorKind::BadMagic, path, detail);
    }
    std::string problem;
    // The checks run in this order and the first failure is the one reported.
    if (!effect->dispatcher) {
        problem = "no dispatcher";
    } else if (effect->numInputs < 0 || effect->numInputs > kMaxChannels ||
               effect->numOutputs < 0 || effect->numOutputs > kMaxChannels) {
        problem = "channel counts out of range (" + std::to_string(effect->numInputs) + " in, " +
                  std::to_string(effect->numOutputs) + " out)";
    } else if (effect->numParams < 0 || effect->numPrograms < 0) {
        problem = "negative parameter or program count";
    } else if (!effect->processReplacing && !effect->process && !effect->processDoubleReplacing) {
        problem = "no processing function";
    }
    if (!problem.empty()) {
        // The record passed the magic check, so it is closed when it can be. The session was never
        // registered and dies at return.
        if (effect->dispatcher) {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        return makeError(ErrorKind::BadDescriptor, path, problem);
    }

    // Registered before effOpen, so callbacks during open and the two setup calls are answered
    // through the registry.
    registerSession(effect, session.get());
    Instance instance(module.library(), std::move(session), effect);
    instance.dispatch(effOpen);
    // The interface carries the rate as a float.
    instance.dispatch(effSetSampleRate, 0, 0, nullptr,
                      static_cast<float>(instance.session->settings.sampleRate));
    instance.dispatch(effSetBlockSize, 0, instance.session->settings.blockSize);
    return instance;
}

Instance::Instance(std::shared_ptr<Library> l, std::unique_ptr<Session> s, AEffect* e) noexcept
    : lib(std::move(l)), session(std::move(s)), eff(e) {}

// The source keeps no effect, so its destructor's release does nothing and effClose is sent only
// once.
Instance::Instance(Instance&& other) noexcept
    : lib(std::move(other.lib)),
      session(std::move(other.session)),
      eff(other.eff),
      isRunning(other.isRunning),
      runningPrecision(other.runningPrecision) {
    other.eff = nullptr;
    other.isRunning = false;
}

Instance& Instance::operator=(Instance&& other) noexcept {
    if (this != &other) {
        // Closes whatever this instance held before taking over the other's effect.
        release();
        lib = std::move(other.lib);
        session = std::move(other.session);
        eff = other.eff;
        isRunning = other.isRunning;
        runningPrecision = other.runningPrecision;
        other.eff = nullptr;
        other.isRunning = false;
    }
    return *this;
}

Instance::~Instance() {
    release();
}

// The order matters. suspend still needs eff. eff is cleared before effClose so a second release
// returns at once. The session goes after unregistering. The library goes last, so the module's
// code stays loaded until effClose has returned.
void Instance::release() noexcept {
    if (!eff) {
        return;
    }
    suspend();
    AEffect* closing = eff;
    eff = nullptr;
    closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
    unregisterSession(closing, session.get());
    session.reset();
    lib.reset();  // unloads the module after its last instance
}

// Forwards to the plug-in's dispatcher with the record as its first argument.
VstIntPtr Instance::dispatch(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                             float opt) noexcept {
    return eff->dispatcher(eff, opcode, index, value, ptr, opt);
}

// Both the flag and the function pointer are required. A flag without the function counts as no
// support.
bool Instance::canDoubleReplacing() const noexcept {
    return (eff->flags & effFlagsCanDoubleReplacing) && eff->processDoubleReplacing;
}
bool Instance::canReplacing() const noexcept {
    return (eff->flags & effFlagsCanReplacing) && eff->processReplacing;
}

namespace {
// Zero-filled, so a plug-in that writes nothing gives "". The last byte is forced to a terminator,
// so a text without one is cut at 511 characters.
std::string readText(Instance& instance, std::int32_t opcode, std::int32_t index) {
    char buffer[kTextBuffer];
    std::memset(buffer, 0, sizeof buffer);
    instance.dispatch(opcode, index, 0, buffer, 0.0f);
    buffer[kTextBuffer - 1] = '\0';
    return std::string(buffer);
}
}  // namespace

std::string Instance::effectName() noexcept {
    return readText(*this, effGetEffectName, 0);
}
std::string Instance::vendorString() noexcept {
    return readText(*this, effGetVendorString, 0);
}
std::string Instance::productString() noexcept {
    return readText(*this, effGetProductString, 0);
}
std::int32_t Instance::vendorVersion() noexcept {
    return static_cast<std::int32_t>(dispatch(effGetVendorVersion));
}
std::string Instance::programName() noexcept {
    return readText(*this, effGetProgramName, 0);
}
std::string Instance::paramName(std::int32_t index) noexcept {
    return readText(*this, effGetParamName, index);
}
std::string Instance::paramLabel(std::int32_t index) noexcept {
    return readText(*this, effGetParamLabel, index);
}
std::string Instance::paramDisplay(std::int32_t index) noexcept {
    return readText(*this, effGetParamDisplay, index);
}

// Returns 0.0f when the plug-in has no getParameter.
float Instance::getParameter(std::int32_t index) noexcept {
    return eff->getParameter ? eff->getParameter(eff, index) : 0.0f;
}
void Instance::setParameter(std::int32_t index, float value) noexcept {
    if (eff->setParameter) {
        eff->setParameter(eff, index, value);
    }
}

const Settings& Instance::settings() const noexcept {
    return session->settings;
}

// The running state is read before suspend clears it, so the instance resumes only if it was
// running, with the precision it last ran at.
void Instance::setSampleRate(double rate) noexcept {
    bool wasRunning = isRunning;
    suspend();
    session->settings.sampleRate = rate;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    if (wasRunning) {
        resume(runningPrecision);
    }
}

void Instance::setBlockSize(std::int32_t size) noexcept {
    bool wasRunning = isRunning;
    suspend();
    // Sizes below 1 become 1, as in create.
    session->settings.blockSize = std::max<std::int32_t>(size, 1);
    dispatch(effSetBlockSize, 0, session->settings.blockSize);
    if (wasRunning) {
        resume(runningPrecision);
    }
}

// Single is served by either the replacing or the accumulating call. A record that has only the
// double call reports false here.
bool Instance::supports(Precision precision) const noexcept {
    if (precision == Precision::Double) {
        return canDoubleReplacing();
    }
    return eff->processReplacing || eff->process;
}

// Suspends first when already running, so effMainsChanged on and off stay paired. The precision is
// sent only to plug-ins that can process doubles.
void Instance::resume(Precision precision) noexcept {
    if (isRunning) {
        suspend();
    }
    if (canDoubleReplacing()) {
        dispatch(effSetProcessPrecision, 0,
                 precision == Precision::Double ? kProcessPrecision64 : kProcessPrecision32);
    }
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    isRunning = true;
    runningPrecision = precision;
}

void Instance::suspend() noexcept {
    if (!isRunning) {
        return;
    }
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    isRunning = false;
}

// Rejects a negative count or one above the current block size before calling the plug-in. For
// example, with a block size of 512, a count of 513 returns false.
bool Instance::process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept {
    if (frames < 0 || frames > session->settings.blockSize) {
        return false;
    }
    auto** in = const_cast<float**>(inputs);
    auto** out = const_cast<float**>(outputs);
    // The replacing call where the plug-in offers it by flag, else the
    // accumulating one, else the replacing one offered without the flag.
    if (!canReplacing() && eff->process) {
        // The accumulating call adds to the outputs: start them at zero.
        for (std::int32_t c = 0; c < eff->numOutputs; ++c) {
            // The accumulating call adds to the outputs, so each declared output is zeroed over
            // the frames first.
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        }
        eff->process(eff, in, out, frames);
    } else if (eff->processReplacing) {
        eff->processReplacing(eff, in, out, frames);
    } else {
        // Neither call is present, so nothing is processed.
        return false;
    }
    return true;
}

bool Instance::process(double* const* inputs, double* const* outputs,
                       std::int32_t frames) noexcept {
    // Needs the flag and the double function both, through canDoubleReplacing.
    if (frames < 0 || frames > session->settings.blockSize || !canDoubleReplacing()) {
        return false;
    }
    eff->processDoubleReplacing(eff, const_cast<double**>(inputs), const_cast<double**>(outputs),
                                frames);
    return true;
}

namespace {

// Gives the whole value in hex, with at least four digits, then the names of the set bits in table
// order. For example, 0 gives "0x0000", with no list.
std::string flagNames(std::int32_t flags) {
    static const std::pair<std::int32_t, const char*> names[] = {
        {effFlagsHasClip, "HasClip"},
        {effFlagsHasVu, "HasVu"},
        {effFlagsCanMono, "CanMono"},
        {effFlagsCanReplacing, "CanReplacing"},
        {effFlagsProgramChunks, "ProgramChunks"},
        {effFlagsIsSynth, "IsSynth"},
        {effFlagsNoSoundInStop, "NoSoundInStop"},
        {effFlagsExtIsAsync, "ExtIsAsync"},
        {effFlagsExtHasBuffer, "ExtHasBuffer"},
        {effFlagsCanDoubleReplacing, "CanDoubleReplacing"},
    };
    // "0x" plus eight hex digits and a terminator fit in 16 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(flags));
    // Appends only: GCC 12 warns falsely (-Wrestrict) on `"x" + std::string`.
    std::string list;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) != 0) {
            // The separator goes only between names, never before the first.
            list.append(list.empty() ? "" : ", ").append(name);
        }
    }
    std::string text(hex);
    if (!list.empty()) {
        text.append(" (").append(list).append(")");
    }
    return text;
}

}  // namespace

// Asks the plug-in for each text in the order listed. A unique id of 0x41424344 shows as "'ABCD'
// (0x41424344)".
std::vector<InfoLine> Instance::identification() noexcept {
    char id[32];
    std::snprintf(id, sizeof id, " (0x%08X)", static_cast<unsigned>(uniqueId()));
    std::string uniqueIdText("'");
    uniqueIdText.append(fourCharText(uniqueId())).append("'").append(id);
    return {
        {"effect name", effectName()},
        {"vendor", vendorString()},
        {"product", productString()},
        {"vendor version", std::to_string(vendorVersion())},
        {"unique id", uniqueIdText},
        {"flags", flagNames(flags())},
        {"programs", std::to_string(numPrograms())},
    };
}

}  // namespace kavro::host
