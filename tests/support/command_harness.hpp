// Invokes commands by name with a JSON text, in process, through the real dispatcher, on a
// temporary storage root with the headless shell. No database unless a test manages one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"

namespace lumora::test {

struct Answer {
    bool ok = false;
    std::string json;  // the result's JSON text, or the error's JSON value

    // The error's text (the JSON string decoded); empty for a success.
    std::string error_text() const;
};

class CommandHarness {
public:
    CommandHarness();
    ~CommandHarness();

    // The call's JSON text is parsed like the bridges do; an unknown name gets the
    // "Command {name} not found" answer.
    Answer invoke(std::string_view name, std::string_view json_args = "{}", std::string window = "main");
    Answer invoke_bytes(std::string_view name, std::string bytes);

    app::AppContext& ctx() { return *ctx_; }
    const std::shared_ptr<app::AppContext>& shared_ctx() { return ctx_; }
    platform::HeadlessShell& shell() { return *shell_; }
    const TempDir& dir() const { return dir_; }
    // The storage root (an existing folder under dir()).
    std::filesystem::path root() const;

private:
    Answer run(std::string_view name, std::string window, struct PayloadBox&& payload);

    TempDir dir_;
    std::shared_ptr<platform::HeadlessShell> shell_;
    std::shared_ptr<app::AppContext> ctx_;
};

}  // namespace lumora::test
