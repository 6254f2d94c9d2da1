#include "database/connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace lumora::db {

AppError engine_error(int code, std::string_view message) {
    return AppError::db_engine("(code: " + std::to_string(code) + ") " + std::string(message));
}

AppError engine_error(sqlite3* db) {
    if (!db) return engine_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
    return engine_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

void ensure_sqlite_configured() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Debian's library is built to read "file:…" names as URIs. Turning that off has to
        // happen before sqlite3_initialize; if some other code initialised SQLite first the
        // call is refused, and open() below still keeps such names from looking like a URI.
        sqlite3_config(SQLITE_CONFIG_URI, 0);
        sqlite3_initialize();
    });
}

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Connection* conn, sqlite3_stmt* stmt, CacheEntry* entry)
    : conn_(conn), stmt_(stmt), entry_(entry) {}

Statement::Statement(AppError error) : error_(std::move(error)) {}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), entry_(other.entry_), error_(std::move(other.error_)) {
    other.conn_ = nullptr;
    other.stmt_ = nullptr;
    other.entry_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        conn_ = other.conn_;
        stmt_ = other.stmt_;
        entry_ = other.entry_;
        error_ = std::move(other.error_);
        other.conn_ = nullptr;
        other.stmt_ = nullptr;
        other.entry_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (entry_) {
        conn_->give_back(entry_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    entry_ = nullptr;
    conn_ = nullptr;
}

void Statement::reset() {
    if (!stmt_) return;  // a failed prepare keeps its error
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    error_.reset();
}

Statement& Statement::check_bind(int rc) {
    if (rc != SQLITE_OK && !error_) error_ = engine_error(sqlite3_db_handle(stmt_));
    return *this;
}

Statement& Statement::fail_bind(int index, std::string_view what) {
    if (!error_)
        error_ = AppError::database("error binding parameter " + std::to_string(index) + ": " + std::string(what));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (!stmt_) return *this;
    return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind_ref(int index, std::string_view text) {
    if (!stmt_) return *this;
    return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Statement& Statement::bind(int index, double value) {
    if (!stmt_) return *this;
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (!stmt_) return *this;
    return check_bind(sqlite3_bind_null(stmt_, index));
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
    if (!stmt_) return *this;
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    if (!stmt_) return *this;
    // A zero-length blob still has to be a blob, not NULL: give SQLite a non-null pointer.
    static const std::uint8_t empty = 0;
    const void* data = bytes.empty() ? &empty : bytes.data();
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

AppResult<bool> Statement::step() {
    if (error_) return Err{*error_};
    if (!stmt_) return Err{AppError::internal("step on an empty statement")};
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    AppError err = engine_error(sqlite3_db_handle(stmt_));
    sqlite3_reset(stmt_);
    return Err{std::move(err)};
}

AppResult<std::int64_t> Statement::execute() {
    while (true) {
        LUMORA_TRY(bool row, step());
        if (!row) break;
    }
    return static_cast<std::int64_t>(sqlite3_changes64(sqlite3_db_handle(stmt_)));
}

std::string_view Statement::text_view(int c) const {
    if (column_type(c) != SQLITE_TEXT) return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));  // before _bytes
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))};
}

bool Statement::is_null(int column) const { return column_type(column) == SQLITE_NULL; }
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
int Statement::column_count() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::column_name(int column) const {
    const char* n = stmt_ ? sqlite3_column_name(stmt_, column) : nullptr;
    return n ? std::string(n) : std::to_string(column);
}

AppError Statement::decode_error(int column, std::string detail) const {
    return AppError::db_decode(column_name(column), detail);
}

AppResult<void> Statement::expect_type(int column, int type, const char* expected) const {
    const int actual = column_type(column);
    if (actual == type) return {};
    static const char* const names[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
    const char* found = (actual >= 1 && actual <= 5) ? names[actual] : "unknown";
    return Err{decode_error(column, std::string("mismatched types; expected ") + expected + ", found " + found)};
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }

Transaction::~Transaction() {
    if (conn_) (void)rollback();
}

AppResult<void> Transaction::commit() {
    if (!conn_) return Err{AppError::internal("transaction already finished")};
    Connection* c = conn_;
    auto r = c->exec("COMMIT");
    // A failed COMMIT (e.g. SQLITE_BUSY) leaves the transaction open; the destructor rolls it
    // back unless the caller retries.
    if (r.ok() || !c->in_transaction()) conn_ = nullptr;
    return r;
}

AppResult<void> Transaction::rollback() {
    if (!conn_) return {};
    Connection* c = conn_;
    conn_ = nullptr;
    if (!c->in_transaction()) return {};  // SQLite already rolled back (e.g. after SQLITE_FULL)
    return c->exec("ROLLBACK");
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(sqlite3* db, const ConnectionOptions& options)
    : db_(db), capacity_(options.statement_cache_capacity), opened_at_(std::chrono::steady_clock::now()) {}

Connection::~Connection() {
    for (auto& e : lru_) sqlite3_finalize(e.stmt);
    lru_.clear();
    cache_.clear();
    sqlite3_close_v2(db_);
}

void create_database_file(const std::filesystem::path& path) {
    // O_EXCL: an existing file is never opened here, so no descriptor of ours on a file that
    // SQLite holds is ever closed (closing any descriptor of a file drops all of the process's
    // POSIX locks on it, SQLite's included). A file made just now has no locks to lose.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);  // any other outcome is SQLite's to report when it opens the file
}

AppResult<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path,
                                                        const ConnectionOptions& options) {
    ensure_sqlite_configured();
    std::string name = path.string();
    if (name.find('\0') != std::string::npos)
        return Err{AppError::database("error with configuration: the database path contains a NUL byte")};
    // Belt and braces for the URI rule: a relative name beginning with "file:" is given a
    // "./" prefix, which names the same file and can never be read as a URI.
    if (path.is_relative() && name.starts_with("file:")) name = "./" + name;

    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        AppError err = db ? engine_error(db) : engine_error(rc, sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return Err{std::move(err)};
    }
    std::unique_ptr<Connection> conn(new Connection(db, options));
    sqlite3_extended_result_codes(db, 1);
    // Let SQLite's bound-parameter limit match the 32766 that callers size their batches by.
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 32766);
    // Order matters: the busy timeout first so that switching the journal waits for a lock
    // instead of failing; foreign keys last (the pragma is ignored inside a transaction).
    if (sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count())) != SQLITE_OK)
        return Err{engine_error(db)};
    LUMORA_CHECK(conn->exec("PRAGMA journal_mode = WAL"));
    LUMORA_CHECK(conn->exec("PRAGMA foreign_keys = ON"));
    return conn;
}

Statement Connection::prepare(std::string_view sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) {
        auto entry = it->second;
        if (!entry->in_use) {
            lru_.splice(lru_.begin(), lru_, entry);
            entry->in_use = true;
            return Statement(this, entry->stmt, &*entry);
        }
        // The cached one is busy (the same SQL is in use twice at once): prepare a private
        // copy that is finalized when it is dropped.
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            return Statement(engine_error(db_));
        return Statement(this, stmt, nullptr);
    }

    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) !=
        SQLITE_OK)
        return Statement(engine_error(db_));
    if (!stmt) return Statement(AppError::internal("prepare: the SQL text holds no statement"));
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
            sqlite3_finalize(stmt);
            return Statement(AppError::internal("prepare: the SQL text holds more than one statement"));
        }
    }
    if (capacity_ == 0) return Statement(this, stmt, nullptr);
    lru_.push_front(Statement::CacheEntry{std::string(sql), stmt, true});
    cache_.emplace(std::string_view(lru_.front().sql), lru_.begin());
    evict_over_capacity();
    return Statement(this, stmt, &lru_.front());
}

void Connection::evict_over_capacity() noexcept {
    // Drop the least recently used entries that nobody holds right now.
    auto it = lru_.end();
    while (cache_.size() > capacity_ && it != lru_.begin()) {
        --it;
        if (it->in_use) continue;
        cache_.erase(std::string_view(it->sql));
        sqlite3_finalize(it->stmt);
        it = lru_.erase(it);
    }
}

void Connection::give_back(Statement::CacheEntry* entry) noexcept {
    entry->in_use = false;
    if (cache_.size() > capacity_) evict_over_capacity();
}

AppResult<void> Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string.
    const std::string text(sql);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        AppError err = engine_error(sqlite3_extended_errcode(db_), msg ? msg : sqlite3_errmsg(db_));
        sqlite3_free(msg);
        return Err{std::move(err)};
    }
    return {};
}

AppResult<Transaction> Connection::begin() {
    LUMORA_CHECK(exec("BEGIN IMMEDIATE"));
    return Transaction(this);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace lumora::db
