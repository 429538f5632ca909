#pragma once

#include "platform/byte_stream.hpp"

#include <memory>
#include <utility>

// Two connected in-memory byte streams: what one end writes, the other reads. When one end is
// destroyed, the other's reads fail with LinkError once the bytes already sent are read, and
// its writes fail at once.
std::pair<std::unique_ptr<ByteStream>, std::unique_ptr<ByteStream>> make_memory_pipe();
