// settings.json as the settings reader takes it. Whatever it accepts, the file the
// writer makes of it reads back to the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/settings.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A missing computerName is computed: from HOSTNAME, without running `hostname` each time.
    ::setenv("HOSTNAME", "fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SettingsParse parsed = parse_settings(text);
    if (!parsed.settings) {
        if (parsed.error.empty()) std::abort();
        return 0;
    }
    SettingsParse again = parse_settings(settings_text(*parsed.settings));
    if (!again.settings || !(*again.settings == *parsed.settings)) std::abort();
    return 0;
}
