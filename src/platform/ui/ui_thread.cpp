#include "platform/ui/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"

namespace platform::ui {
namespace {

// One worker's call on its way to the UI thread.
struct PendingCall {
    const std::function<void()>* work = nullptr;
    bool done = false;
    // Dropped unrun because the application quit; work must not be touched then.
    bool abandoned = false;
};

// Whether an application serves calls, and the calls it has not begun. Every application
// opens it when it is constructed and closes it when its event loop returns and again when it
// is destroyed.
struct Gate {
    enum class State { NoApplicationYet, Serving, Closed };

    std::mutex mutex;
    std::condition_variable finished;
    State state = State::NoApplicationYet;
    std::thread::id ui_thread;
    std::vector<std::shared_ptr<PendingCall>> pending;
};

Gate& gate() {
    static Gate the_gate;
    return the_gate;
}

void close_gate() {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.state = Gate::State::Closed;
        for (const auto& call : g.pending) {
            call->abandoned = true;
        }
        g.pending.clear();
    }
    g.finished.notify_all();
}

void run_pending(const std::shared_ptr<PendingCall>& call) {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        if (call->abandoned) {
            return;
        }
        std::erase(g.pending, call);
    }
    (*call->work)();
    {
        std::lock_guard lock(g.mutex);
        call->done = true;
    }
    g.finished.notify_all();
}

// Runs on the UI thread in every application's constructor.
void open_gate() {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.state = Gate::State::Serving;
        g.ui_thread = std::this_thread::get_id();
    }
    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { close_gate(); });
    // Called first thing when the application is destroyed, while it is still whole.
    qAddPostRoutine(close_gate);
}

}  // namespace

}  // namespace platform::ui

static void velquorin_open_ui_gate() {
    platform::ui::open_gate();
}
Q_COREAPP_STARTUP_FUNCTION(velquorin_open_ui_gate)

namespace platform::ui {

void stop_serving_calls() {
    close_gate();
}

bool on_ui_thread() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.state == Gate::State::NoApplicationYet || std::this_thread::get_id() == g.ui_thread;
}

namespace detail {

bool send_to_ui_thread(const std::function<void()>& work) {
    Gate& g = gate();
    auto call = std::make_shared<PendingCall>();
    call->work = &work;
    std::unique_lock lock(g.mutex);
    if (g.state == Gate::State::NoApplicationYet ||
        (g.state == Gate::State::Serving && std::this_thread::get_id() == g.ui_thread)) {
        lock.unlock();
        work();
        return true;
    }
    if (g.state == Gate::State::Closed) {
        return false;
    }
    // Posted under the lock: the application cannot be destroyed meanwhile, since its
    // destruction closes the gate first.
    g.pending.push_back(call);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [call] { run_pending(call); }, Qt::QueuedConnection);
    g.finished.wait(lock, [&] { return call->done || call->abandoned; });
    return call->done;
}

}  // namespace detail
namespace {

// Work that a window waits for, running now; UI thread only.
int g_waiting_work = 0;

// What the operator does with the pointer, the keys and the caption's close box.
bool is_operator_input(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        case QEvent::Close:
            // The program's own closing of a window is no input.
            return event.spontaneous();
        default:
            return false;
    }
}

// While it lives, drops the operator's input to the windows it was given. Held back instead
// (as a nested event loop that excludes user input holds it), the input would be carried out
// once the work is done, on whatever the window shows then.
class InputDropper : public QObject {
  public:
    explicit InputDropper(const std::vector<QWidget*>& windows) {
        for (QWidget* window : windows) {
            windows_.emplace_back(window);
        }
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputDropper(const InputDropper&) = delete;
    InputDropper& operator=(const InputDropper&) = delete;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!is_operator_input(*event) || !aimed_at_waiting_window(receiver)) {
            return false;
        }
        // Not taken: a close that is not accepted leaves the window as it is.
        event->ignore();
        return true;
    }

  private:
    // The input reaches a window first and then the control under the pointer or with the
    // focus; either belongs to a waiting window.
    bool aimed_at_waiting_window(QObject* receiver) const {
        const QWidget* widget =
            receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() : nullptr;
        const auto* handle = qobject_cast<QWindow*>(receiver);
        for (const QPointer<QWidget>& window : windows_) {
            if (window != nullptr &&
                (window == widget || (handle != nullptr && window->windowHandle() == handle))) {
                return true;
            }
        }
        return false;
    }

    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

void run_on_helper_thread(const std::function<void()>& work) {
    const InputDropper dropper(detail::open_dialog_windows());
    ++g_waiting_work;
    QEventLoop loop;
    std::thread helper([&] {
        work();
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    helper.join();
    --g_waiting_work;
}

bool input_blocked() {
    return ui_call([] { return g_waiting_work > 0 || QGuiApplication::modalWindow() != nullptr; });
}

}  // namespace platform::ui
