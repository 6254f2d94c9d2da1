#include "database/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace lumora::db {

using Clock = std::chrono::steady_clock;

namespace detail {

struct PoolState {
    struct Idle {
        std::unique_ptr<Connection> conn;
        Clock::time_point since;
    };
    // One caller waiting for a connection. Whoever completes it (a returned connection, a
    // freed slot, or the pool closing) sets `done` under the mutex, so a timeout and a hand-over
    // can never both complete the same waiter.
    struct Waiter {
        std::condition_variable cv;
        std::unique_ptr<Connection> conn;  // handed over directly
        bool may_open = false;             // a slot was freed and reserved for this waiter
        bool done = false;
    };

    std::filesystem::path path;
    PoolOptions options;

    mutable std::mutex mu;
    std::deque<Idle> idle;        // most recently returned at the back
    std::deque<Waiter*> waiters;  // first come, first served
    std::size_t open = 0;         // open connections plus slots reserved for one being opened
    bool closed = false;
    bool suspended = false;           // suspend(): nothing is handed out, returns are closed
    std::condition_variable drained;  // signalled when `open` drops while suspended

    bool expired(const Connection& c, Clock::time_point idle_since, Clock::time_point now) const {
        return now - idle_since > options.idle_timeout || now - c.opened_at() > options.max_lifetime;
    }

    // A connection slot became free: give it to the first waiter, or forget it.
    void free_slot_locked() {
        if (suspended) {
            --open;
            drained.notify_all();
        } else if (!closed && !waiters.empty()) {
            Waiter* w = waiters.front();
            waiters.pop_front();
            w->may_open = true;
            w->done = true;
            w->cv.notify_one();
        } else {
            --open;
        }
    }

    // Closes a connection that holds a slot (outside the lock: closing may checkpoint), then
    // gives the slot up. Only then does `open` drop, so suspend() never returns while a
    // connection of the pool is still being closed.
    void retire(std::unique_ptr<Connection> conn) noexcept {
        conn.reset();
        std::lock_guard lk(mu);
        if (closed) {
            --open;
            drained.notify_all();
        } else {
            free_slot_locked();
        }
    }

    void give_back(std::unique_ptr<Connection> conn) noexcept {
        // A transaction left open by a caller must not travel to the next user.
        if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
        const bool keep = !conn->in_transaction() && Clock::now() - conn->opened_at() <= options.max_lifetime;
        {
            std::lock_guard lk(mu);
            if (keep && !closed && !suspended) {
                if (!waiters.empty()) {
                    Waiter* w = waiters.front();
                    waiters.pop_front();
                    w->conn = std::move(conn);
                    w->done = true;
                    w->cv.notify_one();
                } else {
                    idle.push_back(Idle{std::move(conn), Clock::now()});
                }
                return;
            }
        }
        retire(std::move(conn));
    }
};

}  // namespace detail

namespace {

bool alive(Connection& c) {
    auto st = c.prepare("SELECT 1");
    auto r = st.step();
    return r.ok() && *r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::move(other.pool_);
        conn_ = std::move(other.conn_);
    }
    return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() noexcept {
    if (pool_ && conn_) pool_->give_back(std::move(conn_));
    conn_.reset();
    pool_.reset();
}

// ---------------------------------------------------------------------------------------------

AppResult<std::shared_ptr<Pool>> Pool::open(const std::filesystem::path& path, const PoolOptions& options) {
    auto state = std::make_shared<detail::PoolState>();
    state->path = path;
    state->options = options;
    if (state->options.max_connections == 0) state->options.max_connections = 1;
    create_database_file(path);
    LUMORA_TRY(auto first, Connection::open(path, options.connection));
    state->open = 1;
    state->idle.push_back(detail::PoolState::Idle{std::move(first), Clock::now()});
    return std::shared_ptr<Pool>(new Pool(std::move(state)));
}

Pool::~Pool() { close(); }

AppResult<PooledConnection> Pool::acquire() {
    auto& s = *state_;
    const auto deadline = Clock::now() + s.options.acquire_timeout;

    auto open_reserved = [&](const std::filesystem::path& path) -> AppResult<PooledConnection> {
        // A slot is reserved for us; open the connection without holding the lock.
        auto conn = Connection::open(path, s.options.connection);
        if (!conn.ok()) {
            std::lock_guard lk(s.mu);
            s.free_slot_locked();
            return Err{std::move(conn).error()};
        }
        return PooledConnection(state_, std::move(conn).value());
    };

    std::unique_lock lk(s.mu);
    while (true) {
        if (s.closed) return Err{AppError::db_io("attempted to acquire a connection on a closed pool")};

        // An idle connection, if one is still good.
        if (!s.suspended && !s.idle.empty()) {
            auto item = std::move(s.idle.back());
            s.idle.pop_back();
            lk.unlock();
            if (!s.expired(*item.conn, item.since, Clock::now()) && alive(*item.conn))
                return PooledConnection(state_, std::move(item.conn));
            s.retire(std::move(item.conn));
            lk.lock();
            continue;
        }

        // Room for another connection.
        if (!s.suspended && s.open < s.options.max_connections) {
            ++s.open;
            const auto path = s.path;
            lk.unlock();
            return open_reserved(path);
        }

        // Wait in line.
        detail::PoolState::Waiter w;
        s.waiters.push_back(&w);
        while (!w.done) {
            if (w.cv.wait_until(lk, deadline) == std::cv_status::timeout && !w.done) {
                s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &w));
                return Err{AppError::db_pool_timeout()};
            }
        }
        if (w.conn) {
            lk.unlock();
            return PooledConnection(state_, std::move(w.conn));
        }
        if (w.may_open) {
            if (s.suspended) {  // the slot was freed just before suspend(): give it back, wait again
                s.free_slot_locked();
                continue;
            }
            const auto path = s.path;
            lk.unlock();
            return open_reserved(path);
        }
        // Woken by close() (the loop reports it) or by resume() (the loop serves it).
    }
}

void Pool::close() {
    std::vector<std::unique_ptr<Connection>> to_close;
    {
        std::lock_guard lk(state_->mu);
        if (state_->closed) return;
        state_->closed = true;
        for (auto& i : state_->idle) to_close.push_back(std::move(i.conn));
        state_->open -= state_->idle.size();
        state_->idle.clear();
        for (auto* w : state_->waiters) {
            w->done = true;
            w->cv.notify_one();
        }
        state_->waiters.clear();
        state_->drained.notify_all();
    }
}

AppResult<void> Pool::suspend(std::chrono::milliseconds timeout) {
    auto& s = *state_;
    std::vector<std::unique_ptr<Connection>> to_close;
    std::unique_lock lk(s.mu);
    if (s.closed) return Err{AppError::db_io("attempted to suspend a closed pool")};
    if (s.suspended) return Err{AppError::db_io("the pool is suspended already")};
    s.suspended = true;
    for (auto& i : s.idle) to_close.push_back(std::move(i.conn));
    s.open -= s.idle.size();
    s.idle.clear();
    lk.unlock();
    to_close.clear();
    lk.lock();
    if (!s.drained.wait_for(lk, timeout, [&] { return s.open == 0 || s.closed; })) {
        s.suspended = false;
        for (auto* w : s.waiters) {
            w->done = true;
            w->cv.notify_one();
        }
        s.waiters.clear();
        return Err{AppError::db_io("timed out waiting for borrowed connections to come back")};
    }
    if (s.closed) return Err{AppError::db_io("attempted to suspend a closed pool")};
    return {};
}

void Pool::resume(const std::optional<std::filesystem::path>& path) {
    auto& s = *state_;
    std::lock_guard lk(s.mu);
    if (path) s.path = *path;
    s.suspended = false;
    for (auto* w : s.waiters) {
        w->done = true;
        w->cv.notify_one();
    }
    s.waiters.clear();
}

std::size_t Pool::size() const {
    std::lock_guard lk(state_->mu);
    return state_->open;
}

std::size_t Pool::idle_count() const {
    std::lock_guard lk(state_->mu);
    return state_->idle.size();
}

std::size_t Pool::waiting() const {
    std::lock_guard lk(state_->mu);
    return state_->waiters.size();
}

std::filesystem::path Pool::path() const {
    std::lock_guard lk(state_->mu);
    return state_->path;
}
const PoolOptions& Pool::options() const { return state_->options; }

}  // namespace lumora::db
