#pragma once

#include <cstdint>
#include <string_view>

class QWidget;

// What the program's own windows need of the X server that shows them. Without an X server
// (offscreen, or another window system) every call does nothing. UI thread only.
namespace platform::ui::x {

// True when the program's windows are X windows.
bool on_x();

// Gives the window the X class (the class part of WM_CLASS) by which the desktop and other
// programs find it; the instance part stays the program's. Call once the window exists and
// before it is first shown, so that the window manager reads the class when it maps it.
void set_window_class(QWidget& window, std::string_view class_name);

}  // namespace platform::ui::x
