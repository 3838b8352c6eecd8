#pragma once

// The window program: sets up the application object, the data folder and every window, then
// the message loop. Returns the exit status.
// With demo set, a demonstration card reader with sample cards stands in for the vendor library,
// and a synthetic camera for the webcams.
int startWindows(int& argc, char** argv, bool demo = false);
