// Whole-file reading and all-or-nothing file replacement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// The file's bytes; TUserError "Cannot open file <name>" when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

// A new empty file beside `target`, to be written and then put in place by CommitTempFile, so that
// a write that fails part-way never damages the file being replaced. TUserError "Cannot create
// file <target>" when the folder does not allow it.
std::string CreateTempFileBeside(const std::string& target);

// Renames the temporary file over the target; on failure removes it and throws "Cannot create file".
void CommitTempFile(const std::string& tempName, const std::string& target);

// Writes bytes to `target` through a temporary file: the old file stays intact unless all of them
// were written. TUserError "Cannot create file <target>" or "Stream write error".
void WriteFileReplacing(const std::string& target, const std::vector<uint8_t>& bytes);

} // namespace korvane
