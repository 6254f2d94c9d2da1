// The packaged front end: lookups and fall-backs, damaged entries, the build step, and the
// files linked into this build.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <regex>

#include "app/assets.hpp"
#include "app/content_type.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::read_file;

namespace fs = std::filesystem;

std::string compress(const std::string& s) {
    // Brotli's bound for the worst case, plus a little, is the capacity; n starts as that room and
    // comes back as the number of bytes written.
    std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
    std::size_t n = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()),
                                      &n, reinterpret_cast<uint8_t*>(out.data())));
    // Cuts the unused zero bytes off, so that the size recorded for an entry is the size of its
    // compressed data.
    out.resize(n);
    return out;
}

// A small table built in the test: entry page, a module, a folder's index, a page, and
// two damaged entries.
struct Fixture {
    // Compressed bodies one after another; a record finds its own by offset and compressed size.
    std::string blob;
    std::vector<app::PackagedFile> files;
    std::vector<std::string> paths;

    // Appends one entry whose offset is the blob's length before the data is added. A raw_size of
    // 0 means the true size; another value is recorded as given, as /broken.js does with 99 for 6
    // bytes. The path stays empty until table() fills it in.
    void add(const std::string& path, const std::string& content, std::string_view type, std::size_t raw_size = 0) {
        const std::string c = compress(content);
        paths.push_back(path);
        files.push_back({{}, blob.size(), c.size(), raw_size ? raw_size : content.size(), type});
        blob += c;
    }
    // Call it once, after the last add(). It pairs files and paths by index and then sorts files
    // alone, so a second call would put paths on the wrong records: /index.html is added first
    // below but sorts last. The bytes are passed as a span, which owns nothing, so keep the
    // fixture alive as long as the table.
    app::EmbeddedAssetTable table() {
        for (std::size_t i = 0; i < files.size(); ++i) files[i].path = paths[i];
        std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; });
        return app::EmbeddedAssetTable(files,
                                       std::span(reinterpret_cast<const unsigned char*>(blob.data()), blob.size()));
    }
};

TEST(AssetsTest, LookupAndFallBacks) {
    Fixture f;
    f.paths.reserve(8);
    f.add("/index.html", "<!doctype html>entry", "text/html");
    f.add("/assets/app-1a2b3c4d.js", "export const x = 1;", "text/javascript");
    f.add("/docs/index.html", "docs", "text/html");
    f.add("/about.html", "about", "text/html");
    f.add("/broken.js", "broken", "text/javascript", 99);  // size differs from the record
    f.add("/a%20b.css", "encoded name", "text/css");
    auto t = f.table();

    // path names the entry that answered, which shows the route taken: the exact path, a page
    // (/about), a folder's index (/docs) or else the entry page. A query does not take part in the
    // lookup, so ?v=2 finds the same file.
    struct Case {
        const char* request;
        const char* path;
        const char* type;
    } cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/copilot", "/index.html", "text/html"},
        {"/notes?id=3#top", "/index.html", "text/html"},
        {"/assets/app-1a2b3c4d.js", "/assets/app-1a2b3c4d.js", "text/javascript"},
        {"/assets/app-1a2b3c4d.js?v=2", "/assets/app-1a2b3c4d.js", "text/javascript"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        // A missing module gets the entry page, as HTML (the browser then refuses it).
        {"/assets/missing.js", "/index.html", "text/html"},
        // A damaged entry counts as missing.
        {"/broken.js", "/index.html", "text/html"},
        // The path is looked up as it stands, without decoding.
        {"/a%20b.css", "/a%20b.css", "text/css"},
        {"/a b.css", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto a = t.serve(c.request);
        ASSERT_TRUE(a) << c.request;
        EXPECT_EQ(a->path, c.path) << c.request;
        EXPECT_EQ(a->content_type, c.type) << c.request;
    }
    EXPECT_EQ(t.serve("/assets/app-1a2b3c4d.js")->body, "export const x = 1;");

    // Without an entry page nothing answers a miss.
    Fixture g;
    g.paths.reserve(2);
    g.add("/x.js", "x", "text/javascript");
    auto t2 = g.table();
    EXPECT_FALSE(t2.serve("/").has_value());
    EXPECT_TRUE(t2.serve("/x.js").has_value());
}

TEST(AssetsTest, ContentTypesByExtension) {
    struct Case {
        const char *path, *type;
    } cases[] = {{"/index.html", "text/html"},
                 {"/a/b.js", "text/javascript"},
                 {"/x.mjs", "text/javascript"},
                 {"/s.css", "text/css"},
                 {"/l.svg", "image/svg+xml"},
                 {"/l.PNG", "image/png"},
                 {"/p.jpg", "image/jpeg"},
                 {"/f.woff2", "font/woff2"},
                 {"/noext", "application/octet-stream"},
                 {"/dir.d/file", "application/octet-stream"}};
    // The extension is compared without regard to case (.PNG), and a dot in a folder name does not
    // count: /dir.d/file gets the default type.
    for (const auto& c : cases) EXPECT_EQ(app::content_type_for(c.path), c.type) << c.path;
}

TEST(AssetsTest, TheLinkedFrontEndDecompressesWhole) {
    const auto& t = app::embedded_assets();
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(t.files().empty());
    ASSERT_NE(t.find("/index.html"), nullptr);
    const fs::path dist = LUMORA_FRONTEND_DIST_FOR_TESTS;
    for (const auto& f : t.files()) {
        auto body = t.decompress(f);
        ASSERT_TRUE(body) << f.path;
        // substr(1) drops the leading slash; joined as an absolute path, the name would replace
        // dist instead of extending it.
        EXPECT_EQ(*body, read_file(dist / std::string(f.path.substr(1)))) << f.path;
        EXPECT_EQ(f.content_type, app::content_type_for(f.path));
    }
}

TEST(AssetsTest, TheBuildStepSortsAndSharesIdenticalFiles) {
    test::TempDir dir;
    const fs::path dist = dir / "dist";
    fs::create_directories(dist / "pets");
    std::ofstream(dist / "index.html") << "<html>entry</html>";
    std::ofstream(dist / "pets" / "a.png") << std::string(5000, 'p');
    std::ofstream(dist / "pets" / "b.png") << std::string(5000, 'p');
    std::ofstream(dist / "app.js") << "export {}";
    auto r = test::run_program({LUMORA_EMBED_TOOL, dist.string(), (dir / "out").string(), "5"}, {});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string table = read_file(dir / "out" / "assets_table.cpp");
    std::smatch m;
    // Matches one row of the generated table: path, three unsigned numbers and the content type.
    // Group 2, the first number, is the offset into the blob.
    const std::regex entry(R"re(\{"(/[^"]*)", (\d+)u, (\d+)u, (\d+)u, "([^"]*)"\})re");
    std::vector<std::string> paths;
    std::map<std::string, std::string> offsets;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it) {
        paths.push_back((*it)[1]);
        offsets[(*it)[1]] = (*it)[2];
    }
    // Comparing the whole list checks the order and also that the two identical images keep a row
    // each.
    EXPECT_EQ(paths, (std::vector<std::string>{"/app.js", "/index.html", "/pets/a.png", "/pets/b.png"}));
    // Equal contents are stored once, so both images point to the same place.
    EXPECT_EQ(offsets["/pets/a.png"], offsets["/pets/b.png"]);
    EXPECT_NE(offsets["/app.js"], offsets["/index.html"]);
    const std::string s = read_file(dir / "out" / "assets_blob.S");
    EXPECT_NE(s.find(".incbin"), std::string::npos);
    // This section marks the object as not needing an executable stack; without it GNU linkers may
    // make the program's stack executable.
    EXPECT_NE(s.find(".section .note.GNU-stack,\"\",@progbits"), std::string::npos);

    // A folder without an entry page is refused.
    fs::remove(dist / "index.html");
    EXPECT_NE(test::run_program({LUMORA_EMBED_TOOL, dist.string(), (dir / "out2").string(), "5"}, {}).code, 0);
}

}  // namespace
}  // namespace lumora
