// Format detection and the one table of backends.
#include "open_plugin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "vst2_instance.h"
#ifdef KAVRO_HOST_LV2
#include "lv2_instance.h"
#endif
#ifdef KAVRO_HOST_CLAP
#include "clap_instance.h"
#endif
#ifdef KAVRO_HOST_VST3
#include "vst3_instance.h"
#endif

namespace kavro::host {

namespace {

using Opened = Result<std::unique_ptr<PluginInstance>>;
using Opener = Opened (*)(const std::string& plugin, const Settings& settings);

template <class Backend>
Opened openAs(const std::string& plugin, const Settings& settings) {
    auto made = Backend::create(plugin, settings);
    if (!made) {
        return made.error();
    }
    return std::unique_ptr<PluginInstance>(std::make_unique<Backend>(std::move(made).value()));
}

#ifdef KAVRO_HOST_CLAP
// A CLAP instance holds its module and plug-in by address: handed out as made.
Opened openClap(const std::string& plugin, const Settings& settings) {
    auto made = ClapInstance::create(plugin, settings);
    if (!made) {
        return made.error();
    }
    return std::unique_ptr<PluginInstance>(std::move(made).value());
}
#else
Opened clapNotBuilt(const std::string& plugin, const Settings& /*settings*/) {
    return makeError(ErrorKind::FormatNotBuilt, plugin,
                     "names a CLAP plug-in, and this build does not host CLAP");
}
#endif
#ifndef KAVRO_HOST_VST3
Opened vst3NotBuilt(const std::string& plugin, const Settings& /*settings*/) {
    return makeError(ErrorKind::FormatNotBuilt, plugin,
                     "names a VST3 plug-in, and this build does not host VST3");
}
#endif

#ifndef KAVRO_HOST_LV2
Opened lv2NotBuilt(const std::string& plugin, const Settings& /*settings*/) {
    return makeError(ErrorKind::FormatNotBuilt, plugin,
                     "names an LV2 plug-in, and this build hosts VST 2.4 only");
}
#endif

// What a path's end says of its format, and whether it must then be a folder
// (a bundle) or a file; a path that does not exist matches either.
enum class PathKind { Folder, File };
struct Backend {
    PluginFormat format;
    const char* suffix;  // empty: named by no suffix
    PathKind kind;
    Opener open;
};

// One row per hosted format. VST 2.4 comes first: it is what a path that
// names no other format is taken for.
constexpr Backend kBackends[] = {
    {PluginFormat::Vst2, "", PathKind::File, &openAs<Vst2Instance>},
#ifdef KAVRO_HOST_LV2
    {PluginFormat::Lv2, ".lv2", PathKind::Folder, &openAs<Lv2Instance>},
#else
    {PluginFormat::Lv2, ".lv2", PathKind::Folder, &lv2NotBuilt},
#endif
#ifdef KAVRO_HOST_CLAP
    {PluginFormat::Clap, ".clap", PathKind::File, &openClap},
#else
    {PluginFormat::Clap, ".clap", PathKind::File, &clapNotBuilt},
#endif
#ifdef KAVRO_HOST_VST3
    {PluginFormat::Vst3, ".vst3", PathKind::Folder, &openAs<Vst3Instance>},
#else
    {PluginFormat::Vst3, ".vst3", PathKind::Folder, &vst3NotBuilt},
#endif
};

// "urn:...", "http://...", "file://...": a scheme of at least two characters
// (so "C:\..." stays a path), letters first.
bool looksLikeUri(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2 ||
        std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool endsWith(std::string text, const std::string& suffix) {
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return !suffix.empty() && text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "com.quorla.kavro": dotted letters, digits, '-' and '_', not ending like a
// library or bundle file.
bool looksLikeClapId(const std::string& text) {
    if (text.empty() || text.find('.') == std::string::npos || text.front() == '.') {
        return false;
    }
    for (const char* suffix : {".so", ".dll", ".dylib", ".clap", ".lv2", ".vst", ".vst3"}) {
        if (endsWith(text, suffix)) {
            return false;
        }
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
    });
}

// The backend whose suffix the path ends in, where the path is of that
// backend's kind or does not exist.
const Backend* bySuffix(const std::string& plugin, bool exists, bool isFolder) {
    for (const Backend& backend : kBackends) {
        const bool kindFits = !exists || isFolder == (backend.kind == PathKind::Folder);
        if (kindFits && endsWith(plugin, backend.suffix)) {
            return &backend;
        }
    }
    return nullptr;
}

}  // namespace

PluginFormat formatOf(const std::string& plugin) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool isFolder = fs::is_directory(plugin, ec);
    const bool exists = isFolder || fs::exists(plugin, ec);
    if (isFolder && fs::is_regular_file(fs::path(plugin) / "manifest.ttl", ec)) {
        return PluginFormat::Lv2;
    }
    // One plug-in of a CLAP module ("file.clap#id"), or a CLAP plug-in's id.
    if (plugin.find(".clap#") != std::string::npos || (!exists && looksLikeClapId(plugin))) {
        return PluginFormat::Clap;
    }
    if (const Backend* backend = bySuffix(plugin, exists, isFolder)) {
        return backend->format;
    }
    // A VST3 module inside its bundle: <name>.vst3/Contents/<architecture>/<file>.
    const fs::path bundle = fs::path(plugin).parent_path().parent_path().parent_path();
    if (exists && !isFolder && bundle.extension() == ".vst3") {
        return PluginFormat::Vst3;
    }
    return !exists && looksLikeUri(plugin) ? PluginFormat::Lv2 : PluginFormat::Vst2;
}

Opened openPlugin(const std::string& plugin, const Settings& settings) {
    const PluginFormat format = formatOf(plugin);
    for (const Backend& backend : kBackends) {
        if (backend.format == format) {
            return backend.open(plugin, settings);
        }
    }
    return kBackends[0].open(plugin, settings);
}

}  // namespace kavro::host
