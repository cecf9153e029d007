#include "Event.h"

#include "serverlink.h"

#include <QStatusBar>

TFormEvent::TFormEvent(QWidget* parent) : QMainWindow(parent) {
    setGeometry(209, 121, 622, 612);
    statusPanel0_ = new QLabel(this);
    statusPanel0_->setFixedWidth(150);
    statusPanel1_ = new QLabel(this);
    statusPanel1_->setMinimumWidth(50);
    statusBar()->addWidget(statusPanel0_);
    statusBar()->addWidget(statusPanel1_, 1);
    link_ = std::make_unique<ServerLink>([this] { return isEnabled(); });
    connect(link_.get(), &ServerLink::statusChanged, statusPanel0_, &QLabel::setText);
    link_->start(QStringLiteral("localhost"), 3399);
}

TFormEvent::~TFormEvent() = default;

QString TFormEvent::statusText(int panel) const {
    return panel == 0 ? statusPanel0_->text() : statusPanel1_->text();
}
