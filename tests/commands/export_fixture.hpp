// The database-command fixture with what the export tests share: an output folder, JSON
// argument objects built from key/value pairs, and rows of the content tables.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"
#include "support/files.hpp"

namespace lumora::test {

// The row helpers build their SQL as text and give each row a random id, so a test can add several
// rows of one kind for the same lecture. What distinguishes those rows is their time or their
// order of insertion.
class ExportTest : public DbCommandTest {
protected:
    // A fresh folder for export files, outside the storage root.
    std::filesystem::path out() const { return dir().path() / "out"; }
    // Relative screenshot paths stored in the database are resolved against this folder.
    std::filesystem::path data() const { return root() / "Data"; }

    // Doubles each single quote, so it's becomes 'it''s' and stays one SQL literal.
    static std::string quote_sql(std::string_view s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }

    // {"key": "text", ...} with every value a JSON string.
    static std::string args(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
        std::string s = "{";
        for (const auto& [k, v] : pairs) {
            // The opening brace alone has size 1, so a larger size means that a pair has already
            // been written and a comma is due.
            if (s.size() > 1) s += ",";
            s += json::quote(k) + ":" + json::quote(v);
        }
        return s + "}";
    }

    // generated_at is fixed at 1, so rows of one type tie on time. The default status is the one
    // the share page accepts.
    void artifact(std::string_view lecture_id, std::string_view type, std::string_view content,
                  std::string_view status = "done") {
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "status) VALUES (lower(hex(randomblob(16))), " +
            quote_sql(lecture_id) + ", " + quote_sql(type) + ", " + quote_sql(content) + ", 1, 'test', " +
            quote_sql(status) + ")");
    }
    // The key is inserted without quotes so that a test can pass NULL as well as 0 or 1.
    void screenshot(std::string_view lecture_id, std::string_view path, int captured_at, std::string_view key = "0") {
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame) VALUES "
            "(lower(hex(randomblob(16))), " +
            quote_sql(lecture_id) + ", " + quote_sql(path) + ", " + std::to_string(captured_at) + ", " +
            std::string(key) + ")");
    }
    // The time has no default because callers use it to put the pieces of a transcript in order.
    void transcript(std::string_view lecture_id, std::string_view text, std::string_view at) {
        sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES (lower(hex(randomblob(16))), " +
            quote_sql(lecture_id) + ", " + quote_sql(text) + ", " + quote_sql(at) + ")");
    }
    // Two rows with the default time tie, so a test that needs a newest row must pass a time.
    void summary(std::string_view lecture_id, std::string_view text, std::string_view at = "2024-01-01 00:00:00") {
        sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES (lower(hex(randomblob(16))), " +
            quote_sql(lecture_id) + ", " + quote_sql(text) + ", " + quote_sql(at) + ")");
    }
    // The time goes into updated_at, unlike the generated_at of summaries.
    void note(std::string_view lecture_id, std::string_view text, std::string_view at = "2024-01-01 00:00:00") {
        sql("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES (lower(hex(randomblob(16))), " +
            quote_sql(lecture_id) + ", " + quote_sql(text) + ", " + quote_sql(at) + ")");
    }
};

}  // namespace lumora::test
