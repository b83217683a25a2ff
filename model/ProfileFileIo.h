#pragma once

// Whole-file reading and replacing, shared by the profile file readers and writers.

#include "model/ProfileFile.h"

#include <string>

namespace nevrix {

// Reads the whole file into text; CannotRead or TooLarge otherwise.
ProfileFileResult readWholeFile(const std::string& path, std::string& text);

// Writes text to a new file in the target's folder and renames it over the target only after
// every byte is written and flushed; on any failure the old file stays as it was and the new one
// is removed.
ProfileFileResult writeFileReplacing(const std::string& path, const std::string& text);

} // namespace nevrix
