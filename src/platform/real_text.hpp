#pragma once

#include <string>

// The shortest decimal text that reads back as the same value. A whole value keeps ".0", so
// that it still reads as a real number ("1.0", not "1").
std::string real_text(double value);
