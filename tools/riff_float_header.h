// Float WAV files in the plainest header: an extensible format chunk naming
// float samples is rewritten in place as a plain float format chunk (with its
// size field, as many readers expect) and a padding chunk of the same total
// size. Integer formats and files that are not RIFF are left as they are.
#pragma once

#include <string>

namespace kavro::audio {

// Answers false, with `problem` set, when the file could not be read or
// written; a file that needs no change answers true.
bool plainFloatHeader(const std::string& path, std::string& problem);

}  // namespace kavro::audio
