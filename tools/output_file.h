// The output file, written whole or not at all: the audio goes to a hidden
// temporary file beside the file it replaces and is renamed into place at the
// end; on every failure the temporary file is removed.
#pragma once

#include <optional>
#include <string>

#include "render_error.h"

namespace kavro::render {

class OutputFile {
  public:
    // Checks where `output` lands and creates the temporary file there. An
    // existing output that is not a regular file (a device, a FIFO, a socket,
    // a folder) is refused and left as it is; a symbolic link has the file it
    // points to replaced, and stays. An output that is the file `input` (by
    // any name, link or mount that reaches it) is a usage error, with or
    // without `overwrite`; empty `input`: no input file.
    static Result<OutputFile> create(const std::string& output, bool overwrite,
                                     const std::string& input);
    // The checks of create() alone, before any work: answers the file the
    // output replaces.
    static Result<std::string> check(const std::string& output, bool overwrite,
                                     const std::string& input);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    // The temporary file to write.
    const std::string& path() const noexcept { return temporary; }
    // Moves the finished file into place.
    std::optional<Error> commit();

  private:
    OutputFile() = default;
    std::string temporary;
    std::string destination;  // the file replaced (a link's target)
    std::string shown;        // the name the user gave
    bool overwrite = false;
};

}  // namespace kavro::render
