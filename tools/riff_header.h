// Final touches to the header of a WAV or RF64 file libsndfile wrote, in
// place (no chunk moves):
// - the PEAK chunk becomes padding: it holds a time stamp (the same render
//   would not give the same bytes) and peaks the writer may not have scanned;
// - in a WAV, an extensible format chunk naming float samples becomes a plain
//   float format chunk (with the size field many readers expect) and a
//   padding chunk of the same total size.
// Other files are left as they are.
#pragma once

#include <string>

namespace kavro::audio {

// Answers false, with `problem` set, when the file could not be read or
// written; a file that needs no change answers true.
bool settleRiffHeader(const std::string& path, std::string& problem);

}  // namespace kavro::audio
