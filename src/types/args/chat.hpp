// Argument types of the chat, conversation, tutoring and live co-pilot commands, and the
// scope of a conversation or study action (`ChatScope`) with its stored text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::args {

// ---------------------------------------------------------------------------------------
// ChatScope: which lectures a conversation or study action covers.
// ---------------------------------------------------------------------------------------

namespace scope {
struct Lecture {
    std::string value;  // lecture id
    bool operator==(const Lecture&) const = default;
};
struct MultiLecture {
    std::vector<std::string> value;  // lecture ids, possibly none
    bool operator==(const MultiLecture&) const = default;
};
struct Folder {
    std::string value;  // folder id
    bool operator==(const Folder&) const = default;
};
struct Subject {
    std::string value;  // subject name
    bool operator==(const Subject&) const = default;
};
struct Semester {
    std::string value;  // semester name
    bool operator==(const Semester&) const = default;
};
struct Library {
    bool operator==(const Library&) const = default;
};
}  // namespace scope

struct ChatScope {
    std::variant<scope::Lecture, scope::MultiLecture, scope::Folder, scope::Subject, scope::Semester, scope::Library>
        value;
    bool operator==(const ChatScope&) const = default;
};
constexpr auto describe(json::Tag<ChatScope>) {
    return json::tagged<ChatScope>("ChatScope", json::alt<scope::Lecture>("lecture"),
                                   json::alt<scope::MultiLecture>("multi_lecture"),
                                   json::alt<scope::Folder>("folder"), json::alt<scope::Subject>("subject"),
                                   json::alt<scope::Semester>("semester"), json::alt<scope::Library>("library"));
}

// The stored form of a scope (the `scope_ref_json` column): compact JSON written from the
// decoded value, so one scope always gives the same bytes whatever the caller sent.
// `library` is the bare string "library"; the others {"<variant>":<data>}.
std::string scope_ref_json(const ChatScope& scope);
// The variant name stored beside it (the `scope_type` column): "lecture", "multi_lecture",
// "folder", "subject", "semester" or "library".
std::string_view scope_type(const ChatScope& scope);
// Reads a stored scope text with the strict reader (blank space around the value allowed,
// anything else after it refused); the error text ends in " at line L column C".
Result<ChatScope, std::string> read_scope_ref(std::string_view text);

// The scope argument of `start_scoped_chat`: a separate enumeration with capitalised names
// and `Collection` in the place of `multi_lecture`. There is no conversion to ChatScope.
enum class ChatScopeKind { Lecture, Folder, Collection, Subject, Semester, Library };
constexpr auto describe(json::Tag<ChatScopeKind>) {
    using K = ChatScopeKind;
    return json::enumeration<K>("ChatScopeKind", json::variant("Lecture", K::Lecture),
                                json::variant("Folder", K::Folder), json::variant("Collection", K::Collection),
                                json::variant("Subject", K::Subject), json::variant("Semester", K::Semester),
                                json::variant("Library", K::Library));
}

}  // namespace lumora::args
