#pragma once

#include <QString>

// The program's own libraries that are loaded only when needed: a verb starts without the picture,
// page, window, camera or face libraries, which together took most of a short verb's time.
namespace libraries {

enum class Library {
    Media,    // libxcbm_media.so: pictures, printed pages (PDF), workbooks; Qt Gui, libjpeg, libgsf
    Windows,  // libxcbm_gui.so: the windows; Qt Widgets (it loads the media library with it)
    Camera,   // libxcbm_camera.so: the system's cameras and face placement; Qt Multimedia (GStreamer),
              // OpenCV: loaded when the photo window first asks for them
    Printing, // libxcbm_print.so: printers; Qt Print Support, CUPS: loaded for the first print
};

// The address of an exported (extern "C") function of the library, which is loaded the first time
// (from the executable's own folder, or ../lib/xcbm beside it; never from a search path). A
// program that links the library itself (the tests) is given its own copy. Null, with why in the
// operator's words, when the library or the function is not there.
void* symbol(Library library, const char* name, QString* why = nullptr);

} // namespace libraries
