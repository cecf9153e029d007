#include "guardpost/panel/foldereditor.h"

#include "guardpost/panel/folderlineedit.h"
#include "guardpost/panel/panellook.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QToolButton>

using namespace colours;

FolderEditor::FolderEditor(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FOTOPath"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setColours(this, Lime, Background);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    edit_ = new FolderLineEdit(this);
    setColours(edit_, Lime, EditBackground);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    edit_->setText(QStringLiteral("FOTO\\"));
    folder_ = edit_->text();
    connect(edit_, &QLineEdit::textChanged, this, &FolderEditor::onTextChanged);
    connect(edit_, &QLineEdit::editingFinished, this, &FolderEditor::commit);
    connect(button_, &QToolButton::clicked, this, &FolderEditor::onChoose);
    hide();
}

void FolderEditor::setText(const QString& text) {
    edit_->setText(text);
    commit(); // an unchanged text emits nothing, and still ends the editing
}

void FolderEditor::onTextChanged() {
    if (!edit_->typing())
        commit();
}

void FolderEditor::commit() {
    QString text = edit_->text();
    if (!text.endsWith(u'\\')) {
        text += u'\\';
        edit_->setText(text); // itself a change; the second pass finds the "\"
    }
    folder_ = text;
    hide();
}

QString FolderEditor::chooserStart() const {
    const QString folder = nativeFile(edit_->text());
    if (QFileInfo(folder).isDir())
        return QFileInfo(folder).absoluteFilePath();
    return QDir::rootPath();
}

void FolderEditor::onChoose() {
    const QString start = chooserStart();
    QString chosen;
    if (chooseFolder) {
        chosen = chooseFolder(start);
    } else {
        chosen = QFileDialog::getExistingDirectory(window(), QString(), start,
                                                   QFileDialog::ShowDirsOnly |
                                                       QFileDialog::DontUseNativeDialog);
    }
    if (!chosen.isEmpty())
        edit_->setText(QDir::toNativeSeparators(chosen));
}
