/*
 * Turns connection figures into label and value rows and shows them in a translucent box. The
 * constructor builds the labels from qualityMonitorRows({}) and setData() fills the values by
 * index, so both depend on the same row count and order.
 */
#include "common/widgets/quality_monitor.h"

#include <QGridLayout>
#include <QLabel>

QList<QPair<QString, QString>> qualityMonitorRows(const QualityMonitorData& data) {
    const auto orDash = [](const std::optional<QString>& text) { return text.value_or(u"-"_qs); };
    QString delay = u"-"_qs;
    if (data.delay) {
        // A stalled stream (no frames) shows no delay.
        QString fps = data.fps.value_or(QString());
        // Spaces and zeros are stripped, so "0", "0 0" or a missing figure ends up empty and the
        // delay reads "0ms", while "30" leaves "3" and the real delay is shown.
        fps.remove(u' ').remove(u'0');
        delay = (fps.isEmpty() ? u"0"_qs : *data.delay) + u"ms"_qs;
    }
    return {{u"Speed"_qs, orDash(data.speed)},
            {u"FPS"_qs, orDash(data.fps)},
            {u"Delay"_qs, delay},
            {u"Target Bitrate"_qs, orDash(data.targetBitrate) + u"kb"_qs},
            {u"Codec"_qs, orDash(data.codecFormat)},
            {u"Chroma"_qs, orDash(data.chroma)}};
}

QualityMonitor::QualityMonitor(QWidget* parent) : QFrame(parent) {
    setObjectName(u"qualityMonitor"_qs);
    setMaximumWidth(kMaxWidth);
    setStyleSheet(u"#qualityMonitor { background: rgba(0, 0, 0, 140); } QLabel { color: white; }"_qs);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    const auto rows = qualityMonitorRows({});
    for (int row = 0; row < rows.size(); ++row) {
        auto* label = new QLabel(rows[row].first, this);
        auto* value = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(label, row, 0);
        layout->addWidget(value, row, 1);
        _rows.append(qMakePair(label, value));
    }
    _rows[2].second->setStyleSheet(u"color: #2ecc71;"_qs); // the delay
    // Hidden before the first setData(), which then skips the sizing.
    hide();
    setData({});
}

void QualityMonitor::setData(const QualityMonitorData& data) {
    const auto rows = qualityMonitorRows(data);
    for (int row = 0; row < rows.size(); ++row)
        _rows[row].second->setText(rows[row].second);
    // Sized when shown: measuring the hidden box (its first polish included) cost every session's
    // start and every quality update.
    if (!isHidden()) adjustSize();
}

void QualityMonitor::setShown(bool shown) {
    // Catches up on the sizing that setData() skipped while the box was hidden.
    if (shown) adjustSize();
    setVisible(shown);
    if (shown) raise();
}
