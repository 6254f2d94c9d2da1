// The dispatcher: the one door from the front end into the back end. It recognises the
// command names of src/types/commands.hpp by exact, case-sensitive comparison and runs the
// matching command as a task on the blocking pool (open_file_path runs in place).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "app/command.hpp"

namespace lumora::commands {

// Position of `name` in sig::all, or nullopt. Allocates nothing: names are compared only
// with the names of the same length.
std::optional<std::size_t> command_index(std::string_view name) noexcept;

// True: the name is a command and the invocation now belongs to it (moved out of `inv`);
// it will be answered exactly once. False: unknown name; `inv` is untouched and unanswered
// (the caller answers with not_found_text).
bool dispatch_command(app::Invocation& inv);

// "Command {name} not found"
std::string not_found_text(std::string_view name);

// Runs a command's handler in the calling thread (the pool task itself). An exception
// escaping the body becomes an internal error; the reply is answered exactly once.
void run_command(std::size_t index, app::Invocation& inv);
void run_handler(app::Handler handler, app::Invocation& inv);

// Whether the command at `index` has a body bound (false: it answers "not implemented").
bool command_is_bound(std::size_t index);

}  // namespace lumora::commands
