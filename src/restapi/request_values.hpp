#pragma once

#include "platform/json.hpp"

// How the REST resources read loosely typed values of the UI's JSON.

// True for true, a non-zero number and a non-empty text, array or map; false for false, 0, "",
// null, an empty array and an empty map.
bool json_truthy(const Json& value);

// A JSON number cut toward zero, or a text holding a decimal integer; throws std::runtime_error
// naming `key` otherwise.
int whole_number(const Json& value, const char* key);
