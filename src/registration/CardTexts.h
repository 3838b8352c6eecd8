#pragma once

#include <QString>

// Captions and messages of the card-reader settings window.
namespace cardtexts {

inline const QString kPortCaption = QStringLiteral("读卡器端口设置");
inline const QString kPortPage = QStringLiteral("读卡器端口");
inline const QString kPortLabel = QStringLiteral("端  口");
inline const QString kBaudLabel = QStringLiteral("波 特 率");
inline const QString kUsb = QStringLiteral("USB端口");
inline const QString kSave = QStringLiteral("保存");
inline const QString kExit = QStringLiteral("退出");
inline const QString kSaved = QStringLiteral("设置完成！");
// The settings file could not be written: nothing is reported as saved.
inline const QString kNotSaved = QStringLiteral("无法写入设置文件“%1”，读卡器端口设置未保存。");

} // namespace cardtexts
