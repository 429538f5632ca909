#include "restapi/backend_state.hpp"

BackendState& backend_state() {
    // Never destroyed: the workers it holds live until the process ends.
    static auto* state = new BackendState;
    return *state;
}
