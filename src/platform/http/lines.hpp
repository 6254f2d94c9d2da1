// Splits a streamed body into lines on bytes: a line is handed over only once its line feed
// has arrived, so a multi-byte character cut between two pieces reaches the reader whole.
// The line feed is not part of the line; a carriage return before it is. Bytes after the last
// line feed wait for the next piece; whatever is left when the body ends is never handed over.
#pragma once

#include <string>
#include <string_view>

namespace lumora::http {

class LineSplitter {
public:
    template <class F>
    void feed(std::string_view piece, F&& on_line) {
        std::size_t start = 0;
        while (true) {
            const std::size_t lf = piece.find('\n', start);
            if (lf == std::string_view::npos) break;
            if (pending_.empty()) {
                on_line(piece.substr(start, lf - start));
            } else {
                pending_.append(piece.substr(start, lf - start));
                const std::string line = std::move(pending_);
                pending_.clear();
                on_line(std::string_view(line));
            }
            start = lf + 1;
        }
        pending_.append(piece.substr(start));
    }

    // The unterminated rest (bytes after the last line feed).
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
};

}  // namespace lumora::http
