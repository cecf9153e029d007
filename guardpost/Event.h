// The guard post's main window.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <memory>

class ServerLink;

class TFormEvent : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormEvent(QWidget* parent = nullptr);
    ~TFormEvent() override;

    ServerLink& link() { return *link_; }
    QString statusText(int panel) const;

private:
    QLabel* statusPanel0_ = nullptr; // connection state, 150 px
    QLabel* statusPanel1_ = nullptr; // the guard's full name
    std::unique_ptr<ServerLink> link_;
};
