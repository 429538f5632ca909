#pragma once

// The C interface of the decompression library SOFile/zenda_lib.so, as the backend loads it.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Passed by address; the C layout puts the fields back to back in 12 bytes.
typedef struct dcmpCfg {
    uint8_t compMethod;
    uint8_t numRx;
    uint16_t rangeBinsPerBlock;
    uint16_t numRangeBinsPerChirp;
    uint16_t numChirpsPerFrame;
    float compRatio;
} dcmpCfg;

// Decodes numChirpsPerFrame chirps of compressed words into imaginary/real int16 pairs.
// Reads exactly the words that the record implies; returns 0, or -1 for a record that
// describes no valid block (then nothing is written).
int zenda_example1(const uint32_t* input, int16_t* output, const dcmpCfg* cfg);

typedef int (*zenda_example1_fn)(const uint32_t*, int16_t*, const dcmpCfg*);

#ifdef __cplusplus
}

static_assert(sizeof(dcmpCfg) == 12, "dcmpCfg must keep the library's 12-byte layout");
static_assert(offsetof(dcmpCfg, numRx) == 1 && offsetof(dcmpCfg, rangeBinsPerBlock) == 2 &&
                  offsetof(dcmpCfg, numRangeBinsPerChirp) == 4 &&
                  offsetof(dcmpCfg, numChirpsPerFrame) == 6 && offsetof(dcmpCfg, compRatio) == 8,
              "dcmpCfg fields must lie at the library's offsets");
#endif
