#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// The PC's ports that the UI offers: the probe's serial ports and the wired Ethernet
// interfaces on which the board's stream can be captured.

class COMPorts {
  public:
    static Json get(const httplib::Request& request);
};

class EthernetPorts {
  public:
    static Json get(const httplib::Request& request);
};
