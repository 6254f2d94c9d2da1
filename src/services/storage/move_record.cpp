/*
 * Turns a MoveRecord into text and back, and keeps that text as one file in the configuration
 * folder. The text is a header line, then named fields that carry their length, then an end field;
 * the decoder gives up on the whole text at the first thing it does not know. A new field
 * therefore has to be added to the encoder and the decoder together. Reading keeps "no record"
 * apart from "a record that cannot be used", because finish_interrupted_move does nothing for the
 * first and reports the second.
 */
#include "services/storage/move_record.hpp"

#include <unistd.h>

#include <charconv>

#include "core/file_text.hpp"
#include "services/storage/files.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

namespace {

// Compared as a whole, so after a change here a record already on disk is no longer accepted.
constexpr std::string_view kHeader = "lumora storage move 1\n";

// One field: "<name> <length>\n<bytes>\n".
void put(std::string& out, std::string_view name, std::string_view value) {
    // The length counts bytes, so a path may hold spaces or newlines without escaping. The name
    // may not hold a space, since the decoder ends it at the first one.
    out.append(name).append(" ").append(std::to_string(value.size())).append("\n").append(value).append("\n");
}

// These words must match the ones decode_move_record compares with.
const char* stage_name(MoveRecord::Stage s) {
    switch (s) {
        case MoveRecord::Stage::Moving: return "moving";
        case MoveRecord::Stage::Recorded: return "recorded";
        case MoveRecord::Stage::Undoing: return "undoing";
    }
    return "moving";
}

fs::path record_file(const fs::path& config_dir) { return config_dir / kMoveRecordName; }

}  // namespace

std::string encode_move_record(const MoveRecord& r) {
    std::string out(kHeader);
    put(out, "stage", stage_name(r.stage));
    put(out, "renamed", r.renamed ? "1" : "0");
    put(out, "target-existed", r.target_existed ? "1" : "0");
    put(out, "old-root", r.old_root.native());
    put(out, "new-root", r.new_root.native());
    put(out, "staging", r.staging.native());
    put(out, "database", r.database.native());
    put(out, "new-path", r.new_path);
    // One field per prefix; the decoder appends them in the same order.
    for (const auto& p : r.old_prefixes) put(out, "old-prefix", p);
    put(out, "new-prefix", r.new_prefix);
    // Left out when there was no pointer file, which differs from an empty one: restore_pointer
    // deletes the file in the first case and writes the old content back in the second.
    if (r.old_pointer) put(out, "old-pointer", *r.old_pointer);
    put(out, "owner", r.owner.text());
    put(out, "end", "");
    return out;
}

std::optional<MoveRecord> decode_move_record(std::string_view text) {
    if (!text.starts_with(kHeader)) return std::nullopt;
    text.remove_prefix(kHeader.size());
    MoveRecord r;
    bool have_stage = false, have_owner = false;
    while (!text.empty()) {
        const auto space = text.find(' ');
        const auto nl = text.find('\n');
        // The first space must come before the first newline, or the line has no length.
        if (space == std::string_view::npos || nl == std::string_view::npos || space > nl) return std::nullopt;
        const std::string_view name = text.substr(0, space);
        std::size_t len = 0;
        const std::string_view digits = text.substr(space + 1, nl - space - 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), len);
        // The number must fill the rest of the line: "12x" stops at the x and is rejected, as is
        // an empty length.
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (text.size() < nl + 1 + len + 1 || text[nl + 1 + len] != '\n') return std::nullopt;
        const std::string value(text.substr(nl + 1, len));
        // For "stage 6", newline, "moving", newline: space is 5, nl is 7, the value starts at 8
        // and 7 + 1 + 6 + 1 = 15 bytes are dropped.
        text.remove_prefix(nl + 1 + len + 1);

        // Only stage and owner are required; another absent field keeps its default. Text after
        // the end field spoils the record.
        if (name == "end")
            return have_stage && have_owner && text.empty() ? std::optional<MoveRecord>(r) : std::nullopt;
        if (name == "stage") {
            have_stage = true;
            if (value == "moving") {
                r.stage = MoveRecord::Stage::Moving;
            } else if (value == "recorded") {
                r.stage = MoveRecord::Stage::Recorded;
            } else if (value == "undoing") {
                r.stage = MoveRecord::Stage::Undoing;
            } else {
                // The stage decides whether a move is completed or taken back, so an unknown one
                // is not replaced by a default.
                return std::nullopt;
            }
        } else if (name == "renamed") {
            r.renamed = value == "1";
        } else if (name == "target-existed") {
            r.target_existed = value == "1";
        } else if (name == "old-root") {
            r.old_root = value;
        } else if (name == "new-root") {
            r.new_root = value;
        } else if (name == "staging") {
            r.staging = value;
        } else if (name == "database") {
            r.database = value;
        } else if (name == "new-path") {
            r.new_path = value;
        } else if (name == "old-prefix") {
            r.old_prefixes.push_back(value);
        } else if (name == "new-prefix") {
            r.new_prefix = value;
        } else if (name == "old-pointer") {
            r.old_pointer = value;
        } else if (name == "owner") {
            auto owner = platform::ProcessStamp::parse(value);
            // Without an owner the next start could not tell a move cut short from one another
            // process is still making.
            if (!owner) return std::nullopt;
            r.owner = *owner;
            have_owner = true;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;  // no end line: not a whole record
}

AppResult<void> write_move_record(const fs::path& config_dir, const MoveRecord& record) {
    LUMORA_CHECK(make_private_dirs(config_dir));
    return write_file_atomic(record_file(config_dir), encode_move_record(record));
}

AppResult<std::optional<MoveRecord>> read_move_record(const fs::path& config_dir) {
    const fs::path file = record_file(config_dir);
    std::error_code ec;
    // Looks at the entry itself, so a dangling link counts as a record and does not pass for "no
    // move".
    if (!fs::exists(fs::symlink_status(file, ec))) return std::optional<MoveRecord>{};
    const auto text = read_file_text(file);
    if (!text) return Err{AppError::io("the record of an unfinished storage move cannot be opened: " + file.native())};
    auto record = decode_move_record(*text);
    if (!record) return Err{AppError::io("the record of an unfinished storage move cannot be read: " + file.native())};
    return std::optional<MoveRecord>(std::move(*record));
}

void remove_move_record(const fs::path& config_dir) {
    const fs::path file = record_file(config_dir);
    // The folder is synced so that the removal lasts; a record that came back after a crash would
    // have a finished move handled again.
    if (::unlink(file.c_str()) == 0) (void)fsync_parent(file);
}

}  // namespace lumora::storage
