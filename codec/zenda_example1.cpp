// The exported entry point exists only in the shared library, so the backend can reach the
// decoder solely through the library it loads, exactly as it would the vendor's.
#ifdef ZENDA_BUILD_LIBRARY

#include "block_codec.hpp"
#include "zenda_abi.h"

extern "C" __attribute__((visibility("default"))) int zenda_example1(const uint32_t* input,
                                                                     int16_t* output,
                                                                     const dcmpCfg* cfg) {
    if (input == nullptr || output == nullptr || cfg == nullptr) return -1;
    const auto geometry = zenda::geometry_of(*cfg);
    if (!geometry) return -1;
    zenda::decode(*geometry, input, output);
    return 0;
}

#endif
