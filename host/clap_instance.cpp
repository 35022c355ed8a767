// ClapInstance: the module and its entry, finding a plug-in by file or id,
// creation, ports and params, and the processing call with its events.
#include "clap_instance.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "shared_library.h"

namespace kavro::host {

namespace {

// What the plug-in may ask of its host: nothing is offered, every request is
// answered by doing nothing (a render needs no restart, no callback).
const clap_host_t kHost = {
    CLAP_VERSION_INIT,
    nullptr,
    "kavro-render",
    "Quorla",
    "",
    "1.0.1",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// An output event list that takes (and drops) what a plug-in sends.
const clap_output_events_t kOutputEvents = {
    nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

using EventVector = std::vector<clap_event_param_value_t>;

// The events waiting for the plug-in, as the input list it reads.
clap_input_events_t eventList(EventVector& events) noexcept {
    // The list holds a pointer to the vector, not a copy: size and get read it when called, so the
    // vector must outlive the list, and get's answers point into it.
    return {&events,
            [](const clap_input_events_t* l) {
                return static_cast<std::uint32_t>(static_cast<EventVector*>(l->ctx)->size());
            },
            [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                auto& all = *static_cast<EventVector*>(l->ctx);
                // An index past the end answers null rather than reading outside the vector.
                return i < all.size() ? &all[i].header : nullptr;
            }};
}

// True when text is at least as long as suffix and ends with it; an empty suffix always matches.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// One loaded .clap module: its entry initialised once per load, deinit when
// the last instance made from it goes. Shared between instances of one file,
// since a module's init may be called only once per load.
class ClapModule {
  public:
    // Answers the module already open for the same path while any instance still holds it.
    // Otherwise it loads the library, checks clap_entry and its version, calls init and records
    // the module as a weak pointer, so the map itself never keeps a module alive.
    static Result<std::shared_ptr<ClapModule>> open(const std::string& path) {
        static std::map<std::string, std::weak_ptr<ClapModule>> loaded;
        std::error_code ec;
        // weakly_canonical resolves the parts of the path that exist, so a relative and an
        // absolute spelling of one file share one map entry.
        const std::string key = std::filesystem::weakly_canonical(path, ec).string();
        // operator[] inserts an empty weak pointer for a new key; lock answers null for it and for
        // a module whose last owner is gone, so both cases fall through to a fresh load.
        if (auto existing = loaded[key].lock()) {
            return existing;
        }
        if (fileState(path) != FileState::File) {
            return makeError(ErrorKind::LibraryNotFound, path, "no such file");
        }
        std::string error;
        SharedLibrary library = SharedLibrary::open(path, error);
        if (!library) {
            return makeError(ErrorKind::NotALibrary, path, error);
        }
        const auto* entry = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
        if (entry == nullptr || !clap_version_is_compatible(entry->clap_version)) {
            return makeError(ErrorKind::EntryPointMissing, path,
                             entry == nullptr ? "no clap_entry" : "a CLAP version before 1.0");
        }
        // A failed init returns before any ClapModule exists, so no destructor calls deinit for
        // this entry.
        if (!entry->init(path.c_str())) {
            return makeError(ErrorKind::InstantiationFailed, path, "the module's init failed");
        }
        // The constructor is private, so make_shared cannot reach it and the shared_ptr is built
        // from new.
        auto module = std::shared_ptr<ClapModule>(new ClapModule(std::move(library), entry));
        // The factory may be null; count then answers 0 and find answers null, so create reports
        // PluginNotFound and never reads descriptor or create through it.
        module->factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        loaded[key] = module;
        return module;
    }
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;
    // deinit runs when the last shared_ptr goes, matching this load's single init; members are
    // destroyed after the body, so the library is still loaded while deinit runs.
    ~ClapModule() { entry->deinit(); }

    std::uint32_t count() const {
        return factory != nullptr ? factory->get_plugin_count(factory) : 0;
    }
    const clap_plugin_descriptor_t* descriptor(std::uint32_t index) const {
        return factory->get_plugin_descriptor(factory, index);
    }
    // The descriptor with this id, or the first when id is empty.
    const clap_plugin_descriptor_t* find(const std::string& id) const {
        for (std::uint32_t i = 0; i < count(); ++i) {
            const clap_plugin_descriptor_t* d = descriptor(i);
            // Descriptors without an id are skipped, since creation passes d->id to the factory.
            if (d != nullptr && d->id != nullptr && (id.empty() || id == d->id)) {
                return d;
            }
        }
        return nullptr;
    }
    const clap_plugin_t* create(const char* id) const {
        return factory->create_plugin(factory, &kHost, id);
    }

  private:
    ClapModule(SharedLibrary l, const clap_plugin_entry_t* e) : library(std::move(l)), entry(e) {}
    SharedLibrary library;
    const clap_plugin_entry_t* entry;
    const clap_plugin_factory_t* factory = nullptr;
};

namespace {

// The folders CLAP hosts scan, in order: CLAP_PATH's, then ~/.clap, /usr/lib/clap.
std::vector<std::string> clapFolders() {
    // Splits CLAP_PATH on colons and drops empty pieces. For "a::b" the loop takes "a", skips the
    // empty piece between the colons, then takes "b" and stops at the break, as no colon follows.
    std::vector<std::string> folders;
    if (const char* list = std::getenv("CLAP_PATH")) {
        std::string rest = list;
        for (std::size_t colon; !rest.empty(); rest.erase(0, colon + 1)) {
            // min turns npos into rest.size(), so the last piece is taken whole.
            colon = std::min(rest.find(':'), rest.size());
            if (colon > 0) {
                folders.push_back(rest.substr(0, colon));
            }
            if (colon == rest.size()) {
                break;
            }
        }
    }
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(std::string(home) + "/.clap");
    }
    folders.emplace_back("/usr/lib/clap");
    return folders;
}

// The first .clap file below the folders (searched recursively) whose
// factory holds a plug-in with this id.
std::string findById(const std::string& id) {
    namespace fs = std::filesystem;
    for (const std::string& folder : clapFolders()) {
        std::error_code ec;
        // The error_code overloads end a missing or unreadable folder's scan without throwing; the
        // next folder is then tried.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string path = it->path().string();
            if (!endsWith(path, ".clap") || !it->is_regular_file(ec)) {
                continue;
            }
            // Opening a module to look inside calls its init; unless another holder keeps it, a
            // module without the id is released, and deinit called, at the end of this iteration.
            auto module = ClapModule::open(path);
            if (module && (*module)->find(id) != nullptr) {
                return path;
            }
        }
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<ClapInstance>> ClapInstance::create(const std::string& plugin,
                                                           const Settings& settings) {
    // "file.clap#id" names one plug-in of a module; a bare id is looked up.
    std::string path = plugin;
    std::string wanted;
    // rfind takes the last ".clap#". Example: "a.clap#y" gives hash 1, path "a.clap" (up to hash +
    // 5) and wanted "y" (from hash + 6).
    if (const auto hash = plugin.rfind(".clap#"); hash != std::string::npos) {
        path = plugin.substr(0, hash + 5);
        wanted = plugin.substr(hash + 6);
    } else if (!endsWith(plugin, ".clap") && fileState(plugin) == FileState::Missing) {
        wanted = plugin;
        path = findById(plugin);
        if (path.empty()) {
            return makeError(ErrorKind::PluginNotFound, plugin,
                             "no CLAP plug-in of that id in CLAP_PATH, ~/.clap or /usr/lib/clap");
        }
    }
    auto module = ClapModule::open(path);
    if (!module) {
        return module.error();
    }
    const clap_plugin_descriptor_t* descriptor = (*module)->find(wanted);
    if (descriptor == nullptr) {
        return makeError(ErrorKind::PluginNotFound, plugin,
                         wanted.empty() ? "the module holds no plug-in"
                                        : "the module holds no plug-in of id " + wanted);
    }
    std::unique_ptr<ClapInstance> made(new ClapInstance());
    // From here on made holds the module, so each early return below drops that hold along with
    // made.
    made->module = std::move(*module);
    made->modulePath = path;
    made->hostSettings = settings;
    made->plugin = made->module->create(descriptor->id);
    if (made->plugin == nullptr) {
        return makeError(ErrorKind::CreationRefused, plugin, "the factory created nothing");
    }
    // A failed init destroys the plug-in and nulls the pointer, so the destructor neither suspends
    // nor destroys it again.
    if (!made->plugin->init(made->plugin)) {
        made->plugin->destroy(made->plugin);
        made->plugin = nullptr;
        return makeError(ErrorKind::InstantiationFailed, plugin, "the plug-in's init failed");
    }
    // An unsupported port layout fails the whole creation; the plug-in is then destroyed by the
    // destructor when made goes.
    if (auto described = made->describe(*descriptor); !described) {
        return described.error();
    }
    return made;
}

ClapInstance::~ClapInstance() {
    // suspend only undoes what isProcessing and isActive record, so it can run before destroy
    // whatever state the instance is in.
    if (plugin != nullptr) {
        suspend();
        plugin->destroy(plugin);
    }
}

Result<bool> ClapInstance::describe(const clap_plugin_descriptor_t& descriptor) {
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    pluginId = text(descriptor.id);
    pluginName = text(descriptor.name);
    std::string features;
    // features is a null-terminated array of strings, joined with single spaces; a null array
    // gives an empty text.
    for (const char* const* f = descriptor.features; f != nullptr && *f != nullptr; ++f) {
        // Appends, not a concatenated temporary: GCC 12 at -O3 warns falsely
        // (-Wrestrict) of an overlapping copy in the latter.
        if (!features.empty()) {
            features += ' ';
        }
        features += *f;
    }
    info = {{"id", pluginId},
            {"name", pluginName},
            {"vendor", text(descriptor.vendor)},
            {"version", text(descriptor.version)},
            {"features", features},
            {"description", text(descriptor.description)},
            {"file", modulePath}};
    if (auto ports = scanPorts(); !ports) {
        return ports.error();
    }
    scanParams();
    // Kept untyped; latency casts it on use and treats null as no latency.
    latencyExtension = plugin->get_extension(plugin, CLAP_EXT_LATENCY);
    return true;
}

Result<bool> ClapInstance::scanPorts() {
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(
        plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    // With no audio-ports extension both counts are 0, and usable is false at its first test (outs
    // must be 1), so ports is never read through null.
    const std::uint32_t ins = ports != nullptr ? ports->count(plugin, true) : 0;
    const std::uint32_t outs = ports != nullptr ? ports->count(plugin, false) : 0;
    clap_audio_port_info_t in{};
    clap_audio_port_info_t out{};
    // Short-circuit order makes each get fill its info before that info's channel count is read.
    // Example: one stereo input and one mono output pass; two outputs, or an input of three
    // channels, fail.
    const bool usable = outs == 1 && ins <= 1 && ports->get(plugin, 0, false, &out) &&
                        (ins == 0 || ports->get(plugin, 0, true, &in)) && out.channel_count >= 1 &&
                        out.channel_count <= 2 &&
                        (ins == 0 || (in.channel_count >= 1 && in.channel_count <= 2));
    if (!usable) {
        return makeError(ErrorKind::UnsupportedPort, pluginId,
                         "needs one main output port of one or two channels and at most one "
                         "input port of one or two (it has " +
                             std::to_string(ins) + " input and " + std::to_string(outs) +
                             " output ports)");
    }
    // With no input port, in stays zeroed and inputChannels is 0, so processing counts no input
    // buffer.
    inputChannels = ins == 0 ? 0 : static_cast<std::int32_t>(in.channel_count);
    outputChannels = static_cast<std::int32_t>(out.channel_count);
    // 64-bit processing needs every used port to support it; without an input, the output alone
    // decides.
    ports64 = (out.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) != 0 &&
              (ins == 0 || (in.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) != 0);
    return true;
}

void ClapInstance::scanParams() {
    paramsExtension = plugin->get_extension(plugin, CLAP_EXT_PARAMS);
    const auto* params = static_cast<const clap_plugin_params_t*>(paramsExtension);
    const std::uint32_t count = params != nullptr ? params->count(plugin) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_param_info_t given{};
        // A param whose info cannot be read is left out, so indexes here count only the listed
        // params and may differ from the plug-in's own.
        if (!params->get_info(plugin, i, &given)) {
            continue;
        }
        ClapParam param{given.id, given.name, given.min_value, given.max_value,
                        given.default_value};
        // Starts from the default, which stands as the current value if get_value leaves it
        // unwritten.
        double plain = given.default_value;
        params->get_value(plugin, given.id, &plain);
        plains.push_back(plain);
        paramList.push_back(std::move(param));
    }
    // setParameter keeps at most one pending event per param id, so its push_back stays within
    // this capacity and never reallocates.
    pending.reserve(paramList.size());
}

std::int32_t ClapInstance::numParams() const noexcept {
    return static_cast<std::int32_t>(paramList.size());
}

std::string ClapInstance::paramName(std::int32_t index) {
    return index >= 0 && index < numParams() ? paramList[static_cast<std::size_t>(index)].name
                                             : std::string();
}

// Every index answers an empty label.
std::string ClapInstance::paramLabel(std::int32_t /*index*/) {
    return {};
}

// Maps 0..1 linearly onto minimum..maximum: with 20..20000, 0.5 gives 10010. Neither index nor
// value is checked here, so callers check the index first.
double ClapInstance::plainValue(std::int32_t index, float normalized) const noexcept {
    const ClapParam& param = paramList[static_cast<std::size_t>(index)];
    return param.minimum + static_cast<double>(normalized) * (param.maximum - param.minimum);
}

std::string ClapInstance::paramDisplay(std::int32_t index) {
    if (index < 0 || index >= numParams()) {
        return {};
    }
    // A valid index means params were listed, so paramsExtension is not null below.
    const double plain = plains[static_cast<std::size_t>(index)];
    const auto* params = static_cast<const clap_plugin_params_t*>(paramsExtension);
    char text[256] = {};
    if (!params->value_to_text(plugin, paramList[static_cast<std::size_t>(index)].id, plain, text,
                               sizeof text)) {
        // When value_to_text fails, %g prints the plain number, so 0.25 shows as "0.25".
        std::snprintf(text, sizeof text, "%g", plain);
    }
    return text;
}

float ClapInstance::getParameter(std::int32_t index) noexcept {
    if (index < 0 || index >= numParams()) {
        return 0.0f;
    }
    const ClapParam& param = paramList[static_cast<std::size_t>(index)];
    const double span = param.maximum - param.minimum;
    const double plain = plains[static_cast<std::size_t>(index)];
    // Inverse of plainValue: with 20..20000, plain 10010 answers 0.5. A range of zero or less
    // answers the plain value itself.
    return static_cast<float>(span > 0.0 ? (plain - param.minimum) / span : plain);
}

void ClapInstance::setParameter(std::int32_t index, float value) noexcept {
    if (index < 0 || index >= numParams()) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    // Stored at once, so getParameter and paramDisplay see the new value before the plug-in has
    // taken it.
    plains[at] = plainValue(index, value);
    clap_event_param_value_t event{};
    // Time 0 places the event at the start of the block it is sent with; the -1 fields are CLAP's
    // wildcards, so the value applies to every note, port, channel and key.
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = paramList[at].id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = plains[at];
    const auto same = std::find_if(pending.begin(), pending.end(),
                                   [&](const auto& e) { return e.param_id == event.param_id; });
    if (same != pending.end()) {
        *same = event;  // the last value set wins
    } else {
        pending.push_back(event);  // capacity reserved: one per param
    }
    // While active, the event waits in pending for the next processBlock.
    if (!isActive) {
        // Not processing: the plug-in takes it now, through flush.
        const auto* params = static_cast<const clap_plugin_params_t*>(paramsExtension);
        const clap_input_events_t list = eventList(pending);
        params->flush(plugin, &list, &kOutputEvents);
        pending.clear();
    }
}

bool ClapInstance::activate() noexcept {
    if (!isActive) {
        // The plug-in may take blocks of 1 up to blockSize frames. activate's answer becomes the
        // state, so a refusal leaves isActive false and a later call tries again.
        isActive = plugin->activate(plugin, hostSettings.sampleRate, 1,
                                    static_cast<std::uint32_t>(hostSettings.blockSize));
    }
    return isActive;
}

void ClapInstance::deactivate() noexcept {
    // stop_processing comes before deactivate; each call is made only when its flag says it is
    // needed, so repeated calls do nothing.
    if (isProcessing) {
        plugin->stop_processing(plugin);
        isProcessing = false;
    }
    if (isActive) {
        plugin->deactivate(plugin);
        isActive = false;
    }
}

std::int32_t ClapInstance::latency() noexcept {
    // Answers 0 with no latency extension or when activation fails.
    const auto* extension = static_cast<const clap_plugin_latency_t*>(latencyExtension);
    if (extension == nullptr) {
        return 0;
    }
    // Plug-ins may know their latency only once activated.
    const bool wasActive = isActive;
    if (!activate()) {
        return 0;
    }
    const std::uint32_t frames = extension->get(plugin);
    // Restores the state found on entry: an instance that was active stays active and processing.
    if (!wasActive) {
        deactivate();
    }
    // Frames above INT32_MAX are clamped to it.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(frames, INT32_MAX));
}

void ClapInstance::setBlockSize(std::int32_t size) noexcept {
    // The largest block is fixed while active: restart around the change.
    const bool wasRunning = isActive;
    suspend();
    // Sizes below 1 become 1.
    hostSettings.blockSize = std::max<std::int32_t>(size, 1);
    if (wasRunning) {
        // Resumes in the precision in force, so a running instance comes back in the same sample
        // size.
        resume(precision);
    }
}

bool ClapInstance::supports(Precision wanted) const noexcept {
    return wanted == Precision::Single || ports64;
}

void ClapInstance::resume(Precision wanted) noexcept {
    suspend();
    // Double is granted only when ports64 is set; any other request falls back to Single, and
    // processDouble then refuses every block.
    precision = supports(wanted) ? wanted : Precision::Single;
    if (activate()) {
        // isProcessing takes start_processing's answer, so a refusal leaves the instance active
        // while processBlock answers false.
        isProcessing = plugin->start_processing(plugin);
    }
}

void ClapInstance::suspend() noexcept {
    deactivate();
}

bool ClapInstance::processSingle(float* const* inputs, float* const* outputs,
                                 std::int32_t frames) noexcept {
    // Each entry point runs only in the precision chosen at resume; a call in the other one
    // answers false without reaching the plug-in.
    return precision == Precision::Single && processBlock(inputs, outputs, frames);
}

bool ClapInstance::processDouble(double* const* inputs, double* const* outputs,
                                 std::int32_t frames) noexcept {
    return precision == Precision::Double && processBlock(inputs, outputs, frames);
}

// One block: the params set since the last block as events at its start,
// then the audio on the main ports. A block of no frames is not passed on
// (CLAP blocks hold at least one); its events wait for the next.
template <class Sample>
bool ClapInstance::processBlock(Sample* const* inputs, Sample* const* outputs,
                                std::int32_t frames) noexcept {
    // Not started, or start_processing refused: the block is refused.
    if (!isProcessing) {
        return false;
    }
    if (frames == 0) {
        return true;
    }
    clap_audio_buffer_t in{};
    clap_audio_buffer_t out{};
    in.channel_count = static_cast<std::uint32_t>(inputChannels);
    out.channel_count = static_cast<std::uint32_t>(outputChannels);
    // The sample size picks data64 or data32; the const_cast only drops the pointer constness the
    // CLAP buffer fields do not declare.
    if constexpr (sizeof(Sample) == sizeof(double)) {
        in.data64 = const_cast<double**>(inputs);
        out.data64 = const_cast<double**>(outputs);
    } else {
        in.data32 = const_cast<float**>(inputs);
        out.data32 = const_cast<float**>(outputs);
    }
    const clap_input_events_t events = eventList(pending);
    clap_process_t block{};
    // -1 tells the plug-in that no steady sample counter is kept.
    block.steady_time = -1;
    block.frames_count = static_cast<std::uint32_t>(frames);
    block.audio_inputs = &in;
    block.audio_outputs = &out;
    // With no input port the input buffer is not counted, though in is still filled.
    block.audio_inputs_count = inputChannels > 0 ? 1 : 0;
    block.audio_outputs_count = 1;
    block.in_events = &events;
    block.out_events = &kOutputEvents;
    const clap_process_status status = plugin->process(plugin, &block);
    // Cleared whatever the status, so each event is sent once, even with a block that ends in an
    // error.
    pending.clear();
    // Any status other than CLAP_PROCESS_ERROR, such as continue or sleep, counts as success.
    return status != CLAP_PROCESS_ERROR;
}

}  // namespace kavro::host
