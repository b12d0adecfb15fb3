#include "platform/ui/x_window.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::ui::x {
namespace {

// The toolkit's own connection: requests made on it are carried out in order with the
// toolkit's, such as the map of a window being shown.
xcb_connection_t* connection() {
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto* x11 = application != nullptr
                          ? application->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

bool on_x() {
    return connection() != nullptr;
}

void set_window_class(QWidget& window, std::string_view class_name) {
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    // WM_CLASS is two strings, each ending in a zero byte: the instance, as the toolkit named it
    // after the program, and the class.
    std::string instance;
    if (auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr)) {
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        instance.assign(value, strnlen(value, length));
        std::free(reply);
    }
    if (instance.empty()) {
        instance = QCoreApplication::applicationName().toStdString();
    }
    std::string value = instance;
    value.push_back('\0');
    value.append(class_name);
    value.push_back('\0');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(c);
}

std::optional<ButtonPress> button_press(const void* event) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    const int type = generic->response_type & 0x7F;
    if (type == XCB_BUTTON_PRESS) {
        const auto* press = static_cast<const xcb_button_press_event_t*>(event);
        return ButtonPress{press->event, press->detail};
    }
    if (type != XCB_GE_GENERIC) {
        return std::nullopt;
    }
    // An event of an extension: a button press of the X input extension (version 2) is event
    // type 4; its button (detail) stands at byte 16 and its window at byte 24.
    static const std::optional<std::uint8_t> input_extension = [] {
        std::optional<std::uint8_t> opcode;
        xcb_connection_t* c = connection();
        constexpr std::string_view kName = "XInputExtension";
        if (c == nullptr) {
            return opcode;
        }
        if (auto* reply = xcb_query_extension_reply(
                c, xcb_query_extension(c, kName.size(), kName.data()), nullptr)) {
            if (reply->present != 0) {
                opcode = reply->major_opcode;
            }
            std::free(reply);
        }
        return opcode;
    }();
    const auto* extension_event = static_cast<const xcb_ge_generic_event_t*>(event);
    constexpr std::uint16_t kInputButtonPress = 4;
    if (!input_extension || extension_event->extension != *input_extension ||
        extension_event->event_type != kInputButtonPress) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(event);
    std::uint32_t detail = 0;
    std::uint32_t window = 0;
    std::memcpy(&detail, bytes + 16, sizeof detail);
    std::memcpy(&window, bytes + 24, sizeof window);
    return ButtonPress{window, static_cast<int>(detail)};
}

void sync() {
    if (xcb_connection_t* c = connection()) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}

}  // namespace platform::ui::x
