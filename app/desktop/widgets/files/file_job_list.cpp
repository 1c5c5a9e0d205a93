/*
 * Keeps a column of job rows in step with the job table. The controller's change signal runs sync,
 * which reuses the row of a known job, makes one for a new job and deletes those whose job is
 * gone; each kept row then redraws itself from its job's progress. Rows remember a job's id, not
 * the job, so Resume and Delete go back to the controller by id. Names and failure texts are
 * shortened and made displayable before they are shown.
 */
#include "desktop/widgets/files/file_job_list.h"

#include "common/my_theme.h"
#include "common/widgets/icons/icon_provider.h"
#include "detach.h"
#include "models/job_controller.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A peer's text is shown, not stored: a screenful at most, and a tooltip of a few lines.
constexpr qsizetype kMaxShownLength = 500;
constexpr qsizetype kMaxListedEntries = 20;

// The entries a folder job left out, one line each with why, for the status's tooltip.
QStringList leftOutLines(const JobResult& result) {
    // Failed entries come before skipped ones and both share one limit: of 15 failed and 10
    // skipped, 15 and 5 are listed and an ellipsis stands for the rest.
    QStringList lines;
    for (const auto* list : {&result.failed, &result.skipped})
        for (const auto& entry : *list) {
            if (lines.size() == kMaxListedEntries) return lines << QString(QChar(0x2026));
            lines << displayPeerText(entry.path.left(kMaxShownLength)) + u": "_qs +
                         displayPeerText(entry.reason.left(kMaxShownLength));
        }
    return lines;
}

const Translator& translatorOf(WindowContext* context) {
    // Static because a reference is returned: the fallback for a missing context or window UI has
    // to outlive the call.
    static const Translator none;
    return context && context->ui() ? context->ui()->hooks.translate : none;
}

QString trOf(WindowContext* context, const QString& text) {
    return context && context->ui() ? context->ui()->tr(text) : text;
}

// `tooltip` serves only as the object name here; the callers set the visible tooltip themselves.
QToolButton* roundButton(const QString& tooltip, const QString& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(tooltip);
    button->setIcon(IconProvider::icon(icon, Qt::white));
    button->setStyleSheet(u"QToolButton { background: #0071FF; border-radius: 12px; padding: 3px; }"_qs);
    return button;
}

// A bar readable in both themes: a see-through trough and a see-through fill, so the percentage in
// the theme's text colour reads over both halves (it stands where the fill ends).
QProgressBar* progressBar(int height, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // Thousandths move in finer steps than percent, and they keep byte counts too large for an int
    // out of the bar.
    bar->setRange(0, 1000);
    bar->setFixedHeight(height);
    bar->setStyleSheet(u"QProgressBar { border: none; border-radius: %1px; background: rgba(128,128,128,70);"
                       " font-size: 10px; text-align: center; }"
                       " QProgressBar::chunk { border-radius: %1px; background: rgba(0,113,255,120); }"_qs.arg(height / 2));
    return bar;
}

} // namespace

FileJobRow::FileJobRow(WindowContext* context, JobController* jobs, std::int64_t id, QWidget* parent)
    : QWidget(parent), _context(context) {
    setObjectName(u"job_"_qs + QString::number(id));
    // A QWidget subclass doesn't paint a style sheet's background or border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"FileJobRow { border-radius: 15px; }"_qs);
    auto* row = new QHBoxLayout(this);
    _icon = new QLabel(this);
    row->addWidget(_icon);
    auto* middle = new QVBoxLayout;
    _name = new QLabel(this);
    _name->setObjectName(u"jobName"_qs);
    _name->setTextFormat(Qt::PlainText);
    // Ignored lets the label become narrower than its text, so a long path can't widen the whole
    // list.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _status = new QLabel(this);
    _status->setObjectName(u"jobStatus"_qs);
    _status->setTextFormat(Qt::PlainText);
    _status->setStyleSheet(u"color: grey; font-size: 11px;"_qs);
    _status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _reason = new QLabel(this);
    _reason->setObjectName(u"jobError"_qs);
    _reason->setTextFormat(Qt::PlainText);
    _reason->setWordWrap(true);
    _reason->setStyleSheet(u"color: #E04F5F; font-size: 11px;"_qs);
    _reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _reason->hide();
    _progress = progressBar(16, this);
    _progress->setTextVisible(true);
    middle->addWidget(_name);
    middle->addWidget(_status);
    middle->addWidget(_reason);
    middle->addWidget(_progress);
    row->addLayout(middle, 1);
    // The controller may go before the row; a click then does nothing.
    const QPointer<JobController> guard = jobs;
    auto* resume = roundButton(trOf(context, u"Resume"_qs), u"refresh"_qs, this);
    resume->setToolTip(trOf(context, u"Resume"_qs));
    connect(resume, &QToolButton::clicked, this, [guard, id] {
        if (guard) guard->resumeJob(id);
    });
    _resume = resume;
    row->addWidget(resume);
    auto* remove = roundButton(u"Delete"_qs, u"close"_qs, this);
    remove->setToolTip(trOf(context, u"Delete"_qs));
    connect(remove, &QToolButton::clicked, this, [guard, id] {
        if (!guard) return;
        // The job is removed before the cancel is started, and this row doesn't use the cancel's
        // outcome.
        guard->removeJob(id);
        detach(guard->cancelJob(id), u"cancelJob: "_qs);
    });
    row->addWidget(remove);
}

// The name hides QWidget::update, so a plain repaint request on a FileJobRow has to name the base
// class.
void FileJobRow::update(const JobProgress& job) {
    // Only transfers have a direction: one with isRemote set gets the left chevron, another the
    // right one, and other job types the delete icon.
    const bool download = job.type == JobType::transfer && job.isRemote;
    _icon->setPixmap(IconProvider::pixmap(job.type != JobType::transfer ? u"delete_outline"_qs
                                          : download                    ? u"chevron_left"_qs
                                                                        : u"chevron_right"_qs,
                                          20, TabbarTheme::of(this).idleIcon, devicePixelRatioF()));
    // Kept unelided, because elideName cuts it anew for each width; it must be set before that
    // call.
    _fullName = displayPeerText(job.jobName.left(kMaxShownLength));
    // The path goes in escaped: a tooltip that looks like markup is shown as rich text.
    _name->setToolTip(plainToolTip(_fullName));
    elideName();
    const auto& translator = translatorOf(_context);
    const auto status = job.getStatus(translator);
    _status->setText(status);
    // The status names what a folder job left out; its tooltip lists the entries and why.
    const auto leftOut = leftOutLines(job.result);
    _status->setToolTip(plainToolTip(leftOut.isEmpty() ? status : status + u'\n' + leftOut.join(u'\n')));
    // The core's reason; a job the user cancelled says so in its status already.
    const bool failed = job.state == JobState::error && !job.err.isEmpty() && !job.isCancelled();
    const auto reason = failed ? displayPeerText(job.err.left(kMaxShownLength)) : QString();
    _reason->setText(reason);
    _reason->setToolTip(failed ? plainToolTip(reason) : QString());
    _reason->setVisible(failed);
    const bool running = job.type == JobType::transfer && job.state == JobState::inProgress;
    _progress->setVisible(running);
    if (running) {
        // A total below 1 shows an empty bar and avoids dividing by zero. Otherwise 300 of 1200
        // bytes gives 250 of the bar's 1000; the product is taken in double, so large sizes don't
        // overflow.
        _progress->setValue(job.totalSize < 1 ? 0 : int(1000.0 * double(job.finishedSize) / double(job.totalSize)));
        // The speed is added only once progress has been received.
        _progress->setFormat(job.percentText() + (job.progressReceived ? job.speedText() : QString()));
    }
    _resume->setVisible(job.state == JobState::paused);
}

void FileJobRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The name was cut for the old width, so it is cut again from the full text.
    elideName();
}

void FileJobRow::elideName() {
    // The end of a long path stays visible.
    _name->setText(_name->fontMetrics().elidedText(_fullName, Qt::ElideLeft, std::max(_name->width(), 40)));
}

FileJobList::FileJobList(WindowContext* context, JobController* jobs, QWidget* parent)
    : QWidget(parent), _context(context), _jobs(jobs) {
    setObjectName(u"jobList"_qs);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    _total = progressBar(12, this);
    _total->setObjectName(u"totalProgress"_qs);
    _total->setTextVisible(false);
    column->addWidget(_total);
    _empty = new QLabel(trOf(context, u"No transfers in progress"_qs), this);
    _empty->setObjectName(u"noTransfers"_qs);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(u"font-size: 16px;"_qs);
    column->addWidget(_empty, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    _rowsLayout = new QVBoxLayout(holder);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays behind the rows, which go in ahead of it, and so gathers them at the top.
    _rowsLayout->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    connect(jobs, &JobController::jobTableChanged, this, &FileJobList::sync);
    // The signal tells of later changes only; this shows the jobs already in the table.
    sync();
}

FileJobRow* FileJobList::row(std::int64_t id) const {
    const auto it = _rows.find(id);
    return it == _rows.end() ? nullptr : it->second;
}

void FileJobList::sync() {
    if (!_jobs) return;
    const auto& table = _jobs->jobTable();
    // Takes over each row whose job is still in the table, so that `_rows` is left with the rows
    // of removed jobs. With rows 1, 2 and 3 and a table of 2 and 3, row 1 remains there and is
    // deleted.
    std::map<std::int64_t, FileJobRow*> kept;
    std::int64_t finished = 0;
    std::int64_t total = 0;
    for (int i = 0; i < table.size(); ++i) {
        const auto& job = table[i];
        auto* widget = row(job.id);
        if (!widget) {
            widget = new FileJobRow(_context, _jobs, job.id);
            _rowsLayout->insertWidget(i, widget);
        }
        _rows.erase(job.id);
        kept[job.id] = widget;
        widget->update(job);
        // Only running transfers count towards the total, weighted by size: 50 of 100 bytes and
        // 100 of 900 give 150 of 1000, which is 15%, not the average of the two percentages.
        if (job.type == JobType::transfer && job.state == JobState::inProgress) {
            finished += job.finishedSize;
            total += job.totalSize;
        }
    }
    // Deleting a row also takes it out of the layout.
    for (auto& [id, widget] : _rows)
        delete widget;
    _rows = std::move(kept);
    _empty->setVisible(_rows.empty());
    // With no running transfer, or none with a size yet, there is nothing to divide by and the bar
    // is hidden.
    _total->setVisible(total > 0);
    if (total > 0) _total->setValue(int(1000.0 * double(finished) / double(total)));
}
