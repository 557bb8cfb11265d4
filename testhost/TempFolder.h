// Fresh folders for the files a test makes: profiles, plug-in copies.
#pragma once

#include <string>

namespace testhost {

// A new, empty folder of this process's own under the temporary folder,
// without a trailing backslash; empty when none could be made.
std::string CreateFreshFolder();

// Removes a folder (UTF-8) with everything in it.
void RemoveFolder(std::string folder);

} // namespace testhost
