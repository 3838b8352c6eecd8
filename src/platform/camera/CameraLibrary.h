#pragma once

#include "platform/media/Camera.h"

// What the camera library (libxcbm_camera.so) offers by name, for the window program that loads it
// when the photo window first asks for a camera (base/Libraries.h).
namespace cameralib {

// Camera* xcbm_camera_new(): the system's video devices (Qt Multimedia), owned by the caller.
inline constexpr const char* kNewSystemCamera = "xcbm_camera_new";
using NewSystemCamera = Camera* (*)();

} // namespace cameralib
