// The CLAP fuzz target's driver: the edition compiled in, reached through its
// own clap_entry.
#include <clap/entry.h>

#include "clap_host_driver.h"
#include "fuzz_drivers.h"

namespace kavro::fuzz {

int driveClap(const std::uint8_t* data, std::size_t size) {
    return driveClapEntry(&clap_entry, data, size);
}

}  // namespace kavro::fuzz
