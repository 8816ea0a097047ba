// The microphone over GStreamer.

#pragma once

#include "Korvane/Audio/AudioCapture.h"

#include <QObject>

#include <set>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace Korvane {

// The microphone over GStreamer: autoaudiosrc → audioconvert → audioresample → appsink with 16-bit
// mono 16 kHz samples, handed over on the streaming thread; input devices coming or going (from a
// GstDeviceMonitor) and a failing source are reported on the main thread as a device change.
class GstAudioCapture final : public QObject, public AudioCapture {
    Q_OBJECT

public:
    GstAudioCapture();
    ~GstAudioCapture() override;

    std::expected<void, Failure> start(Handlers handlers) override;
    void stop() override;
    bool running() const override { return running_; }

private:
    void deviceEvent(bool added, const std::string& name);

    Handlers handlers_;
    GstElement* pipeline_ = nullptr;
    GstDeviceMonitor* monitor_ = nullptr;
    std::set<std::string> devices_;
    bool running_ = false;
};

} // namespace Korvane
