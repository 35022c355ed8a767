/*
 * Builds an ordered list of paths where the plug-in module may lie, and loads from the first that
 * is a regular file unless a path is given. The list runs: beside the running executable and in
 * its ../lib/vst, then the build tree's module when built with one, each entry of VST_PATH and
 * then LXVST_PATH, ~/.vst, /usr/local/lib/vst and /usr/lib/vst.
 */
#include "plugin_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "text_fields.h"

#ifndef KAVRO_PLUGIN_FILE_NAME
// The build may set another file name.
#define KAVRO_PLUGIN_FILE_NAME "Kavro.so"
#endif

namespace kavro::render {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a directory does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> pluginSearchList() {
    const std::string file = KAVRO_PLUGIN_FILE_NAME;
    std::vector<std::string> list;
    // Beside the tool.
    char self[4096];
    // readlink writes no terminating null, so one byte is kept back for it; on failure (-1) the
    // entries beside the tool are left out.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = '\0';
        std::string dir(self);
        dir = dir.substr(0, dir.find_last_of('/'));
        list.push_back(dir + "/" + file);
        list.push_back(dir + "/../lib/vst/" + file);  // an installed tool: <prefix>/bin
#ifdef KAVRO_BUILD_TREE_PLUGIN
        // A tool running in its build tree uses the module built there (the
        // tool lives in tools/, Kavro in effect/).
        const std::string buildDir = KAVRO_BUILD_DIR "/";
        // Added only when the tool's directory lies inside the build directory.
        if (dir.compare(0, buildDir.size(), buildDir) == 0) {
            list.push_back(KAVRO_BUILD_TREE_PLUGIN);
            list.push_back(dir + "/../effect/" + file);
        }
#endif
    }
    for (const char* variable : {"VST_PATH", "LXVST_PATH"}) {
        if (const char* value = std::getenv(variable)) {
            for (const auto& dir : text::split(value, ':')) {
                // Skips the empty entries that "::" or a leading or trailing ':' give.
                if (!dir.empty()) {
                    list.push_back(dir + "/");
                    list.back() += file;
                }
            }
        }
    }
    if (const char* home = std::getenv("HOME")) {
        list.push_back(std::string(home) + "/.vst/" + file);
    }
    list.push_back("/usr/local/lib/vst/" + file);
    list.push_back("/usr/lib/vst/" + file);
    return list;
}

Result<std::string> findPlugin(const std::string& given) {
    // A given path is returned without checking that it exists.
    if (!given.empty()) {
        return given;
    }
    const auto list = pluginSearchList();
    for (const auto& candidate : list) {
        if (isFile(candidate)) {
            return candidate;
        }
    }
    std::string where;
    for (const auto& candidate : list) {
        where += (where.empty() ? "" : ", ") + candidate;
    }
    // The message lists every place searched, in order.
    return Error{Failure::Plugin, std::string("cannot find ") + KAVRO_PLUGIN_FILE_NAME +
                                      " (looked in: " + where + "); name one with --plugin PATH"};
}

}  // namespace kavro::render
