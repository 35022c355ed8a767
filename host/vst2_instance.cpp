// The VST 2.4 backend: module loading, the host callback and the instance.
#include "vst2_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared_library.h"

namespace kavro::host {

// ---------------------------------------------------------------------------
// The module.

// A loaded module with its entry point, shared by the Vst2Module and every
// Vst2Instance made from it.
class Vst2Library {
  public:
    // Takes ownership of the loaded library together with the entry point found in it.
    Vst2Library(SharedLibrary l, std::string p, std::string name, VstPluginMainProc e)
        : loaded(std::move(l)), path(std::move(p)), entryName(std::move(name)), entry(e) {}

    // Stays loaded while any shared_ptr to this record lives, that is, while the module or any
    // instance made from it exists.
    SharedLibrary loaded;
    std::string path;
    // Which of the two names matched; it is used in the CreationRefused message.
    std::string entryName;
    VstPluginMainProc entry;
};

// The file check comes first, so a missing path or a directory gets its own kind and text instead
// of the loader's. Then "VSTPluginMain" is tried before "main", and the first one exported wins.
Result<Vst2Module> Vst2Module::load(const std::string& path) {
    switch (fileState(path)) {
        case FileState::Missing:
            return makeError(ErrorKind::LibraryNotFound, path, "no such file");
        case FileState::Directory:
            return makeError(ErrorKind::NotALibrary, path, "is a directory");
        case FileState::File:
            break;
    }
    std::string detail;
    SharedLibrary loaded = SharedLibrary::open(path, detail);
    if (!loaded) {
        return makeError(ErrorKind::NotALibrary, path, detail);
    }
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = loaded.symbol(name)) {
            // Object-to-function pointer conversion, as dlsym requires.
            VstPluginMainProc entry = nullptr;
            static_assert(sizeof(entry) == sizeof(symbol), "function pointer size");
            std::memcpy(&entry, &symbol, sizeof(entry));
            return Vst2Module(std::make_shared<Vst2Library>(std::move(loaded), path, name, entry));
        }
    }
    // The local SharedLibrary goes out of scope here, which unloads the library again.
    return makeError(ErrorKind::EntryPointMissing, path, "exports neither VSTPluginMain nor main");
}

const std::string& Vst2Module::path() const noexcept {
    return lib->path;
}
const std::string& Vst2Module::entryName() const noexcept {
    return lib->entryName;
}

// ---------------------------------------------------------------------------
// Sessions and the host callback.

// What the host callback answers an effect, and the effect's own state as
// this host drives it. Held at a fixed address (the registry points to it).
struct Vst2Session {
    // The session's own copy; hostCallback answers sample-rate and block-size queries from it.
    Settings settings;
    // The deleter closes the effect only when this is set, so a record that failed checkRecord is
    // never closed twice.
    AEffect* effect = nullptr;  // set once the record passed its checks
    // True from resume until the next stop; stopProcessing uses it so the stop opcodes are sent at
    // most once per run.
    bool running = false;
    // Remembered so that setSampleRate and setBlockSize can resume in the precision the host last
    // chose.
    Precision precision = Precision::Single;
};

namespace {

// Which session an effect belongs to. An effect may call back from inside its
// constructor, before the entry point has returned its record: such calls are
// answered from the session being created on this thread.
std::mutex registryMutex;
// A function-local static, so the map is built on first use.
std::unordered_map<const AEffect*, Vst2Session*>& registry() {
    static std::unordered_map<const AEffect*, Vst2Session*> map;
    return map;
}
// Kept per thread, so creations running on different threads each see only their own session.
thread_local Vst2Session* sessionBeingCreated = nullptr;

// A second registration under the same address replaces the first.
void registerSession(const AEffect* effect, Vst2Session* session) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry()[effect] = session;
}

// Erases only when the entry still points to this session. A session closing late therefore cannot
// remove a newer session registered under a reused address.
void unregisterSession(const AEffect* effect, Vst2Session* session) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry().find(effect);
    if (it != registry().end() && it->second == session) {
        registry().erase(it);
    }
}

// A registered effect is found by its address. A null or unknown effect falls back to the session
// being created on this thread, which is null outside create.
const Vst2Session* findSession(const AEffect* effect) {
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

// Answers three opcodes and returns 0 for all others. Before the session is found, the sample rate
// and block size read 0. The rate is truncated to an integer, so 48000.5 answers 48000.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 /*index*/,
                                   VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) noexcept {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetSampleRate:
            if (const Vst2Session* session = findSession(effect)) {
                return static_cast<VstIntPtr>(session->settings.sampleRate);
            }
            return 0;
        case audioMasterGetBlockSize:
            if (const Vst2Session* session = findSession(effect)) {
                return session->settings.blockSize;
            }
            return 0;
        default:
            return 0;
    }
}

// Reads the bytes from the most significant down: printable ASCII stays as is, and any other byte
// becomes \xNN. Example: 0x41624301 gives "AbC\x01".
std::string fourCharText(std::int32_t code) {
    std::string text;
    auto bits = static_cast<std::uint32_t>(code);
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto c = static_cast<unsigned char>((bits >> shift) & 0xFF);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            // Room for "\xFF" plus its terminator.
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
constexpr VstIntPtr kProcessPrecision64 = 1;

// Text buffers: far beyond every bound of the interface (the largest is 64),
// because some plug-ins write more than the interface promises.
constexpr std::size_t kTextBuffer = 512;

// Sets the thread's session being created and restores the previous value when it ends, so nested
// creations on one thread each see their own session.
struct SessionScope {
    explicit SessionScope(Vst2Session* s) : previous(sessionBeingCreated) {
        sessionBeingCreated = s;
    }
    ~SessionScope() { sessionBeingCreated = previous; }
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;
    Vst2Session* previous;
};

// What makes a record with the right magic unusable, or empty.
std::string recordProblem(const AEffect& effect) {
    // Checked first because every later call, effClose included, goes through the dispatcher.
    if (!effect.dispatcher) {
        return "no dispatcher";
    }
    std::string channels = channelCountProblem(effect.numInputs, effect.numOutputs);
    if (!channels.empty()) {
        return channels;
    }
    if (effect.numParams < 0 || effect.numPrograms < 0) {
        return "negative parameter or program count";
    }
    // At least one of the three must exist; processSingle and processDouble choose among them.
    if (!effect.processReplacing && !effect.process && !effect.processDoubleReplacing) {
        return "no processing function";
    }
    return {};
}

// The error a record the entry point returned gives, if any; a record with
// the right magic but unusable is closed here.
std::optional<Error> checkRecord(AEffect* effect, const Vst2Module& module) {
    const std::string& path = module.path();
    if (!effect) {
        return makeError(ErrorKind::CreationRefused, path,
                         "the entry point " + module.entryName() + " returned no effect");
    }
    if (effect->magic != kEffectMagic) {
        // Nothing about the record can be trusted; it is left alone.
        char detail[64];
        // The formatted text is about 40 characters, well within the 64-byte buffer.
        std::snprintf(detail, sizeof detail, "magic is 0x%08X, expected 0x%08X ('VstP')",
                      static_cast<unsigned>(effect->magic), static_cast<unsigned>(kEffectMagic));
        return makeError(ErrorKind::BadMagic, path, detail);
    }
    std::string problem = recordProblem(*effect);
    if (problem.empty()) {
        return std::nullopt;
    }
    // Can be null here when the problem was "no dispatcher"; then the record cannot be closed at
    // all.
    if (effect->dispatcher) {
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    return makeError(ErrorKind::BadDescriptor, path, problem);
}

// Sends stop-process, then mains off: the reverse of resume's order.
void stopProcessing(Vst2Session& session) noexcept {
    if (!session.running) {
        return;
    }
    AEffect* effect = session.effect;
    effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    session.running = false;
}

}  // namespace

// A session whose record failed the checks has a null effect and is only deleted, since
// checkRecord already closed what it could.
void Vst2SessionClose::operator()(Vst2Session* session) const noexcept {
    if (session->effect != nullptr) {
        stopProcessing(*session);
        // Unregisters only after effClose, so callbacks made during the close still find the
        // session.
        session->effect->dispatcher(session->effect, effClose, 0, 0, nullptr, 0.0f);
        unregisterSession(session->effect, session);
    }
    delete session;
}

Result<Vst2Instance> Vst2Instance::create(const std::string& path, const Settings& settings) {
    auto module = Vst2Module::load(path);
    if (!module) {
        return module.error();
    }
    return create(*module, settings);
}

Result<Vst2Instance> Vst2Instance::create(const Vst2Module& module, const Settings& settings) {
    // The handle owns the session from the start, so every early return frees it.
    Vst2SessionHandle session(new Vst2Session{settings});
    // A block size of 0 or below becomes 1, here and in setBlockSize.
    session->settings.blockSize = std::max<std::int32_t>(session->settings.blockSize, 1);

    AEffect* effect = nullptr;
    {
        SessionScope scope(session.get());
        // Only the entry call is inside the scope. Callbacks made from the plug-in's constructor
        // reach this session through the thread-local.
        effect = module.library()->entry(&hostCallback);
    }
    // On failure the session is dropped while its effect is still null.
    if (auto failure = checkRecord(effect, module)) {
        return *std::move(failure);
    }

    // Owned from here: closed by the session even if registering fails.
    session->effect = effect;
    registerSession(effect, session.get());
    Vst2Instance instance(module.library(), std::move(session));
    // The order is open, then sample rate, then block size, all before any resume; the rate is
    // narrowed to float because the opcode carries it in opt.
    instance.dispatch(effOpen);
    instance.dispatch(effSetSampleRate, 0, 0, nullptr,
                      static_cast<float>(instance.settings().sampleRate));
    instance.dispatch(effSetBlockSize, 0, instance.settings().blockSize);
    return instance;
}

Vst2Instance::Vst2Instance(std::shared_ptr<Vst2Library> l, Vst2SessionHandle s) noexcept
    : lib(std::move(l)), session(std::move(s)) {}

AEffect* Vst2Instance::effect() const noexcept {
    return session->effect;
}

VstIntPtr Vst2Instance::dispatch(std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                 void* ptr, float opt) noexcept {
    // The dispatcher is known to be non-null because recordProblem rejected records without one.
    return effect()->dispatcher(effect(), opcode, index, value, ptr, opt);
}

bool Vst2Instance::canDoubleReplacing() const noexcept {
    // Requires both the flag and the function pointer; a flag without the function, or the
    // reverse, counts as no.
    return (effect()->flags & effFlagsCanDoubleReplacing) && effect()->processDoubleReplacing;
}
bool Vst2Instance::canReplacing() const noexcept {
    return (effect()->flags & effFlagsCanReplacing) && effect()->processReplacing;
}

namespace {
// The buffer is zeroed, so a plug-in that writes nothing yields "". The last byte is forced to 0,
// so unterminated text is cut at 511 characters.
std::string readText(Vst2Instance& instance, std::int32_t opcode, std::int32_t index) {
    char buffer[kTextBuffer];
    std::memset(buffer, 0, sizeof buffer);
    instance.dispatch(opcode, index, 0, buffer, 0.0f);
    buffer[kTextBuffer - 1] = '\0';
    return std::string(buffer);
}
}  // namespace

std::string Vst2Instance::effectName() {
    return readText(*this, effGetEffectName, 0);
}
std::string Vst2Instance::vendorString() {
    return readText(*this, effGetVendorString, 0);
}
std::string Vst2Instance::productString() {
    return readText(*this, effGetProductString, 0);
}
std::int32_t Vst2Instance::vendorVersion() noexcept {
    // The answer is narrowed to 32 bits.
    return static_cast<std::int32_t>(dispatch(effGetVendorVersion));
}
std::string Vst2Instance::programName() {
    return readText(*this, effGetProgramName, 0);
}
std::string Vst2Instance::paramName(std::int32_t index) {
    return readText(*this, effGetParamName, index);
}
std::string Vst2Instance::paramLabel(std::int32_t index) {
    return readText(*this, effGetParamLabel, index);
}
std::string Vst2Instance::paramDisplay(std::int32_t index) {
    return readText(*this, effGetParamDisplay, index);
}

float Vst2Instance::getParameter(std::int32_t index) noexcept {
    // A record without getParameter reads 0; one without setParameter below ignores the call.
    return effect()->getParameter ? effect()->getParameter(effect(), index) : 0.0f;
}
void Vst2Instance::setParameter(std::int32_t index, float value) noexcept {
    if (effect()->setParameter) {
        effect()->setParameter(effect(), index, value);
    }
}

const Settings& Vst2Instance::settings() const noexcept {
    return session->settings;
}

// Stops the plug-in before the change and resumes it afterwards in the same precision, but only if
// it was running; an idle instance stays idle.
void Vst2Instance::setSampleRate(double rate) noexcept {
    const bool wasRunning = running();
    suspend();
    session->settings.sampleRate = rate;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    if (wasRunning) {
        resume(session->precision);
    }
}

void Vst2Instance::setBlockSize(std::int32_t size) noexcept {
    const bool wasRunning = running();
    suspend();
    session->settings.blockSize = std::max<std::int32_t>(size, 1);
    dispatch(effSetBlockSize, 0, session->settings.blockSize);
    if (wasRunning) {
        resume(session->precision);
    }
}

// Single is served by the replacing or the accumulating call, with or without the flag, which
// matches the choices processSingle makes.
bool Vst2Instance::supports(Precision precision) const noexcept {
    if (precision == Precision::Double) {
        return canDoubleReplacing();
    }
    return effect()->processReplacing || effect()->process;
}

// Suspending first means a running instance gets stop and mains off before the restart. The
// precision opcode goes only to plug-ins able to do double; then mains on and start follow.
void Vst2Instance::resume(Precision precision) noexcept {
    suspend();
    if (canDoubleReplacing()) {
        dispatch(effSetProcessPrecision, 0,
                 precision == Precision::Double ? kProcessPrecision64 : kProcessPrecision32);
    }
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    // Set only after the start calls, together with the precision that later restarts reuse.
    session->running = true;
    session->precision = precision;
}

void Vst2Instance::suspend() noexcept {
    stopProcessing(*session);
}

bool Vst2Instance::running() const noexcept {
    return session->running;
}

bool Vst2Instance::processSingle(float* const* inputs, float* const* outputs,
                                 std::int32_t frames) noexcept {
    AEffect* eff = effect();
    auto** in = const_cast<float**>(inputs);
    auto** out = const_cast<float**>(outputs);
    // The replacing call where the plug-in offers it by flag, else the
    // accumulating one, else the replacing one offered without the flag.
    if (!canReplacing() && eff->process) {
        // The accumulating call adds to the outputs: start them at zero.
        for (std::int32_t c = 0; c < eff->numOutputs; ++c) {
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        }
        eff->process(eff, in, out, frames);
    } else if (eff->processReplacing) {
        eff->processReplacing(eff, in, out, frames);
    } else {
        // Neither call exists: the outputs are left untouched and the block counts as not
        // processed.
        return false;
    }
    return true;
}

bool Vst2Instance::processDouble(double* const* inputs, double* const* outputs,
                                 std::int32_t frames) noexcept {
    // Both the flag and the function are required; otherwise nothing runs and the outputs stay as
    // they were.
    if (!canDoubleReplacing()) {
        return false;
    }
    effect()->processDoubleReplacing(effect(), const_cast<double**>(inputs),
                                     const_cast<double**>(outputs), frames);
    return true;
}

namespace {

// Shows the flags in hex, followed by the names of the known bits that are set. Bits without a
// name appear only in the hex, and a value of 0 gives "0x0000" with no list.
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
    char hex[16];
    // %04X pads to at least four digits; a full 32-bit value needs 10 characters plus the
    // terminator, which fits in 16.
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(flags));
    // Appends only: GCC 12 warns falsely (-Wrestrict) on `"x" + std::string`.
    std::string list;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) != 0) {
            // Puts a comma before every name but the first.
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

std::vector<InfoLine> Vst2Instance::identification() {
    char id[32];
    // Example: a unique id of 0x41624364 reads "'AbCd' (0x41624364)".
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
