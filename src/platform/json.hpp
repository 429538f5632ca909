#pragma once

#include <nlohmann/json.hpp>

// Answers and push messages keep their keys in the order they were written.
using Json = nlohmann::ordered_json;
