#pragma once
// Limits of the operating system that the program adjusts for itself at
// start.

// Raises the soft limit of open files to the hard limit, so that a run with
// many interfaces and downloads does not stop at the common soft limit of
// 1,024 while the system allows more. Does nothing where the system has no
// such limit (and returns true there). False when the limit could not be
// read or changed; the program goes on with the limit it has.
bool RaiseOpenFileLimit();
