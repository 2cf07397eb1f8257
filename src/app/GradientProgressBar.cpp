/*
 * Paints a percentage as two vertical gradients side by side with a caption over them. The setters
 * store their value and call repaint(), which runs paintEvent before it returns, so a visible bar
 * moves on while the thread is still inside a long command. The text is composed from the stored
 * format and percentage at paint time, so the two may be set in either order.
 */
#include "app/GradientProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace quornel {

GradientProgressBar::GradientProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientProgressBar::SetCaption(const QString& format) {
    caption_ = format;
    repaint();
}

void GradientProgressBar::SetPercent(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    repaint();
}

QString GradientProgressBar::Text() const {
    return FormatCaption(caption_, percent_);
}

QString GradientProgressBar::FormatCaption(const QString& format, int percent) {
    // Only "%d" and "%%" are placeholders; any other "%" is shown as it stands.
    QString out;
    out.reserve(format.size() + 4);
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A "%" at the end has no partner and is copied as it stands. Pairs are taken from the
        // left: "%%d" gives "%d", since the first two characters are used up before the "d" is
        // seen.
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'd') {
                out += QString::number(percent);
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

void GradientProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    // Multiplied before dividing: width 250 at 33 gives 8250 / 100 = 82.
    const int filled = all.width() * percent_ / 100;

    QLinearGradient full(0, 0, 0, all.height());
    full.setColorAt(0, QColor(255, 0, 0)); // red
    full.setColorAt(1, QColor(0, 255, 0)); // lime
    QLinearGradient empty(0, 0, 0, all.height());
    empty.setColorAt(0, QColor(128, 0, 0)); // maroon
    empty.setColorAt(1, QColor(0, 128, 0)); // green

    painter.fillRect(QRect(0, 0, filled, all.height()), full);
    painter.fillRect(QRect(filled, 0, all.width() - filled, all.height()), empty);
    painter.setPen(Qt::white);
    painter.drawText(all, Qt::AlignCenter, Text());
}

} // namespace quornel
