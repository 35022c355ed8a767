// Vst3Instance: module loading, the host's side of the interface (host
// application, parameter changes, a memory stream), the set-up sequence and
// processing. The call order follows the interface's documented sequence:
// create, initialize, connect, bus arrangement, setupProcessing, setActive,
// setProcessing, process.
#include "vst3_instance.h"

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/message.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "shared_library.h"

namespace kavro::host {

namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)
// Subfolder of a bundle's Contents that holds the module for the architecture being built;
// findVst3Module joins it as Contents/<arch>/<stem>.so, and create names it in the error when that
// file is missing.
constexpr const char* kBundleArch = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* kBundleArch = "aarch64-linux";
#elif defined(__i386__)
constexpr const char* kBundleArch = "i386-linux";
#else
constexpr const char* kBundleArch = "unknown-linux";
#endif

// Converts a zero-terminated UTF-16 string of at most bound units to ASCII, reading no further
// than bound: each unit below 0x80 is kept and every other unit, including each half of a
// surrogate pair, becomes '?'. For the units 'G', 'a', 0xE9, 0 the result is "Ga?".
std::string narrow(const std::int16_t* text, std::size_t bound) {
    std::string out;
    for (std::size_t i = 0; i < bound && text[i] != 0; ++i) {
        const auto unit = static_cast<std::uint16_t>(text[i]);
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return out;
}

// Builds a string from a fixed char field that may lack a terminator: strnlen stops at bound, so a
// field filled to its bound yields bound characters and nothing past it is read.
std::string text(const char* chars, std::size_t bound) {
    return std::string(chars, strnlen(chars, bound));
}

// The COM-style objects the host hands the plug-in: one table pointer first,
// counts that never free (they live as long as the instance).
v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
// Serves as both add-ref and release: the count always reads 1 and nothing is freed, since these
// objects are members of the instance's State or, for the stream, a local of connectParts.
uint32_t V3_API fixedCount(void*) {
    return 1;
}

// The host-application object passed to initialize as context. Its only data member is the table
// pointer, so the object's address can be used as a v3_funknown** or v3_host_application**.
struct HostApplication {
    struct Table {
        v3_funknown unknown;
        v3_host_application application;
    };
    // Grants itself for the base and host-application interfaces; any other iid gets null and
    // V3_NO_INTERFACE.
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
            *obj = self;
            return V3_OK;
        }
        return noInterface(self, iid, obj);
    }
    // Widens each byte of the name to one 16-bit unit and appends a zero unit; the twelve
    // characters plus terminator fit well inside the 128-unit buffer.
    static v3_result V3_API getName(void*, v3_str_128 name) {
        const char* ours = "kavro-render";
        std::size_t i = 0;
        for (; ours[i] != '\0'; ++i) {
            name[i] = static_cast<std::int16_t>(static_cast<unsigned char>(ours[i]));
        }
        name[i] = 0;
        return V3_OK;
    }
    // The plug-in cannot ask the host to create objects; it gets null and V3_NOT_IMPLEMENTED.
    static v3_result V3_API createInstance(void*, v3_tuid, v3_tuid, void** obj) {
        *obj = nullptr;
        return V3_NOT_IMPLEMENTED;
    }
    // Order must match the interface layout: query, add-ref, release, then getName and
    // createInstance.
    static constexpr Table kTable = {{query, fixedCount, fixedCount}, {getName, createInstance}};
    const Table* table = &kTable;
};

// A stream over bytes in memory, to pass the component's state on to the
// controller.
struct MemoryStream {
    struct Table {
        v3_funknown unknown;
        v3_bstream stream;
    };
    static MemoryStream* of(void* self) { return static_cast<MemoryStream*>(self); }
    // Copies at most what remains after position; a negative size counts as 0. With 10 bytes held,
    // position 8 and size 4, two bytes are copied, position becomes 10 and done reports 2.
    static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* done) {
        MemoryStream* s = of(self);
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)),
                                             s->bytes.size() - s->position);
        std::memcpy(buffer, s->bytes.data() + s->position, n);
        s->position += n;
        if (done != nullptr) {
            *done = static_cast<int32_t>(n);
        }
        return V3_OK;
    }
    // Appends at the end whatever the position, so the stream is filled by get_state and later
    // read from the start once connectParts resets position.
    static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* done) {
        MemoryStream* s = of(self);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        s->bytes.insert(s->bytes.end(), bytes, bytes + std::max(size, 0));
        if (done != nullptr) {
            *done = size;
        }
        return V3_OK;
    }
    // SEEK_CUR counts from the position, SEEK_END from the size, any other mode from 0; the result
    // is clamped into 0..size. With 10 bytes, position 4 and SEEK_CUR with -6, the position
    // becomes 0.
    static v3_result V3_API seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
        MemoryStream* s = of(self);
        const int64_t base = mode == V3_SEEK_CUR   ? static_cast<int64_t>(s->position)
                             : mode == V3_SEEK_END ? static_cast<int64_t>(s->bytes.size())
                                                   : 0;
        s->position = static_cast<std::size_t>(
            std::clamp<int64_t>(base + pos, 0, static_cast<int64_t>(s->bytes.size())));
        if (result != nullptr) {
            *result = static_cast<int64_t>(s->position);
        }
        return V3_OK;
    }
    static v3_result V3_API tell(void* self, int64_t* pos) {
        *pos = static_cast<int64_t>(of(self)->position);
        return V3_OK;
    }
    // Its query never grants an interface, so the plug-in can only use the stream through the
    // table it is handed.
    static constexpr Table kTable = {{noInterface, fixedCount, fixedCount},
                                     {read, write, seek, tell}};
    const Table* table = &kTable;
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    // Works because the table pointer is the first member: the object's address is the
    // v3_bstream** the plug-in calls through.
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(this); }
};

// One point per changed parameter, at the block's start: a fixed list made
// when the instance is, so handing changes over allocates nothing.
struct ParamQueue {
    struct Table {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };
    static ParamQueue* of(void* self) { return static_cast<ParamQueue*>(self); }
    static v3_param_id V3_API id(void* self) { return of(self)->paramId; }
    static int32_t V3_API count(void*) { return 1; }
    // Each queue holds exactly one point at sample offset 0, so any other index is rejected.
    static v3_result V3_API point(void* self, int32_t index, int32_t* offset, double* value) {
        if (index != 0) {
            return V3_INVALID_ARG;
        }
        *offset = 0;
        *value = of(self)->value;
        return V3_OK;
    }
    // The queue is read-only to the plug-in; adding points is refused.
    static v3_result V3_API add(void*, int32_t, double, int32_t*) { return V3_NOT_IMPLEMENTED; }
    static constexpr Table kTable = {{noInterface, fixedCount, fixedCount},
                                     {id, count, point, add}};
    const Table* table = &kTable;
    v3_param_id paramId = 0;
    double value = 0.0;
};

// The input parameter list handed to process: only the first used queues count, refilled by
// collectChanges before each block.
struct ParamChanges {
    struct Table {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    static ParamChanges* of(void* self) { return static_cast<ParamChanges*>(self); }
    static int32_t V3_API count(void* self) { return of(self)->used; }
    // Returns a ParamQueue's address as the queue pointer the plug-in calls through, which works
    // because each ParamQueue begins with its table pointer; indexes outside 0..used-1 give null.
    static v3_param_value_queue** V3_API data(void* self, int32_t index) {
        ParamChanges* c = of(self);
        if (index < 0 || index >= c->used) {
            return nullptr;
        }
        return reinterpret_cast<v3_param_value_queue**>(
            &c->queues[static_cast<std::size_t>(index)]);
    }
    // The plug-in cannot add to the input list; it gets null.
    static v3_param_value_queue** V3_API add(void*, v3_param_id*, int32_t*) { return nullptr; }
    static constexpr Table kTable = {{noInterface, fixedCount, fixedCount}, {count, data, add}};
    const Table* table = &kTable;
    std::vector<ParamQueue> queues;  // one per parameter, sized at creation
    // Queues filled for the current block, from 0 up to queues.size().
    int32_t used = 0;
};

// Where the plug-in reports its own parameter changes (meters, for
// example): accepted and dropped, since the renderer shows nothing live.
struct OutputChanges {
    struct QueueTable {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };
    struct ChangesTable {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    static v3_param_id V3_API queueId(void*) { return 0; }
    static int32_t V3_API none(void*) { return 0; }
    static v3_result V3_API noPoint(void*, int32_t, int32_t*, double*) { return V3_INVALID_ARG; }
    static v3_result V3_API drop(void*, int32_t, double, int32_t* index) {
        if (index != nullptr) {
            *index = 0;
        }
        return V3_OK;
    }
    static v3_param_value_queue** V3_API noQueue(void*, int32_t) { return nullptr; }
    // Every parameter the plug-in reports output for gets the same queue: the address of the queue
    // member, which points at kQueueTable and so acts as a queue object. Points added go to drop
    // and are discarded; all its functions ignore self.
    static v3_param_value_queue** V3_API sink(void* self, v3_param_id*, int32_t* index) {
        if (index != nullptr) {
            *index = 0;
        }
        void* queue = &static_cast<OutputChanges*>(self)->queue;
        return static_cast<v3_param_value_queue**>(queue);
    }
    // Queue order is id, point count, get point, add point; none serves here as the point count
    // and in kTable as the parameter count.
    static constexpr QueueTable kQueueTable = {{noInterface, fixedCount, fixedCount},
                                               {queueId, none, noPoint, drop}};
    static constexpr ChangesTable kTable = {{noInterface, fixedCount, fixedCount},
                                            {none, noQueue, sink}};
    // Two table pointers: table makes the OutputChanges address the changes object, while queue is
    // the single queue object sink returns.
    const ChangesTable* table = &kTable;
    const QueueTable* queue = &kQueueTable;
};

// The host's copy of one shown parameter: id is the controller's id; value is normalised and is
// what getParameter returns and paramDisplay formats.
struct ParamInfo {
    v3_param_id id = 0;
    std::string title;
    std::string units;
    bool pending = false;  // changed since the last block
    double value = 0.0;
};

}  // namespace

// Everything of one instance, at addresses that moves of the instance keep.
struct Vst3Instance::State {
    State() = default;
    // No copies, because the plug-in holds pointers into application, changes and outputChanges;
    // Vst3Instance keeps State behind a unique_ptr so a move of the instance moves only that
    // pointer.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    // Declared first so it is destroyed last, after the destructor body has released every object
    // and called ModuleExit; the module's code must stay mapped until then.
    SharedLibrary library;
    v3_plugin_factory** factory = nullptr;
    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_connection_point** componentPoint = nullptr;
    v3_connection_point** controllerPoint = nullptr;
    // Set only when a separately created controller initialized; connectParts, scanParams and the
    // destructor's terminate all depend on it.
    bool controllerInitialized = false;
    // Set once both connection points were connected, so the destructor disconnects only pairs
    // that were joined.
    bool connected = false;
    HostApplication application;
    ParamChanges changes;
    OutputChanges outputChanges;

    Settings settings;
    std::string className;
    std::vector<InfoLine> identification;
    std::vector<ParamInfo> params;
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    // Symbolic sample size of the current set-up, V3_SAMPLE_32 or V3_SAMPLE_64; processBlock
    // refuses blocks of the other width.
    std::int32_t sampleSize = V3_SAMPLE_32;
    // True between resume and suspend: the component is active and processing is on.
    bool active = false;
};

namespace {

// Unrefs an interface pointer and nulls it, so a second call on the same field does nothing; the
// destructor and createParts both rely on this.
template <class T>
void release(T**& object) {
    if (object != nullptr) {
        v3_cpp_obj_unref(object);
        object = nullptr;
    }
}

using ModuleExitProc = bool (*)();

}  // namespace

// Tears down in reverse of the set-up: processing off and inactive, disconnect, drop connection
// points, terminate and release the controller, release the processor, terminate and release the
// component, release the factory, and last call ModuleExit if exported. Each step checks its own
// flag or pointer, so a State from a create that stopped partway is undone only as far as it was
// built.
Vst3Instance::State::~State() {
    if (active) {
        v3_cpp_obj(processor)->set_processing(processor, 0);
        v3_cpp_obj(component)->set_active(component, 0);
    }
    if (connected) {
        v3_cpp_obj(componentPoint)->disconnect(componentPoint, controllerPoint);
        v3_cpp_obj(controllerPoint)->disconnect(controllerPoint, componentPoint);
    }
    release(componentPoint);
    release(controllerPoint);
    if (controllerInitialized) {
        v3_cpp_obj_terminate(controller);
    }
    release(controller);
    release(processor);
    // createParts releases, and so nulls, a component that refused to initialize, so terminate
    // runs only on one that was initialized.
    if (component != nullptr) {
        v3_cpp_obj_terminate(component);
    }
    release(component);
    release(factory);
    if (library) {
        if (auto exit = reinterpret_cast<ModuleExitProc>(library.symbol("ModuleExit"))) {
            exit();
        }
    }
}

// Resolves a plug-in argument to a module path and reports the bundle folder through bundle,
// cleared for a plain file. A directory is a bundle; an existing file is used as it is; any other
// argument with '/' fails; a bare name is searched as <name>.vst3 in VST3_PATH's folders, then
// ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3, first hit winning. Filesystem errors count as
// not found; empty means nothing found.
std::string findVst3Module(const std::string& plugin, std::string& bundle) {
    std::error_code ec;
    const auto moduleOf = [&](const fs::path& folder) {
        bundle = folder.string();
        // A path ending in '/' has an empty filename, so the stem comes from its parent:
        // "/x/Foo.vst3/" gives "Foo" and, on x86_64, the module
        // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
        const std::string stem =
            folder.filename() == "" ? folder.parent_path().stem().string() : folder.stem().string();
        return (folder / "Contents" / kBundleArch / (stem + ".so")).string();
    };
    if (fs::is_directory(plugin, ec)) {
        return moduleOf(fs::path(plugin));
    }
    if (fs::exists(plugin, ec)) {
        bundle.clear();
        return plugin;
    }
    if (plugin.find('/') != std::string::npos) {
        return {};
    }
    std::vector<std::string> folders;
    if (const char* path = std::getenv("VST3_PATH")) {
        std::string list = path;
        // Splits on ':' and skips empty pieces: "a::b" yields "a" and "b"; the loop ends once
        // start passes the end.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            if (end > start) {
                folders.push_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(std::string(home) + "/.vst3");
    }
    folders.emplace_back("/usr/local/lib/vst3");
    folders.emplace_back("/usr/lib/vst3");
    // "Foo" and "Foo.vst3" both look for the folder Foo.vst3.
    const std::string name = plugin.ends_with(".vst3") ? plugin : plugin + ".vst3";
    for (const auto& folder : folders) {
        if (fs::is_directory(fs::path(folder) / name, ec)) {
            return moduleOf(fs::path(folder) / name);
        }
    }
    return {};
}

namespace {

// The module's factory, after its load notification.
Result<v3_plugin_factory**> loadFactory(const std::string& plugin, const std::string& module,
                                        SharedLibrary& library) {
    std::string cause;
    // The library is opened into the State's member, so whatever fails afterwards is left to the
    // State's destructor.
    library = SharedLibrary::open(module, cause);
    if (!library) {
        return makeError(ErrorKind::NotALibrary, plugin, cause);
    }
    // ModuleEntry is optional and called with null when present; GetPluginFactory is required.
    auto entry = reinterpret_cast<bool (*)(void*)>(library.symbol("ModuleEntry"));
    auto get = reinterpret_cast<v3_plugin_factory** (*)()>(library.symbol("GetPluginFactory"));
    if (get == nullptr) {
        return makeError(ErrorKind::EntryPointMissing, plugin, "GetPluginFactory is not exported");
    }
    if (entry != nullptr && !entry(nullptr)) {
        return makeError(ErrorKind::CreationRefused, plugin, "ModuleEntry answered false");
    }
    v3_plugin_factory** factory = get();
    // Both the interface pointer and the table it points to must be non-null, since every later
    // call goes through *factory.
    if (factory == nullptr || *factory == nullptr) {
        return makeError(ErrorKind::CreationRefused, plugin, "GetPluginFactory answered null");
    }
    return factory;
}

// The first audio effect class, its identification lines kept.
bool findEffectClass(Vst3Instance::State& s, v3_tuid classId) {
    auto* f = v3_cpp_obj(s.factory);
    // Zeroed first, so the vendor line is empty when get_factory_info fills nothing.
    v3_factory_info factoryInfo{};
    f->get_factory_info(s.factory, &factoryInfo);
    v3_plugin_factory_2** factory2 = nullptr;
    // The second factory interface is optional; when present it adds categories, version and
    // interface lines.
    v3_cpp_obj_query_interface(s.factory, v3_plugin_factory_2_iid, &factory2);
    for (int32_t i = 0; i < f->num_classes(s.factory); ++i) {
        v3_class_info info{};
        // Skips classes that fail to report and any whose category is not exactly "Audio Module
        // Class", so the first audio effect class in factory order is chosen.
        if (f->get_class_info(s.factory, i, &info) != V3_OK ||
            text(info.category, sizeof info.category) != "Audio Module Class") {
            continue;
        }
        std::memcpy(classId, info.class_id, sizeof(v3_tuid));
        s.className = text(info.name, sizeof info.name);
        // 32 hex digits plus terminator: each snprintf writes two digits and a zero the next one
        // overwrites, so a first byte of 0x0A starts the text with "0A".
        char id[33] = {};
        for (std::size_t b = 0; b < 16; ++b) {
            std::snprintf(id + 2 * b, 3, "%02X", static_cast<unsigned>(info.class_id[b]));
        }
        s.identification = {{"vendor", text(factoryInfo.vendor, sizeof factoryInfo.vendor)},
                            {"name", s.className},
                            {"class id", id}};
        v3_class_info_2 more{};
        if (factory2 != nullptr &&
            v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &more) == V3_OK) {
            s.identification.emplace_back("categories",
                                          text(more.sub_categories, sizeof more.sub_categories));
            s.identification.emplace_back("version", text(more.version, sizeof more.version));
            s.identification.emplace_back("interface",
                                          text(more.sdk_version, sizeof more.sdk_version));
        }
        // The query added a reference, released on both the found and the not-found paths.
        release(factory2);
        return true;
    }
    release(factory2);
    return false;
}

}  // namespace

namespace {

// The component (initialized, with its processor) and the controller: the
// component itself where it is one, else the class it names.
std::string createParts(Vst3Instance::State& s, const v3_tuid classId) {
    auto* f = v3_cpp_obj(s.factory);
    // The host application's address serves as the context object, because its first member is the
    // table pointer; both initialize calls get it.
    auto** context = reinterpret_cast<v3_funknown**>(&s.application);
    if (f->create_instance(s.factory, classId, v3_component_iid,
                           reinterpret_cast<void**>(&s.component)) != V3_OK ||
        s.component == nullptr) {
        // Nulled so the destructor neither terminates nor releases whatever a failed call left
        // there.
        s.component = nullptr;
        return "the factory did not create the component";
    }
    if (v3_cpp_obj_initialize(s.component, context) != V3_OK) {
        // Released without terminate, since initialize did not succeed.
        release(s.component);
        return "the component refused to initialize";
    }
    if (v3_cpp_obj_query_interface(s.component, v3_audio_processor_iid, &s.processor) != V3_OK ||
        s.processor == nullptr) {
        s.processor = nullptr;
        return "the component has no audio processor";
    }
    // A component that itself answers the controller interface is used as is; otherwise the
    // controller is created from the class id the component names, and only then can
    // controllerInitialized become true.
    if (v3_cpp_obj_query_interface(s.component, v3_edit_controller_iid, &s.controller) != V3_OK) {
        s.controller = nullptr;
        v3_tuid controllerId = {};
        if (v3_cpp_obj(s.component)->get_controller_class_id(s.component, controllerId) == V3_OK &&
            f->create_instance(s.factory, controllerId, v3_edit_controller_iid,
                               reinterpret_cast<void**>(&s.controller)) == V3_OK &&
            s.controller != nullptr) {
            // A missing or failing controller is not an error: creation goes on, and the steps
            // that need one skip.
            s.controllerInitialized = v3_cpp_obj_initialize(s.controller, context) == V3_OK;
        }
    }
    return {};
}

// Component and controller see each other, and the controller learns the
// component's state, as a host's set-up does.
void connectParts(Vst3Instance::State& s) {
    if (s.controller == nullptr || !s.controllerInitialized) {
        return;
    }
    v3_cpp_obj_query_interface(s.component, v3_connection_point_iid, &s.componentPoint);
    v3_cpp_obj_query_interface(s.controller, v3_connection_point_iid, &s.controllerPoint);
    if (s.componentPoint != nullptr && s.controllerPoint != nullptr) {
        // Connected both ways; connected is set only when both points exist.
        v3_cpp_obj(s.componentPoint)->connect(s.componentPoint, s.controllerPoint);
        v3_cpp_obj(s.controllerPoint)->connect(s.controllerPoint, s.componentPoint);
        s.connected = true;
    }
    // The component's state goes through a local stream: get_state appends to it, and position is
    // reset to 0 so set_component_state reads from the first byte instead of finding nothing left.
    MemoryStream state;
    if (v3_cpp_obj(s.component)->get_state(s.component, state.stream()) == V3_OK) {
        state.position = 0;
        v3_cpp_obj(s.controller)->set_component_state(s.controller, state.stream());
    }
}

// The main audio buses' channel counts; the buses are activated.
bool scanBuses(Vst3Instance::State& s) {
    auto* c = v3_cpp_obj(s.component);
    // Indexed by direction, which takes V3_INPUT as 0 and V3_OUTPUT as 1.
    std::int32_t* counts[2] = {&s.inputChannels, &s.outputChannels};
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
        const int32_t buses = c->get_bus_count(s.component, V3_AUDIO, direction);
        for (int32_t i = 0; i < buses; ++i) {
            v3_bus_info info{};
            // Only the first main bus in each direction sets the count and is activated; later
            // main buses and auxiliary buses stay inactive.
            if (c->get_bus_info(s.component, V3_AUDIO, direction, i, &info) == V3_OK &&
                info.bus_type == V3_MAIN && *counts[direction] == 0) {
                *counts[direction] = info.channel_count;
                c->activate_bus(s.component, V3_AUDIO, direction, i, 1);
            }
        }
    }
    // Fails with no output channels or when channelCountProblem reports the pair; an effect with
    // no input bus keeps inputChannels 0.
    return s.outputChannels > 0 && channelCountProblem(s.inputChannels, s.outputChannels).empty();
}

// The controller's parameters a host shows: not hidden, not read-only.
void scanParams(Vst3Instance::State& s) {
    if (s.controller == nullptr || !s.controllerInitialized) {
        return;
    }
    auto* e = v3_cpp_obj(s.controller);
    for (int32_t i = 0; i < e->get_parameter_count(s.controller); ++i) {
        v3_param_info info{};
        // Hidden and read-only parameters are left out, so host indexes count only shown ones: if
        // controller parameter 0 is hidden and 1 is not, host index 0 stands for the controller's
        // parameter 1.
        if (e->get_parameter_info(s.controller, i, &info) != V3_OK ||
            (info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY)) != 0) {
            continue;
        }
        ParamInfo param;
        param.id = info.param_id;
        param.title = narrow(info.title, 128);
        param.units = narrow(info.units, 128);
        param.value = e->get_parameter_normalised(s.controller, info.param_id);
        s.params.push_back(param);
    }
    // One queue per shown parameter, the most collectChanges can fill in a block, so processing
    // never grows the vector.
    s.changes.queues.resize(s.params.size());
}

// The processing set-up for the settings and sample size, while inactive.
bool setUp(Vst3Instance::State& s) {
    // Offline mode, the settings' block size as the largest block, and the current sample size;
    // this is accepted only while inactive, so callers suspend first.
    v3_process_setup setup{V3_OFFLINE, s.sampleSize, s.settings.blockSize, s.settings.sampleRate};
    return v3_cpp_obj(s.processor)->setup_processing(s.processor, &setup) == V3_OK;
}

}  // namespace

// Runs the steps in the interface's order and stops at the first failure; State is made first and
// owns each object as soon as it exists, so an early return destroys it and undoes only what was
// done.
Result<Vst3Instance> Vst3Instance::create(const std::string& plugin, const Settings& settings) {
    std::string bundle;
    const std::string module = findVst3Module(plugin, bundle);
    std::error_code ec;
    // Empty means no bundle or module was found; a path that does not exist means the bundle lacks
    // this architecture's module.
    if (module.empty() || !fs::exists(module, ec)) {
        return makeError(ErrorKind::LibraryNotFound, plugin,
                         module.empty()
                             ? "no VST3 bundle or module of that name"
                             : "no module for " + std::string(kBundleArch) + " in the bundle");
    }
    auto s = std::make_unique<State>();
    s->settings = settings;
    auto factory = loadFactory(plugin, module, s->library);
    if (!factory) {
        return factory.error();
    }
    s->factory = factory.value();
    v3_tuid classId = {};
    if (!findEffectClass(*s, classId)) {
        return makeError(ErrorKind::CreationRefused, plugin,
                         "the factory has no audio effect class");
    }
    if (const std::string cause = createParts(*s, classId); !cause.empty()) {
        return makeError(ErrorKind::CreationRefused, plugin, cause);
    }
    // Connecting can fail quietly; only the bus scan and set-up make creation fail after this
    // point.
    connectParts(*s);
    if (!scanBuses(*s)) {
        return makeError(ErrorKind::BadDescriptor, plugin, "no usable main audio buses");
    }
    scanParams(*s);
    if (!setUp(*s)) {
        return makeError(ErrorKind::CreationRefused, plugin, "the processor refused its set-up");
    }
    return Vst3Instance(std::move(s));
}

// Moves are defaulted: only the State pointer moves, so the plug-in's pointers into State keep
// their targets.
Vst3Instance::Vst3Instance(std::unique_ptr<State> made) noexcept : state(std::move(made)) {}
Vst3Instance::Vst3Instance(Vst3Instance&& other) noexcept = default;
Vst3Instance& Vst3Instance::operator=(Vst3Instance&& other) noexcept = default;
Vst3Instance::~Vst3Instance() = default;

std::string Vst3Instance::name() {
    return state->className;
}

std::vector<InfoLine> Vst3Instance::identification() {
    return state->identification;
}

std::int32_t Vst3Instance::numInputs() const noexcept {
    return state->inputChannels;
}

std::int32_t Vst3Instance::numOutputs() const noexcept {
    return state->outputChannels;
}

std::int32_t Vst3Instance::numParams() const noexcept {
    return static_cast<std::int32_t>(state->params.size());
}

// Out-of-range indexes give an empty string, here and in paramLabel.
std::string Vst3Instance::paramName(std::int32_t index) {
    return index >= 0 && index < numParams() ? state->params[static_cast<std::size_t>(index)].title
                                             : std::string();
}

std::string Vst3Instance::paramLabel(std::int32_t index) {
    return index >= 0 && index < numParams() ? state->params[static_cast<std::size_t>(index)].units
                                             : std::string();
}

// The controller's text for the value the instance holds.
std::string Vst3Instance::paramDisplay(std::int32_t index) {
    if (index < 0 || index >= numParams()) {
        return {};
    }
    const ParamInfo& param = state->params[static_cast<std::size_t>(index)];
    v3_str_128 shown{};
    // Formats the value the host holds, not the controller's current one. The index check also
    // guarantees a controller, since params is filled only when one was initialized.
    if (v3_cpp_obj(state->controller)
            ->get_parameter_string_for_value(state->controller, param.id, param.value, shown) !=
        V3_OK) {
        return {};
    }
    return narrow(shown, 128);
}

// Returns the stored normalised value without asking the controller; 0 for an index outside the
// shown parameters.
float Vst3Instance::getParameter(std::int32_t index) noexcept {
    return index >= 0 && index < numParams()
               ? static_cast<float>(state->params[static_cast<std::size_t>(index)].value)
               : 0.0f;
}

// Told to the controller now and to the processor at the next block's start.
void Vst3Instance::setParameter(std::int32_t index, float value) noexcept {
    if (index < 0 || index >= numParams()) {
        return;
    }
    ParamInfo& param = state->params[static_cast<std::size_t>(index)];
    // Stored and marked pending; collectChanges hands it to the processor once and clears the
    // mark.
    param.value = value;
    param.pending = true;
    v3_cpp_obj(state->controller)->set_parameter_normalised(state->controller, param.id, value);
}

// Asked of the processor on each call, not cached.
std::int32_t Vst3Instance::latency() noexcept {
    return static_cast<std::int32_t>(
        v3_cpp_obj(state->processor)->get_latency_samples(state->processor));
}

const Settings& Vst3Instance::settings() const noexcept {
    return state->settings;
}

// The processor learns the bound through its set-up, which the interface
// allows only while inactive: a running instance is restarted around it.
void Vst3Instance::setBlockSize(std::int32_t size) noexcept {
    const bool wasActive = state->active;
    // The width in use is read back from sampleSize so a restart resumes with the same precision.
    const Precision precision =
        state->sampleSize == V3_SAMPLE_64 ? Precision::Double : Precision::Single;
    // Does nothing when already inactive; the new set-up then applies until the next resume.
    suspend();
    state->settings.blockSize = size;
    setUp(*state);
    if (wasActive) {
        // resume suspends and sets up again with the same values before activating.
        resume(precision);
    }
}

bool Vst3Instance::supports(Precision precision) const noexcept {
    const int32_t size = precision == Precision::Double ? V3_SAMPLE_64 : V3_SAMPLE_32;
    // Asked of the processor on each call; V3_OK means the width is accepted.
    return v3_cpp_obj(state->processor)->can_process_sample_size(state->processor, size) == V3_OK;
}

void Vst3Instance::resume(Precision precision) noexcept {
    // Resuming a running instance restarts it, so set-up always happens while inactive.
    suspend();
    state->sampleSize = precision == Precision::Double ? V3_SAMPLE_64 : V3_SAMPLE_32;
    setUp(*state);
    // Activate, then start processing; suspend undoes them in the opposite order.
    v3_cpp_obj(state->component)->set_active(state->component, 1);
    v3_cpp_obj(state->processor)->set_processing(state->processor, 1);
    state->active = true;
}

void Vst3Instance::suspend() noexcept {
    if (state->active) {
        v3_cpp_obj(state->processor)->set_processing(state->processor, 0);
        v3_cpp_obj(state->component)->set_active(state->component, 0);
        state->active = false;
    }
}

namespace {

// The changes since the last block, one point each at offset 0.
v3_param_changes** collectChanges(Vst3Instance::State& s) {
    // Pending parameters are packed in params order: with A, B, C and only B and C changed, used
    // becomes 2, queue 0 carries B and queue 1 carries C. Clearing pending sends each change once.
    s.changes.used = 0;
    for (ParamInfo& param : s.params) {
        if (param.pending) {
            ParamQueue& queue = s.changes.queues[static_cast<std::size_t>(s.changes.used++)];
            queue.paramId = param.id;
            queue.value = param.value;
            param.pending = false;
        }
    }
    // Usable as the changes object because ParamChanges starts with its table pointer.
    return reinterpret_cast<v3_param_changes**>(&s.changes);
}

template <class Sample>
bool processBlock(Vst3Instance::State& s, Sample* const* inputs, Sample* const* outputs,
                  std::int32_t frames, std::int32_t sampleSize) {
    // Refused when not resumed or when the block's width differs from the one resumed with: after
    // resume(Double), processSingle returns false.
    if (!s.active || s.sampleSize != sampleSize) {
        return false;
    }
    v3_audio_bus_buffers in{};
    v3_audio_bus_buffers out{};
    in.num_channels = s.inputChannels;
    out.num_channels = s.outputChannels;
    // Doubles fill the 64-bit pointers and floats the 32-bit ones; the const_cast only fits the
    // pointer types the struct declares.
    if constexpr (sizeof(Sample) == 8) {
        in.channel_buffers_64 = const_cast<double**>(inputs);
        out.channel_buffers_64 = const_cast<double**>(outputs);
    } else {
        in.channel_buffers_32 = const_cast<float**>(inputs);
        out.channel_buffers_32 = const_cast<float**>(outputs);
    }
    v3_process_data data{};
    data.process_mode = V3_OFFLINE;
    data.symbolic_sample_size = sampleSize;
    data.nframes = frames;
    // One input bus when the effect has input channels, none otherwise; always one output bus.
    data.num_input_buses = s.inputChannels > 0 ? 1 : 0;
    data.num_output_buses = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.input_params = collectChanges(s);
    // The plug-in's own parameter output goes to the discarding sink.
    data.output_params = reinterpret_cast<v3_param_changes**>(&s.outputChanges);
    return v3_cpp_obj(s.processor)->process(s.processor, &data) == V3_OK;
}

}  // namespace

bool Vst3Instance::processSingle(float* const* inputs, float* const* outputs,
                                 std::int32_t frames) noexcept {
    // The width constant must match the sample type for processBlock's check to pass.
    return processBlock(*state, inputs, outputs, frames, V3_SAMPLE_32);
}

bool Vst3Instance::processDouble(double* const* inputs, double* const* outputs,
                                 std::int32_t frames) noexcept {
    return processBlock(*state, inputs, outputs, frames, V3_SAMPLE_64);
}

}  // namespace kavro::host
