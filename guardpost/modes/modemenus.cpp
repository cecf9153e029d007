#include "guardpost/modes/modemenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

const std::vector<std::pair<QString, int>>& ModeMenus::transparencyItems() {
    static const std::vector<std::pair<QString, int>> items = {
        {"N14", 255},  {"N101", 230}, {"N201", 204}, {"N301", 178},
        {"N601", 153}, {"N751", 127}, {"N602", 102}, {"N701", 76}};
    return items;
}

const QStringList& ModeMenus::transparencyCaptions() {
    static const QStringList captions = {"Нет", "10%", "20%", "30%", "40%", "50%", "60%", "70%"};
    return captions;
}

QAction* ModeMenus::addRadio(QMenu* menu, QActionGroup* group, const QString& name,
                             const QString& caption, bool checked) {
    auto* a = new QAction(caption, group);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(checked);
    menu->addAction(a);
    return a;
}

ModeMenus::ModeMenus(QMenuBar* bar, QWidget* owner) : QObject(owner) {
    settings_ = bar->addMenu(QStringLiteral("Настройка"));
    settings_->setObjectName(QStringLiteral("N1"));

    QMenu* frontMenu = settings_->addMenu(QStringLiteral("На передний план"));
    front_ = new QActionGroup(this);
    addRadio(frontMenu, front_, "N6", "Всегда", false);
    addRadio(frontMenu, front_, "N7", "Доступ запрещен", false);
    addRadio(frontMenu, front_, "N8", "Никогда", true);
    connect(front_, &QActionGroup::triggered, this, &ModeMenus::frontItemClicked);

    QMenu* expandMenu = settings_->addMenu(QStringLiteral("Разворачивать"));
    expand_ = new QActionGroup(this);
    addRadio(expandMenu, expand_, "N9", "Всегда", false);
    addRadio(expandMenu, expand_, "N10", "Доступ запрещен", true);
    addRadio(expandMenu, expand_, "N11", "Никогда", false);

    settings_->addSeparator();
    QMenu* transparencyMenu = settings_->addMenu(QStringLiteral("Прозрачность"));
    transparency_ = new QActionGroup(this);
    popup_ = new QMenu(owner);
    popupTransparency_ = new QActionGroup(this);
    const auto& items = transparencyItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const int blend = items[i].second;
        const QString caption = transparencyCaptions()[int(i)];
        QAction* a = addRadio(transparencyMenu, transparency_, items[i].first, caption, i == 0);
        connect(a, &QAction::triggered, this, [this, blend] { emit blendChosen(blend); });
        QAction* p = addRadio(popup_, popupTransparency_, "Popup" + items[i].first,
                              "Прозрачность: " + caption, i == 0);
        connect(p, &QAction::triggered, this, [this, blend] { emit blendChosen(blend); });
        popupItems_.push_back(p);
    }
    settings_->addSeparator();
    QAction* folder = settings_->addAction(QStringLiteral("Папка с ФОТО..."));
    folder->setObjectName(QStringLiteral("N12"));
    connect(folder, &QAction::triggered, this, &ModeMenus::folderEditorRequested);
    settings_->addSeparator();
    recentEvents_ = settings_->addAction(QStringLiteral("Последние события"));
    recentEvents_->setObjectName(QStringLiteral("RecentEvents"));
    recentEvents_->setCheckable(true);
    refusalSound_ = settings_->addAction(QStringLiteral("Звук при отказе"));
    refusalSound_->setObjectName(QStringLiteral("RefusalSound"));
    refusalSound_->setCheckable(true);
    auto safety = [this](const char* name, const QString& caption) {
        QAction* a = settings_->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setChecked(true);
        return a;
    };
    verdictFrame_ = safety("VerdictFrame", QStringLiteral("Цветная рамка фото"));
    linkBand_ = safety("LinkBand", QStringLiteral("Полоса «НЕТ СВЯЗИ»"));
    verdictBand_ = safety("VerdictBand", QStringLiteral("Полоса решения"));

    popup_->addSeparator();
    QAction* popupFolder = popup_->addAction(QStringLiteral("Папка с ФОТО..."));
    popupFolder->setObjectName(QStringLiteral("PopupFolder"));
    connect(popupFolder, &QAction::triggered, this, &ModeMenus::folderEditorRequested);

    // The order the states are written in.
    for (const char* name : {"N101", "N10", "N11", "N14", "N201", "N301", "N6", "N602", "N7",
                             "N601", "N751", "N701", "N8", "N9"}) {
        const QString n = QLatin1String(name);
        stored_.emplace_back(n, item(n));
    }
    extra_.emplace_back(recentEvents_->objectName(), recentEvents_);
    extra_.emplace_back(refusalSound_->objectName(), refusalSound_);
    for (QAction* a : {verdictFrame_, linkBand_, verdictBand_})
        extra_.emplace_back(a->objectName(), a);
}

QAction* ModeMenus::item(const QString& name) const {
    for (QActionGroup* g : {front_, expand_, transparency_, popupTransparency_}) {
        for (QAction* a : g->actions()) {
            if (a->objectName() == name)
                return a;
        }
    }
    return nullptr;
}

void ModeMenus::markItem(const QString& name) {
    if (QAction* a = item(name))
        a->setChecked(true); // the exclusive group clears the others; no click runs
}

QAction* ModeMenus::popupTransparency(int index) const {
    return popupItems_.at(size_t(index));
}

namespace {
Policy policyOf(const QActionGroup* g) {
    const QList<QAction*> a = g->actions();
    if (a[0]->isChecked())
        return Policy::Always;
    if (a[1]->isChecked())
        return Policy::OnDenied;
    return Policy::Never;
}
} // namespace

Policy ModeMenus::frontPolicy() const {
    return policyOf(front_);
}
Policy ModeMenus::expandPolicy() const {
    return policyOf(expand_);
}
