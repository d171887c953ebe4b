#pragma once
// Drive types on Linux: a path is on a local drive unless its file system is a network or
// unknown one (statfs).
#include <string>

namespace quorvel {

// True when path (or, if it does not exist, its nearest existing parent folder) lies on a
// local file system; false for network file systems (NFS, SMB/CIFS, FUSE, ...) and on error.
bool isLocalDrive(const std::string& path);

}  // namespace quorvel
