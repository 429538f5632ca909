#pragma once

#include "zenda_abi.h"

// The decompression routine of the library built beside the tests, loaded once.
zenda_example1_fn test_zenda_routine();
