#pragma once

#include <string>

// The speed a terminal device is set to, read through a fresh descriptor of its own.
int tty_speed(const std::string& device_path);
