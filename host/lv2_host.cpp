// Lv2Instance: LV2 hosting through lilv.
#include "lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

namespace kavro::host {

namespace {

// The predicate read for each preset's human-readable label in presets().
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// Deleter for nodes the caller owns, such as those made by lilv_new_uri or returned by
// lilv_plugin_get_name and lilv_world_get.
struct NodeFree {
    void operator()(LilvNode* node) const noexcept { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

// Deleter for the node lists this file gets back as owner: required features, port unit values,
// related presets and preset port nodes.
struct NodesFree {
    void operator()(LilvNodes* nodes) const noexcept { lilv_nodes_free(nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;

// Returns an empty string for a null node or a node with no string form, so lookups that find
// nothing can be passed straight in.
std::string textOf(const LilvNode* node) {
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : "";
}

// Joins the kind's description, the plug-in text and the cause with ": ", so every create failure
// names both the kind and what was asked for.
Error error(ErrorKind kind, const std::string& plugin, const std::string& cause) {
    return Error{kind, std::string(describe(kind)) + ": " + plugin + ": " + cause};
}

// The symbol a musician reads for a unit of the LV2 units vocabulary; the
// unit's own name for the rest, nothing for a plain coefficient.
std::string unitSymbol(const std::string& unitUri) {
    // Searched in order and the first match wins; the coefficient maps to an empty symbol so
    // paramDisplay shows the bare number.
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
    // Any other unit falls back to its text after the last '#' or '/', so a unit ending in "#volt"
    // reads "volt"; text with neither is returned whole.
    const auto hash = unitUri.find_last_of("#/");
    return hash == std::string::npos ? unitUri : unitUri.substr(hash + 1);
}

}  // namespace

// The lilv world an instance's plug-in data lives in; shared by moves and
// kept until the instance is freed.
class Lv2World {
  public:
    // lilv_world_new may give null; create checks get() before any use.
    Lv2World() : world(lilv_world_new()) {}
    // Frees the world only if one was made. Every LilvPlugin pointer taken from it dies with it.
    ~Lv2World() {
        if (world != nullptr) {
            lilv_world_free(world);
        }
    }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* get() const noexcept { return world; }
    // The returned node is owned and may be null; create and applyPreset test it before use.
    Node uri(const char* text) const { return Node(lilv_new_uri(world, text)); }

  private:
    LilvWorld* world;
};

// Three cases pick the plug-in: an existing folder is loaded as a bundle, text with no ':' is
// refused at once, and anything else is looked up as a URI among all installed bundles. Then it
// refuses any plug-in that requires a feature, scans every port in index order, instantiates, and
// connects each control port to its slot in controlValues. The result is returned by value; the
// control buffer lives on the heap, so its address survives the move.
Result<Lv2Instance> Lv2Instance::create(const std::string& pluginText, const Settings& settings) {
    // Shared so that moved instances keep the world, and with it the plug-in data, alive.
    auto world = std::make_shared<Lv2World>();
    LilvWorld* w = world->get();
    if (w == nullptr) {
        return error(ErrorKind::PluginNotFound, pluginText, "cannot create the lilv world");
    }

    const LilvPlugin* plugin = nullptr;
    std::error_code ec;
    // The error_code overloads keep filesystem errors from throwing; a failed check counts as not
    // a directory.
    if (std::filesystem::is_directory(pluginText, ec)) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(pluginText) / "manifest.ttl",
                                              ec)) {
            // Checked here: lilv would also complain on stderr.
            return error(ErrorKind::PluginNotFound, pluginText,
                         "the folder holds no manifest.ttl (not an LV2 bundle)");
        }
        // A bundle URI must end in a slash, or lilv refuses it.
        std::string folder = std::filesystem::absolute(pluginText, ec).string();
        // Example: "/x/amp.lv2" becomes "/x/amp.lv2/".
        if (folder.empty() || folder.back() != '/') {
            folder += '/';
        }
        Node bundle(lilv_new_file_uri(w, nullptr, folder.c_str()));
        lilv_world_load_bundle(w, bundle.get());
        const LilvPlugins* all = lilv_world_get_all_plugins(w);
        // Takes the first plug-in whose bundle URI equals this folder's, so with several plug-ins
        // in one bundle only the first in lilv's order is hosted.
        LILV_FOREACH(plugins, i, all) {
            const LilvPlugin* candidate = lilv_plugins_get(all, i);
            if (lilv_node_equals(lilv_plugin_get_bundle_uri(candidate), bundle.get())) {
                plugin = candidate;
                break;
            }
        }
        if (plugin == nullptr) {
            return error(ErrorKind::PluginNotFound, pluginText, "the bundle holds no plug-in");
        }
    } else if (pluginText.find(':') == std::string::npos) {
        // Neither a folder nor a URI: lilv would only complain on stderr.
        return error(ErrorKind::PluginNotFound, pluginText.empty() ? "\"\"" : pluginText,
                     "no bundle folder there");
    } else {
        // Only the URI case loads every installed bundle; the folder case loads just the one
        // bundle.
        lilv_world_load_all(w);
        Node uri = world->uri(pluginText.c_str());
        if (uri != nullptr) {
            plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), uri.get());
        }
        if (plugin == nullptr) {
            return error(ErrorKind::PluginNotFound, pluginText,
                         "no bundle folder there and no LV2 plug-in of that URI");
        }
    }

    Lv2Instance made;
    made.world = world;
    made.plugin = plugin;
    made.hostSettings = settings;
    made.pluginUri = textOf(lilv_plugin_get_uri(plugin));
    Node nameNode(lilv_plugin_get_name(plugin));
    made.pluginName = textOf(nameNode.get());

    // Any required feature at all refuses the plug-in, naming the first one, because instantiate
    // below is given no features.
    Nodes required(lilv_plugin_get_required_features(plugin));
    if (required != nullptr && lilv_nodes_size(required.get()) > 0) {
        return error(ErrorKind::UnsupportedFeature, made.pluginUri,
                     "requires the feature " +
                         textOf(lilv_nodes_get(required.get(), lilv_nodes_begin(required.get()))));
    }

    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    // lilv leaves NaN where a port declares no minimum, maximum or default; the default choice
    // below and hasRange depend on that.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // At least one slot, so a plug-in with no ports still gets a non-null buffer; the trailing ()
    // zero-fills every slot.
    made.controlValues.reset(new (std::nothrow) float[count == 0 ? 1 : count]());
    if (!made.controlValues) {
        return error(ErrorKind::InstantiationFailed, made.pluginUri, "out of memory");
    }

    const Node audioClass = world->uri(LV2_CORE__AudioPort);
    const Node controlClass = world->uri(LV2_CORE__ControlPort);
    const Node inputClass = world->uri(LV2_CORE__InputPort);
    const Node optional = world->uri(LV2_CORE__connectionOptional);
    const Node reportsLatency = world->uri(LV2_CORE__reportsLatency);
    const Node unitPredicate = world->uri(LV2_UNITS__unit);
    if (lilv_plugin_has_latency(plugin)) {
        made.latencyPortIndex = lilv_plugin_get_latency_port_index(plugin);
    }
    // Each port is pushed or create fails, so portList[i].index always equals i; paramPort relies
    // on this when it indexes portList by port index.
    for (std::uint32_t index = 0; index < count; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        Lv2Port info;
        info.index = index;
        info.symbol = textOf(lilv_port_get_symbol(plugin, port));
        Node portName(lilv_port_get_name(plugin, port));
        info.name = textOf(portName.get());
        info.input = lilv_port_is_a(plugin, port, inputClass.get());
        info.minimum = minimum[index];
        info.maximum = maximum[index];
        info.defaultValue = defaults[index];
        info.reportsLatency = lilv_port_has_property(plugin, port, reportsLatency.get()) ||
                              made.latencyPortIndex == index;
        // Audio ports are kept by direction in index order, so process connects inputs[k] to the
        // k-th audio input and outputs[k] to the k-th audio output.
        if (lilv_port_is_a(plugin, port, audioClass.get())) {
            info.kind = Lv2PortKind::Audio;
            (info.input ? made.audioInputPorts : made.audioOutputPorts).push_back(index);
        } else if (lilv_port_is_a(plugin, port, controlClass.get())) {
            info.kind = Lv2PortKind::Control;
            Nodes units(lilv_port_get_value(plugin, port, unitPredicate.get()));
            if (units != nullptr && lilv_nodes_size(units.get()) > 0) {
                info.unit =
                    unitSymbol(textOf(lilv_nodes_get(units.get(), lilv_nodes_begin(units.get()))));
            }
            if (info.input) {
                made.paramPorts.push_back(index);
            }
            // Starting value: the default, else the minimum, else 0; for example a default of NaN
            // with a minimum of -10 starts at -10.
            made.controlValues[index] = std::isnan(info.defaultValue)
                                            ? (std::isnan(info.minimum) ? 0.0f : info.minimum)
                                            : info.defaultValue;
        } else if (!lilv_port_has_property(plugin, port, optional.get())) {
            return error(ErrorKind::UnsupportedPort, made.pluginUri,
                         "port \"" + info.symbol + "\" is neither audio nor control");
        }
        made.portList.push_back(std::move(info));
    }
    made.audioInputCount = static_cast<std::int32_t>(made.audioInputPorts.size());
    made.audioOutputCount = static_cast<std::int32_t>(made.audioOutputPorts.size());

    made.instance = lilv_plugin_instantiate(plugin, settings.sampleRate, nullptr);
    if (made.instance == nullptr) {
        return error(ErrorKind::InstantiationFailed, made.pluginUri,
                     "the plug-in's instantiate returned null");
    }
    // Audio ports stay null here; process connects them to each block's buffers.
    for (const Lv2Port& port : made.portList) {
        lilv_instance_connect_port(made.instance, port.index,
                                   port.kind == Lv2PortKind::Control
                                       ? static_cast<void*>(&made.controlValues[port.index])
                                       : nullptr);
    }
    return made;
}

// Delegates to move assignment.
Lv2Instance::Lv2Instance(Lv2Instance&& other) noexcept {
    *this = std::move(other);
}

Lv2Instance& Lv2Instance::operator=(Lv2Instance&& other) noexcept {
    if (this != &other) {
        // Frees this object's own instance first, then takes the other's.
        release();
        world = std::move(other.world);
        // Exchanging to null leaves the source with nothing to deactivate or free in its
        // destructor.
        plugin = std::exchange(other.plugin, nullptr);
        instance = std::exchange(other.instance, nullptr);
        pluginUri = std::move(other.pluginUri);
        pluginName = std::move(other.pluginName);
        hostSettings = other.hostSettings;
        portList = std::move(other.portList);
        // The buffer moves with its address, so the connections stay valid.
        controlValues = std::move(other.controlValues);
        audioInputPorts = std::move(other.audioInputPorts);
        audioOutputPorts = std::move(other.audioOutputPorts);
        paramPorts = std::move(other.paramPorts);
        audioInputCount = other.audioInputCount;
        audioOutputCount = other.audioOutputCount;
        latencyPortIndex = other.latencyPortIndex;
        isActive = std::exchange(other.isActive, false);
    }
    return *this;
}

Lv2Instance::~Lv2Instance() {
    release();
}

// Deactivates before freeing, as the plug-in may expect, and nulls the pointer so a second call
// does nothing.
void Lv2Instance::release() noexcept {
    if (instance != nullptr) {
        deactivate();
        lilv_instance_free(instance);
        instance = nullptr;
    }
}

// Non-const wrapper over findControl; like it, it finds only control ports.
Lv2Port* Lv2Instance::findPort(std::string_view symbolOrName) noexcept {
    return const_cast<Lv2Port*>(std::as_const(*this).findControl(symbolOrName));
}

// Matches on symbol over all ports before trying names, so a symbol wins when one port's name
// equals another's symbol.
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

// Only input control ports are written; output ports such as the latency port are refused. The
// value is stored unclamped and takes effect on the next run.
bool Lv2Instance::setControl(std::string_view symbolOrName, float value) noexcept {
    const Lv2Port* port = findPort(symbolOrName);
    if (port == nullptr || !port->input) {
        return false;
    }
    controlValues[port->index] = value;
    return true;
}

// Reads input and output control ports alike, for example the value an output port got in the last
// run.
std::optional<float> Lv2Instance::control(std::string_view symbolOrName) const noexcept {
    const Lv2Port* port = findControl(symbolOrName);
    if (port == nullptr) {
        return std::nullopt;
    }
    return controlValues[port->index];
}

// Loads each related preset's resource so its label can be read; a preset with no label gets an
// empty one.
std::vector<Lv2Preset> Lv2Instance::presets() const {
    std::vector<Lv2Preset> list;
    LilvWorld* w = world->get();
    const Node presetClass = world->uri(LV2_PRESETS__Preset);
    const Node label = world->uri(kRdfsLabel);
    Nodes related(lilv_plugin_get_related(plugin, presetClass.get()));
    LILV_FOREACH(nodes, i, related.get()) {
        const LilvNode* preset = lilv_nodes_get(related.get(), i);
        lilv_world_load_resource(w, preset);
        Node name(lilv_world_get(w, preset, label.get(), nullptr));
        list.push_back({textOf(preset), textOf(name.get())});
    }
    return list;
}

// False for an unusable URI or a preset with no port values. Otherwise every numeric value is set
// by symbol (or, failing that, by name), and the result tells whether all of them were set.
bool Lv2Instance::applyPreset(const std::string& presetUri) {
    LilvWorld* w = world->get();
    const Node preset = world->uri(presetUri.c_str());
    const Node portPredicate = world->uri(LV2_CORE__port);
    const Node symbolPredicate = world->uri(LV2_CORE__symbol);
    const Node valuePredicate = world->uri(LV2_PRESETS__value);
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
        // Keeping all last in the && makes later ports still get set after one fails.
        all = numeric && setControl(textOf(symbol.get()), lilv_node_as_float(value.get())) && all;
    }
    return all;
}

// The latency port's last written value in frames: NaN and negatives give 0 (the negated >= test
// catches NaN), values beyond int32 are clamped, and fractions truncate, so 63.9 gives 63.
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

// The isActive flag makes activate and deactivate no-ops when repeated, so release, latency and
// resume can call them freely.
void Lv2Instance::activate() noexcept {
    if (instance != nullptr && !isActive) {
        lilv_instance_activate(instance);
        isActive = true;
    }
}

void Lv2Instance::deactivate() noexcept {
    if (instance != nullptr && isActive) {
        lilv_instance_deactivate(instance);
        isActive = false;
    }
}

// Refuses a block while inactive, with negative frames, or with more frames than blockSize. Audio
// ports are reconnected on every call because the caller's buffers may change from block to block;
// null arrays connect every port to null.
bool Lv2Instance::process(float* const* inputs, float* const* outputs,
                          std::int32_t frames) noexcept {
    if (!isActive || frames < 0 || frames > hostSettings.blockSize) {
        return false;
    }
    for (std::size_t k = 0; k < audioInputPorts.size(); ++k) {
        lilv_instance_connect_port(instance, audioInputPorts[k],
                                   inputs != nullptr ? inputs[k] : nullptr);
    }
    for (std::size_t k = 0; k < audioOutputPorts.size(); ++k) {
        lilv_instance_connect_port(instance, audioOutputPorts[k],
                                   outputs != nullptr ? outputs[k] : nullptr);
    }
    lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
    return true;
}

// The shared interface.

const Lv2Port* Lv2Instance::paramPort(std::int32_t index) const noexcept {
    // Index is a position among input control ports, not a port index.
    if (index < 0 || static_cast<std::size_t>(index) >= paramPorts.size()) {
        return nullptr;
    }
    return &portList[paramPorts[static_cast<std::size_t>(index)]];
}

namespace {

// A declared range a value can be normalized over.
bool hasRange(const Lv2Port& port) {
    // Ports without a finite, non-empty range pass raw values through getParameter and
    // setParameter.
    return std::isfinite(port.minimum) && std::isfinite(port.maximum) &&
           port.maximum > port.minimum;
}

// "%g" keeps six significant digits: 0.5 gives "0.5", 1234567 gives "1.23457e+06".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

// The bundle is shown as a file path when its URI parses as one, else as the URI text; presets are
// quoted and comma-separated, or "none".
std::vector<InfoLine> Lv2Instance::identification() noexcept {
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

std::int32_t Lv2Instance::numParams() const noexcept {
    return static_cast<std::int32_t>(paramPorts.size());
}

std::string Lv2Instance::paramName(std::int32_t index) noexcept {
    const Lv2Port* port = paramPort(index);
    return port != nullptr ? port->name : std::string();
}

std::string Lv2Instance::paramSymbol(std::int32_t index) noexcept {
    const Lv2Port* port = paramPort(index);
    return port != nullptr ? port->symbol : std::string();
}

std::string Lv2Instance::paramLabel(std::int32_t index) noexcept {
    const Lv2Port* port = paramPort(index);
    return port != nullptr ? port->unit : std::string();
}

// Example: a value of 3 on a port whose unit is "dB" shows "3 dB".
std::string Lv2Instance::paramDisplay(std::int32_t index) noexcept {
    const Lv2Port* port = paramPort(index);
    if (port == nullptr) {
        return {};
    }
    const std::string value = number(controlValues[port->index]);
    return port->unit.empty() ? value : value + " " + port->unit;
}

// Example: a range of -60 to 0 with value -30 gives 0.5. Nothing is clamped, so values outside the
// range normalize outside 0 to 1.
float Lv2Instance::getParameter(std::int32_t index) noexcept {
    const Lv2Port* port = paramPort(index);
    if (port == nullptr) {
        return 0.0f;
    }
    const float value = controlValues[port->index];
    return hasRange(*port) ? (value - port->minimum) / (port->maximum - port->minimum) : value;
}

// Example: a range of 20 to 20000 with 0.5 gives 10010; inputs outside 0 to 1 land outside the
// range.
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

// An inactive plug-in with a latency port is activated, run for zero frames so it writes that
// port, and deactivated again; while active, the value from the last run is returned. The scratch
// holds one float per audio port plus a spare so it is never empty: inputs come first, outputs
// start at audioInputCount.
std::int32_t Lv2Instance::latency() noexcept {
    if (!isActive && latencyPortIndex) {
        // Connected to a frame of scratch each, as a plug-in may expect.
        std::vector<float> scratch(static_cast<std::size_t>(audioInputCount + audioOutputCount) +
                                   1);
        std::vector<float*> channels;
        channels.reserve(scratch.size());
        for (float& sample : scratch) {
            channels.push_back(&sample);
        }
        activate();
        process(channels.data(), channels.data() + audioInputCount, 0);
        deactivate();
    }
    return reportedLatency();
}

void Lv2Instance::setBlockSize(std::int32_t size) noexcept {
    // The plug-in is told no block size; this is the host's own limit.
    hostSettings.blockSize = std::max<std::int32_t>(size, 1);
}

// Only single precision is offered; process runs float buffers only.
bool Lv2Instance::supports(Precision precision) const noexcept {
    return precision == Precision::Single;
}

// Deactivating first makes resume on an already active instance start again from a fresh
// activation; the precision is ignored since only single is supported.
void Lv2Instance::resume(Precision /*precision*/) noexcept {
    deactivate();
    activate();
}

// Leaves the instance ready for another resume; process refuses blocks until then.
void Lv2Instance::suspend() noexcept {
    deactivate();
}

}  // namespace kavro::host
