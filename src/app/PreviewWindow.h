// The preview: a top-level window of its own beside the main window, showing one entry of the open TEX file
// decoded (any level, the colour channels, the alpha channel or both over a checkerboard), zoomed to fit, 1:1
// or by the wheel, with a line naming kind, size, levels and file offset. Decoding runs on a worker thread
// with a stream of its own, one job at a time; a request made meanwhile waits, and only the newest waiting
// one runs, so moving quickly through the list never queues up work. Place, channels and zoom are kept in
// the settings once changed.
#pragma once

#include "export/PreviewDecode.h"

#include <QFutureWatcher>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;

namespace quornel {

class Settings;
class PreviewCanvas;

enum class PreviewChannels { Rgba, Rgb, Alpha };

// One decode: what to show, and what came of it.
struct PreviewJob {
    std::filesystem::path tex;
    std::uint32_t offset = 0;
    std::size_t level = 1;
    bool xbox = false;
    PreviewChannels channels = PreviewChannels::Rgba;
    std::uint64_t generation = 0;
};

struct PreviewResult {
    PreviewJob job;
    std::optional<EntrySummary> summary; // unset when not even the header could be read
    QImage image;                        // null when nothing can be shown
    QString message;                     // why, then
};

// Runs on any thread: reads the entry through a stream of its own and applies the channels. Never throws.
PreviewResult DecodePreview(const PreviewJob& job);

// The RGBA pixels as shown for the channels, in place: RGB with alpha set opaque, alpha as grey, RGBA as
// stored.
void ApplyChannels(QImage& image, PreviewChannels channels);

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // settings must outlive the window. parent: the main window, whose side it opens at the first time.
    PreviewWindow(Settings& settings, QWidget* parent);
    ~PreviewWindow() override;

    // Shows the entry at offset of the TEX file tex from level 1; a refresh when it is the one shown.
    void ShowEntry(const std::filesystem::path& tex, std::uint32_t offset, bool xbox);
    // Decodes the entry shown once more (after an import changed it), at the same level.
    void Refresh();
    // No entry: an empty picture and a line saying so.
    void ShowNothing();

    // Opens at the remembered place, or beside the main window the first time.
    void Open();

    // What is on screen, for the tests and the screenshot.
    const QImage& Image() const { return image_; }
    QString InfoText() const;
    QString MessageText() const;
    bool Busy() const { return running_; }
    double Scale() const;

    QComboBox* levelBox = nullptr;
    QComboBox* channelsBox = nullptr;
    QComboBox* zoomBox = nullptr;

Q_SIGNALS:
    // A decode's result is on screen (a picture or the reason there is none).
    void Updated();
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Request(std::size_t level);
    void StartNext();
    void Finished();
    void Install(PreviewResult result);
    void ApplyZoom();
    void ZoomBy(double factor);
    void LevelChosen(int index);
    void ChannelsChosen(int index);
    void ZoomChosen(int index);
    void SavePlace();
    void Remember(std::string_view key, const QString& value);

    Settings& settings_;
    QLabel* info_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PreviewCanvas* canvas_ = nullptr;
    QFutureWatcher<PreviewResult> watcher_;
    QTimer placeTimer_;

    PreviewJob shown_; // the entry, level and choices asked for last
    bool hasEntry_ = false;
    std::optional<PreviewJob> waiting_;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    QImage image_;
    std::optional<EntrySummary> summary_;
    QString message_;
    bool fit_ = true;
    double zoom_ = 1.0; // when not fitting
    bool placed_ = false;
};

} // namespace quornel
