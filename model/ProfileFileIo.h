#pragma once

// Whole-file reading and replacing for the profile files, over the core's file functions.

#include "model/ProfileFile.h"

#include <string>

namespace nevrix {

// Reads the whole file into text; CannotRead or TooLarge otherwise.
ProfileFileResult readProfileFileText(const std::string& path, std::string& text);

// Replaces the file with text atomically; CannotCreate or CannotWrite otherwise.
ProfileFileResult replaceProfileFile(const std::string& path, const std::string& text);

} // namespace nevrix
