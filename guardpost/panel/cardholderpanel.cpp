#include "guardpost/panel/cardholderpanel.h"

#include "common/apperror.h"
#include "guardpost/db/views.h"
#include "guardpost/notes/rtfreader.h"
#include "guardpost/panel/deferredrefresh.h"
#include "guardpost/panel/linemeasure.h"
#include "guardpost/panel/panellook.h"
#include "guardpost/panel/panelphoto.h"
#include "guardpost/panel/photopicture.h"
#include "guardpost/panel/photosignals.h"
#include "guardpost/panel/verdict.h"

#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace colours;

CardholderPanel::CardholderPanel(View& cardholder, View& eventName, View& checkpoint,
                                 QWidget* parent)
    : QWidget(parent), cardholder_(cardholder), eventNameView_(eventName),
      checkpointView_(checkpoint) {
    setAutoFillBackground(true);
    setColours(this, Lime, Background);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildPhotoArea();
    buildDataColumn();
    row->addWidget(photoArea_, 1);
    row->addWidget(dataColumn_);

    // The views drive the panel: every open and every cursor move (`open()`, `first()`,
    // `locate()`) reaches it here, on the window's thread, inside the handler that moved them.
    connect(&cardholder_, &View::afterOpen, this, [this] {
        photo_->nextRecord(); // the view opens once per record
        refreshCardholder();
    });
    connect(&cardholder_, &View::afterScroll, this, &CardholderPanel::refreshCardholder);
    connect(&eventNameView_, &View::afterOpen, this, &CardholderPanel::onEventNameMoved);
    connect(&eventNameView_, &View::afterScroll, this, &CardholderPanel::onEventNameMoved);
    connect(&checkpointView_, &View::afterOpen, this, &CardholderPanel::onCheckpointMoved);
    connect(&checkpointView_, &View::afterScroll, this, &CardholderPanel::onCheckpointMoved);
    setCompact(false);
}

CardholderPanel::~CardholderPanel() = default;

void CardholderPanel::buildPhotoArea() {
    photoArea_ = new QWidget(this);
    photoArea_->setObjectName(QStringLiteral("PanelFoto"));
    photoArea_->setAutoFillBackground(true);
    setColours(photoArea_, Lime, Background);
    photoArea_->installEventFilter(this);
    photoArea_->setCursor(Qt::PointingHandCursor);

    picture_ = new PhotoPicture(photoArea_);
    connect(picture_, &PhotoPicture::clicked, this, &CardholderPanel::photoAreaClicked);

    guest_ = label(photoArea_, courier(15, true));
    guest_->setObjectName(QStringLiteral("Guest"));
    guest_->setAlignment(Qt::AlignCenter);
    guest_->setText(QStringLiteral("Сотрудник"));
    guest_->installEventFilter(this);

    nameLine_ = label(photoArea_, courier(15, true), Yellow);
    nameLine_->setObjectName(QStringLiteral("NameLine"));
    nameLine_->setAlignment(Qt::AlignCenter);
    nameLine_->installEventFilter(this);

    folderEditor_ = new FolderEditor(photoArea_);
    signals_ = new PhotoSignals(photoArea_);

    photo_ = std::make_unique<PanelPhoto>(*picture_, *folderEditor_);
    photo_->setShowAgain([this](const CardholderRow& row) { showPhoto(row); });
    connect(photo_.get(), &PanelPhoto::stored, this, &CardholderPanel::photoStored);
}

void CardholderPanel::buildDataColumn() {
    auto* box = new QGroupBox(QStringLiteral("Персональные данные "), this);
    dataColumn_ = box;
    box->setObjectName(QStringLiteral("GroupBoxData"));
    box->setFixedWidth(236);
    setColours(box, Lime, Background);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(6, 4, 4, 4);
    col->setSpacing(1);

    auto addField = [&](const QString& name, const QFont& font, bool wrap = false) {
        QLabel* l = label(box, font);
        l->setObjectName(name);
        l->setWordWrap(wrap);
        fields_.append({name, l});
        lines_.append(l);
        col->addWidget(l);
        return l;
    };
    unknownCard_ = label(box, courier(15, true));
    unknownCard_->setObjectName(QStringLiteral("UnknownCard"));
    unknownCard_->setWordWrap(true);
    unknownCard_->hide();
    lines_.append(unknownCard_);
    col->addWidget(unknownCard_);
    addField(QStringLiteral("Name1"), courier(20, true));
    addField(QStringLiteral("Name2"), courier(20, true));
    addField(QStringLiteral("Name3"), courier(20, true));
    addField(QStringLiteral("Otdel"), courier(20, true), true);
    addField(QStringLiteral("Work"), courier(13, false), true);
    col->addSpacing(6);

    checkpointName_ = label(box, courier(13, true));
    checkpointName_->setObjectName(QStringLiteral("Checkpoint"));
    checkpointName_->setWordWrap(true);
    eventTime_ = label(box, courier(13, true), Silver);
    eventTime_->setObjectName(QStringLiteral("EventTime"));
    eventName_ = label(box, courier(13, true), Yellow);
    eventName_->setObjectName(QStringLiteral("EventName"));
    eventName_->setWordWrap(true);
    for (QLabel* l : {checkpointName_, eventTime_, eventName_}) {
        lines_.append(l);
        col->addWidget(l);
    }
    // The button stays where the guard's hand expects it, whatever the person's texts.
    for (const char* name : {"Name1", "Name2", "Name3"})
        fixLine(field(QLatin1String(name)), 1);
    fixLine(field(QStringLiteral("Otdel")), 2);
    fixLine(field(QStringLiteral("Work")), 2);
    fixLine(checkpointName_, 1);
    fixLine(eventTime_, 1);
    fixLine(eventName_, 2);

    passButton_ = new QPushButton(QStringLiteral("Пустить   "), box);
    passButton_->setObjectName(QStringLiteral("BitBtnPass"));
    passButton_->setFont(courier(15, true));
    passButton_->setMinimumHeight(30);
    passButton_->setFocusPolicy(Qt::NoFocus); // a stray Enter or space must not open a door
    connect(passButton_, &QPushButton::clicked, this, &CardholderPanel::passClicked);
    // "Не пускать" beside it; its room is kept, so "Пустить" has one size for everyone.
    dismissButton_ = new QPushButton(QStringLiteral("Не пускать"), box);
    dismissButton_->setObjectName(QStringLiteral("BitBtnDismiss"));
    dismissButton_->setFont(courier(12, true));
    dismissButton_->setMinimumHeight(30);
    dismissButton_->setFocusPolicy(Qt::NoFocus);
    QSizePolicy kept = dismissButton_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    dismissButton_->setSizePolicy(kept);
    dismissButton_->hide();
    connect(dismissButton_, &QPushButton::clicked, this, &CardholderPanel::dismissClicked);
    passRow_ = new QWidget(box);
    auto* buttons = new QHBoxLayout(passRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(passButton_, 1);
    buttons->addWidget(dismissButton_);
    passRow_->setVisible(false);
    col->addWidget(passRow_);
    passFeedback_ = label(box, courier(12, true));
    passFeedback_->setObjectName(QStringLiteral("PassFeedback"));
    passFeedback_->setWordWrap(true);
    passFeedback_->hide();
    lines_.append(passFeedback_);
    col->addWidget(passFeedback_);
    col->addSpacing(4);

    // The two rows of captions and values lay themselves out inside a line of their own, so
    // a new value or a caption shown or hidden there moves nothing else.
    auto row = [&] {
        auto* w = new QWidget(box);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        lines_.append(w);
        col->addWidget(w);
        return l;
    };
    docCaption_ = label(box, courier(12, false));
    docCaption_->setObjectName(QStringLiteral("DocumentCaption"));
    docCaption_->setText(QStringLiteral("Документ:"));
    QLabel* series = label(box, courier(12, false));
    series->setObjectName(QStringLiteral("PasportS"));
    series->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    numberCaption_ = label(box, courier(12, false));
    numberCaption_->setObjectName(QStringLiteral("NumberCaption"));
    numberCaption_->setText(QStringLiteral("№"));
    QLabel* number = label(box, courier(12, false));
    number->setObjectName(QStringLiteral("PasportN"));
    fields_.append({QStringLiteral("PasportS"), series});
    fields_.append({QStringLiteral("PasportN"), number});
    QHBoxLayout* doc = row();
    doc->addWidget(docCaption_);
    doc->addWidget(series, 1);
    doc->addWidget(numberCaption_);
    doc->addWidget(number, 1);

    vehicleCaption_ = label(box, courier(13, false));
    vehicleCaption_->setObjectName(QStringLiteral("VehicleCaption"));
    vehicleCaption_->setText(QStringLiteral("Транспорт:"));
    QLabel* mark = label(box, courier(13, false));
    mark->setObjectName(QStringLiteral("TranspMark"));
    QHBoxLayout* vehicle = row();
    vehicle->addWidget(vehicleCaption_);
    vehicle->addWidget(mark, 1);
    QLabel* plate = label(box, courier(13, false));
    plate->setObjectName(QStringLiteral("TranspNum"));
    plate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields_.append({QStringLiteral("TranspMark"), mark});
    fields_.append({QStringLiteral("TranspNum"), plate});
    lines_.append(plate);
    col->addWidget(plate);

    notes_ = new QTextEdit(box);
    notes_->setObjectName(QStringLiteral("Mem1"));
    notes_->setReadOnly(true);
    notes_->setAcceptRichText(false); // no pasting of objects; content comes from the reader
    notes_->setFocusPolicy(Qt::ClickFocus);
    // The notes give way to the rest of the column on a small or scaled screen.
    notes_->setMinimumHeight(1);
    // A right click here brings the window's own pop-up menu, as everywhere else in it.
    notes_->setContextMenuPolicy(Qt::NoContextMenu);
    notes_->setFrameShape(QFrame::NoFrame);
    setColours(notes_, Lime, EditBackground);
    notes_->viewport()->setAutoFillBackground(true);
    // The notes fill the column down to its bottom edge.
    col->addWidget(notes_, 1);

    // Each label fills its own background in the box's colour, so a new text repaints the
    // label alone and not the group box's frame drawing under it: the same pixels, less work
    // for every event.
    for (QLabel* l : box->findChildren<QLabel*>())
        l->setAutoFillBackground(true);
    measure_ = std::make_unique<LineMeasure>(this);
    box->installEventFilter(this);
    fitLines();
}

int CardholderPanel::lineWidth() const {
    const QMargins m = dataColumn_->layout()->contentsMargins();
    return dataColumn_->contentsRect().width() - m.left() - m.right();
}

void CardholderPanel::fixLine(QLabel* line, int lines) {
    line->setWordWrap(lines > 1);
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fixed_.insert(line, {lines, line->font(), line->text()});
}

int CardholderPanel::fixedHeight(const FixedLine& fixed) const {
    const QFontMetrics fm(fixed.font);
    return fm.height() + (fixed.lines - 1) * fm.lineSpacing();
}

void CardholderPanel::showFixedText(QLabel* line, FixedLine& fixed) {
    const int width = lineWidth();
    const int height = fixedHeight(fixed);
    const int flags = fixed.lines > 1 ? Qt::TextWordWrap : Qt::TextSingleLine;
    auto fits = [&](const QFont& font, const QString& text) {
        const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), flags, text);
        return r.width() <= width && r.height() <= height;
    };
    // A little smaller first, as long as it stays readable; then cut, the whole in the tool tip.
    QFont font = fixed.font;
    const int least = std::max(10, fixed.font.pixelSize() * 8 / 10);
    while (!fits(font, fixed.full) && font.pixelSize() > least)
        font.setPixelSize(font.pixelSize() - 1);
    QString shown = fixed.full;
    if (!fits(font, shown)) {
        const QFontMetrics fm(font);
        QString kept;
        QString rest = fixed.full.simplified();
        for (int n = 1; n < fixed.lines && !rest.isEmpty(); ++n) {
            // The words that fill this line whole.
            int cut = rest.size();
            while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > width)
                cut = std::max(0, int(rest.lastIndexOf(u' ', cut - 1)));
            if (cut == 0)
                break;
            kept += rest.left(cut) + u'\n';
            rest = rest.mid(cut).trimmed();
        }
        shown = kept + fm.elidedText(rest, Qt::ElideRight, width);
    }
    if (line->font() != font)
        line->setFont(font);
    line->setText(shown);
    line->setToolTip(shown == fixed.full && font == fixed.font ? QString() : fixed.full);
}

void CardholderPanel::fitLine(QWidget* line) {
    const int width = lineWidth();
    auto* label = qobject_cast<QLabel*>(line);
    if (const auto fixed = label ? fixed_.find(label) : fixed_.end(); fixed != fixed_.end()) {
        const QSize size(width, fixedHeight(*fixed));
        least_.insert(line, size.height()); // it keeps its height, so the strip gives way
        if (line->minimumSize() != size || line->maximumSize() != size) {
            line->setFixedSize(size);
            keepLeastHeight();
        }
        showFixedText(label, *fixed);
        return;
    }
    // What the column's layout would give the line: the height its text needs at that width.
    int height = 0;
    if (auto* l = qobject_cast<QLabel*>(line); l && texted_.contains(l)) {
        const LineMeasure::Heights known = measure_->measure(*l, width);
        height = known.needed;
        least_.insert(line, known.least);
    } else {
        height = line->sizeHint().expandedTo(line->minimumSizeHint()).height();
        // A label without a text yet is measured once, before it is fixed.
        if (!l || !least_.contains(line))
            least_.insert(line, line->minimumSizeHint().height());
    }
    // An unknown card stands in the names' place, so nothing below it moves.
    if (line == unknownCard_) {
        height = 2 * dataColumn_->layout()->spacing();
        for (const char* name : {"Name1", "Name2", "Name3"})
            height += fixedHeight(fixed_.value(field(QLatin1String(name))));
    }
    if (line->minimumSize() != QSize(width, height) ||
        line->maximumSize() != QSize(width, height)) {
        line->setFixedSize(width, height);
        keepLeastHeight();
    }
}

void CardholderPanel::keepLeastHeight() {
    // Fixed lines would make the column's least height the sum of their full heights; it stays
    // what it was with the lines free to shrink, so a small screen still holds the window.
    int least = dataColumn_->layout()->totalMinimumSize().height();
    for (QWidget* line : std::as_const(lines_)) {
        if (!line->isHidden())
            least -= line->minimumHeight() - least_.value(line);
    }
    if (dataColumn_->minimumHeight() != least)
        dataColumn_->setMinimumHeight(least);
}

void CardholderPanel::fitLines() {
    measure_->clear();
    for (QWidget* line : std::as_const(lines_))
        fitLine(line);
    keepLeastHeight();
}

void CardholderPanel::setLineText(QLabel* line, const QString& text) {
    if (const auto fixed = fixed_.find(line); fixed != fixed_.end()) {
        if (fixed->full == text && texted_.contains(line))
            return;
        fixed->full = text;
        texted_.insert(line);
        showFixedText(line, *fixed);
        return;
    }
    if (line->text() == text)
        return;
    line->setText(text);
    texted_.insert(line); // from its first text on, an empty text is still one
    fitLine(lineOf(line));
}

QWidget* CardholderPanel::lineOf(QLabel* label) const {
    return label->parentWidget() == dataColumn_ ? label : label->parentWidget();
}

QLabel* CardholderPanel::field(const QString& name) const {
    for (const auto& [n, l] : fields_) {
        if (n == name)
            return l;
    }
    return nullptr;
}

CardholderRow CardholderPanel::currentRow() const {
    CardholderRow row;
    for (const auto& [name, l] : fields_)
        row.text.insert(name, cardholder_.asText(name));
    for (const QString& name : {QStringLiteral("Foto"), QStringLiteral("Mem1")})
        row.text.insert(name, cardholder_.asText(name));
    row.guest = cardholder_.asBoolean(QStringLiteral("PGuest"));
    return row;
}

void CardholderPanel::showCardholderFields(const CardholderRow& row) {
    for (const auto& [name, l] : fields_)
        setLineText(l, row.text.value(name));
    nameLine_->setText(row.text.value(QStringLiteral("Name1")));
    // The panel refreshes twice per record, and people come back: the notes are laid out
    // again only when they differ from those on screen.
    // Past what the reader reaches, notes are shown alike (cut), so a huge field costs no long
    // comparison.
    const QString memo = row.text.value(QStringLiteral("Mem1"));
    const QString notes = memo.left(rtf::MaxInput + 1);
    if (notes != shownNotes_ || !notesShown_) {
        rtf::showNotes(memo, *notes_->document());
        shownNotes_ = notes;
        notesShown_ = true;
    }
}

// Before the first record the views stand on their first rows, which belong to no event: an
// event name there ("Проход разрешен") would read as a pass nobody was given.
void CardholderPanel::showEventName() {
    const bool none = eventDisplay_.state == EventDisplay::State::None;
    setLineText(eventName_, none ? QString() : eventNameView_.asText(QStringLiteral("Name")));
}

void CardholderPanel::showCheckpoint() {
    const bool none = eventDisplay_.state == EventDisplay::State::None;
    setLineText(checkpointName_, none ? QString() : checkpointView_.asText(QStringLiteral("Name")));
}

QString CardholderPanel::photoFile(const QString& foto) const {
    return photo_->file(foto);
}

void CardholderPanel::showPhoto(const CardholderRow& row) {
    guest_->setText(row.guest ? QStringLiteral("Посетитель") : QString());
    guestShown_ = row.guest;
    showVerdict();
    photo_->show(row);
}

void CardholderPanel::showCaptions(const CardholderRow& row) {
    auto blank = [&row](const char* name) {
        return row.text.value(QLatin1String(name)).trimmed().isEmpty();
    };
    vehicleCaption_->setVisible(!blank("TranspMark"));
    docCaption_->setVisible(!blank("PasportS"));
    numberCaption_->setVisible(!blank("PasportN"));
    fitLine(lineOf(docCaption_));
    fitLine(lineOf(vehicleCaption_));
}

bool CardholderPanel::awaitsPhoto(const QString& file) const {
    return photo_->awaits(file);
}

void CardholderPanel::showFolderEditor() {
    layoutPhotoArea();
    folderEditor_->show();
    folderEditor_->raise();
    folderEditor_->edit()->setFocus();
}

bool CardholderPanel::putOff() const {
    return deferral_ && deferral_->putOff();
}

void CardholderPanel::refreshCardholder() {
    const CardholderRow row = currentRow();
    cardholderHeld_ = putOff();
    if (cardholderHeld_) {
        heldRow_ = row;
        return;
    }
    showCardholder(row);
}

void CardholderPanel::showCardholder(const CardholderRow& row) {
    // The photo first: its decode runs while the texts are set.
    showPhoto(row);
    showCardholderFields(row);
    showCaptions(row);
}

void CardholderPanel::onEventNameMoved() {
    if (!putOff())
        showEventName();
}

void CardholderPanel::onCheckpointMoved() {
    if (!putOff())
        showCheckpoint();
}

void CardholderPanel::catchUp() {
    if (std::exchange(cardholderHeld_, false))
        showCardholder(heldRow_);
    // These read what stands now; showing them again costs nothing when nothing moved.
    showEventName();
    showCheckpoint();
    showEventDisplay();
}

void CardholderPanel::setEventDisplay(const EventDisplay& display) {
    eventDisplay_ = display;
    if (!putOff())
        showEventDisplay();
}

void CardholderPanel::showEventDisplay() {
    const EventDisplay& display = eventDisplay_;
    showEventName();
    showCheckpoint();
    setLineText(eventTime_, display.eventTime);
    dismissButton_->setVisible(display.dismissVisible);
    if (passRow_->isHidden() == display.passVisible) {
        passRow_->setVisible(display.passVisible);
        keepLeastHeight();
    }
    const QColor colour = display.passVisible ? Red : Yellow;
    if (eventName_->palette().color(QPalette::WindowText) != colour)
        setColours(eventName_, colour, Background);
    const QColor state = displayColour(display);
    picture_->setFrameColour(frameShown_ ? state : QColor());
    const QString unknown = display.personUnread
                                ? QStringLiteral("База данных занята: данные не прочитаны")
                            : display.cardWithdrawn ? QStringLiteral("Карта изъята")
                                                    : QStringLiteral("Карта не найдена");
    for (const char* name : {"Name1", "Name2", "Name3"})
        field(QLatin1String(name))->setHidden(!display.unknownCard.isEmpty());
    showLine(unknownCard_,
             display.unknownCard.isEmpty() ? QString() : display.unknownCard + u'\n' + unknown,
             state.isValid() ? state : Lime);
    showVerdict();
    showLine(passFeedback_, display.passFeedback, display.passFailed ? Red : Lime);
}

void CardholderPanel::showLine(QLabel* line, const QString& text, const QColor& colour) {
    setLineText(line, text);
    if (line->isHidden() == !text.isEmpty()) {
        line->setVisible(!text.isEmpty());
        keepLeastHeight();
    }
    if (line->palette().color(QPalette::WindowText) != colour)
        setColours(line, colour, Background);
}

void CardholderPanel::showVerdict() {
    signals_->setVerdict(verdictText(eventDisplay_, guestShown_), displayColour(eventDisplay_));
}

void CardholderPanel::setSafetySignals(bool frame, bool linkBand, bool verdictBand) {
    frameShown_ = frame;
    picture_->setFrameColour(frame ? displayColour(eventDisplay_) : QColor());
    signals_->setLinkBandShown(linkBand);
    signals_->setVerdictBandShown(verdictBand);
}

void CardholderPanel::setLinkDownSince(const QString& time) {
    if (linkDownSince_ == time)
        return;
    linkDownSince_ = time;
    signals_->setLinkDownSince(time);
    if (time.isEmpty()) {
        dataColumn_->setGraphicsEffect(nullptr);
    } else if (!dataColumn_->graphicsEffect()) {
        // Dimmed rather than tinted: a tint turned the dark lines into light blocks of pale
        // text; dimmed, the stale data stays readable on its dark ground.
        auto* stale = new QGraphicsOpacityEffect(dataColumn_);
        stale->setOpacity(0.4);
        dataColumn_->setGraphicsEffect(stale);
    }
    // The effect is drawn only when the column is painted again, and nothing else repaints it
    // while the link is down.
    dataColumn_->update();
    for (QWidget* w : dataColumn_->findChildren<QWidget*>())
        w->update();
}

QWidget* CardholderPanel::passButton() const {
    return passButton_;
}

void CardholderPanel::setCompact(bool compact) {
    dataColumn_->setVisible(!compact);
    nameLine_->setVisible(compact);
    layoutPhotoArea();
}

bool CardholderPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dataColumn_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
         event->type() == QEvent::StyleChange))
        fitLines();
    if (watched == photoArea_ && event->type() == QEvent::Resize)
        layoutPhotoArea();
    if ((watched == photoArea_ || watched == guest_ || watched == nameLine_) &&
        event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit photoAreaClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CardholderPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPhotoArea();
}

void CardholderPanel::layoutPhotoArea() {
    const QRect r = photoArea_->rect();
    const int captionHeight = guest_->sizeHint().height() + 4;
    const int nameHeight = nameLine_->isVisible() ? nameLine_->sizeHint().height() + 4 : 0;
    guest_->setGeometry(0, 0, r.width(), captionHeight);
    nameLine_->setGeometry(0, r.height() - nameHeight, r.width(), nameHeight);
    picture_->setGeometry(2, captionHeight, r.width() - 4,
                          std::max(0, r.height() - captionHeight - nameHeight));
    const int editorHeight = folderEditor_->sizeHint().height();
    folderEditor_->setGeometry(4, captionHeight, std::max(0, r.width() - 8), editorHeight);
    signals_->layout(
        picture_->geometry().adjusted(PhotoPicture::FrameWidth, PhotoPicture::FrameWidth,
                                      -PhotoPicture::FrameWidth, -PhotoPicture::FrameWidth));
    guest_->raise();
    nameLine_->raise();
    folderEditor_->raise();
}
