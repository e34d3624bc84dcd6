// Prints an embedded page script for the Node tests: the desktop bridge, or
// with the argument "page-api" the shell's page API.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/bridge.hpp"

int main(int argc, char** argv) {
    std::string text;
    if (argc == 1) {
        text = orvel::bridge_script();
    } else if (argc == 2 && std::string_view(argv[1]) == "page-api") {
        text = orvel::page_api_script();
    } else {
        std::fputs("usage: print-bridge [page-api]\n", stderr);
        return 2;
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
