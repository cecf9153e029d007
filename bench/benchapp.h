// The benchmark's application object: lets a section see an event after the receiver has
// handled it (a finished repaint, a dialog that has been shown) without any hook in the
// product's code.
#pragma once

#include <QApplication>
#include <functional>

namespace bench {

class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    using AfterEvent = std::function<void(QObject* receiver, QEvent::Type type)>;
    void setAfterEvent(AfterEvent hook) { after_ = std::move(hook); }

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool handled = QApplication::notify(receiver, event);
        if (after_ &&
            (type == QEvent::UpdateRequest || type == QEvent::Show || type == QEvent::Paint))
            after_(receiver, type);
        return handled;
    }

private:
    AfterEvent after_;
};

inline BenchApp& app() {
    return *static_cast<BenchApp*>(QCoreApplication::instance());
}

} // namespace bench
