// The bridge's file route: which files a page may read (storage roots only, media only, links
// resolved), byte ranges, and who may ask (the key or the session cookie, Host and Origin).
#include <gtest/gtest.h>

#include <fstream>

#include "shell/bridge/client.hpp"
#include "shell/bridge/file_route.hpp"
#include "shell/bridge/server.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bridge::FileRefusal;
using bridge::RangeAnswer;

// Checks the helpers for ranges, percent escapes, media types and path resolution directly, then
// asks a running bridge for the same kinds of files over HTTP. Tree lays out real files and
// symlinks in a temporary folder; Served starts a bridge whose file scope points at that tree and
// sends it requests with a matching Host. The case tables pair one input with its exact outcome,
// and the text streamed into a check names the failing row. Order matters in Served: the tree must
// exist before the scope callback copies its root, and the port is known only after the start.
void write(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Escapes all but letters, digits and "-_.~", so a slash, space or "&" in a path cannot split the
// query it is put into: "/a b" becomes "%2Fa%20b".
std::string encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Reading each byte as unsigned keeps isalnum defined and both table indexes within 0 to 15.
    // Byte 0xE9 gives "%E9"; as a negative char it would index before the table.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A header that parses but selects no byte is Unsatisfiable; one that does not parse counts as if
// it were absent and gives Whole. With 100 bytes the last offset is 99, so "bytes=100-" is the
// first kind and "bytes=20-10" the second.
TEST(FileRouteTest, RangeAnswers) {
    using K = RangeAnswer::Kind;
    // Both offsets are inclusive and are compared for Partial rows only; the zeros in the other
    // rows are fillers.
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t size;
        K kind;
        std::uint64_t first, last;
    } cases[] = {
        {std::nullopt, 100, K::Whole, 0, 0},
        {"bytes=0-", 100, K::Partial, 0, 99},
        {"bytes=10-19", 100, K::Partial, 10, 19},
        {"BYTES = 5-5", 100, K::Whole, 0, 0},  // not the unit's form
        {"Bytes=5-5", 100, K::Partial, 5, 5},
        {"bytes=90-500", 100, K::Partial, 90, 99},  // the end is clamped
        {"bytes=-10", 100, K::Partial, 90, 99},
        {"bytes=-500", 100, K::Partial, 0, 99},
        {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
        {"bytes=100-200", 100, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},  // nothing to send
        // Malformed or several ranges: the whole file.
        {"bytes=20-10", 100, K::Whole, 0, 0},
        {"bytes=0-1,5-6", 100, K::Whole, 0, 0},
        {"bytes=a-b", 100, K::Whole, 0, 0},
        {"bytes=1-2-3", 100, K::Whole, 0, 0},
        {"bytes=-", 100, K::Whole, 0, 0},
        {"items=0-1", 100, K::Whole, 0, 0},
        {"bytes=+1-2", 100, K::Whole, 0, 0},
        {"bytes=99999999999999999999-", 100, K::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        // A leading minus counts from the end: "bytes=-10" of 100 bytes starts at 100 - 10 = 90
        // and ends at 99, while "bytes=-500" asks for more than there is and starts at 0.
        const auto r = bridge::parse_range(c.header, c.size);
        const std::string what(c.header.value_or("(none)"));
        EXPECT_EQ(r.kind, c.kind) << what;
        if (c.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first) << what;
            EXPECT_EQ(r.last, c.last) << what;
        }
    }
}

// Hex digits are accepted in either case, and "+" stays a plus: this is percent decoding, not form
// decoding, where it would mean a space.
TEST(FileRouteTest, PercentDecodingAndMediaTypes) {
    EXPECT_EQ(bridge::percent_decode("%2Fa%20b%2fc+d"), "/a b/c+d");
    EXPECT_EQ(bridge::percent_decode(""), "");
    // One bad escape fails the whole value instead of being passed through. "%00" is well formed
    // but refused too, as a NUL would cut the path short for C file calls.
    for (const char* bad : {"%", "%4", "%zz", "a%0", "%00", "a%00b"})
        EXPECT_EQ(bridge::percent_decode(bad), std::nullopt) << bad;

    // Only the last extension of the last path component counts, in either case: "/x/a.png/b" has
    // none, and "a.png.html" is html.
    struct Case {
        const char* path;
        std::optional<std::string_view> type;
    } cases[] = {
        {"/x/a.webm", "video/webm"},  {"/x/a.PNG", "image/png"},       {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},     {"a.webp", "image/webp"},        {"a.html", std::nullopt},
        {"a.svg", std::nullopt},      {"lumora.sqlite", std::nullopt}, {"noext", std::nullopt},
        {"/x/a.png/b", std::nullopt}, {"a.png.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge::media_type_for(c.path), c.type) << c.path;
}

// A storage root with media, a sibling whose name begins like it, and a folder outside.
struct Tree {
    Tree() {
        root = dir.path() / "LUMORA";
        write(root / "Data" / "videos" / "clip.webm", "video");
        write(root / "Data" / "screenshots" / "a.png", "png");
        write(root / "Data" / "lumora.sqlite", "db");
        write(root / "Data" / "page.html", "<script>");
        // The name starts with the root's own text, so comparing paths as plain strings would take
        // this folder for a part of the root. Comparing whole components keeps them apart.
        write(dir.path() / "LUMORA2" / "x.png", "sibling");
        write(dir.path() / "outside" / "secret.png", "secret");
        fs::create_directories(root / "Data" / "dir.png");
        // Three links with the same .png ending: to a picture outside, to a picture inside, and to
        // a page inside. The link's own name and place look acceptable in all three, so only
        // following it to its target gives the right answer.
        fs::create_symlink(dir.path() / "outside" / "secret.png", root / "Data" / "escape.png");
        fs::create_symlink(root / "Data" / "screenshots" / "a.png", root / "Data" / "inside.png");
        fs::create_symlink(root / "Data" / "page.html", root / "Data" / "disguised.png");
        // Lets a request reach a file of the root by a spelling that does not begin with the
        // root's path.
        fs::create_symlink(root, dir.path() / "root-link");
        scope.roots = {root};
        // Relative requests start here and not at the root itself: "videos/clip.webm" means
        // Data/videos/clip.webm.
        scope.relative_base = root / "Data";
    }
    test::TempDir dir;
    fs::path root;
    bridge::FileScope scope;
};

TEST(FileRouteTest, OnlyMediaFilesInsideTheStorageRootsResolve) {
    Tree t;
    // The temporary folder may itself lie behind a link, so the expected paths are built from the
    // canonical root, the form in which resolved paths come back.
    const fs::path real = fs::canonical(t.root);
    // A row with neither a path nor a third value expects Forbidden; the NotFound and BadRequest
    // rows name their refusal.
    struct Case {
        std::string requested;
        std::optional<fs::path> resolved;  // nothing: refused with `refusal`
        FileRefusal refusal = FileRefusal::Forbidden;
    } cases[] = {
        {(t.root / "Data/videos/clip.webm").string(), real / "Data/videos/clip.webm"},
        {"videos/clip.webm", real / "Data/videos/clip.webm"},  // stored relative: from Data
        {(t.root / "Data/videos/../screenshots/a.png").string(), real / "Data/screenshots/a.png"},
        {"inside.png", real / "Data/screenshots/a.png"},  // a link that stays inside
        {(t.dir.path() / "root-link/Data/screenshots/a.png").string(), real / "Data/screenshots/a.png"},
        {(t.dir.path() / "LUMORA2/x.png").string(), std::nullopt},  // the sibling "…/LUMORA2"
        {"../../LUMORA2/x.png", std::nullopt},
        {(t.dir.path() / "outside/secret.png").string(), std::nullopt},
        {"escape.png", std::nullopt},     // a link that leads outside
        {"disguised.png", std::nullopt},  // a .png link to a page: judged by the real name
        {"lumora.sqlite", std::nullopt},  // inside, but not media
        {"page.html", std::nullopt},
        {"dir.png", std::nullopt},        // not a file
        {t.root.string(), std::nullopt},  // the root itself
        {"videos/missing.webm", std::nullopt, FileRefusal::NotFound},
        {"", std::nullopt, FileRefusal::BadRequest},
        {std::string("a\0b.png", 7), std::nullopt, FileRefusal::BadRequest},
    };
    for (const auto& c : cases) {
        auto r = bridge::resolve_media_file(c.requested, t.scope);
        if (c.resolved) {
            ASSERT_TRUE(r.ok()) << c.requested;
            EXPECT_EQ(*r, *c.resolved) << c.requested;
        } else {
            ASSERT_FALSE(r.ok()) << c.requested;
            EXPECT_EQ(r.error(), c.refusal) << c.requested;
        }
    }
    // A second root (the default one, where recordings land) counts too; no root, nothing.
    bridge::FileScope two = t.scope;
    // The link refused above now resolves, because its target lies in the second root: the
    // target's place decides, not the root through which it was asked for.
    two.roots.push_back(t.dir.path() / "outside");
    EXPECT_TRUE(bridge::resolve_media_file("escape.png", two).ok());
    EXPECT_FALSE(bridge::resolve_media_file((t.root / "Data/screenshots/a.png").string(), bridge::FileScope{}).ok());
}

// Failures throw, since the ASSERT macros return from their function and cannot be used in a
// constructor.
struct Served {
    Served() {
        bridge::BridgeOptions options;
        options.page_origin = "lumora-app://localhost";
        // The root is copied into the callback, which therefore does not refer back to this
        // object, and a new scope is built on each call.
        options.file_scope = [root = tree.root] { return bridge::FileScope{{root}, root / "Data"}; };
        auto b = bridge::Bridge::start(h.shared_ctx(), app::embedded_assets(), options);
        if (!b.ok()) throw std::runtime_error(b.error());
        bridge = std::move(*b);
        host = "127.0.0.1:" + std::to_string(bridge->port());
        // 200,000 bytes: several chunks of the streamed body.
        for (int i = 0; i < 20000; ++i) content += "0123456789";
        // The file appears only after the bridge has started, so it must be looked up per request.
        // The byte at offset n is the digit n % 10, which makes a range shifted by one byte
        // visible.
        write(tree.root / "Data" / "videos" / "long.webm", content);
    }
    // With `key` false the target carries no credential, so a case can add a cookie or a different
    // key.
    std::string target(std::string_view path, bool key = true) const {
        return "/file?path=" + encode(path) + (key ? "&key=" + bridge->file_key() : "");
    }
    // Appends the matching Host to its own copy of the headers. A transport failure throws, so a
    // returned answer is a real HTTP answer.
    bridge::HttpAnswer get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {},
                           std::string_view method = "GET") const {
        headers.emplace_back("Host", host);
        auto r = bridge::http_request(bridge->port(), method, target, headers, 10s);
        if (!r.ok()) throw std::runtime_error(r.error());
        return *r;
    }
    Tree tree;
    test::CommandHarness h;
    // Declared after the tree and the harness, hence destroyed before them: the bridge uses the
    // harness context and serves files from the tree.
    std::unique_ptr<bridge::Bridge> bridge;
    std::string host, content;
};

TEST(BridgeFileRouteTest, WholeFilesAndRangesWithTheirHeaders) {
    Served s;
    const std::string video = (s.tree.root / "Data/videos/long.webm").string();

    auto whole = s.get(s.target(video));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, s.content);
    EXPECT_EQ(whole.header("Content-Type"), "video/webm");
    EXPECT_EQ(whole.header("Content-Length"), "200000");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(whole.header("Content-Security-Policy"), "default-src 'none'; sandbox");

    // One range, across the streaming chunks.
    auto part = s.get(s.target(video), {{"Range", "bytes=65530-131080"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("Content-Range"), "bytes 65530-131080/200000");
    // Both ends are sent, so the length is 131080 - 65530 + 1 = 65551 bytes; without the 1 the
    // last byte would be lost.
    EXPECT_EQ(part.body, s.content.substr(65530, 131080 - 65530 + 1));
    auto tail = s.get(s.target(video), {{"Range", "bytes=-5"}});
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "56789");

    auto beyond = s.get(s.target(video), {{"Range", "bytes=200000-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */200000");
    EXPECT_EQ(beyond.body, "");

    // HEAD must report what GET would for the same range, here 206 and ten bytes for offsets 0 to
    // 9, with the body left out.
    auto head = s.get(s.target(video), {{"Range", "bytes=0-9"}}, "HEAD");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.header("Content-Length"), "10");
    EXPECT_EQ(head.body, "");

    auto picture = s.get(s.target("screenshots/a.png"));  // relative: from Data
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("Content-Type"), "image/png");
    EXPECT_EQ(picture.body, "png");
}

// A foreign origin without a key gets 403 and not 401, which shows that Origin is judged before
// the credential.
TEST(BridgeFileRouteTest, RefusalsAndTheirOrder) {
    Served s;
    const std::string png = (s.tree.root / "Data/screenshots/a.png").string();
    // The cookie carries the bridge token, while the query carries a separate file key. They are
    // not interchangeable: the token sent as the key gets 401.
    const std::string cookie = "lumora_session=" + s.bridge->token();
    using H = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::string method, target;
        H headers;
        int status;
    } cases[] = {
        {"with the key", "GET", s.target(png), {}, 200},
        {"with the session cookie", "GET", s.target(png, false), {{"Cookie", cookie}}, 200},
        {"from the desktop pages", "GET", s.target(png), {{"Origin", "lumora-app://localhost"}}, 200},
        {"from the bridge's pages", "GET", s.target(png), {{"Origin", "http://" + s.host}}, 200},
        {"without a credential", "GET", s.target(png, false), {}, 401},
        {"with a wrong key", "GET", s.target(png, false) + "&key=guess", {}, 401},
        {"with the bridge token as key", "GET", s.target(png, false) + "&key=" + s.bridge->token(), {}, 401},
        {"from a foreign origin", "GET", s.target(png), {{"Origin", "http://evil.example"}}, 403},
        {"from another scheme's page", "GET", s.target(png), {{"Origin", "lumora-app://evil"}}, 403},
        {"a foreign origin without a key", "GET", s.target(png, false), {{"Origin", "http://evil.example"}}, 403},
        {"another method", "POST", s.target(png), {}, 405},
        {"outside the root", "GET", s.target((s.tree.dir.path() / "outside/secret.png").string()), {}, 403},
        {"the sibling folder", "GET", s.target((s.tree.dir.path() / "LUMORA2/x.png").string()), {}, 403},
        {"a link leading outside", "GET", s.target("escape.png"), {}, 403},
        {"not media", "GET", s.target("lumora.sqlite"), {}, 403},
        {"missing", "GET", s.target("videos/none.webm"), {}, 404},
        {"a broken escape", "GET", "/file?path=%zz&key=" + s.bridge->file_key(), {}, 400},
        {"no path", "GET", "/file?key=" + s.bridge->file_key(), {}, 400},
    };
    for (const auto& c : cases) EXPECT_EQ(s.get(c.target, c.headers, c.method).status, c.status) << c.what;

    // A foreign Host is refused before anything else.
    auto r = bridge::http_request(s.bridge->port(), "GET", s.target(png), {{"Host", "evil.example"}}, 10s);
    // The request above bypasses get(), which would add the bridge's own Host as a second header.
    // Its key and path are good, so only the Host can cause the 403.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 403);
}

}  // namespace
}  // namespace lumora
