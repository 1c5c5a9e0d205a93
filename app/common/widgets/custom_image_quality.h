#pragma once

#include <functional>

class QWidget;
class WindowUi;

// What the custom image-quality editor starts from and whom it tells.
struct CustomImageQualityEditor {
    std::function<void(double)> setFps;     // absent: the frame-rate slider is disabled
    std::function<void(double)> setQuality; // absent: the quality slider is disabled
    bool showFps = true;
    bool allowMoreQuality = true; // offers "More": qualities up to 2000
    double fps = 30;
    double quality = 50;
};

inline constexpr double kDefaultCustomQuality = 50;
inline constexpr double kDefaultCustomFps = 30;
inline constexpr double kMinCustomQuality = 10;
inline constexpr double kMaxCustomQuality = 100;
inline constexpr double kMaxMoreCustomQuality = 2000;
inline constexpr double kMinCustomFps = 5;
inline constexpr double kMaxCustomFps = 120;

// A starting quality outside its range becomes 50, a frame rate outside 5..120 becomes 30.
double checkedCustomQuality(double quality, bool allowMoreQuality);
double checkedCustomFps(double fps);

// The quality slider ("%" and "Bitrate", with "More" where allowed) and the frame-rate slider
// ("FPS"); each change reaches its setter one second after the last one.
QWidget* customImageQualityWidget(const WindowUi* ui, CustomImageQualityEditor editor);
