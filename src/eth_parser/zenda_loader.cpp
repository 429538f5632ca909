/*
 * Loads the decompression library, finds its exported routine, and keeps the registered routine in
 * a process-wide atomic slot.
 */
#include "eth_parser/zenda_loader.hpp"

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>
#include <string>

zenda_example1_fn load_zenda_routine(const std::filesystem::path& library) {
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
    // rather than in the middle of decompression.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load " + library.string() + ": " +
                                 (reason != nullptr ? reason : "unknown reason"));
    }
    void* symbol = dlsym(handle, "zenda_example1");
    if (symbol == nullptr) {
        // The handle is closed only on this path. On success it stays open, so the returned
        // pointer stays valid.
        dlclose(handle);
        throw std::runtime_error(library.string() + " has no routine zenda_example1");
    }
    return reinterpret_cast<zenda_example1_fn>(symbol);
}

namespace {
std::atomic<zenda_example1_fn>& routine_slot() {
    // Atomic, so registering on one thread and looking up on another needs no lock.
    static std::atomic<zenda_example1_fn> slot{nullptr};
    return slot;
}
}  // namespace

void register_zenda_routine(zenda_example1_fn routine) {
    routine_slot().store(routine);
}

zenda_example1_fn zenda_routine() {
    const zenda_example1_fn routine = routine_slot().load();
    if (routine == nullptr) throw std::runtime_error("the decompression library is not loaded");
    return routine;
}
