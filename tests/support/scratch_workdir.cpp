/*
 * Forwards file writing to the owned ScratchDir. dir_ is declared before cwd_, so the folder
 * exists before it becomes current and is removed only after the switch back.
 */
#include "support/scratch_workdir.hpp"

std::string ScratchWorkdir::make_file(const std::string& name, std::size_t size,
                                      unsigned seed) const {
    return dir_.make_file(name, size, seed);
}

std::string ScratchWorkdir::write_text(const std::string& name, const std::string& text) const {
    return dir_.write_text(name, text);
}
