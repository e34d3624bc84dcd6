// For the sudden-death test of settings.json: saves settings again and again the way the
// application does, save k holding sudden_death::saved_settings(k) from the given first k
// on, and writes k and a line feed on standard output after each save. Runs until killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "settings_sudden_death.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: settings-saver <settings.json> <first save number>\n", stderr);
        return 2;
    }
    using namespace orvel;
    std::uint64_t k = std::stoull(argv[2]);
    SettingsStore store(argv[1], sudden_death::saved_settings(k));
    for (;; ++k) {
        const Settings next = sudden_death::saved_settings(k);
        store.update([&](Settings& s) { s = next; });
        save_settings(store);
        const std::string line = std::to_string(k) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
}
