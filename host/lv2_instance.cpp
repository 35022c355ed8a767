// The LV2 backend: Lv2Instance, through lilv.
#include "lv2_instance.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace kavro::host {

namespace {

constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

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

// The first plug-in of the bundle in `folder`, which holds a manifest.
Result<const LilvPlugin*> findInBundle(LilvWorld* world, const std::string& folderText) {
    // A bundle URI must end in a slash, or lilv refuses it.
    std::error_code ec;
    std::string folder = std::filesystem::absolute(folderText, ec).string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    Node bundle(lilv_new_file_uri(world, nullptr, folder.c_str()));
    lilv_world_load_bundle(world, bundle.get());
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* candidate = lilv_plugins_get(all, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(candidate), bundle.get())) {
            return candidate;
        }
    }
    return makeError(ErrorKind::PluginNotFound, folderText, "the bundle holds no plug-in");
}

// The plug-in of that URI among those installed where LV2 hosts look.
Result<const LilvPlugin*> findByUri(LilvWorld* world, const std::string& uri) {
    lilv_world_load_all(world);
    Node node = uriNode(world, uri.c_str());
    const LilvPlugin* plugin =
        node != nullptr ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.get())
                        : nullptr;
    if (plugin == nullptr) {
        return makeError(ErrorKind::PluginNotFound, uri,
                         "no bundle folder there and no LV2 plug-in of that URI");
    }
    return plugin;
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
          unit(uriNode(world, LV2_UNITS__unit)) {}
    Node audio, control, input, optional, reportsLatency, unit;
};

// A port's kind, direction, names and unit as the plug-in's data gives them.
Lv2Port describePort(const LilvPlugin* plugin, std::uint32_t index, const PortTerms& terms) {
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
    } else if (lilv_port_is_a(plugin, port, terms.control.get())) {
        info.kind = Lv2PortKind::Control;
        Nodes units(lilv_port_get_value(plugin, port, terms.unit.get()));
        if (units != nullptr && lilv_nodes_size(units.get()) > 0) {
            info.unit =
                unitSymbol(textOf(lilv_nodes_get(units.get(), lilv_nodes_begin(units.get()))));
        }
    }
    return info;
}

bool connectionOptional(const LilvPlugin* plugin, std::uint32_t index, const PortTerms& terms) {
    return lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, index),
                                  terms.optional.get());
}

}  // namespace

void Lv2WorldFree::operator()(LilvWorld* world) const noexcept {
    lilv_world_free(world);
}

void Lv2InstanceFree::operator()(LilvInstance* instance) const noexcept {
    if (active) {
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
    made.pluginUri = textOf(lilv_plugin_get_uri(made.plugin));
    Node nameNode(lilv_plugin_get_name(made.plugin));
    made.pluginName = textOf(nameNode.get());
    for (auto step :
         {&Lv2Instance::checkFeatures, &Lv2Instance::scanPorts, &Lv2Instance::instantiate}) {
        if (auto done = (made.*step)(); !done) {
            return done.error();
        }
    }
    return made;
}

Result<void> Lv2Instance::checkFeatures() {
    Nodes required(lilv_plugin_get_required_features(plugin));
    if (required != nullptr && lilv_nodes_size(required.get()) > 0) {
        return makeError(
            ErrorKind::UnsupportedFeature, pluginUri,
            "requires the feature " +
                textOf(lilv_nodes_get(required.get(), lilv_nodes_begin(required.get()))));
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
        Lv2Port port = describePort(plugin, index, terms);
        if (port.kind == Lv2PortKind::Other && !connectionOptional(plugin, index, terms)) {
            return makeError(ErrorKind::UnsupportedPort, pluginUri,
                             "port \"" + port.symbol + "\" is neither audio nor control");
        }
        port.minimum = minimum[index];
        port.maximum = maximum[index];
        port.defaultValue = defaults[index];
        port.reportsLatency = port.reportsLatency || latencyPortIndex == index;
        addPort(std::move(port));
    }
    std::string channels = channelCountProblem(static_cast<std::int64_t>(audioInputPorts.size()),
                                               static_cast<std::int64_t>(audioOutputPorts.size()));
    if (!channels.empty()) {
        return makeError(ErrorKind::BadDescriptor, pluginUri, channels);
    }
    return {};
}

// Files the port among the audio or parameter ports and starts a control at
// its default (else its minimum, else 0).
void Lv2Instance::addPort(Lv2Port port) {
    if (port.kind == Lv2PortKind::Audio) {
        (port.input ? audioInputPorts : audioOutputPorts).push_back(port.index);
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

// Instantiates at the settings' rate and connects every control port to its
// value; audio ports stay unconnected until a block is processed.
Result<void> Lv2Instance::instantiate() {
    instance.reset(lilv_plugin_instantiate(plugin, hostSettings.sampleRate, nullptr));
    if (instance == nullptr) {
        return makeError(ErrorKind::InstantiationFailed, pluginUri,
                         "the plug-in's instantiate returned null");
    }
    for (const Lv2Port& port : portList) {
        lilv_instance_connect_port(instance.get(), port.index,
                                   port.kind == Lv2PortKind::Control
                                       ? static_cast<void*>(&controlValues[port.index])
                                       : nullptr);
    }
    return {};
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
    }
}

void Lv2Instance::deactivate() noexcept {
    if (active()) {
        lilv_instance_deactivate(instance.get());
        instance.get_deleter().active = false;
    }
}

void Lv2Instance::connectAudio(float* const* inputs, float* const* outputs) noexcept {
    for (std::size_t k = 0; k < audioInputPorts.size(); ++k) {
        lilv_instance_connect_port(instance.get(), audioInputPorts[k],
                                   inputs != nullptr ? inputs[k] : nullptr);
    }
    for (std::size_t k = 0; k < audioOutputPorts.size(); ++k) {
        lilv_instance_connect_port(instance.get(), audioOutputPorts[k],
                                   outputs != nullptr ? outputs[k] : nullptr);
    }
}

bool Lv2Instance::processSingle(float* const* inputs, float* const* outputs,
                                std::int32_t frames) noexcept {
    if (!active()) {
        return false;
    }
    connectAudio(inputs, outputs);
    lilv_instance_run(instance.get(), static_cast<std::uint32_t>(frames));
    return true;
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
    if (const LilvNode* bundle = lilv_plugin_get_bundle_uri(plugin)) {
        char* path = lilv_file_uri_parse(lilv_node_as_uri(bundle), nullptr);
        lines.emplace_back("bundle", path != nullptr ? path : textOf(bundle));
        lilv_free(path);
    }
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
        connectAudio(channels.data(), channels.data() + audioInputPorts.size());
        lilv_instance_run(instance.get(), 0);
        connectAudio(nullptr, nullptr);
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
