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

}  // namespace platform::ui::x
