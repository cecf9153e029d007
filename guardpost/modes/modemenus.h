// The menus that set the guard's display choices: when the window comes to the front, when
// it leaves compact mode by itself, how translucent the compact window is.
#pragma once

#include "guardpost/modes/policy.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

class ModeMenus : public QObject {
    Q_OBJECT
public:
    // Builds "Настройка" into the menu bar and the pop-up menu.
    ModeMenus(QMenuBar* bar, QWidget* owner);

    // Derived from the marked items, so restored marks take effect.
    Policy frontPolicy() const;
    Policy expandPolicy() const;

    // Item states in the order they are stored: (control name, action).
    const std::vector<std::pair<QString, QAction*>>& storedItems() const { return stored_; }
    // Items added later, stored after all of the above (and the photo folder); off by default
    // but for the safety signals below.
    const std::vector<std::pair<QString, QAction*>>& extraItems() const { return extra_; }
    QAction* recentEvents() const { return recentEvents_; } // "Последние события"
    QAction* refusalSound() const { return refusalSound_; } // "Звук при отказе"
    // The safety signals, on by default: the frame in the event's colour, the band that tells a
    // dead link, the verdict in large letters.
    QAction* verdictFrame() const { return verdictFrame_; }
    QAction* linkBand() const { return linkBand_; }
    QAction* verdictBand() const { return verdictBand_; }
    QAction* item(const QString& name) const;
    // Marks an item as restoring does: the group follows, the click does not run.
    void markItem(const QString& name);

    QMenu* settingsMenu() const { return settings_; }
    QMenu* popupMenu() const { return popup_; }
    QAction* popupTransparency(int index) const;

    static const std::vector<std::pair<QString, int>>& transparencyItems(); // name, blend value
    static const QStringList& transparencyCaptions();

signals:
    void frontItemClicked();          // any of "На передний план"
    void blendChosen(int blendValue); // any transparency item, main menu or pop-up
    void folderEditorRequested();     // "Папка с ФОТО..."

private:
    QAction* addRadio(QMenu* menu, QActionGroup* group, const QString& name, const QString& caption,
                      bool checked);

    QMenu* settings_ = nullptr;
    QMenu* popup_ = nullptr;
    QActionGroup* front_ = nullptr;
    QActionGroup* expand_ = nullptr;
    QActionGroup* transparency_ = nullptr;
    QActionGroup* popupTransparency_ = nullptr;
    std::vector<std::pair<QString, QAction*>> stored_;
    std::vector<std::pair<QString, QAction*>> extra_;
    QAction* recentEvents_ = nullptr;
    QAction* refusalSound_ = nullptr;
    QAction* verdictFrame_ = nullptr;
    QAction* linkBand_ = nullptr;
    QAction* verdictBand_ = nullptr;
    std::vector<QAction*> popupItems_;
};
