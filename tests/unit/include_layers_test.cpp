// Include direction: every `#include "…"` under src/ names a header of its own layer or of a
// layer below it, as the README's "Layers" list gives them (top first, the folders of a layer
// before the colon). A folder of src/ that the list does not place fails too, so a new folder
// is placed before anything builds on it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/temp_dir.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::string layers_read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Folder of src/ -> its layer (0 the lowest), from the first fenced block under "## Layers".
std::map<std::string, int> layers_from_readme(const std::string& readme) {
    std::map<std::string, int> layers;
    const auto heading = readme.find("\n## Layers\n");
    const auto open = heading == std::string::npos ? heading : readme.find("\n```\n", heading);
    const auto close = open == std::string::npos ? open : readme.find("\n```\n", open + 5);
    if (close == std::string::npos) return layers;
    std::istringstream block(readme.substr(open + 5, close - open - 5));
    std::vector<std::vector<std::string>> rows;  // top first
    for (std::string line; std::getline(block, line);) {
        std::istringstream words(line.substr(0, line.find(':')));
        std::vector<std::string> folders;
        for (std::string w; words >> w;) folders.push_back(w);
        if (!folders.empty()) rows.push_back(std::move(folders));
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& folder : rows[i]) layers[folder] = static_cast<int>(rows.size() - 1 - i);
    return layers;
}

struct Findings {
    std::size_t includes = 0;           // quoted includes of headers under the tree
    std::vector<std::string> upward;    // "file:line includes header"
    std::vector<std::string> unplaced;  // files in folders the layers do not name
};

// Checks every .cpp and .hpp under `src` against `layers`. Quoted includes that name no file
// under `src` (generated files) are not checked.
Findings check_includes(const fs::path& src, const std::map<std::string, int>& layers) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    Findings f;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        const fs::path rel = entry.path().lexically_relative(src);
        const auto from = layers.find(rel.begin()->string());
        if (from == layers.end()) {
            f.unplaced.push_back(rel.string());
            continue;
        }
        std::istringstream text(layers_read_file(entry.path()));
        int line_no = 0;
        for (std::string line; std::getline(text, line);) {
            ++line_no;
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const fs::path target = m[1].str();
            if (!fs::is_regular_file(src / target)) continue;
            ++f.includes;
            const auto to = layers.find(target.begin()->string());
            if (to == layers.end() || to->second > from->second)
                f.upward.push_back(rel.string() + ":" + std::to_string(line_no) + " includes " + target.string());
        }
    }
    std::sort(f.upward.begin(), f.upward.end());
    std::sort(f.unplaced.begin(), f.unplaced.end());
    return f;
}

TEST(IncludeLayersTest, TheCheckFindsUpwardIncludesAndUnplacedFolders) {
    const auto layers = layers_from_readme(
        "# X\n\n## Layers\n\nText.\n\n```\ntop: the top\nmid side: two folders\nbase: the bottom\n```\n\n## Next\n");
    EXPECT_EQ(layers, (std::map<std::string, int>{{"top", 2}, {"mid", 1}, {"side", 1}, {"base", 0}}));

    test::TempDir dir;
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((dir.path() / rel).parent_path());
        std::ofstream(dir.path() / rel) << text;
    };
    write("base/b.hpp", "#pragma once\n");
    write("mid/m.hpp", "#include \"base/b.hpp\"\n#include \"side/s.hpp\"\n#include <vector>\n");
    write("side/s.hpp", "#include \"mid/m.hpp\"\n");
    write("top/t.cpp", "#include \"mid/m.hpp\"\n#include \"generated.hpp\"\n");
    write("base/bad.cpp", "// x\n  #  include \"top/t.hpp\"\n#include \"mid/m.hpp\"\n");
    write("top/t.hpp", "");
    write("stray/s.cpp", "#include \"base/b.hpp\"\n");
    const Findings f = check_includes(dir.path(), layers);
    EXPECT_EQ(f.upward,
              (std::vector<std::string>{"base/bad.cpp:2 includes top/t.hpp", "base/bad.cpp:3 includes mid/m.hpp"}));
    EXPECT_EQ(f.unplaced, std::vector<std::string>{"stray/s.cpp"});
    EXPECT_EQ(f.includes, 6u);
}

TEST(IncludeLayersTest, NoIncludeOfTheProgramRunsUpTheReadmesLayers) {
    const fs::path source = LUMORA_SOURCE_DIR;
    const auto layers = layers_from_readme(layers_read_file(source / "README.md"));
    ASSERT_GE(layers.size(), 9u) << "the README's Layers block is missing or unreadable";
    const Findings f = check_includes(source / "src", layers);
    EXPECT_GT(f.includes, 300u);
    EXPECT_EQ(f.unplaced, std::vector<std::string>{}) << "folders of src/ that the README's layers do not place";
    EXPECT_EQ(f.upward, std::vector<std::string>{}) << "includes that run up the README's layers";
}

}  // namespace
}  // namespace lumora
