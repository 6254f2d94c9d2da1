// A statement assembled at run time: its SQL text and its bound values, written in one pass
// so that placeholders and values cannot drift apart.
//
//   SqlBuilder q("SELECT id FROM lectures WHERE deleted_at IS NULL");
//   q.sql(" AND title LIKE ").param("%" + text + "%");
//   auto st = conn.prepare(q.text());
//   q.bind_to(st);
//
// SQL text can only come from `Sql`, whose constructor runs at compile time: a literal or a
// constant table entry of ours. Outside input always travels through param().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/connection.hpp"

namespace lumora::library {

// A piece of SQL text known when the program is compiled.
class Sql {
public:
    consteval Sql(const char* text) : text_(text) {}
    constexpr std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

class SqlBuilder {
public:
    using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

    explicit SqlBuilder(Sql start) : text_(start.text()) {}

    SqlBuilder& sql(Sql piece) {
        text_ += piece.text();
        return *this;
    }
    // Appends a placeholder and records the value it stands for.
    SqlBuilder& param(Value value) {
        text_ += '?';
        params_.push_back(std::move(value));
        return *this;
    }

    // Appends another builder's text and values (made the same way, so equally safe).
    SqlBuilder& append(const SqlBuilder& other) {
        text_ += other.text_;
        params_.insert(params_.end(), other.params_.begin(), other.params_.end());
        return *this;
    }

    const std::string& text() const { return text_; }
    const std::vector<Value>& params() const { return params_; }

    // Binds every recorded value to its placeholder (1, 2, ... in text order).
    void bind_to(db::Statement& st) const;

private:
    std::string text_;
    std::vector<Value> params_;
};

}  // namespace lumora::library
