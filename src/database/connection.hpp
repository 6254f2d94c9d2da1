// One SQLite connection with its statement cache, the RAII statement handle and the RAII
// transaction. Most code reaches these through the pool (database/pool.hpp, which has the
// usage notes); only the pool opens connections.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::db {

// The error of a failed SQLite call on `db`, read right after that call (the next call on the
// connection overwrites it): "error returned from database: (code: 2067) UNIQUE constraint …".
// The code is the extended result code.
AppError engine_error(sqlite3* db);
// Same with an explicit code, for calls that failed without a usable handle.
AppError engine_error(int code, std::string_view message);

// Makes SQLite treat every file name as a plain path, never as a URI. Runs once, before any
// other SQLite call of this program; every open goes through it.
void ensure_sqlite_configured();

// Creates the database file with mode 0600 (which SQLite gives its -wal and -shm files too)
// when nothing is at `path`; an existing file is not touched. Call it once, before the first
// connection to the file opens: no code of this program opens or closes a database file (or
// its -wal, -shm, -journal) with plain file calls while a connection holds it.
void create_database_file(const std::filesystem::path& path);

struct ConnectionOptions {
    std::chrono::milliseconds busy_timeout{5000};
    std::size_t statement_cache_capacity = 100;
};

class Connection;

namespace detail {
template <class... T>
struct RowType {
    using type = std::tuple<T...>;
};
template <class T>
struct RowType<T> {
    using type = T;
};
}  // namespace detail

// One row read as typed columns: T itself for one column, std::tuple<T...> for several.
template <class... T>
using RowOf = typename detail::RowType<T...>::type;

// A prepared statement borrowed from a connection. On destruction it is reset and its
// bindings cleared (so a half-read SELECT never keeps its read transaction open) and goes
// back to the connection's cache. It must not outlive the connection it came from.
//
// Errors of prepare and bind are kept and reported by the next step()/execute(), so a
// statement can be built without checking each call.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // --- binding (parameters are numbered from 1) -----------------------------------------------
    Statement& bind(int index, std::string_view text);  // bound with its byte length, copied
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, bool value) { return bind_int64(index, value ? 1 : 0); }
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::nullopt_t) { return bind(index, nullptr); }
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Statement& bind(int index,
                                                                                                            I value) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (value > static_cast<std::uint64_t>(INT64_MAX)) return fail_bind(index, "integer out of range");
        }
        return bind_int64(index, static_cast<std::int64_t>(value));
    }
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds `text` without copying it (for large values): it must stay alive and unchanged
    // until the statement is dropped or reset.
    Statement& bind_ref(int index, std::string_view text);
    Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
    Statement& bind_int64(int index, std::int64_t value);

    // --- running ---------------------------------------------------------------------------------
    // true: a row is ready to be read; false: the statement has finished.
    AppResult<bool> step();
    // Steps to the end, ignoring rows; yields the number of rows changed.
    AppResult<std::int64_t> execute();
    // Resets and clears the bindings (and a binding error), so the statement can be bound and
    // run again.
    void reset();

    // --- reading every row ------------------------------------------------------------------------
    // Steps to the end, calling `on_row(const Statement&)` for every row. `on_row` returns void,
    // or AppResult<void>: its first error stops the walk and is the answer, as is a failed step.
    //
    //   LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
    //       LUMORA_TRY(auto name, row.get<std::string>(0));
    //       names.push_back(std::move(name));
    //       return {};
    //   }));
    template <class F>
    AppResult<void> each_row(F&& on_row);

    // Every row's first columns read as T... (the types of get()): a vector of T for one
    // column, of std::tuple<T...> for several. The first failed step or read is the answer.
    //
    //   LUMORA_TRY(auto names, st.rows<std::string>());
    //   LUMORA_TRY(auto pieces, (st.rows<std::string, std::optional<std::string>>()));  // (): the comma
    template <class... T>
    AppResult<std::vector<RowOf<T...>>> rows();

    // The first row read as T..., none when the statement yields no row. The statement is
    // not stepped further (it resets when dropped).
    //
    //   LUMORA_TRY(auto title, st.first_row<std::string>());   // std::optional<std::string>
    template <class... T>
    AppResult<std::optional<RowOf<T...>>> first_row();

    // The current row's first columns read as T..., in column order; the first failed read is
    // the answer.
    template <class... T>
    AppResult<RowOf<T...>> read() const;

    // --- reading the current row (columns are numbered from 0) -----------------------------------
    // Supported T: std::string, std::int64_t, int, bool, double, std::vector<std::uint8_t>, and
    // std::optional of each (NULL reads as nullopt; reading NULL into a plain T is an error).
    // The stored type must match: INTEGER for integers and bool, INTEGER or REAL for double,
    // TEXT for std::string, BLOB for bytes.
    template <class T>
    AppResult<T> get(int column) const;

    AppResult<std::string> text(int c) const { return get<std::string>(c); }
    AppResult<std::int64_t> int64(int c) const { return get<std::int64_t>(c); }
    AppResult<double> real(int c) const { return get<double>(c); }
    AppResult<std::optional<std::string>> opt_text(int c) const { return get<std::optional<std::string>>(c); }
    AppResult<std::optional<std::int64_t>> opt_int64(int c) const { return get<std::optional<std::int64_t>>(c); }
    // The column as SQLite converts it, without a type check: NULL reads as 0, text as the
    // number it starts with. Only for columns whose stored type is not to be enforced.
    std::int64_t coerced_int64(int c) const { return sqlite3_column_int64(stmt_, c); }
    // The bytes of a TEXT column as stored (valid until the next step or reset); empty for
    // any other storage class.
    std::string_view text_view(int c) const;

    bool is_null(int column) const;
    int column_type(int column) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    int column_count() const;
    std::string column_name(int column) const;

    // The first error met while preparing or binding, if any.
    const std::optional<AppError>& pending_error() const { return error_; }
    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Connection;
    struct CacheEntry;
    Statement(Connection* conn, sqlite3_stmt* stmt, CacheEntry* entry);
    explicit Statement(AppError error);

    Statement& check_bind(int rc);
    Statement& fail_bind(int index, std::string_view what);
    AppResult<void> expect_type(int column, int type, const char* expected) const;
    AppError decode_error(int column, std::string detail) const;
    void release() noexcept;

    Connection* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    CacheEntry* entry_ = nullptr;  // null for a statement that is not cached (finalized on release)
    std::optional<AppError> error_;
};

// The RAII transaction of one connection, begun with BEGIN IMMEDIATE (so the write lock is
// taken at once and a check-then-write sequence cannot be overtaken). Rolled back on
// destruction unless committed.
class Transaction {
public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    AppResult<void> commit();
    AppResult<void> rollback();

private:
    friend class Connection;
    explicit Transaction(Connection* conn) : conn_(conn) {}
    Connection* conn_;
};

class Connection {
public:
    // Opens `path` as a plain file path (SQLite creates a missing file; see
    // create_database_file for its mode) and applies the connection settings: busy timeout,
    // journal_mode=WAL, foreign_keys=ON, the bound-parameter limit of 32766 and extended
    // result codes. The file is reached through SQLite only.
    static AppResult<std::unique_ptr<Connection>> open(const std::filesystem::path& path,
                                                       const ConnectionOptions& options = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement for one SQL statement, taken from the cache (least recently used of
    // `statement_cache_capacity` entries, keyed by the SQL text) or prepared and cached.
    // Errors surface at step()/execute().
    Statement prepare(std::string_view sql);
    // Runs a batch of statements with no parameters (sqlite3_exec).
    AppResult<void> exec(std::string_view sql);
    // BEGIN IMMEDIATE; see Transaction.
    AppResult<Transaction> begin();

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    bool in_transaction() const;
    std::size_t cached_statements() const { return cache_.size(); }
    sqlite3* handle() const { return db_; }

    std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }

private:
    friend class Statement;
    Connection(sqlite3* db, const ConnectionOptions& options);
    void give_back(Statement::CacheEntry* entry) noexcept;
    void evict_over_capacity() noexcept;

    sqlite3* db_;
    std::size_t capacity_;
    std::chrono::steady_clock::time_point opened_at_;
    // Most recently used first.
    std::list<Statement::CacheEntry> lru_;
    std::unordered_map<std::string_view, std::list<Statement::CacheEntry>::iterator> cache_;
};

struct Statement::CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
};

// ---------------------------------------------------------------------------------------------
// Column reads.

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
AppResult<T> Statement::get(int column) const {
    if constexpr (is_optional<T>::value) {
        if (is_null(column)) return T{std::nullopt};
        auto inner = get<typename T::value_type>(column);
        if (!inner.ok()) return Err{std::move(inner).error()};
        return T{std::move(inner).value()};
    } else {
        if (is_null(column)) return Err{decode_error(column, "unexpected null; try decoding as an `Option`")};
        if constexpr (std::is_same_v<T, std::string>) {
            LUMORA_CHECK(expect_type(column, SQLITE_TEXT, "TEXT"));
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
            return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
            LUMORA_CHECK(expect_type(column, SQLITE_INTEGER, "INTEGER"));
            const std::int64_t v = sqlite3_column_int64(stmt_, column);
            if constexpr (std::is_same_v<T, bool>) {
                return v != 0;
            } else {
                return v;
            }
        } else if constexpr (std::is_same_v<T, int>) {
            LUMORA_CHECK(expect_type(column, SQLITE_INTEGER, "INTEGER"));
            const std::int64_t v = sqlite3_column_int64(stmt_, column);
            if (v < INT32_MIN || v > INT32_MAX)
                return Err{decode_error(column, "out of range integral type conversion attempted")};
            return static_cast<int>(v);
        } else if constexpr (std::is_same_v<T, double>) {
            if (column_type(column) != SQLITE_INTEGER) LUMORA_CHECK(expect_type(column, SQLITE_FLOAT, "REAL"));
            return sqlite3_column_double(stmt_, column);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            LUMORA_CHECK(expect_type(column, SQLITE_BLOB, "BLOB"));
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
            return std::vector<std::uint8_t>(p, p + n);
        } else {
            static_assert(sizeof(T) == 0, "unsupported column type");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Row walks.

template <class F>
AppResult<void> Statement::each_row(F&& on_row) {
    while (true) {
        LUMORA_TRY(bool row, step());
        if (!row) return {};
        if constexpr (std::is_void_v<std::invoke_result_t<F&, const Statement&>>) {
            on_row(static_cast<const Statement&>(*this));
        } else {
            LUMORA_CHECK(on_row(static_cast<const Statement&>(*this)));
        }
    }
}

template <class... T>
AppResult<RowOf<T...>> Statement::read() const {
    static_assert(sizeof...(T) > 0, "read at least one column");
    if constexpr (sizeof...(T) == 1) {
        return get<T...>(0);
    } else {
        std::tuple<T...> out;
        std::optional<AppError> failed;
        auto take = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            auto v = get<std::tuple_element_t<I, std::tuple<T...>>>(static_cast<int>(I));
            if (!v.ok()) {
                failed = std::move(v).error();
                return false;
            }
            std::get<I>(out) = std::move(v).value();
            return true;
        };
        const auto take_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
            (take(std::integral_constant<std::size_t, I>{}) && ...);
        };
        take_all(std::index_sequence_for<T...>{});
        if (failed) return Err{std::move(*failed)};
        return out;
    }
}

template <class... T>
AppResult<std::vector<RowOf<T...>>> Statement::rows() {
    std::vector<RowOf<T...>> out;
    LUMORA_CHECK(each_row([&](const Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto v, row.read<T...>());
        out.push_back(std::move(v));
        return {};
    }));
    return out;
}

template <class... T>
AppResult<std::optional<RowOf<T...>>> Statement::first_row() {
    LUMORA_TRY(bool row, step());
    if (!row) return std::optional<RowOf<T...>>{};
    LUMORA_TRY(auto v, read<T...>());
    return std::optional<RowOf<T...>>(std::move(v));
}

}  // namespace lumora::db
