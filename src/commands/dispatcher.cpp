/*
 * Turns a command name into a handler call. The names are sorted at compile time and indexed by
 * length; a lookup yields the position in sig::all, which also selects the slot in the handler
 * table. That table is filled once, on first use, from the bindings of the command groups.
 * dispatch_command then runs the handler in place or moves the invocation into a pool task, and
 * both ways end in run_handler, which turns an escaping exception into a failed reply.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "commands/registry.hpp"

namespace lumora::commands {
namespace {

using app::Binding;
using app::Handler;
using app::Invocation;

constexpr std::size_t kCount = sig::kCommandCount;
constexpr std::size_t kMaxLen = 64;

struct Entry {
    std::string_view name;
    std::uint16_t index;
};

// Every name with its index, ordered by length, then bytes.
constexpr std::array<Entry, kCount> sorted_entries() {
    std::array<Entry, kCount> e{};
    std::size_t i = 0;
    // The index is taken before sorting, so it stays the position in sig::all, the order that
    // handlers and bound use.
    std::apply([&](const auto&... s) { ((e[i] = Entry{s.name, static_cast<std::uint16_t>(i)}, ++i), ...); }, sig::all);
    for (std::size_t a = 1; a < kCount; ++a) {
        for (std::size_t b = a; b > 0; --b) {
            const auto& x = e[b - 1];
            const auto& y = e[b];
            // Insertion sort: the entries before a are already in order, so the first pair that
            // fits ends the pass.
            if (x.name.size() < y.name.size() || (x.name.size() == y.name.size() && x.name <= y.name)) break;
            std::swap(e[b - 1], e[b]);
        }
    }
    return e;
}

constexpr auto kEntries = sorted_entries();

// kStart[n] .. kStart[n + 1]: the entries whose name has n bytes.
constexpr std::array<std::uint16_t, kMaxLen + 2> length_starts() {
    std::array<std::uint16_t, kMaxLen + 2> starts{};
    for (std::size_t n = 0; n <= kMaxLen + 1; ++n) {
        std::size_t k = 0;
        while (k < kCount && kEntries[k].name.size() < n) ++k;
        // With name lengths 5, 7 and 7, starts[5] is 0, starts[6] and starts[7] are 1 and
        // starts[8] is 3: length 7 covers entries 1 and 2, length 6 none.
        starts[n] = static_cast<std::uint16_t>(k);
    }
    return starts;
}

constexpr auto kStart = length_starts();

// Comparing neighbours is enough, because sorting puts equal names side by side.
constexpr bool names_unique() {
    for (std::size_t i = 1; i < kCount; ++i)
        if (kEntries[i - 1].name == kEntries[i].name) return false;
    return true;
}
static_assert(names_unique(), "command names must be unique");
// The last entry has the longest name, so this bounds them all.
static_assert(kEntries[kCount - 1].name.size() <= kMaxLen);

template <std::size_t... I>
constexpr std::array<Handler, kCount> default_handlers(std::index_sequence<I...>) {
    return {&app::not_implemented<std::get<I>(sig::all)>...};
}

struct Table {
    std::array<Handler, kCount> handlers = default_handlers(std::make_index_sequence<kCount>{});
    std::array<bool, kCount> bound{};

    Table() {
        for (const auto& group : all_groups()) {
            for (const Binding& b : group) {
                auto idx = command_index(b.name);
                // A wrong binding is a programming error, so it stops the process rather than
                // leave a command with a doubtful handler.
                if (!idx || bound[*idx]) {
                    std::fprintf(stderr, "command table: %.*s is %s\n", static_cast<int>(b.name.size()), b.name.data(),
                                 idx ? "bound twice" : "not a command");
                    std::abort();
                }
                handlers[*idx] = b.handler;
                bound[*idx] = true;
            }
        }
    }
};

const Table& table() {
    // C++ initialises a local static once even when several pool threads arrive together.
    static const Table t;
    return t;
}

}  // namespace

std::optional<std::size_t> command_index(std::string_view name) noexcept {
    // A longer name would index past the end of kStart.
    if (name.size() > kMaxLen) return std::nullopt;
    for (std::size_t k = kStart[name.size()]; k < kStart[name.size() + 1]; ++k)
        if (kEntries[k].name == name) return kEntries[k].index;
    return std::nullopt;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool command_is_bound(std::size_t index) { return table().bound[index]; }

void run_command(std::size_t index, Invocation& inv) { run_handler(table().handlers[index], inv); }

void run_handler(Handler handler, Invocation& inv) {
    try {
        handler(inv);
    } catch (const std::exception& e) { inv.reply.fail(AppError::internal(e.what()).to_json()); } catch (...) {
        inv.reply.fail(AppError::internal("command failed").to_json());
    }
}

bool dispatch_command(Invocation& inv) {
    const auto idx = command_index(inv.name);
    if (!idx) return false;
    static const std::size_t kSync = *command_index("open_file_path");
    // Without a context there is no task pool to reach, so the call runs in place.
    if (*idx == kSync || !inv.ctx) {
        Invocation local = std::move(inv);
        run_command(*idx, local);
        return true;
    }
    // The pool is fetched first because the capture below moves inv, its ctx included.
    auto& pool = inv.ctx->tasks();
    pool.post([index = *idx, call = std::move(inv)]() mutable { run_command(index, call); });
    return true;
}

}  // namespace lumora::commands
