// The command line that starts a built tool of this build: its path, behind
// the program that runs this build's programs when they cannot start by
// themselves (qemu for a cross build). A test that starts the tool through a
// shell or posix_spawnp then runs it the way ctest runs the test itself.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

extern char** environ;
#endif

#ifndef KAVRO_TOOL_LAUNCHER
#define KAVRO_TOOL_LAUNCHER ""
#endif

namespace kavro::test {

// The launcher's words (none natively), then the tool.
inline std::vector<std::string> toolCommand(const std::string& toolPath) {
    std::vector<std::string> words;
    std::istringstream launcher(KAVRO_TOOL_LAUNCHER);
    for (std::string word; launcher >> word;) {
        words.push_back(word);
    }
    words.push_back(toolPath);
    return words;
}

#ifndef _WIN32
// Starts the tool with these arguments in the background, its standard error
// written to `stderrPath` and its standard output to `stdoutPath`, or to the
// open descriptor `stdoutFd` when one is given. Answers its pid, or -1.
inline pid_t spawnTool(const std::string& toolPath, const std::vector<std::string>& arguments,
                       const std::string& stdoutPath, const std::string& stderrPath,
                       int stdoutFd = -1) {
    std::vector<std::string> args = toolCommand(toolPath);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
#endif

}  // namespace kavro::test
