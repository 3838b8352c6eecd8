#pragma once

// The window program: settings up the application object, the data folder and every window, then
// the message loop. Returns the exit status.
int startWindows(int& argc, char** argv);
