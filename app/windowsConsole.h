#pragma once
// zornflash.exe is a program of the desktop (no console of its own). Asked
// for --help or --version (or -h, -?, --help-all, -v) from a terminal, it
// attaches to that terminal's console first, so that Qt's text is printed
// there rather than shown in a message box; its output then comes after the
// prompt, which cmd.exe prints again at once. Only then: a program attached
// to a console would also be ended by that console's Ctrl+C.

// True when the arguments ask for the help or the version.
bool AsksHelpOrVersion(int argc, const char* const* argv);

// Windows: attaches to the parent's console when AsksHelpOrVersion, and
// points stdout and stderr at it unless they lead somewhere already (a
// redirection, a pipe). Elsewhere nothing.
void AttachParentConsoleToPrint(int argc, char** argv);
