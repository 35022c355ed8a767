#include "open_plugin.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "plugin_host.h"
#ifdef KAVRO_HOST_LV2
#include "lv2_host.h"
#endif
#ifdef KAVRO_HOST_CLAP
#include "clap_instance.h"
#endif

namespace kavro::host {

namespace {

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

bool endsWithBundleSuffix(std::string text) {
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const std::string suffix = ".lv2";
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool namesClap(const std::string& plugin) noexcept {
    const std::string suffix = ".clap";
    std::error_code ec;
    return (plugin.size() > suffix.size() &&
            plugin.compare(plugin.size() - suffix.size(), suffix.size(), suffix) == 0) ||
           plugin.find(".clap#") != std::string::npos
#ifdef KAVRO_HOST_CLAP
           || (looksLikeClapId(plugin) && !std::filesystem::exists(plugin, ec))
#endif
        ;
}

}  // namespace

PluginFormat formatOf(const std::string& plugin) noexcept {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (namesClap(plugin)) {
        return PluginFormat::Clap;
    }
    if (fs::is_directory(plugin, ec)) {
        return fs::is_regular_file(fs::path(plugin) / "manifest.ttl", ec) ||
                       endsWithBundleSuffix(plugin)
                   ? PluginFormat::Lv2
                   : PluginFormat::Vst2;
    }
    if (fs::exists(plugin, ec)) {
        return PluginFormat::Vst2;
    }
    return looksLikeUri(plugin) || endsWithBundleSuffix(plugin) ? PluginFormat::Lv2
                                                                : PluginFormat::Vst2;
}

Result<std::unique_ptr<PluginInstance>> openPlugin(const std::string& plugin,
                                                   const Settings& settings) noexcept {
    if (formatOf(plugin) == PluginFormat::Clap) {
#ifdef KAVRO_HOST_CLAP
        auto made = ClapInstance::create(plugin, settings);
        if (!made) {
            return made.error();
        }
        return std::unique_ptr<PluginInstance>(std::move(made).value());
#else
        return Error{ErrorKind::FormatNotBuilt,
                     std::string(describe(ErrorKind::FormatNotBuilt)) + ": " + plugin +
                         ": names a CLAP plug-in, and this build does not host CLAP"};
#endif
    }
    if (formatOf(plugin) == PluginFormat::Lv2) {
#ifdef KAVRO_HOST_LV2
        auto made = Lv2Instance::create(plugin, settings);
        if (!made) {
            return made.error();
        }
        return std::unique_ptr<PluginInstance>(
            std::make_unique<Lv2Instance>(std::move(made).value()));
#else
        return Error{ErrorKind::FormatNotBuilt,
                     std::string(describe(ErrorKind::FormatNotBuilt)) + ": " + plugin +
                         ": names an LV2 plug-in, and this build hosts VST 2.4 only"};
#endif
    }
    auto made = Instance::create(plugin, settings);
    if (!made) {
        return made.error();
    }
    return std::unique_ptr<PluginInstance>(std::make_unique<Instance>(std::move(made).value()));
}

}  // namespace kavro::host
