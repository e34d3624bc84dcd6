// The "code_repos" op: project folders (with a ".git" folder) in the usual places under
// the home folder, two levels deep.
#include <filesystem>

#include "code/claude.hpp"
#include "code/code_ops.hpp"
#include "common/text.hpp"

namespace orvel {

namespace {

namespace fs = std::filesystem;

// Calls `visit` with every visible subfolder of `folder`, in the file system's order;
// true from `visit` means the entry is a repository.
template <class Visit>
void each_visible_folder(const fs::path& folder, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        std::string name = utf8_lossy(path.filename().native());
        if (!is_folder(path) || starts_with(name, ".")) continue;
        visit(path, name);
    }
}

}  // namespace

json code_repos_op() {
    json repos = json::array();
    auto add = [&](const fs::path& path, const std::string& name) {
        repos.push_back(json{{"name", name}, {"path", utf8_lossy(path.native())}});
    };
    for (const char* root : {"Developer", "Projects", "Code", "code", "src", "repos", "dev", "GitHub", "Documents/GitHub"}) {
        each_visible_folder(under_home(root), [&](const fs::path& entry, const std::string& name) {
            if (is_folder(entry / ".git")) {
                add(entry, name);
                return;
            }
            each_visible_folder(entry, [&](const fs::path& inner, const std::string& inner_name) {
                if (is_folder(inner / ".git")) add(inner, inner_name);
            });
        });
    }
    return json{{"repos", std::move(repos)}};
}

}  // namespace orvel
