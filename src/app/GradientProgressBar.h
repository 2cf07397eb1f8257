// ProgressBar2: a progress bar that draws a caption over its bar. The caption is a format text in which
// "%d" stands for the percentage and "%%" for a percent sign ("Copying data... %d%%" at 40 shows
// "Copying data... 40%"). The filled part is a vertical gradient from red to lime, the empty part one from
// maroon to green; the caption is centred in white.
#pragma once

#include <QString>
#include <QWidget>

namespace quornel {

class GradientProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit GradientProgressBar(QWidget* parent = nullptr);

    // Both repaint at once, so a command running on this thread shows every step.
    void SetCaption(const QString& format);
    void SetPercent(int percent); // clamped to 0..100
    const QString& Caption() const { return caption_; }
    int Percent() const { return percent_; }
    // The caption with the percentage put in: what the bar shows.
    QString Text() const;

    static QString FormatCaption(const QString& format, int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_ = QStringLiteral("%d%%");
    int percent_ = 0;
};

} // namespace quornel
