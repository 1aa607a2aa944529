// The cache's folder, opened only where no one but the user and root could
// have changed where its path leads.
#pragma once

#include <string>

namespace forecast {

// Opens the folder at `path`, creating what is missing with mode 0700, or
// gives -1. It is used only if no one but the user and root could have
// changed where its path leads: each folder on the way is the user's or
// root's and closed to group and others, as OpenSSH's StrictModes checks the
// folders of a key, or is root's with the sticky bit (/tmp), where only what
// is the user's own is followed. A symlink on the way is followed only if it
// is the user's or root's (in a sticky folder, the user's), and where it
// leads is checked the same way. The folder itself must be the user's and
// closed.
int openfolder(const std::string& path);

// Whether the open file `fd` is a regular file of the user's.
bool ownregular(int fd);

}  // namespace forecast
