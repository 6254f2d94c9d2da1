// Standard reason phrases of HTTP status codes, for error texts: answers over HTTP/2 carry none
// on the wire, so the texts come from this table.
#pragma once

#include <string>
#include <string_view>

namespace lumora::http {

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view reason_phrase(long status);
// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

}  // namespace lumora::http
