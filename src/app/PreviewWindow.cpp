/*
 * Shows one entry of a TEX file as a picture in its own window, decoding on a worker thread so the
 * interface stays responsive. A request copies the wanted entry, level and channels into waiting_
 * under a new generation number; one decode runs at a time, and when it ends the result is
 * installed if its generation is still the current one, after which a waiting job starts. Widgets
 * and image_ are touched on the window's own thread, while the worker gets a copy of the job and
 * returns a complete result. The canvas reads image_ through a pointer, so whatever changes the
 * image must also reapply the zoom and repaint. Zoom, channels and window place are kept in the
 * settings.
 */
#include "app/PreviewWindow.h"

#include "app/QtText.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "settings/Settings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quornel {

namespace {

// The limits, 1.5625% to 6400%, bind wheel zooming and a percentage read from the settings. The
// Fit scale is not held to them.
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64;
constexpr double kWheelStep = 1.25;
constexpr int kCheckerSquare = 8;
constexpr int kDefaultWidth = 480;
constexpr int kDefaultHeight = 480;
// A remembered place narrower or lower than this is rejected in favour of the default place.
constexpr int kMinSide = 160;

// Indexes are cast to and from PreviewChannels, so the order must follow the enum's values. The
// texts are also what the settings store: renaming one makes a remembered choice fall back to the
// default.
const char* const kChannelNames[] = {"RGBA", "RGB", "Alpha"};

QString ChannelName(PreviewChannels channels) {
    return QString::fromLatin1(kChannelNames[static_cast<int>(channels)]);
}

// Upper case is applied to the digits alone, so the prefix keeps its small x: 4660 gives
// 0x00001234.
QString Hex(std::uint32_t value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, u'0');
}

// Bytes outside printable ASCII become question marks. The test holds whether char is signed or
// not: a high byte is either negative or above 0x7E.
QString Printable(const std::string& tag) {
    QString out;
    for (const char c : tag) {
        out += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return out;
}

} // namespace

// The picture at its scale: centred when smaller than the view, a checkerboard behind it for RGBA, nearest
// neighbour when magnified so that single texels stay sharp squares.
class PreviewCanvas : public QWidget {
public:
    // The tile is 16 x 16 with its two diagonal squares darkened; repeated as a brush it makes an
    // unbroken checkerboard.
    explicit PreviewCanvas(QWidget* parent) : QWidget(parent) {
        QPixmap tile(2 * kCheckerSquare, 2 * kCheckerSquare);
        tile.fill(QColor(204, 204, 204));
        QPainter p(&tile);
        p.fillRect(0, 0, kCheckerSquare, kCheckerSquare, QColor(153, 153, 153));
        p.fillRect(kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerSquare, QColor(153, 153, 153));
        checker_ = QBrush(tile);
    }

    // Borrowed from the window, which replaces the image in place, so the pointer stays good from
    // one result to the next. The image itself may be null, and then message is painted instead.
    const QImage* image = nullptr;
    QString message;
    bool checker = false;
    bool fit = true;
    double zoom = 1.0;

    // In fit mode the smaller ratio wins, so the whole picture is visible with its proportions
    // kept, enlarged if need be. A 256x128 picture on a 480x400 canvas has ratios 1.875 and 3.125
    // and is drawn at 1.875.
    double Scale() const {
        if (image == nullptr || image->isNull()) {
            return 1.0;
        }
        if (!fit) {
            return zoom;
        }
        return std::min(static_cast<double>(width()) / image->width(),
                        static_cast<double>(height()) / image->height());
    }

    // Needs a picture: image is dereferenced unchecked, so paintEvent tests it first. A 256x128
    // picture at 1.875 is 480x240, which on a 480x400 canvas lands at left 0, top 80. The lower
    // bound of 0 keeps a picture larger than the canvas from starting at a negative position.
    QRectF Target() const {
        const double s = Scale();
        const QSizeF size(image->width() * s, image->height() * s);
        return QRectF(QPointF(std::max(0.0, (width() - size.width()) / 2),
                              std::max(0.0, (height() - size.height()) / 2)),
                      size);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.fillRect(rect(), palette().color(QPalette::Dark));
        if (image == nullptr || image->isNull()) {
            p.setPen(palette().color(QPalette::BrightText));
            p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, message);
            return;
        }
        const QRectF target = Target();
        if (checker) {
            p.fillRect(target, checker_);
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, Scale() < 1.0);
        p.drawImage(target, *image);
    }

private:
    QBrush checker_;
};

// Works in place and assumes four bytes per pixel in R, G, B, A order, as DecodePreview allocates
// them.
void ApplyChannels(QImage& image, PreviewChannels channels) {
    if (channels == PreviewChannels::Rgba) {
        return;
    }
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            if (channels == PreviewChannels::Alpha) {
                // Alpha becomes a grey level, 128 giving mid grey. It must be copied before the
                // next statement makes the pixel opaque, or the whole picture would turn white.
                p[0] = p[1] = p[2] = p[3];
            }
            p[3] = 255;
        }
    }
}

// Runs on the worker thread, so it opens the file for itself and touches no widget. Standard
// exceptions end up as the result's message, and the job travels back inside the result so that
// Finished can compare generations.
PreviewResult DecodePreview(const PreviewJob& job) {
    PreviewResult result;
    result.job = job;
    try {
        FileStream tex(job.tex, FileStream::Mode::Read);
        // Stored before decoding starts: if the decode then fails, the window can still list the
        // levels and describe the entry beside the error.
        result.summary = SummarizeEntry(tex, job.offset);
        if (result.summary->kind == TexKind::Unknown) {
            result.message = ToQt(UnknownKindText(*result.summary));
            return result;
        }
        // Decoded straight into the image's own pixels: a 4096 x 4096 level is never copied.
        QImage image;
        DecodeEntryLevelInto(
            tex, job.offset, job.level, job.xbox, [&image](std::uint32_t w, std::uint32_t h) {
                image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888);
                // The decoder receives one continuous span, so rows must lie exactly width times 4
                // bytes apart. A null image means the allocation failed or the size was refused.
                if (image.isNull() || image.bytesPerLine() != static_cast<qsizetype>(w) * 4) {
                    throw Error("Not enough memory to show a " + std::to_string(w) + "x" + std::to_string(h) +
                                " picture.");
                }
                return std::span<std::uint8_t>(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
            });
        ApplyChannels(image, job.channels);
        result.image = std::move(image);
    } catch (const std::exception& e) {
        result.image = QImage();
        result.message = ToQt(e.what());
    }
    return result;
}

PreviewWindow::PreviewWindow(Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    // Following the selection must leave the keyboard with the list.
    setAttribute(Qt::WA_ShowWithoutActivating);

    levelBox = new QComboBox(this);
    levelBox->setObjectName(QStringLiteral("cboLevel"));
    levelBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    channelsBox = new QComboBox(this);
    channelsBox->setObjectName(QStringLiteral("cboChannels"));
    for (const char* name : kChannelNames) {
        channelsBox->addItem(QString::fromLatin1(name));
    }
    zoomBox = new QComboBox(this);
    zoomBox->setObjectName(QStringLiteral("cboZoom"));
    zoomBox->addItem(QStringLiteral("Fit"));
    zoomBox->addItem(QStringLiteral("1:1"));
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("lblInfo"));
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    canvas_ = new PreviewCanvas(this);
    // The canvas sees later results without being told, but it still needs update() to repaint.
    canvas_->image = &image_;
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(canvas_);
    scroll_->setAlignment(Qt::AlignCenter);
    // Wheel events arrive at the viewport, not at this window; the filter takes them for zooming
    // before the scroll area can scroll.
    scroll_->viewport()->installEventFilter(this);

    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("Level:"), this));
    choices->addWidget(levelBox);
    choices->addSpacing(8);
    choices->addWidget(new QLabel(QStringLiteral("Channels:"), this));
    choices->addWidget(channelsBox);
    choices->addSpacing(8);
    choices->addWidget(new QLabel(QStringLiteral("Zoom:"), this));
    choices->addWidget(zoomBox);
    choices->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(choices);
    layout->addWidget(scroll_, 1);
    layout->addWidget(info_);

    // The remembered choices; anything unreadable is the default.
    const QString channels = ToQt(settings_.PreviewValue(settings_key::kPreviewChannels));
    for (int i = 0; i < channelsBox->count(); ++i) {
        if (channelsBox->itemText(i) == channels) {
            channelsBox->setCurrentIndex(i);
            shown_.channels = static_cast<PreviewChannels>(i);
        }
    }
    const QString zoom = ToQt(settings_.PreviewValue(settings_key::kPreviewZoom));
    if (zoom == QStringLiteral("1:1")) {
        fit_ = false;
        zoomBox->setCurrentIndex(1);
    } else if (zoom.endsWith(u'%')) {
        // A percentage takes the third place of the zoom box, after Fit and 1:1: "250%" loses its
        // sign, reads as 250 and sets zoom_ to 2.5. Text that is no number or lies out of range
        // leaves Fit in force.
        bool ok = false;
        const double percent = zoom.chopped(1).toDouble(&ok);
        if (ok && percent / 100 >= kMinZoom && percent / 100 <= kMaxZoom) {
            fit_ = false;
            zoom_ = percent / 100;
            zoomBox->addItem(zoom);
            zoomBox->setCurrentIndex(2);
        }
    }

    // activated is sent for a user's choice and not for setCurrentIndex, so filling the boxes from
    // code starts no decode and writes no setting.
    connect(levelBox, &QComboBox::activated, this, &PreviewWindow::LevelChosen);
    connect(channelsBox, &QComboBox::activated, this, &PreviewWindow::ChannelsChosen);
    connect(zoomBox, &QComboBox::activated, this, &PreviewWindow::ZoomChosen);
    connect(&watcher_, &QFutureWatcher<PreviewResult>::finished, this, &PreviewWindow::Finished);
    placeTimer_.setSingleShot(true);
    // Every move or resize restarts the timer, so dragging the window writes the settings once,
    // after it has rested for 400 ms, rather than at each step.
    placeTimer_.setInterval(400);
    connect(&placeTimer_, &QTimer::timeout, this, &PreviewWindow::SavePlace);

    ShowNothing();
    ApplyZoom();
}

PreviewWindow::~PreviewWindow() {
    // The worker writes into a result this window owns.
    watcher_.waitForFinished();
}

// The place is worked out at the first opening only; later calls show the window where it was left
// and bring it forward.
void PreviewWindow::Open() {
    if (!placed_) {
        placed_ = true;
        QRect place;
        // The four numbers are x, y, width and height, in the order SavePlace writes them.
        const QStringList parts = ToQt(settings_.PreviewValue(settings_key::kPreviewPlace)).split(u',');
        if (parts.size() == 4) {
            int v[4];
            bool all = true;
            for (int i = 0; i < 4; ++i) {
                bool ok = false;
                v[i] = parts[i].trimmed().toInt(&ok);
                all = all && ok;
            }
            if (all && v[2] >= kMinSide && v[3] >= kMinSide) {
                place = QRect(v[0], v[1], v[2], v[3]);
            }
        }
        // A place on no screen any more (a monitor unplugged) is forgotten.
        if (place.isValid() && QGuiApplication::screenAt(place.center()) == nullptr) {
            place = QRect();
        }
        if (place.isValid()) {
            // SavePlace records geometry(), which excludes the window frame, and setGeometry takes
            // the same measure. Using move() here would shift the window by the frame at each
            // restart.
            setGeometry(place);
        } else {
            const QWidget* main = parentWidget();
            const QRect beside = main != nullptr ? main->frameGeometry() : QRect(0, 0, 0, 0);
            // QRect's right() is the last pixel inside: a main window at x 100 and 800 wide ends
            // at 899, so the preview starts at 907.
            place = QRect(beside.right() + 8, beside.top(), kDefaultWidth,
                          std::max(kDefaultHeight, beside.height()));
            if (const QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen()) {
                const QRect avail = screen->availableGeometry();
                // No room on the right: the left side, if it has room.
                if (place.right() > avail.right() && beside.left() - 8 - place.width() >= avail.left()) {
                    place.moveLeft(beside.left() - 8 - place.width());
                }
                // Shrinking comes first: once the size fits the available area, pulling the right
                // or bottom edge in cannot push the opposite edge out of it.
                place.setSize(place.size().boundedTo(avail.size()));
                place.moveRight(std::min(place.right(), avail.right()));
                place.moveBottom(std::min(place.bottom(), avail.bottom()));
            }
            resize(place.size());
            move(place.topLeft());
        }
    }
    if (isVisible()) {
        raise(); // from behind the main window
    }
    show();
    placeTimer_.stop(); // opening is no change of place
}

// Asking again for the entry already shown does nothing, which keeps the level the user chose.
// Changed file contents therefore need Refresh. Another entry starts at level 1, the largest
// number of levels being unknown until it is read.
void PreviewWindow::ShowEntry(const std::filesystem::path& tex, std::uint32_t offset, bool xbox) {
    if (hasEntry_ && shown_.tex == tex && shown_.offset == offset && shown_.xbox == xbox) {
        return;
    }
    hasEntry_ = true;
    shown_.tex = tex;
    shown_.offset = offset;
    shown_.xbox = xbox;
    Request(1);
}

void PreviewWindow::Refresh() {
    if (hasEntry_) {
        Request(shown_.level);
    }
}

// Raising the generation makes the result of a decode still running stale, so it cannot bring a
// picture back. running_ stays as it is because the worker is still busy, and Finished clears it.
void PreviewWindow::ShowNothing() {
    hasEntry_ = false;
    waiting_.reset();
    ++generation_;
    image_ = QImage();
    summary_.reset();
    message_ = QStringLiteral("No texture selected.");
    canvas_->message = message_;
    info_->clear();
    setWindowTitle(QStringLiteral("Preview"));
    {
        const QSignalBlocker blocker(levelBox);
        levelBox->clear();
    }
    ApplyZoom();
    canvas_->update();
}

// Levels count from 1. A new request overwrites the waiting one, so quick movement through the
// list skips entries: if requests 5, 6 and 7 arrive while 4 is decoding, 5 and 6 are never decoded
// and the result of 4 is dropped.
void PreviewWindow::Request(std::size_t level) {
    shown_.level = level;
    shown_.generation = ++generation_;
    waiting_ = shown_;
    StartNext();
}

// Called after each request and after each finished decode; it does nothing while the worker is
// busy or no job waits.
void PreviewWindow::StartNext() {
    if (running_ || !waiting_) {
        return;
    }
    running_ = true;
    const PreviewJob job = *waiting_;
    waiting_.reset();
    watcher_.setFuture(QtConcurrent::run(DecodePreview, job));
}

void PreviewWindow::Finished() {
    if (!running_ || watcher_.future().resultCount() == 0) {
        return;
    }
    // Cleared before StartNext, which would otherwise refuse to start the waiting job.
    running_ = false;
    PreviewResult result = watcher_.result();
    if (result.job.generation == generation_) {
        Install(std::move(result));
    }
    StartNext();
}

// Takes failures as well as pictures: then the image is null and the canvas paints the message,
// while a summary, if one was read, still fills the level box and the information line.
void PreviewWindow::Install(PreviewResult result) {
    image_ = std::move(result.image);
    message_ = result.message;
    summary_ = std::move(result.summary);
    canvas_->message = message_;
    canvas_->checker = result.job.channels == PreviewChannels::Rgba;
    {
        const QSignalBlocker blocker(levelBox);
        levelBox->clear();
        if (summary_) {
            for (std::size_t n = 0; n < summary_->levels.size(); ++n) {
                levelBox->addItem(QStringLiteral("%1: %2x%3")
                                      .arg(n + 1)
                                      .arg(summary_->levels[n].width)
                                      .arg(summary_->levels[n].height));
            }
            // Box indexes count from 0 and levels from 1. The list is rebuilt for each result, so
            // the level that was decoded has to be selected again.
            levelBox->setCurrentIndex(static_cast<int>(result.job.level) - 1);
        }
    }
    levelBox->setEnabled(levelBox->count() > 1);
    info_->setText(InfoText());
    setWindowTitle(summary_ ? QStringLiteral("Preview - ") + ToQt(summary_->name)
                            : QStringLiteral("Preview"));
    ApplyZoom();
    canvas_->update();
    // Sent last, when the picture, texts and zoom all belong to the same result. Dropped results
    // send nothing.
    Q_EMIT Updated();
}

QString PreviewWindow::InfoText() const {
    if (!summary_) {
        return {};
    }
    const EntrySummary& e = *summary_;
    const QString kind = e.kind == TexKind::Unknown ? Printable(e.tag) + QStringLiteral(" (unknown kind)")
                                                    : ToQt(KindName(e.kind));
    const QString levels =
        e.kind == TexKind::Unknown
            ? QString()
            : QStringLiteral(", %1 level%2").arg(e.levels.size()).arg(e.levels.size() == 1 ? "" : "s");
    return QStringLiteral("%1, %2x%3%4, file offset %5 (%6)")
        .arg(kind)
        .arg(e.width)
        .arg(e.height)
        .arg(levels)
        .arg(e.offset)
        .arg(Hex(e.offset));
}

QString PreviewWindow::MessageText() const {
    return message_;
}

double PreviewWindow::Scale() const {
    return canvas_->Scale();
}

// Must run after image_ changes, since the canvas size depends on it. For Fit, or with no picture,
// the scroll area stretches the canvas over its viewport; otherwise the canvas gets the scaled
// picture size and scroll bars appear as needed. The minimum of 1 matters for small levels: 16
// pixels at 1/64 would round to 0.
void PreviewWindow::ApplyZoom() {
    canvas_->fit = fit_;
    canvas_->zoom = zoom_;
    if (fit_ || image_.isNull()) {
        scroll_->setWidgetResizable(true);
    } else {
        scroll_->setWidgetResizable(false);
        canvas_->resize(std::max(1, static_cast<int>(std::lround(image_.width() * zoom_))),
                        std::max(1, static_cast<int>(std::lround(image_.height() * zoom_))));
    }
    canvas_->update();
}

// Starts from the scale on screen, not from zoom_, so leaving Fit causes no jump: from 1.875 one
// step up gives 2.34375. The box and the settings get the text rounded to four digits, "234.4%",
// while zoom_ keeps the exact value.
void PreviewWindow::ZoomBy(double factor) {
    if (image_.isNull()) {
        return;
    }
    zoom_ = std::clamp(Scale() * factor, kMinZoom, kMaxZoom);
    fit_ = false;
    const QString text = QString::number(zoom_ * 100, 'g', 4) + u'%';
    // The third item is added once and then rewritten, so the box does not grow with each wheel
    // step.
    if (zoomBox->count() < 3) {
        zoomBox->addItem(text);
    } else {
        zoomBox->setItemText(2, text);
    }
    zoomBox->setCurrentIndex(2);
    Remember(settings_key::kPreviewZoom, text);
    ApplyZoom();
}

void PreviewWindow::LevelChosen(int index) {
    if (hasEntry_ && index >= 0) {
        Request(static_cast<std::size_t>(index) + 1);
    }
}

void PreviewWindow::ChannelsChosen(int index) {
    shown_.channels = static_cast<PreviewChannels>(std::clamp(index, 0, 2));
    Remember(settings_key::kPreviewChannels, ChannelName(shown_.channels));
    // The channel change needs a new decode because ApplyChannels overwrote the bytes of the image
    // now held.
    Refresh();
}

void PreviewWindow::ZoomChosen(int index) {
    fit_ = index == 0;
    if (index == 1) {
        zoom_ = 1.0;
    }
    Remember(settings_key::kPreviewZoom, zoomBox->itemText(index));
    ApplyZoom();
}

void PreviewWindow::Remember(std::string_view key, const QString& value) {
    try {
        settings_.SetPreviewValue(key, ToUtf8(value));
    } catch (const std::exception&) {
        // A settings file that cannot be written costs only the remembered choice.
    }
}

void PreviewWindow::SavePlace() {
    // A hidden window's place is not recorded, so closeEvent has to save a pending change before
    // the window goes away.
    if (!isVisible()) {
        return;
    }
    const QRect g = geometry();
    Remember(settings_key::kPreviewPlace,
             QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
}

void PreviewWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves and resizes made before the window is shown, such as those in Open, are not the user's
    // and start no save.
    if (isVisible()) {
        placeTimer_.start();
    }
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) {
        placeTimer_.start();
    }
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    if (placeTimer_.isActive()) {
        placeTimer_.stop();
        SavePlace();
    }
    QWidget::closeEvent(event);
    // Reopened, it decodes afresh whatever changed meanwhile.
    ShowNothing();
    Q_EMIT Closed();
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0) {
            // Each wheel event is one step whatever the size of its delta: 1.25 up or 0.8 down, so
            // one of each returns to the same scale unless a limit was hit.
            ZoomBy(delta > 0 ? kWheelStep : 1 / kWheelStep);
        }
        // Consumed even when the vertical delta is 0, so the wheel never scrolls the picture.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quornel
