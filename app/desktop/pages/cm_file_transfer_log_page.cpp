/*
 * Shows a file-transfer log as a column of cards, one for each row of the model's job table, or a
 * single placeholder card when the table is empty. Cards are not updated in place: a change of the
 * table or of the window's brightness runs statusList, which deletes them and builds new ones with
 * current values and colours. entryCard chooses the lines of a card from the row's action, state
 * and sizes, and iconLabel fills its left column.
 */
#include "desktop/pages/cm_file_transfer_log_page.h"

#include "common/my_theme.h"
#include "common/widgets/icons/icon_provider.h"
#include "models/cm_file_model.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kActionColumnWidth = 50;

// Plain text shows a file name that contains markup as it is written. The label has no parent
// until the caller adds it to a layout.
QLabel* plainLabel(const QString& text, const QString& style = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

// The rounded card in the window's theme.
QString cardStyle(WindowContext* context) {
    // Falls back to the light theme without a UI. The colours are written with their alpha, which
    // the default form of name() leaves out, and the selector names the object so that the labels
    // inside, which are frames too, do not take the card's border.
    const auto& theme = MyTheme::theme(context && context->ui() ? context->ui()->brightness() : Brightness::light);
    return u"QFrame#cmLogCard { border-radius: 10px; background: %1; border: 1px solid %2; }"_qs.arg(
        theme.card.name(QColor::HexArgb), theme.color.controlBorder.name(QColor::HexArgb));
}
constexpr int kActionIconSize = 20;
const QString kSmallGrey = u"color: #8A8A8A; font-size: 11px; background: transparent; border: none;"_qs;
} // namespace

FileTransferLogPage::FileTransferLogPage(WindowContext* context, CmFileModel* model, QWidget* parent)
    : QWidget(parent), _context(context), _model(model) {
    setObjectName(u"FileTransferLogPage"_qs);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(12, 12, 12, 12);
    _list->setSpacing(5);
    scroll->setWidget(content);
    // Has to follow setWidget, which turns this property on for the widget it is given.
    content->setAutoFillBackground(false); // the themed scroll area shows through
    outer->addWidget(scroll);
    if (_model) connect(&_model->currentJobTable(), &ObservableBase::changed, this, [this] { statusList(); });
    if (_context && _context->ui())
        connect(_context->ui(), &WindowUi::brightnessChanged, this, [this] { statusList(); });
    // The signals report changes only, so the first filling is done by hand; without a model it
    // shows the placeholder.
    statusList();
}

QString FileTransferLogPage::tr(const QString& text) const {
    return _context && _context->ui() ? _context->ui()->tr(text) : text;
}

void FileTransferLogPage::statusList() {
    // takeAt hands over the item but not its widget's deletion, so both are deleted here. The
    // stretch at the end has no widget, and deleting null does nothing. The loop ends when the
    // layout is empty and takeAt returns null.
    while (auto* item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto rows = _model ? _model->currentJobTable().value() : QList<CmFileLog>{};
    if (rows.isEmpty()) {
        auto* card = new QFrame;
        card->setObjectName(u"cmLogCard"_qs);
        card->setStyleSheet(cardStyle(_context));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 30, 12, 30);
        column->setSpacing(10);
        auto* picture = plainLabel(u"\u21C5"_qs, u"font-size: 34px; color: #8A8A8A; border: none;"_qs);
        picture->setAlignment(Qt::AlignCenter);
        picture->setFixedHeight(40);
        auto* text = plainLabel(tr(u"No transfers in progress"_qs), u"color: #8A8A8A; border: none;"_qs);
        QFont font = text->font();
        font.setPointSizeF(font.pointSizeF() * 1.2);
        text->setFont(font);
        text->setAlignment(Qt::AlignCenter);
        text->setObjectName(u"cmLogEmpty"_qs);
        column->addWidget(picture);
        column->addWidget(text);
        _list->addWidget(card);
    } else {
        for (const auto& row : rows) _list->addWidget(entryCard(row));
    }
    // Keeps a few cards at the top instead of spreading them over the height; the next run removes
    // it along with them.
    _list->addStretch(1);
}

QWidget* FileTransferLogPage::iconLabel(const CmFileLog& entry) const {
    auto* box = new QWidget;
    box->setObjectName(u"cmLogAction"_qs);
    box->setFixedWidth(kActionColumnWidth);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QString picture;
    QString label;
    switch (entry.action) {
    case CmFileAction::none:
        // The empty box still has its fixed width, so the names on all cards start at the same
        // distance from the left.
        return box;
    // A file going from remote to local is labelled Send and the opposite direction Receive, so
    // the words take the remote side's view.
    case CmFileAction::remoteToLocal:
        picture = u"arrow_forward"_qs;
        label = u"Send"_qs;
        break;
    case CmFileAction::localToRemote:
        picture = u"arrow_back"_qs; // the same arrow, turned half a turn
        label = u"Receive"_qs;
        break;
    case CmFileAction::remove:
        picture = u"delete"_qs;
        label = u"Delete"_qs;
        break;
    case CmFileAction::createDir:
        picture = u"create_new_folder"_qs;
        label = u"Create Folder"_qs;
        break;
    case CmFileAction::rename:
        picture = u"drive_file_move"_qs;
        label = u"Rename"_qs;
        break;
    }
    auto* icon = new QLabel;
    icon->setObjectName(u"cmLogActionIcon"_qs);
    icon->setStyleSheet(u"border: none; background: transparent;"_qs);
    // Drawn for the screen's pixel ratio, so the icon stays sharp on a scaled display.
    icon->setPixmap(IconProvider::pixmap(picture, kActionIconSize, QColor(0x8A, 0x8A, 0x8A), icon->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = plainLabel(tr(label), kSmallGrey);
    text->setObjectName(u"cmLogActionLabel"_qs);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(icon);
    column->addWidget(text);
    return box;
}

QWidget* FileTransferLogPage::entryCard(const CmFileLog& entry) const {
    auto* card = new QFrame;
    card->setObjectName(u"cmLogCard"_qs);
    card->setStyleSheet(cardStyle(_context));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(15, 10, 12, 10);
    row->setSpacing(16);
    row->addWidget(iconLabel(entry), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* name = plainLabel(displayPeerText(entry.fileName), u"border: none; background: transparent;"_qs);
    name->setObjectName(u"cmLogName"_qs);
    name->setWordWrap(true);
    column->addWidget(name);
    const bool inProgress = entry.state == JobState::inProgress;
    const bool transfer =
        entry.action == CmFileAction::remoteToLocal || entry.action == CmFileAction::localToRemote;
    const auto add = [column](const QString& objectName, const QString& text) {
        auto* line = plainLabel(text, kSmallGrey);
        line->setObjectName(objectName);
        column->addWidget(line);
    };
    // An entry with no known size, such as one whose total is 0, gets neither this line nor speed
    // and progress.
    if (entry.totalSize > 0) add(u"cmLogTotal"_qs, tr(u"Total"_qs) + u' ' + readableFileSize(double(entry.totalSize)));
    if (entry.totalSize > 0 && inProgress)
        add(u"cmLogSpeed"_qs, tr(u"Speed"_qs) + u' ' + readableFileSize(entry.speed) + u"/s"_qs);
    const Translator translator = [this](const QString& text) { return tr(text); };
    // The state is spelled out only for transfers that are not running; a deletion, a rename or a
    // new folder shows just its icon and name.
    if (transfer && !inProgress) add(u"cmLogState"_qs, entry.display(translator));
    if (entry.totalSize > 0 && inProgress) {
        auto* bar = new QProgressBar;
        bar->setObjectName(u"cmLogProgress"_qs);
        // The total is above zero here, so the division is defined. With 1 of 3 bytes done the
        // share is 0.333, the bar stands at 333 of 1000 and the text reads 33%. The fixed range
        // also keeps large byte counts out of the bar's int values.
        const double share = double(entry.finishedSize) / double(entry.totalSize);
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(share * 1000)));
        bar->setFormat(QString::number(std::lround(share * 100)) + u'%');
        bar->setAlignment(Qt::AlignCenter);
        bar->setFixedHeight(16);
        bar->setStyleSheet(u"QProgressBar { border: none; border-radius: 8px; background: rgba(128,128,128,60);"
                           " font-size: 10px; } QProgressBar::chunk { border-radius: 8px; background: #0071FF; }"_qs);
        column->addWidget(bar);
    }
    row->addLayout(column, 1);
    return card;
}
