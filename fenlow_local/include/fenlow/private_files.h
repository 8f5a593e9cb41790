#pragma once
// The user-only folders and files of the program and its stores: made with their final
// mode, so they are never readable by others, not even briefly; existing ones are left as
// they are. The one place for this: the database, the preference store and the program's
// own folders all go through it.

#include <string>

namespace fenlow {

// Creates the folder and every missing parent, each with mode 0700. Throws
// std::filesystem::filesystem_error when one cannot be made or a file is in the way.
void createPrivateFolder(const std::string& path);

// Creates an empty file with mode 0600 when there is none; an existing file is left as it
// is, and any other failure shows when the file is opened.
void createPrivateFile(const std::string& path);

}  // namespace fenlow
