#pragma once

#include <string_view>

// The backend listens on 127.0.0.1 only; these checks keep web pages of other sites from
// talking to it through the user's browser.

// True for an Origin header value whose host is loopback ("localhost", 127.0.0.0/8 or [::1],
// any port), with an http or https scheme. "null" and every other site are false.
bool is_loopback_origin(std::string_view origin);

// True for a Host header value that names a loopback host, with or without a port. A name
// that resolves elsewhere (DNS rebinding) or an empty value is false.
bool is_loopback_host(std::string_view host);
