// Text from the extension on its way into a note's HTML (the rich-text editor's markup). A web
// page decides what the extension reads, so nothing it sends may become script: plain text is
// escaped, and HTML passes an allow-list.
#pragma once

#include <string>
#include <string_view>

namespace lumora::extension {

// Keeps the editor's markup and drops everything else: the elements p, br, ul, ol, li, label,
// input (type="checkbox" only), span, div, strong, b, em, i, u, s, code, pre and a; the
// attributes data-type (taskList, taskItem), data-checked (true, false), checked, and href of
// a when it is an http(s) address. Other tags vanish and keep their text, except script,
// style and the other containers of code or foreign content, which vanish with what they hold.
// Comments and declarations vanish; text outside tags is escaped (entities kept).
std::string sanitize_note_html(std::string_view html);

// The note content for a LIVE_NOTE text: HTML (a text that begins with "<") sanitised;
// otherwise one "<p>…</p>" per line holding a non-white character (split at "\n" only), or,
// when no line does, one paragraph around the whole text; escaped either way.
std::string live_note_content(std::string_view text);

// One unchecked task item / a task list around `items` (already HTML).
std::string task_item(std::string_view text);
std::string task_list(std::string_view items);

// The content after APPEND_LIVE_NOTE added `item` (a task item) to `content`: a new list when
// the content is blank, the item before the first "</ul>" when there is one, else the content
// followed by a new list.
std::string append_task_item(std::string_view content, std::string_view item);

}  // namespace lumora::extension
