#include "const_parameters.hpp"
#include "platform/console.hpp"

int main() {
    console_line("Zandrel Radio Tool v" + std::string(constants::APP_VERSION));
    return 0;
}
