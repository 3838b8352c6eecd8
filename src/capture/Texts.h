/*
 * Holds the Chinese wording as constants, and as small functions where a name, number or reason
 * has to be filled in. It keeps no changing state, and the callers decide when a text is shown.
 * The texts are not for the windows alone: roster::missingPhotos builds its summary and its folder
 * error here, so a change also shows in the output of the missing-photos verb.
 */
#pragma once

#include <QString>

// Captions, labels and messages of the photo window and the photo-size window.
namespace capture::texts {

inline const QString kCaption = QStringLiteral("电子照片采集");
inline const QString kSizeCaption = QStringLiteral("参数设置");

// Camera side.
inline const QString kUp = QStringLiteral("↑");
inline const QString kDown = QStringLiteral("↓");
inline const QString kRight = QStringLiteral("→");
inline const QString kLeft = QStringLiteral("←");
inline const QString kShoot = QStringLiteral("拍摄(Tab键)");
inline const QString kShootHint = QStringLiteral("截取当前图像");
inline const QString kSizeLabel = QStringLiteral("当前相片尺寸：");
inline const QString kBlank = QStringLiteral("空白");
inline const QString kSetup = QStringLiteral("设置");
inline const QString kSetupHint = QStringLiteral("参数设置");
inline const QString kDeviceLabel = QStringLiteral("视频设备：");
inline const QString kFacePlacement = QStringLiteral("自动对准人脸");
// The 40% repeats face::kEyeLevel and has to change with it. For a photo 240 high the frame is 480
// high, which puts the eyes 192 below its top.
inline const QString kFacePlacementHint = QStringLiteral("取景框随人脸移动，使双眼位于框高的 40% 处；方向键仍可微调");

// Roster side.
inline const QString kExamTypeGroup = QStringLiteral("考试类型");
// This label and the next are also the values that the missing-photos verb compares --type with,
// so rewording a radio button changes the command line. The verb's help and its usage error spell
// the two words out separately.
inline const QString kCurrentExam = QStringLiteral("应届");
inline const QString kMakeupExam = QStringLiteral("补考");
inline const QString kCountyLabel = QStringLiteral("县区代码：");
inline const QString kSchoolLabel = QStringLiteral("学校代码：");
inline const QString kClassLabel = QStringLiteral("班　　级：");
inline const QString kSubNumberLabel = QStringLiteral("学业水平测试副号：");
// The letter in brackets here and in kPrior names the key that TFormZPCJ::keyDown handles for the
// same move.
inline const QString kNext = QStringLiteral("下一学生（D） ");
inline const QString kPrior = QStringLiteral("上一学生（A） ");
inline const QString kNextHint = QStringLiteral("为下一考生摄像");
inline const QString kCheck = QStringLiteral("检查拍照情况   ");
inline const QString kCheckHint = QStringLiteral("检查没有相片学生");
inline const QString kMissingTitle = QStringLiteral("未有相片学生");
inline const QString kClose = QStringLiteral("×");
// Stands alone until a roster is loaded; LoadRoster then appends the record count.
inline const QString kCountPrefix = QStringLiteral("学生总数：");

// "姓名：%s  学业水平测试副号：%s"
inline QString candidateCaption(const QString& name, const QString& subNumber) {
    // Both values go in with one arg call, so a "%2" inside the name stays as it is instead of
    // being replaced by the SubNumber.
    return QStringLiteral("姓名：%1  学业水平测试副号：%2").arg(name, subNumber);
}
inline QString missingSummary(int rows, int missing) {
    return QStringLiteral("共有学生：%1,未照相人数为：%2").arg(rows).arg(missing);
}
// The photo folder itself is not there (a shared folder not mounted): every photo would be missing.
inline QString photoFolderMissing(const QString& folder) {
    return QStringLiteral("照片文件夹“%1”不存在或无法访问（共享文件夹可能没有挂载），没有检查拍照情况。").arg(folder);
}
// The size beside "当前相片尺寸：" at the window's creation, and after the size window's change.
inline QString sizeAtStart(int w, int h) {
    return QStringLiteral("%1 × %2").arg(w).arg(h);
}
inline QString sizeAfterChange(int w, int h) {
    return QStringLiteral("%1 ×%2").arg(w).arg(h);
}

// Messages.
inline const QString kNoCamera = QStringLiteral("没有连接上视频设备，请连接。");
// Shown in the device list until the operator picks a device.
inline const QString kPickDevice = QStringLiteral("请选择视频设备");
// For a camera that is active but has no picture to give; SavePhoto shows kNoCamera when the
// camera is not active at all.
inline const QString kNoPictureYet = QStringLiteral("视频设备还没有送来图像，请稍候再拍摄。");
inline const QString kSubNumberEmpty = QStringLiteral("学业水平测试副号不能为空，请输入学业水平测试副号！");
inline const QString kSubNumberLength = QStringLiteral("学业水平测试副号位数不够，请仔细核对！");
inline const QString kSubNumberCharacters =
    QStringLiteral("学业水平测试副号中有不能用作文件名的字符（/），请仔细核对！");
inline const QString kTabEmpty = QStringLiteral("学业水平测试副号不能为空！");
// Shown when the roster set is closed. After a shot it comes from moveAfterCapture, so the capture
// has already been tried by then.
inline const QString kNoRoster = QStringLiteral("没有选择学校学生信息！");
// LoadRoster shows this and returns before it touches the set, so a roster loaded earlier stays
// open.
inline const QString kNoExamType = QStringLiteral("请选择考试类型！");
inline QString cameraLost(const QString& why) {
    return QStringLiteral("视频设备已断开（%1）。请重新连接，再在设备列表中选择它。").arg(why);
}
// When the camera gives no reason, cbsbSelect passes kNoCamera as why, so the message never ends
// at the colon.
inline QString cameraNotStarted(const QString& why) {
    return QStringLiteral("视频设备无法启动：%1").arg(why);
}
inline QString notWritten(const QString& path, const QString& why) {
    return QStringLiteral("无法写入文件“%1”：%2").arg(path, why);
}

// The photo-size window.
inline const QString kSizeGroup = QStringLiteral(" 相片尺寸（设置值不应超出摄像头像素范围）：");
inline const QString kWidthLabel = QStringLiteral("宽度：");
inline const QString kHeightLabel = QStringLiteral("高度：");
inline const QString kOk = QStringLiteral("确定");
inline const QString kCloseButton = QStringLiteral("关闭");
// The limits follow from the doubled frame: 2 × 320 = 640 and 2 × 240 = 480. A portrait photo must
// be narrower than it is high, hence 239, and 240 × 7 / 10 gives the default width of 168. The
// numbers are written out here and in sizeInSettingsRefused, so they must be kept in step with
// photo::kPictureWidth, photo::kPictureHeight and the photosize defaults.
inline const QString kSizeRefused =
    QStringLiteral("相片尺寸应在 2 × 2 到 320 × 240 之间：取景框是相片尺寸的两倍，须在摄像头 640 × 480 "
                   "的图像之内，所以高度最多 240，竖幅相片最大为 239 × 240（默认比例 7∶10 时为 168 × 240）。请重新输入！");
// A size that setup.ini holds and that cannot be captured: where it comes from and what to set.
inline QString sizeInSettingsRefused(int w, int h) {
    return QStringLiteral("setup.ini 中 [picSize] 的相片尺寸 %1 × %2 不能使用：取景框是相片尺寸的两倍，须在摄像头 640 × 480 "
                          "的图像之内，宽度应为 2 到 320，高度应为 2 到 240（竖幅相片最大为 239 × 240，默认为 168 × 240）。"
                          "请在照片采集窗口的“设置”中重新设置相片尺寸，或把 setup.ini 中 [picSize] 的 width 和 height "
                          "改为这个范围内的值。")
        .arg(w)
        .arg(h);
}
inline const QString kSettingsNotWritten = QStringLiteral("无法写入设置文件 setup.ini，相片尺寸没有保存。");

} // namespace capture::texts
