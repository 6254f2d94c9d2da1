// Key frames: the live decision and its helpers, the batch selection behind extract_keyframes
// and the scene count behind analyze_video_scenes, on a real database and real image files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "services/keyframes/frame_selector.hpp"
#include "services/keyframes/hash.hpp"
#include "services/keyframes/scenes.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/images.hpp"

namespace lumora {
namespace {

namespace kf = keyframes;

std::uint64_t first_bits(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

class KeyframesTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L");
        lecture("M");
        // The media folders exist before the scope is taken, as they do once the program set up.
        for (const char* sub : {"Data/screenshots", "Data/keyframes"}) std::filesystem::create_directories(root() / sub);
        auto f = kf::frame_files(ctx(), pool());
        ASSERT_TRUE(f.ok());
        files = std::move(f).value();
    }

    // An 8 x 8 grey PNG in the screenshots folder whose hash is first_bits(n); its path.
    std::string image(const std::string& name, int n) {
        const auto file = root() / "Data" / "screenshots" / name;
        test::write_png(file, test::grey_8x8([n](int i) { return i < n ? 250 : 5; }));
        return file.string();
    }
    void shot(const std::string& id, const std::string& lecture_id, const std::string& path, std::int64_t at,
              std::optional<std::string> phash = std::nullopt, int key = 0,
              std::optional<std::string> reason = std::nullopt) {
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, phash, is_key_frame, change_reason) "
            "VALUES (" + test::quote_sql(id) + ", " + test::quote_sql(lecture_id) + ", " + test::quote_sql(path) +
            ", " + std::to_string(at) + ", " + (phash ? test::quote_sql(*phash) : "NULL") + ", " +
            std::to_string(key) + ", " + (reason ? test::quote_sql(*reason) : "NULL") + ")");
    }
    std::string row(const std::string& id) {
        auto r = rows("SELECT is_key_frame, phash, change_reason FROM screenshots WHERE id = " + test::quote_sql(id));
        return r.empty() ? "gone" : r[0];
    }
    AppResult<bool> decide(const std::string& id, const std::string& path, const std::string& lecture_id = "L") {
        return kf::process_new_frame(pool(), files, lecture_id, id, path);
    }
    static std::string h(std::uint64_t v) { return kf::hash_text(v); }

    kf::FrameFiles files;
};

TEST_F(KeyframesTest, LiveDecisionComparesWithTheLatestKeyFrame) {
    shot("s1", "L", image("s1.png", 10), 1000);
    EXPECT_EQ(decide("s1", image("s1.png", 10)).value(), true);
    EXPECT_EQ(row("s1"), "1|" + h(first_bits(10)) + "|slide_change");

    // Ten bits from the key frame: a plain frame, with its hash kept.
    shot("s2", "L", image("s2.png", 20), 2000);
    EXPECT_EQ(decide("s2", image("s2.png", 20)).value(), false);
    EXPECT_EQ(row("s2"), "0|" + h(first_bits(20)) + "|NULL");

    // Eleven bits from the latest key frame (s1, not the plain frame s2, one bit away).
    shot("s3", "L", image("s3.png", 21), 3000);
    EXPECT_EQ(decide("s3", image("s3.png", 21)).value(), true);
    EXPECT_EQ(row("s3"), "1|" + h(first_bits(21)) + "|slide_change");

    // A frame of another lecture is compared with nothing of this one.
    shot("m1", "M", image("m1.png", 21), 4000);
    EXPECT_EQ(decide("m1", image("m1.png", 21), "M").value(), true);

    // Marking answers true even when no row has the id.
    EXPECT_EQ(kf::mark_key_frame(pool(), "nobody", "slide_change", 7).value(), true);
}

TEST_F(KeyframesTest, LiveDecisionOnFilesThatDoNotHash) {
    shot("s1", "L", image("s1.png", 30), 1000, std::nullopt);
    ASSERT_TRUE(decide("s1", image("s1.png", 30)).ok());

    const auto bad = (root() / "Data" / "screenshots" / "bad.png").string();
    std::ofstream(bad, std::ios::binary) << "\x89PNG\r\n\x1a\n truncated";
    shot("s2", "L", bad, 2000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decide("s2", bad).value(), true);
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[FrameSelector] hash failed for " + bad +
                                ": Internal error: Failed to open image for hashing: "))
        << err;
    EXPECT_EQ(row("s2"), "1|0x0000000000000000|slide_change");

    // The next frame is compared with the hash 0: ten bits set is no change.
    shot("s3", "L", image("s3.png", 10), 3000);
    EXPECT_EQ(decide("s3", image("s3.png", 10)).value(), false);

    // A file outside the storage folders is not read, whatever its name says.
    const auto outside = dir() / "elsewhere" / "s4.png";
    test::write_png(outside, test::grey_8x8([](int i) { return i < 10 ? 250 : 5; }));
    shot("s4", "L", outside.string(), 4000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decide("s4", outside.string()).value(), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[FrameSelector] hash failed for " + outside.string() +
                  ": Internal error: Failed to open image for hashing: refusing to read a file outside the storage "
                  "folders\n");
    EXPECT_EQ(row("s4"), "1|0x0000000000000000|slide_change");
    // Nor is the database through a link that looks like a frame.
    const auto link = root() / "Data" / "screenshots" / "s5.png";
    std::filesystem::create_symlink(database_file(), link);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decide("s5", link.string()).value(), true);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("refusing to read a file outside the storage folders\n"));

    // A relative path is read below the root's Data folder (the front end's key frames).
    const auto kept = root() / "Data" / "keyframes" / "L_5000.jpg";
    test::write_jpg(kept, test::grey_8x8([](int i) { return i < 32 ? 250 : 5; }));
    shot("s6", "L", "keyframes/L_5000.jpg", 5000);
    EXPECT_EQ(decide("s6", "keyframes/L_5000.jpg").value(), true);
    EXPECT_EQ(row("s6"), "1|" + h(first_bits(32)) + "|slide_change");
}

TEST_F(KeyframesTest, LiveDecisionWithAStoredReferenceThatDoesNotRead) {
    shot("k", "L", "/nowhere.png", 500, "0xzz", 1, "slide_change");
    shot("s1", "L", image("a.png", 10), 1000);
    EXPECT_EQ(decide("s1", image("a.png", 10)).value(), false);  // 10 bits from 0
    shot("s2", "L", image("b.png", 11), 2000);
    EXPECT_EQ(decide("s2", image("b.png", 11)).value(), true);  // 11 bits from 0
    // A doubled prefix reads as the hash it carries.
    shot("k2", "M", "/nowhere.png", 500, "0x0x" + h(first_bits(11)).substr(2), 1);
    shot("m1", "M", image("c.png", 11), 1000);
    EXPECT_EQ(decide("m1", image("c.png", 11), "M").value(), false);
}

TEST_F(KeyframesTest, LiveStepsFailWithTheDatabaseText) {
    shot("s1", "L", image("s1.png", 10), 1000);
    sql("ALTER TABLE screenshots RENAME TO screenshots_moved");
    for (auto r : {decide("s1", image("s1.png", 10)), kf::mark_key_frame(pool(), "s1", "slide_change", 0)}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(),
                  "Internal error: error returned from database: (code: 1) no such table: screenshots");
    }
    auto u = kf::update_change_reason(pool(), "s1", "x");
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error().kind(), AppError::Kind::Internal);
}

TEST(KeyframeClassificationTest, CodeBeforeFormulaAfterLowerCasing) {
    const std::pair<const char*, const char*> cases[] = {
        {"DEF main():", "code_appeared"},
        {"the word define", "slide_change"},
        {"it ends in def", "slide_change"},
        {"Theorem 2 and import os", "code_appeared"},
        {"RETURN x", "code_appeared"},
        {"Class Foo", "code_appeared"},
        {"functional", "slide_change"},
        {"a function f", "code_appeared"},
        {"```py", "code_appeared"},
        {"``", "slide_change"},
        {"x = 0", "formula_appeared"},
        {"x=0", "slide_change"},
        {"x =0", "slide_change"},
        {"\u222B f(x) dx", "formula_appeared"},
        {"\u2211 a_i", "formula_appeared"},
        {"\u2202f", "formula_appeared"},
        {"\u221A2", "formula_appeared"},
        {"D/DX of y", "formula_appeared"},
        {"EQUATION 3", "formula_appeared"},
        {"THEOREMS", "formula_appeared"},
        {"\u00C9QUATION", "slide_change"},  // É is not e
        {"", "slide_change"},
        {"\xff\xfe def ", "code_appeared"},  // invalid UTF-8 around a code word
    };
    for (const auto& [text, reason] : cases) EXPECT_EQ(kf::classify_visual_event(text), reason) << text;
}

TEST_F(KeyframesTest, ChangeReasonOnlyOnKeyFrames) {
    shot("k", "L", "/a.png", 1, std::nullopt, 1, "slide_change");
    shot("p", "L", "/b.png", 2, std::nullopt, 0, "slide_change");
    ASSERT_TRUE(kf::update_change_reason(pool(), "k", "import numpy as np").ok());
    ASSERT_TRUE(kf::update_change_reason(pool(), "p", "import numpy as np").ok());
    EXPECT_EQ(row("k"), "1|NULL|code_appeared");
    EXPECT_EQ(row("p"), "0|NULL|slide_change");
    ASSERT_TRUE(kf::update_change_reason(pool(), "k", "").ok());
    EXPECT_EQ(row("k"), "1|NULL|slide_change");
}

TEST(KeyframeBudgetTest, EightyPerHourBetweenThirtyAndOneHundredFifty) {
    const std::int64_t minute = 60'000;
    const std::pair<std::int64_t, std::size_t> cases[] = {
        {10 * minute, 30}, {60 * minute, 80},  {90 * minute, 120},  {120 * minute, 150},
        {0, 30},           {-60 * minute, 30}, {23 * minute, 30},   {45 * minute, 60},
        {45 * minute + 44'999, 60}, {45 * minute + 45'000, 61},
    };
    for (const auto& [span, budget] : cases) EXPECT_EQ(kf::key_frame_budget(1'000'000, 1'000'000 + span), budget) << span;
    EXPECT_EQ(kf::key_frame_budget(INT64_MIN, INT64_MAX), 150u);
    EXPECT_EQ(kf::key_frame_budget(INT64_MAX, INT64_MIN), 30u);
}

TEST_F(KeyframesTest, BatchKeepsTheLargestDistancesInTimeOrder) {
    // Two hours, 200 frames, each compared with the one before: frame 0 has nothing to be
    // compared with (100), 150 frames are 20 bits from their predecessor, 49 are 11 bits.
    std::uint64_t hash = 0;
    std::vector<std::string> twenty;
    for (int i = 0; i < 200; ++i) {
        const bool small = i > 0 && i % 4 == 0 && i <= 196;
        if (i > 0) hash ^= small ? first_bits(11) << 3 : first_bits(20) << 40;
        const std::string id = "f" + std::to_string(1000 + i);
        if (i > 0 && !small) twenty.push_back(id);
        shot(id, "L", "/p/" + id + ".png", std::int64_t{i} * 7'200'000 / 199, h(hash), small ? 1 : 0,
             small ? std::optional<std::string>("code_appeared") : std::nullopt);
    }
    ASSERT_EQ(twenty.size(), 150u);
    const auto answer = ok_value("extract_keyframes", R"({"lectureId":"L"})");
    ASSERT_EQ(answer.size(), 150u);
    // Frame 0 and the first 149 of the 20-bit frames: equal distances keep their time order.
    std::vector<std::string> expected = {"f1000"};
    expected.insert(expected.end(), twenty.begin(), twenty.end() - 1);
    EXPECT_EQ(test::ids_of(answer), expected);
    // Records in their declared member order; a second run selects the same frames.
    EXPECT_TRUE(ok("extract_keyframes", R"({"lectureId":"L"})")
                    .starts_with(R"([{"id":"f1000","filePath":"/p/f1000.png","capturedAt":0,"isKeyFrame":true,)"
                                 R"("changeReason":null},{"id":"f1001","filePath":"/p/f1001.png","capturedAt":36180,)"));
    // Every row written: the 11-bit frames lose their flag and keep hash and reason.
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE is_key_frame = 1"), 150);
    EXPECT_EQ(row("f1004"), "0|" + h((first_bits(20) << 40) ^ (first_bits(11) << 3)) + "|code_appeared");
    EXPECT_EQ(row(twenty.back()).substr(0, 2), "0|");
}

TEST_F(KeyframesTest, BatchRanksFramesWithoutHashFirst) {
    // 35 frames over ten minutes (budget 30), alternating hashes 12 bits apart; no usable hash
    // at 10, 20 (NULL) and 30 ("0xzz"): those and the frames after them (reference cleared)
    // get 100 and go first.
    for (int i = 0; i < 35; ++i) {
        std::optional<std::string> phash = h(i % 2 ? first_bits(12) : 0);
        if (i == 10 || i == 20) phash.reset();
        if (i == 30) phash = "0xzz";
        shot("f" + std::to_string(100 + i), "L", "/p.png", 1000 + i * 10'000, phash, i >= 30 ? 1 : 0);
    }
    shot("other", "M", "/p.png", 0, std::nullopt, 1);
    auto ids = test::ids_of(ok_value("extract_keyframes", R"({"lectureId":"L"})"));
    std::vector<std::string> expected;
    for (int i = 0; i < 35; ++i)
        if (i != 28 && i != 29 && i != 32 && i != 33 && i != 34) expected.push_back("f" + std::to_string(100 + i));
    EXPECT_EQ(ids, expected);
    // The selection never fills in hashes.
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE lecture_id = 'L' AND phash IS NULL"), 2);
    EXPECT_EQ(row("other"), "1|NULL|NULL");
}

TEST_F(KeyframesTest, BatchWithoutScreenshotsAndOnDatabaseFailure) {
    shot("other", "M", "/p.png", 0, std::nullopt, 1);
    sql("CREATE TABLE writes (n INTEGER); CREATE TRIGGER count_writes AFTER UPDATE ON screenshots "
        "BEGIN INSERT INTO writes VALUES (1); END");
    EXPECT_EQ(ok("extract_keyframes", R"({"lectureId":"L"})"), "[]");
    EXPECT_EQ(count("SELECT COUNT(*) FROM writes"), 0);
    sql("ALTER TABLE screenshots RENAME TO screenshots_moved");
    EXPECT_EQ(fails("extract_keyframes", R"({"lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: screenshots");
    EXPECT_EQ(fails("analyze_video_scenes", R"({"lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: screenshots");
}

TEST_F(KeyframesTest, SceneCountFillsInMissingHashes) {
    EXPECT_EQ(ok("analyze_video_scenes", R"({"lectureId":"L"})"), R"({"totalFrames":0,"candidateSegments":0})");

    shot("a", "L", "/x.png", 1, h(0), 1, "code_appeared");
    shot("b", "L", image("b.png", 11), 2);                       // hashed now: 11 bits from a
    shot("c", "L", (root() / "Data/screenshots/gone.png").string(), 3, std::nullopt, 1);  // unreadable
    shot("d", "L", "/x.png", 4, "0xzz");                          // counts as 0: 11 bits from b
    shot("e", "L", "keyframes/e.png", 5, std::nullopt, 1);        // relative, 5 bits from d
    test::write_png(root() / "Data" / "keyframes" / "e.png", test::grey_8x8([](int i) { return i < 5 ? 99 : 0; }));
    EXPECT_EQ(ok("analyze_video_scenes", R"({"lectureId":"L"})"), R"({"totalFrames":5,"candidateSegments":3})");
    EXPECT_EQ(rows("SELECT id, is_key_frame, phash, change_reason FROM screenshots ORDER BY captured_at"),
              (std::vector<std::string>{"a|1|" + h(0) + "|code_appeared", "b|0|" + h(first_bits(11)) + "|NULL",
                                        "c|1|NULL|NULL", "d|0|0xzz|NULL", "e|1|" + h(first_bits(5)) + "|NULL"}));
}

TEST_F(KeyframesTest, CommandArguments) {
    EXPECT_EQ(fails("extract_keyframes", "{}"),
              "invalid args `lectureId` for command `extract_keyframes`: command extract_keyframes missing required "
              "key lectureId");
    EXPECT_EQ(fails("analyze_video_scenes", R"({"lectureId":5})"),
              "invalid args `lectureId` for command `analyze_video_scenes`: invalid type: integer `5`, expected a "
              "string");
}

}  // namespace
}  // namespace lumora
