#pragma once

// Makes dir, which ends with a separator, the current drive and directory: the
// drive from its first letter, then the directory without its last character
// (a drive root such as C:\ is taken whole). With stopOnDriveFailure a drive
// that cannot be made current ends the attempt. Returns 1 when the directory
// change succeeded, else 0; a null or empty dir changes nothing.
int ChangeDriveAndDirectory(const char* dir, bool stopOnDriveFailure);
