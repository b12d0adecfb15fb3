#pragma once

#include <cstdint>
#include <optional>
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

// Waits until the X server has carried out every request that the program's windows made so
// far: what another connection (the window manager's, asked by the program) does next meets
// them done.
void sync();

// A press of a pointer button in a window of the program's.
struct ButtonPress {
    std::uint32_t window = 0;
    int button = 0;  // 1 the left button, 3 the right one
};
// The press an event of the X server (as the toolkit hands it to a native event filter) tells
// of, whether it comes as a core event or, as the toolkit asks for them, as an event of the X
// input extension; nothing for any other event.
std::optional<ButtonPress> button_press(const void* event);

}  // namespace platform::ui::x
