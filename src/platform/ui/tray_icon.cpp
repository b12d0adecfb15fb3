#include "platform/ui/tray_icon.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "platform/ui/dialog.h"
#include "platform/ui/qt_convert.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/x_window.h"

namespace platform::ui {
namespace {

// On an X desktop the icon is a small window of the program's own, embedded in the tray. While a
// modal window is open the toolkit blocks it with every other window of the program and drops
// its clicks, so that a program whose window is hidden and whose box is behind another program
// could not be brought back. The icon's presses are taken here before the toolkit sees them
// then: the left button's goes to the owner as the tray message, the others are dropped (the
// tray menu is not offered under a modal window).
class BlockedIconClicks : public QAbstractNativeEventFilter {
  public:
    BlockedIconClicks(QSystemTrayIcon* const& icon, Dialog& owner, std::uint32_t message)
        : icon_(icon), owner_(owner), message_(message) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || QGuiApplication::modalWindow() == nullptr ||
            icon_ == nullptr) {
            return false;
        }
        const std::optional<x::ButtonPress> press = x::button_press(message);
        if (!press || !on_icon(press->window)) {
            return false;
        }
        if (press->button == 1) {
            owner_.post(message_, 0, static_cast<std::intptr_t>(TrayMouse::LeftButtonDown));
        }
        return true;
    }

  private:
    // The press is on the icon's own window: the program's window that covers the icon's place
    // on the screen exactly.
    bool on_icon(std::uint32_t window) const {
        const QWidget* widget = QWidget::find(static_cast<WId>(window));
        return widget != nullptr && widget->isWindow() &&
               QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) == icon_->geometry();
    }

    QSystemTrayIcon* const& icon_;
    Dialog& owner_;
    std::uint32_t message_;
};

}  // namespace

bool tray_available() {
    return ui_call([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

TrayIcon::~TrayIcon() {
    ui_call([&] {
        if (QCoreApplication* application = QCoreApplication::instance();
            application != nullptr && blocked_clicks_ != nullptr) {
            application->removeNativeEventFilter(blocked_clicks_);
        }
        delete blocked_clicks_;
        delete watch_;
        delete icon_;
    });
}

bool TrayIcon::add(Dialog& owner, std::uint32_t message, const Bitmap& icon, std::string_view tip) {
    return ui_call([&] {
        if (icon_ != nullptr || watch_ != nullptr) {
            return icon_ != nullptr;
        }
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            create(owner, message, icon.image(), to_qt(tip));
            return true;
        }
        watch_ = new QTimer;
        QObject::connect(watch_, &QTimer::timeout,
                         [this, &owner, message, image = icon.image(), text = to_qt(tip)] {
                             if (QSystemTrayIcon::isSystemTrayAvailable()) {
                                 watch_->stop();
                                 create(owner, message, image, text);
                             }
                         });
        watch_->start(kTrayLookMs);
        return false;
    });
}

void TrayIcon::create(Dialog& owner, std::uint32_t message, const QImage& icon,
                      const QString& tip) {
    icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(icon)));
    icon_->setToolTip(tip);
    QObject::connect(
        icon_, &QSystemTrayIcon::activated, owner.window(),
        [&owner, message](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                owner.send(message, 0, static_cast<std::intptr_t>(TrayMouse::LeftButtonDown));
            } else if (reason == QSystemTrayIcon::Context) {
                owner.send(message, 0, static_cast<std::intptr_t>(TrayMouse::RightButtonDown));
            }
        });
    icon_->show();
    if (blocked_clicks_ == nullptr) {
        blocked_clicks_ = new BlockedIconClicks(icon_, owner, message);
        QCoreApplication::instance()->installNativeEventFilter(blocked_clicks_);
    }
}

bool TrayIcon::added() const {
    return ui_call([&] { return icon_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable(); });
}

}  // namespace platform::ui
