// Where the user's data lives: the known folders, storage_location.txt, the folder layout,
// the private runtime folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/setup.hpp"
#include "core/white_space.hpp"
#include "platform/known_folders.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::mode_of;

namespace fs = std::filesystem;
using platform::XdgEnv;

// Checks how the places for user data are worked out from the environment and from small text
// files. The XDG values give the configuration and Documents folders; Documents gives the default
// root, and storage_location.txt in the configuration folder may replace it. Unusable values fall
// back to a default instead of raising an error, except for the private folder, which is refused
// when it is not as required. Tests that touch the disk work in their own temporary folder and
// pass the environment as a struct, so the real user's folders are not consulted.
TEST(StorageRootTest, LocationFileTable) {
    const fs::path def = "/home/u/Documents/LUMORA";
    struct Case {
        std::optional<std::string> text;
        fs::path root;
    } cases[] = {
        {std::nullopt, def},
        {"", def},
        {" \t\r\n", def},
        {"/data/lumora\n", "/data/lumora"},
        {"  /data/my lumora  \r\n", "/data/my lumora"},
        // Unicode white space is trimmed: no-break space, ideographic space, line separator.
        {"\u00a0/data/x\u3000\u2028", "/data/x"},
        {"\u00a0\u3000", def},
        // The byte-order mark is not white space.
        {"\ufeff/data/x", "\ufeff/data/x"},
        // Not UTF-8: the default root.
        {"/data/\xff\xfe", def},
        // Relative stays relative; inner blanks stay.
        {"relative/root \n", "relative/root"},
        {"/a  b/c", "/a  b/c"},
    };
    // nullopt and text that is blank after trimming both give the default. The byte-order mark is
    // kept, so that path starts with the mark instead of a slash and is no longer absolute.
    for (const auto& c : cases) EXPECT_EQ(app::storage_root_from(c.text, def), c.root) << c.text.value_or("<none>");
}

TEST(StorageRootTest, WhiteSpaceTrimmingKeepsInvalidBytesAndInnerText) {
    EXPECT_EQ(text::trim_white_space("  a b  "), "a b");
    // Only the end is trimmed, so the two leading blanks stay.
    EXPECT_EQ(text::trim_end_white_space("  a b \u2029\n"), "  a b");
    // The invalid byte stops the trimming: the blank after it goes, the byte itself stays.
    EXPECT_EQ(text::trim_end_white_space("x\xff "), "x\xff");
    EXPECT_EQ(text::trim_white_space("\u0085"), "");
    EXPECT_EQ(text::trim_white_space("\u200b"), "\u200b");  // zero width space is not White_Space
}

TEST(KnownFoldersTest, UserDirsEntries) {
    // $HOME in the file is replaced by this value, not by the variable of the running process.
    const fs::path home = "/home/u";
    struct Case {
        const char* text;
        std::optional<fs::path> want;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", fs::path("/home/u/Docs")},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\n", fs::path("/srv/docs")},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", fs::path("/home/u")},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", std::nullopt},
        {"XDG_DOCUMENTS_DIRX=\"$HOME/a\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Files\\\"\"\n", fs::path("/home/u/My \"Files\"")},
    };
    // $HOME counts only as a whole name, so "$HOMEX/docs" is no match. A result must be absolute
    // and the closing quote present; otherwise nullopt lets the caller choose a fallback. A
    // trailing slash is dropped and \" becomes a plain quote.
    for (const auto& c : cases)
        EXPECT_EQ(platform::parse_user_dir(c.text, "XDG_DOCUMENTS_DIR", home), c.want) << c.text;
}

TEST(KnownFoldersTest, EmptyOrRelativeXdgVariablesAreIgnored) {
    test::TempDir dir;
    // The values are home, configuration, data and runtime folder, in that order. The last three
    // are empty or relative, so each must be ignored.
    XdgEnv env{dir.path().string(), "", "relative/data", "run"};
    EXPECT_EQ(platform::config_home(env), dir.path() / ".config");
    EXPECT_EQ(platform::data_home(env), dir.path() / ".local/share");
    EXPECT_EQ(platform::documents_dir(env), dir.path() / "Documents");
    EXPECT_EQ(platform::downloads_dir(env), dir.path() / "Downloads");
    EXPECT_EQ(platform::app_config_dir(env), dir.path() / ".config/com.lumora.assistant");
    // Without a usable runtime folder: a private folder under the temporary folder.
    const auto rt = platform::app_runtime_dir(env);
    // The user id keeps apart the folders of users who share one temporary folder. With a proper
    // runtime folder, as below, the name has no id.
    EXPECT_EQ(rt.filename(), "com.lumora.assistant-" + std::to_string(::getuid()));
    env.runtime_dir = "/run/user/1000";
    EXPECT_EQ(platform::app_runtime_dir(env), "/run/user/1000/com.lumora.assistant");

    // user-dirs.dirs in the configuration folder names the Documents folder.
    env.config_home = (dir.path() / "cfg").string();
    // Needed first, because opening a file for writing does not create its folder.
    fs::create_directories(env.config_home);
    std::ofstream(dir.path() / "cfg" / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DOWNLOAD_DIR=\"/srv/incoming\"\n";
    EXPECT_EQ(platform::documents_dir(env), dir.path() / "Dokumente");
    // The key in the file is XDG_DOWNLOAD_DIR, without an S, unlike the one for documents.
    EXPECT_EQ(platform::downloads_dir(env), "/srv/incoming");
}

TEST(KnownFoldersTest, PrivateFolderChecks) {
    test::TempDir dir;
    const fs::path fresh = dir / "fresh";
    ASSERT_TRUE(platform::ensure_private_dir(fresh).ok());
    EXPECT_EQ(mode_of(fresh), 0700u);
    // A second call on the same folder must succeed, since each later start finds it already
    // there.
    EXPECT_TRUE(platform::ensure_private_dir(fresh).ok());  // an existing good one

    const fs::path open = dir / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0755);
    // An existing folder with mode 0755 is reported, not quietly changed to 0700.
    auto r = platform::ensure_private_dir(open);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("mode must be 0700"), std::string::npos);

    const fs::path link = dir / "link";
    // The target is the good folder from above, so the link itself is the only reason to refuse.
    // The check must therefore look at the link and not follow it.
    fs::create_directory_symlink(fresh, link);
    EXPECT_FALSE(platform::ensure_private_dir(link).ok());

    const fs::path file = dir / "file";
    std::ofstream(file) << "x";
    EXPECT_FALSE(platform::ensure_private_dir(file).ok());
    // Only the last component is created; a missing parent is an error.
    EXPECT_FALSE(platform::ensure_private_dir(dir / "missing" / "child").ok());
}

TEST(StorageRootTest, ResolvedPathsFollowTheEnvironment) {
    test::TempDir dir;
    // The home folder is never created here, so working out the paths must not depend on it
    // existing.
    XdgEnv env{(dir / "home").string(), (dir / "cfg").string(), "", ""};
    auto p = app::resolve_storage_paths(env);
    EXPECT_EQ(p.default_root, dir / "home/Documents/LUMORA");
    EXPECT_EQ(p.root, p.default_root);
    EXPECT_EQ(p.config_dir, dir / "cfg/com.lumora.assistant");

    fs::create_directories(p.config_dir);
    // The blank first line and the indent are trimmed away, leaving just the path.
    std::ofstream(p.config_dir / "storage_location.txt") << "\n  " << (dir / "elsewhere").string() << "\n";
    // The file is read again on each call. The new root is taken although no such folder exists,
    // and default_root stays as it was.
    EXPECT_EQ(app::resolve_storage_paths(env).root, dir / "elsewhere");
    EXPECT_EQ(app::resolve_storage_paths(env).default_root, dir / "home/Documents/LUMORA");
}

}  // namespace
}  // namespace lumora
