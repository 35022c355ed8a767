// The LV2 backend: Lv2Instance, through lilv.
#include "lv2_instance.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "captured_stderr.h"

namespace kavro::host {

namespace {

constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
// Not in the headers lv2-dev installs, though lv2core.ttl defines it.
constexpr const char* kIsSideChain = LV2_CORE_PREFIX "isSideChain";
// The atom buffer size a plug-in gets when it asks for no more.
constexpr std::int32_t kDefaultSequenceBytes = 8192;

struct NodeFree {
    void operator()(LilvNode* node) const noexcept { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

struct NodesFree {
    void operator()(LilvNodes* nodes) const noexcept { lilv_nodes_free(nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;

std::string textOf(const LilvNode* node) {
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : "";
}

// The symbol a musician reads for a unit of the LV2 units vocabulary; the
// unit's own name for the rest, nothing for a plain coefficient.
std::string unitSymbol(const std::string& unitUri) {
    static const std::pair<const char*, const char*> symbols[] = {
        {LV2_UNITS__coef, ""},      {LV2_UNITS__frame, "frames"},
        {LV2_UNITS__s, "s"},        {LV2_UNITS__ms, "ms"},
        {LV2_UNITS__hz, "Hz"},      {LV2_UNITS__khz, "kHz"},
        {LV2_UNITS__db, "dB"},      {LV2_UNITS__pc, "%"},
        {LV2_UNITS__bpm, "BPM"},    {LV2_UNITS__beat, "beats"},
        {LV2_UNITS__cent, "ct"},    {LV2_UNITS__semitone12TET, "semi"},
        {LV2_UNITS__degree, "deg"}, {LV2_UNITS__oct, "oct"},
    };
    for (const auto& [uri, symbol] : symbols) {
        if (unitUri == uri) {
            return symbol;
        }
    }
    const auto hash = unitUri.find_last_of("#/");
    return hash == std::string::npos ? unitUri : unitUri.substr(hash + 1);
}

Node uriNode(LilvWorld* world, const char* text) {
    return Node(lilv_new_uri(world, text));
}

// A unit's symbol: the vocabulary's own for its URIs; for a unit the plug-in
// describes itself (often a blank node, whose text is an internal id), its
// units:symbol, else nothing.
std::string unitText(LilvWorld* world, const LilvNode* unit) {
    if (lilv_node_is_uri(unit)) {
        const std::string uri = textOf(unit);
        if (uri.rfind(LV2_UNITS_PREFIX, 0) == 0) {
            return unitSymbol(uri);
        }
    }
    const Node symbolPredicate = uriNode(world, LV2_UNITS__symbol);
    Node symbol(lilv_world_get(world, unit, symbolPredicate.get(), nullptr));
    std::string text = textOf(symbol.get());
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Why a plug-in's description cannot be used: what lilv and serd said while
// reading it, else what is missing.
std::string badMetadata(const std::string& said) {
    return "bad metadata: " + (said.empty()
                                   ? std::string("the description lacks a name, a binary or ports")
                                   : withoutLibraryPrefix(said));
}

// Reads the plug-in's own data files now (lilv reads them on first use) and
// checks them, keeping what lilv says.
Result<const LilvPlugin*> verified(const LilvPlugin* plugin, const std::string& named) {
    CapturedStderr captured;
    const bool usable = lilv_plugin_verify(plugin);
    const std::string said = captured.take();
    if (!usable) {
        return makeError(ErrorKind::PluginNotFound, named, badMetadata(said));
    }
    return plugin;
}

// The first plug-in of the bundle in `folder`, which holds a manifest.
Result<const LilvPlugin*> findInBundle(LilvWorld* world, const std::string& folderText) {
    // A bundle URI must end in a slash, or lilv refuses it.
    std::error_code ec;
    std::string folder = std::filesystem::absolute(folderText, ec).string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    Node bundle(lilv_new_file_uri(world, nullptr, folder.c_str()));
    CapturedStderr captured;
    lilv_world_load_bundle(world, bundle.get());
    const std::string said = captured.take();
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* candidate = lilv_plugins_get(all, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(candidate), bundle.get())) {
            return verified(candidate, folderText);
        }
    }
    return makeError(ErrorKind::PluginNotFound, folderText,
                     said.empty() ? "the bundle holds no plug-in"
                                  : "bad metadata in manifest.ttl: " + withoutLibraryPrefix(said));
}

// The plug-in of that URI among those installed where LV2 hosts look. What
// lilv says of other, broken bundles there is no concern of this one's.
Result<const LilvPlugin*> findByUri(LilvWorld* world, const std::string& uri) {
    CapturedStderr captured;
    lilv_world_load_all(world);
    captured.take();
    Node node = uriNode(world, uri.c_str());
    const LilvPlugin* plugin =
        node != nullptr ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.get())
                        : nullptr;
    if (plugin == nullptr) {
        return makeError(ErrorKind::PluginNotFound, uri,
                         "no bundle folder there and no LV2 plug-in of that URI");
    }
    return verified(plugin, uri);
}

// The plug-in a bundle folder or a URI names. Folders without a manifest and
// texts that are no URI are refused here: lilv would only complain on stderr.
Result<const LilvPlugin*> findPlugin(LilvWorld* world, const std::string& pluginText) {
    std::error_code ec;
    if (std::filesystem::is_directory(pluginText, ec)) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(pluginText) / "manifest.ttl",
                                              ec)) {
            return makeError(ErrorKind::PluginNotFound, pluginText,
                             "the folder holds no manifest.ttl (not an LV2 bundle)");
        }
        return findInBundle(world, pluginText);
    }
    if (pluginText.find(':') == std::string::npos) {
        return makeError(ErrorKind::PluginNotFound, pluginText.empty() ? "\"\"" : pluginText,
                         "no bundle folder there");
    }
    return findByUri(world, pluginText);
}

// The classes and properties a port is described by, made once per scan.
struct PortTerms {
    explicit PortTerms(LilvWorld* world)
        : audio(uriNode(world, LV2_CORE__AudioPort)),
          control(uriNode(world, LV2_CORE__ControlPort)),
          input(uriNode(world, LV2_CORE__InputPort)),
          optional(uriNode(world, LV2_CORE__connectionOptional)),
          reportsLatency(uriNode(world, LV2_CORE__reportsLatency)),
          unit(uriNode(world, LV2_UNITS__unit)),
          atom(uriNode(world, LV2_ATOM__AtomPort)),
          bufferType(uriNode(world, LV2_ATOM__bufferType)),
          sequence(uriNode(world, LV2_ATOM__Sequence)),
          sidechain(uriNode(world, kIsSideChain)),
          minimumSize(uriNode(world, LV2_RESIZE_PORT__minimumSize)) {}
    Node audio, control, input, optional, reportsLatency, unit, atom, bufferType, sequence,
        sidechain, minimumSize;
};

// The first value of a port's property, or null.
Node portValue(const LilvPlugin* plugin, const LilvPort* port, const Node& predicate) {
    Nodes values(lilv_port_get_value(plugin, port, predicate.get()));
    if (values == nullptr || lilv_nodes_size(values.get()) == 0) {
        return nullptr;
    }
    return Node(lilv_node_duplicate(lilv_nodes_get(values.get(), lilv_nodes_begin(values.get()))));
}

// An atom port whose buffer is a sequence: one the host can pass empty.
bool isSequencePort(const LilvPlugin* plugin, const LilvPort* port, const PortTerms& terms) {
    if (!lilv_port_is_a(plugin, port, terms.atom.get())) {
        return false;
    }
    Node type = portValue(plugin, port, terms.bufferType);
    return type != nullptr && lilv_node_equals(type.get(), terms.sequence.get());
}

// A port's kind, direction, names and unit as the plug-in's data gives them.
Lv2Port describePort(LilvWorld* world, const LilvPlugin* plugin, std::uint32_t index,
                     const PortTerms& terms) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    Lv2Port info;
    info.index = index;
    info.symbol = textOf(lilv_port_get_symbol(plugin, port));
    Node portName(lilv_port_get_name(plugin, port));
    info.name = textOf(portName.get());
    info.input = lilv_port_is_a(plugin, port, terms.input.get());
    info.reportsLatency = lilv_port_has_property(plugin, port, terms.reportsLatency.get());
    if (lilv_port_is_a(plugin, port, terms.audio.get())) {
        info.kind = Lv2PortKind::Audio;
        info.sidechain = info.input && lilv_port_has_property(plugin, port, terms.sidechain.get());
    } else if (lilv_port_is_a(plugin, port, terms.control.get())) {
        info.kind = Lv2PortKind::Control;
        if (Node unit = portValue(plugin, port, terms.unit)) {
            info.unit = unitText(world, unit.get());
        }
    } else if (isSequencePort(plugin, port, terms)) {
        info.kind = Lv2PortKind::Atom;
    }
    return info;
}

bool connectionOptional(const LilvPlugin* plugin, std::uint32_t index, const PortTerms& terms) {
    return lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, index),
                                  terms.optional.get());
}

// The bytes an atom port asks for (rsz:minimumSize), rounded up to whole
// 8-byte words, and no less than the default.
std::int32_t minimumBytes(const LilvPlugin* plugin, std::uint32_t index, const PortTerms& terms) {
    Node size = portValue(plugin, lilv_plugin_get_port_by_index(plugin, index), terms.minimumSize);
    const int asked =
        size != nullptr && lilv_node_is_int(size.get()) ? lilv_node_as_int(size.get()) : 0;
    constexpr int kMost = 1 << 24;
    const int bytes = std::clamp(asked, static_cast<int>(kDefaultSequenceBytes), kMost);
    return (bytes + 7) / 8 * 8;
}

}  // namespace

void Lv2WorldFree::operator()(LilvWorld* world) const noexcept {
    lilv_world_free(world);
}

void Lv2InstanceFree::operator()(LilvInstance* instance) const noexcept {
    if (!everActive) {
        lilv_instance_activate(instance);
    }
    if (active || !everActive) {
        lilv_instance_deactivate(instance);
    }
    lilv_instance_free(instance);
}

Result<Lv2Instance> Lv2Instance::create(const std::string& pluginText, const Settings& settings) {
    Lv2Instance made;
    made.world.reset(lilv_world_new());
    if (made.world == nullptr) {
        return makeError(ErrorKind::PluginNotFound, pluginText, "cannot create the lilv world");
    }
    auto found = findPlugin(made.world.get(), pluginText);
    if (!found) {
        return found.error();
    }
    made.plugin = *found;
    made.hostSettings = settings;
    made.hostSettings.blockSize = std::max<std::int32_t>(settings.blockSize, 1);
    made.pluginUri = textOf(lilv_plugin_get_uri(made.plugin));
    Node nameNode(lilv_plugin_get_name(made.plugin));
    made.pluginName = textOf(nameNode.get());
    for (auto step :
         {&Lv2Instance::checkFeatures, &Lv2Instance::checkOptions, &Lv2Instance::scanPorts,
          &Lv2Instance::checkBinary, &Lv2Instance::instantiate}) {
        if (auto done = (made.*step)(); !done) {
            return done.error();
        }
    }
    return made;
}

// Every feature the plug-in requires is one this host gives (lv2_features.h).
Result<void> Lv2Instance::checkFeatures() {
    Nodes required(lilv_plugin_get_required_features(plugin));
    LILV_FOREACH(nodes, i, required.get()) {
        const std::string feature = textOf(lilv_nodes_get(required.get(), i));
        if (!Lv2Features::providesFeature(feature)) {
            return makeError(ErrorKind::UnsupportedFeature, pluginUri,
                             "requires the feature " + feature + ", which this host lacks");
        }
    }
    return {};
}

// Every option the plug-in requires is one this host gives.
Result<void> Lv2Instance::checkOptions() {
    LilvWorld* w = world.get();
    const Node requiredOption = uriNode(w, LV2_OPTIONS__requiredOption);
    Nodes required(
        lilv_world_find_nodes(w, lilv_plugin_get_uri(plugin), requiredOption.get(), nullptr));
    LILV_FOREACH(nodes, i, required.get()) {
        const std::string option = textOf(lilv_nodes_get(required.get(), i));
        if (!Lv2Features::providesOption(option)) {
            return makeError(ErrorKind::UnsupportedFeature, pluginUri,
                             "requires the option " + option + ", which this host lacks");
        }
    }
    return {};
}

Result<void> Lv2Instance::scanPorts() {
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    controlValues = std::make_unique<float[]>(count == 0 ? 1 : count);
    if (lilv_plugin_has_latency(plugin)) {
        latencyPortIndex = lilv_plugin_get_latency_port_index(plugin);
    }
    const PortTerms terms(world.get());
    for (std::uint32_t index = 0; index < count; ++index) {
        Lv2Port port = describePort(world.get(), plugin, index, terms);
        if (port.kind == Lv2PortKind::Other && !connectionOptional(plugin, index, terms)) {
            return makeError(
                ErrorKind::UnsupportedPort, pluginUri,
                "port \"" + port.symbol + "\" is neither audio, control nor an atom sequence");
        }
        if (port.kind == Lv2PortKind::Atom) {
            sequenceBytes = std::max(sequenceBytes, minimumBytes(plugin, index, terms));
        }
        port.minimum = minimum[index];
        port.maximum = maximum[index];
        port.defaultValue = defaults[index];
        port.reportsLatency = port.reportsLatency || latencyPortIndex == index;
        addPort(std::move(port));
    }
    std::string channels = channelCountProblem(
        static_cast<std::int64_t>(audioInputPorts.size() + sidechainPorts.size()),
        static_cast<std::int64_t>(audioOutputPorts.size()));
    if (!channels.empty()) {
        return makeError(ErrorKind::BadDescriptor, pluginUri, channels);
    }
    return {};
}

// Files the port among the audio, atom or parameter ports and starts a
// control at its default (else its minimum, else 0).
void Lv2Instance::addPort(Lv2Port port) {
    if (port.kind == Lv2PortKind::Audio) {
        (port.sidechain ? sidechainPorts : (port.input ? audioInputPorts : audioOutputPorts))
            .push_back(port.index);
    } else if (port.kind == Lv2PortKind::Atom) {
        atomPorts.push_back(port.index);
    } else if (port.kind == Lv2PortKind::Control) {
        if (port.input) {
            paramPorts.push_back(port.index);
        }
        controlValues[port.index] = std::isnan(port.defaultValue)
                                        ? (std::isnan(port.minimum) ? 0.0f : port.minimum)
                                        : port.defaultValue;
    }
    portList.push_back(std::move(port));
}

// A missing binary is named as such: lilv would only say on stderr that the
// library did not open.
Result<void> Lv2Instance::checkBinary() {
    const LilvNode* library = lilv_plugin_get_library_uri(plugin);
    char* path =
        library != nullptr ? lilv_file_uri_parse(lilv_node_as_uri(library), nullptr) : nullptr;
    const std::string file = path != nullptr ? path : "";
    lilv_free(path);
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) {
        return makeError(ErrorKind::LibraryNotFound, pluginUri,
                         "the binary " + (file.empty() ? textOf(library) : file) +
                             " is missing (bundle " + bundlePath() + ")");
    }
    return {};
}

// The features, the silence the sidechain inputs read and the atom buffers,
// sized by the settings and the ports.
void Lv2Instance::makeBuffers() {
    features = std::make_unique<Lv2Features>(
        Lv2FeatureSettings{hostSettings.sampleRate, hostSettings.blockSize, sequenceBytes});
    runLimit = hostSettings.blockSize;
    silence = std::make_unique<float[]>(static_cast<std::size_t>(runLimit));
    const std::size_t words = static_cast<std::size_t>(sequenceBytes) / sizeof(std::uint64_t);
    atomBuffers =
        std::make_unique<std::uint64_t[]>(std::max<std::size_t>(words * atomPorts.size(), 1));
    sequenceType = features->urids().urid(LV2_ATOM__Sequence);
    chunkType = features->urids().urid(LV2_ATOM__Chunk);
    if (!sidechainPorts.empty()) {
        notes.push_back(pluginUri + ": sidechain input " + portSymbols(sidechainPorts) +
                        " fed silence; the input feeds the main inputs only");
    }
}

// Instantiates with the features at the settings' rate, attaches the worker,
// loads the default state and connects the ports. What lilv or the plug-in
// says on the way is the cause of a failure, and otherwise not shown.
Result<void> Lv2Instance::instantiate() {
    makeBuffers();
    CapturedStderr captured;
    instance.reset(lilv_plugin_instantiate(plugin, hostSettings.sampleRate, features->list()));
    const std::string said = captured.take();
    if (instance == nullptr) {
        // lilv says why a binary did not load; a plug-in that refused may
        // have logged why.
        std::string cause = said.empty()
                                ? "the plug-in's instantiate returned null"
                                : "the binary does not load: " + withoutLibraryPrefix(said);
        for (const Lv2LogMessage& message : features->log().take()) {
            cause += "; it logged: " + message.text;
        }
        return makeError(ErrorKind::InstantiationFailed, pluginUri, cause);
    }
    features->worker().attach(
        lilv_instance_get_handle(instance.get()),
        static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance.get(), LV2_WORKER__interface)));
    connectPorts();
    loadDefaultState();
    return {};
}

// Controls to their values, sidechain inputs to the silence, atom ports to
// their buffers; the main audio ports stay unconnected until a block comes.
void Lv2Instance::connectPorts() noexcept {
    const auto words = static_cast<std::size_t>(sequenceBytes) / sizeof(std::uint64_t);
    for (const Lv2Port& port : portList) {
        void* buffer = nullptr;
        if (port.kind == Lv2PortKind::Control) {
            buffer = &controlValues[port.index];
        } else if (port.sidechain) {
            buffer = silence.get();
        }
        lilv_instance_connect_port(instance.get(), port.index, buffer);
    }
    for (std::size_t k = 0; k < atomPorts.size(); ++k) {
        lilv_instance_connect_port(instance.get(), atomPorts[k], atomBuffers.get() + k * words);
    }
}

namespace {

// Where lilv hands the default state's port values: each sets the control of
// that symbol.
struct StateTarget {
    Lv2Instance* instance;
    const Lv2UridMap* urids;
};

void restorePortValue(const char* symbol, void* userData, const void* value, std::uint32_t size,
                      std::uint32_t type) noexcept {
    const auto* target = static_cast<const StateTarget*>(userData);
    const std::string_view typeUri =
        target->urids->uri(type) != nullptr ? target->urids->uri(type) : "";
    float number = 0.0f;
    if (typeUri == LV2_ATOM__Float && size == sizeof(float)) {
        std::memcpy(&number, value, sizeof number);
    } else if (typeUri == LV2_ATOM__Double && size == sizeof(double)) {
        double wide = 0.0;
        std::memcpy(&wide, value, sizeof wide);
        number = static_cast<float>(wide);
    } else if (typeUri == LV2_ATOM__Int && size == sizeof(std::int32_t)) {
        std::int32_t whole = 0;
        std::memcpy(&whole, value, sizeof whole);
        number = static_cast<float>(whole);
    } else {
        return;
    }
    target->instance->setControl(symbol, number);
}

}  // namespace

// The plug-in's default state (state:state on its URI), when it describes
// one: its port values and its properties, through the plug-in's restore.
void Lv2Instance::loadDefaultState() {
    LilvWorld* w = world.get();
    const Node statePredicate = uriNode(w, LV2_STATE__state);
    const LilvNode* uri = lilv_plugin_get_uri(plugin);
    if (!lilv_world_ask(w, uri, statePredicate.get(), nullptr)) {
        return;
    }
    CapturedStderr captured;
    LilvState* state = lilv_state_new_from_world(w, features->urids().map(), uri);
    if (state == nullptr) {
        notes.push_back(pluginUri + ": its default state could not be read: " +
                        withoutLibraryPrefix(captured.take()));
        return;
    }
    StateTarget target{this, &features->urids()};
    lilv_state_restore(state, instance.get(), &restorePortValue, &target, 0, features->list());
    lilv_state_free(state);
}

Lv2Port* Lv2Instance::findPort(std::string_view symbolOrName) noexcept {
    return const_cast<Lv2Port*>(std::as_const(*this).findControl(symbolOrName));
}

const Lv2Port* Lv2Instance::findControl(std::string_view symbolOrName) const noexcept {
    for (const Lv2Port& port : portList) {
        if (port.kind == Lv2PortKind::Control && port.symbol == symbolOrName) {
            return &port;
        }
    }
    for (const Lv2Port& port : portList) {
        if (port.kind == Lv2PortKind::Control && port.name == symbolOrName) {
            return &port;
        }
    }
    return nullptr;
}

bool Lv2Instance::setControl(std::string_view symbolOrName, float value) noexcept {
    const Lv2Port* port = findPort(symbolOrName);
    if (port == nullptr || !port->input) {
        return false;
    }
    controlValues[port->index] = value;
    return true;
}

std::optional<float> Lv2Instance::control(std::string_view symbolOrName) const noexcept {
    const Lv2Port* port = findControl(symbolOrName);
    if (port == nullptr) {
        return std::nullopt;
    }
    return controlValues[port->index];
}

std::vector<Lv2Preset> Lv2Instance::presets() const {
    std::vector<Lv2Preset> list;
    LilvWorld* w = world.get();
    const Node presetClass = uriNode(w, LV2_PRESETS__Preset);
    const Node label = uriNode(w, kRdfsLabel);
    Nodes related(lilv_plugin_get_related(plugin, presetClass.get()));
    LILV_FOREACH(nodes, i, related.get()) {
        const LilvNode* preset = lilv_nodes_get(related.get(), i);
        lilv_world_load_resource(w, preset);
        Node name(lilv_world_get(w, preset, label.get(), nullptr));
        list.push_back({textOf(preset), textOf(name.get())});
    }
    return list;
}

bool Lv2Instance::applyPreset(const std::string& presetUri) {
    LilvWorld* w = world.get();
    const Node preset = uriNode(w, presetUri.c_str());
    const Node portPredicate = uriNode(w, LV2_CORE__port);
    const Node symbolPredicate = uriNode(w, LV2_CORE__symbol);
    const Node valuePredicate = uriNode(w, LV2_PRESETS__value);
    if (preset == nullptr) {
        return false;
    }
    lilv_world_load_resource(w, preset.get());
    Nodes ports(lilv_world_find_nodes(w, preset.get(), portPredicate.get(), nullptr));
    if (ports == nullptr || lilv_nodes_size(ports.get()) == 0) {
        return false;
    }
    bool all = true;
    LILV_FOREACH(nodes, i, ports.get()) {
        const LilvNode* port = lilv_nodes_get(ports.get(), i);
        Node symbol(lilv_world_get(w, port, symbolPredicate.get(), nullptr));
        Node value(lilv_world_get(w, port, valuePredicate.get(), nullptr));
        const bool numeric =
            value != nullptr && (lilv_node_is_float(value.get()) || lilv_node_is_int(value.get()));
        all = numeric && setControl(textOf(symbol.get()), lilv_node_as_float(value.get())) && all;
    }
    return all;
}

std::int32_t Lv2Instance::reportedLatency() const noexcept {
    if (!latencyPortIndex) {
        return 0;
    }
    const float value = controlValues[*latencyPortIndex];
    if (!(value >= 0.0f)) {
        return 0;
    }
    if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

void Lv2Instance::activate() noexcept {
    if (instance != nullptr && !active()) {
        lilv_instance_activate(instance.get());
        instance.get_deleter().active = true;
        instance.get_deleter().everActive = true;
    }
}

void Lv2Instance::deactivate() noexcept {
    if (active()) {
        lilv_instance_deactivate(instance.get());
        instance.get_deleter().active = false;
    }
}

// The main audio ports to the channels from `offset` frames on, or all
// unconnected for null arrays.
void Lv2Instance::connectAudio(float* const* inputs, float* const* outputs,
                               std::int32_t offset) noexcept {
    for (std::size_t k = 0; k < audioInputPorts.size(); ++k) {
        lilv_instance_connect_port(instance.get(), audioInputPorts[k],
                                   inputs != nullptr ? inputs[k] + offset : nullptr);
    }
    for (std::size_t k = 0; k < audioOutputPorts.size(); ++k) {
        lilv_instance_connect_port(instance.get(), audioOutputPorts[k],
                                   outputs != nullptr ? outputs[k] + offset : nullptr);
    }
}

// Inputs get an empty sequence; outputs a chunk of the buffer's capacity,
// which the plug-in overwrites with its sequence (as the atom docs ask).
void Lv2Instance::resetAtoms() noexcept {
    const auto words = static_cast<std::size_t>(sequenceBytes) / sizeof(std::uint64_t);
    for (std::size_t k = 0; k < atomPorts.size(); ++k) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers.get() + k * words);
        if (portList[atomPorts[k]].input) {
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->atom.type = sequenceType;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        } else {
            sequence->atom.size = static_cast<std::uint32_t>(sequenceBytes) - sizeof(LV2_Atom);
            sequence->atom.type = chunkType;
        }
    }
}

// Responses to work scheduled outside a run (while the state was restored,
// say) reach the plug-in before its next run.
void Lv2Instance::runOnce(std::int32_t frames) noexcept {
    features->worker().deliverResponses(false);
    resetAtoms();
    lilv_instance_run(instance.get(), static_cast<std::uint32_t>(frames));
    features->worker().deliverResponses(true);
}

bool Lv2Instance::processSingle(float* const* inputs, float* const* outputs,
                                std::int32_t frames) noexcept {
    if (!active()) {
        return false;
    }
    // A block size raised after instantiation is served in runs of the
    // length the plug-in was promised.
    std::int32_t done = 0;
    do {
        const std::int32_t length = std::min(frames - done, runLimit);
        connectAudio(inputs, outputs, done);
        runOnce(length);
        done += length;
    } while (done < frames);
    return true;
}

std::vector<std::string> Lv2Instance::takeNotes() {
    std::vector<std::string> taken = std::move(notes);
    notes.clear();
    for (const Lv2LogMessage& message : features->log().take()) {
        const std::string level = message.level == "note" ? "" : " (" + message.level + ")";
        taken.push_back(pluginUri + " logged" + level + ": " + message.text);
    }
    return taken;
}

std::string Lv2Instance::bundlePath() const {
    const LilvNode* bundle = lilv_plugin_get_bundle_uri(plugin);
    if (bundle == nullptr) {
        return {};
    }
    char* path = lilv_file_uri_parse(lilv_node_as_uri(bundle), nullptr);
    std::string text = path != nullptr ? path : textOf(bundle);
    lilv_free(path);
    return text;
}

// The shared interface.

const Lv2Port* Lv2Instance::paramPort(std::int32_t index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= paramPorts.size()) {
        return nullptr;
    }
    return &portList[paramPorts[static_cast<std::size_t>(index)]];
}

namespace {

// A declared range a value can be normalized over.
bool hasRange(const Lv2Port& port) {
    return std::isfinite(port.minimum) && std::isfinite(port.maximum) &&
           port.maximum > port.minimum;
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

std::vector<InfoLine> Lv2Instance::identification() {
    std::vector<InfoLine> lines = {{"URI", pluginUri}, {"name", pluginName}};
    if (std::string bundle = bundlePath(); !bundle.empty()) {
        lines.emplace_back("bundle", bundle);
    }
    lines.emplace_back("main inputs", portSymbols(audioInputPorts));
    if (!sidechainPorts.empty()) {
        lines.emplace_back("sidechain", portSymbols(sidechainPorts) + " (fed silence)");
    }
    lines.emplace_back("main outputs", portSymbols(audioOutputPorts));
    std::string presetNames;
    for (const Lv2Preset& preset : presets()) {
        presetNames += (presetNames.empty() ? "" : ", ") + ("\"" + preset.label + "\"");
    }
    lines.emplace_back("presets", presetNames.empty() ? "none" : presetNames);
    return lines;
}

std::int32_t Lv2Instance::numInputs() const noexcept {
    return static_cast<std::int32_t>(audioInputPorts.size());
}

std::int32_t Lv2Instance::sidechainInputs() const noexcept {
    return static_cast<std::int32_t>(sidechainPorts.size());
}

std::string Lv2Instance::portSymbols(const std::vector<std::uint32_t>& indices) const {
    std::string text;
    for (std::uint32_t index : indices) {
        text += (text.empty() ? "\"" : ", \"") + portList[index].symbol + "\"";
    }
    return text.empty() ? "none" : text;
}

std::int32_t Lv2Instance::numOutputs() const noexcept {
    return static_cast<std::int32_t>(audioOutputPorts.size());
}

std::int32_t Lv2Instance::numParams() const noexcept {
    return static_cast<std::int32_t>(paramPorts.size());
}

std::string Lv2Instance::paramName(std::int32_t index) {
    const Lv2Port* port = paramPort(index);
    return port != nullptr ? port->name : std::string();
}

std::string Lv2Instance::paramSymbol(std::int32_t index) {
    const Lv2Port* port = paramPort(index);
    return port != nullptr ? port->symbol : std::string();
}

std::string Lv2Instance::paramLabel(std::int32_t index) {
    const Lv2Port* port = paramPort(index);
    return port != nullptr ? port->unit : std::string();
}

std::string Lv2Instance::paramDisplay(std::int32_t index) {
    const Lv2Port* port = paramPort(index);
    if (port == nullptr) {
        return {};
    }
    const std::string value = number(controlValues[port->index]);
    return port->unit.empty() ? value : value + " " + port->unit;
}

float Lv2Instance::getParameter(std::int32_t index) noexcept {
    const Lv2Port* port = paramPort(index);
    if (port == nullptr) {
        return 0.0f;
    }
    const float value = controlValues[port->index];
    return hasRange(*port) ? (value - port->minimum) / (port->maximum - port->minimum) : value;
}

void Lv2Instance::setParameter(std::int32_t index, float value) noexcept {
    const Lv2Port* port = paramPort(index);
    if (port == nullptr) {
        return;
    }
    // Over 0 to 1 this gives the range's own ends and, for a range of 0 to 1,
    // the value itself: the same number the VST edition is given.
    controlValues[port->index] =
        hasRange(*port) ? port->minimum + value * (port->maximum - port->minimum) : value;
}

std::int32_t Lv2Instance::latency() noexcept {
    if (!active() && latencyPortIndex) {
        // A frame of scratch for each audio port, as a plug-in may expect;
        // on the stack (the channel bound keeps it small), and disconnected
        // before it goes, so no port is left pointing at it.
        constexpr std::size_t kMostPorts = 2 * static_cast<std::size_t>(kMaxChannels);
        std::array<float, kMostPorts> scratch{};
        std::array<float*, kMostPorts> channels{};
        for (std::size_t k = 0; k < scratch.size(); ++k) {
            channels[k] = &scratch[k];
        }
        activate();
        connectAudio(channels.data(), channels.data() + audioInputPorts.size(), 0);
        runOnce(0);
        connectAudio(nullptr, nullptr, 0);
        deactivate();
    }
    return reportedLatency();
}

void Lv2Instance::setBlockSize(std::int32_t size) noexcept {
    // The plug-in is told no block size; this is the host's own limit.
    hostSettings.blockSize = std::max<std::int32_t>(size, 1);
}

bool Lv2Instance::supports(Precision precision) const noexcept {
    return precision == Precision::Single;
}

void Lv2Instance::resume(Precision /*precision*/) noexcept {
    deactivate();
    activate();
}

void Lv2Instance::suspend() noexcept {
    deactivate();
}

}  // namespace kavro::host
