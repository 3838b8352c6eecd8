/*
 * Keeps one program-wide Camera pointer, which setCamera() replaces and camera() reads, falling
 * back to a static NoCamera while it is null.
 */
#include "platform/media/Camera.h"

namespace {

Camera*& installed() {
    static Camera* c = nullptr;
    return c;
}

} // namespace

bool NoCamera::start(int, const QSize&, QString* why) {
    if (why)
        *why = QStringLiteral("没有视频设备。");
    return false;
}

Camera& camera() {
    if (Camera* c = installed())
        return *c;
    static NoCamera none;
    return none;
}

void setCamera(Camera* c) {
    installed() = c;
}
