// native_messaging_status: the heartbeat file below the default root, its parsing and the
// 9,999 ms window.
#include <gtest/gtest.h>

#include "core/time.hpp"
#include "services/extension/status.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using records::NativeConnectionState;

// Checks step by step how a timestamp text becomes a connection state: the parser alone, then the
// decision with a fixed time and a file on disk, then the command on the real clock. Text that
// does not parse yields no time, and the decision turns that into disconnected, just like an
// absent file. Since the parser accepts the full 64-bit range, the decision has to cope with both
// of its ends.
TEST(HeartbeatTest, ParsesOneSignedDecimalBetweenWhiteSpace) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"1700000000000", 1700000000000},
        {"1700000000000\n", 1700000000000},
        {" \t1700000000000\r\n", 1700000000000},
        {"\u00a01700000000000\u3000", 1700000000000},  // Unicode white space
        {"+42", 42},
        {"-42", -42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"12.5", std::nullopt},
        {"12 13", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\ufeff12", std::nullopt},  // a byte-order mark is not white space
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(extension::parse_heartbeat(text), value) << text;
}

TEST(HeartbeatTest, ConnectedWithin9999MillisecondsIncludingTheFuture) {
    test::TempDir dir("lumora-heartbeat");
    const fs::path root = dir.path() / "LUMORA";
    // A fixed time makes the edge exact: an age of 9999 ms is still connected and 10000 is not.
    // With the real clock, a millisecond passing between write and check could flip the result.
    const std::int64_t now = 1'700'000'000'000;
    EXPECT_EQ(extension::connection_state(root, now), NativeConnectionState::Disconnected);  // no file

    // Times ahead of now count as connected, up to the largest value. For the smallest, now minus
    // the heartbeat would be 2^63 + 1.7e12, more than a signed 64-bit number holds, so the age
    // can't be a plain subtraction.
    const std::pair<std::string, NativeConnectionState> cases[] = {
        {std::to_string(now - 9999), NativeConnectionState::Connected},
        {std::to_string(now - 10000), NativeConnectionState::Disconnected},
        {std::to_string(now - 9999) + "\n", NativeConnectionState::Connected},
        {std::to_string(now + 60'000), NativeConnectionState::Connected},
        {"9223372036854775807", NativeConnectionState::Connected},
        {"-9223372036854775808", NativeConnectionState::Disconnected},  // no overflow
        {"12.5", NativeConnectionState::Disconnected},
        {"", NativeConnectionState::Disconnected},  // caught while the router rewrites it
        {std::to_string(now) + "\xff", NativeConnectionState::Disconnected},  // not UTF-8
    };
    for (const auto& [text, state] : cases) {
        test::write_file(extension::heartbeat_file(root), text);
        EXPECT_EQ(extension::connection_state(root, now), state) << text;
    }
    EXPECT_EQ(extension::heartbeat_file(root), root / "Data/temp/extension_heartbeat.txt");
}

TEST(NativeStatusCommandTest, ReadsTheDefaultRootsHeartbeatAlsoAfterTheRootMoved) {
    test::CommandHarness h;
    EXPECT_EQ(h.invoke("native_messaging_status").json, R"("disconnected")");
    const auto file = extension::heartbeat_file(h.ctx().paths().default_root);
    test::write_file(file, std::to_string(timeutil::now_epoch_ms() - 1000) + "\n");
    // The heartbeat is one second old, which leaves almost nine seconds for the command to run
    // before the answer would change.
    EXPECT_EQ(h.invoke("native_messaging_status").json, R"("connected")");

    // The heartbeat was written below the default root and stays there. The same answer after the
    // move shows that the command doesn't look below the current storage root.
    h.ctx().set_storage_root(h.dir() / "moved");
    EXPECT_EQ(h.invoke("native_messaging_status").json, R"("connected")");

    test::write_file(file, std::to_string(timeutil::now_epoch_ms() - 60'000));
    EXPECT_EQ(h.invoke("native_messaging_status").json, R"("disconnected")");
}

}  // namespace
}  // namespace lumora
