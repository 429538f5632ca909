#pragma once

#include <string>
#include <string_view>

// Outside text (a request path) as it may go into a log record: control characters (C0, DEL
// and the UTF-8 forms of C1) are written as escapes, \n, \r, \t or \xNN, and a backslash as
// two, so that the text can neither forge a record of its own nor drive the terminal that
// shows the console log. All other bytes stay as they are.
std::string escaped_for_log(std::string_view text);
