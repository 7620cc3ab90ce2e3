#pragma once
#include <QObject>

namespace vantrelle {
class CaddyScene;
}
Q_DECLARE_OPAQUE_POINTER(vantrelle::CaddyScene*)

namespace vantrelle {

// What the caddy's overlay shows, observed through one change signal per field: whether the
// scene is ready or failed to load, the lid, and whether a disk is in hand or parked aside.
// Setting a field to its current value notifies nothing. Main thread only.
class CaddyViewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrelle::CaddyScene* scene READ scene NOTIFY sceneChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(bool lidOpen READ lidOpen NOTIFY lidOpenChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
    Q_PROPERTY(bool aside READ aside NOTIFY asideChanged)

  public:
    using QObject::QObject;

    // The scene once the models have loaded; owned by the view.
    CaddyScene* scene() const { return scene_; }
    bool ready() const { return ready_; }
    bool failed() const { return failed_; }
    bool lidOpen() const { return lidOpen_; }
    bool holding() const { return holding_; }
    bool aside() const { return aside_; }

    void setScene(CaddyScene* scene);
    void setReady(bool ready);
    void setFailed(bool failed);
    void setLidOpen(bool open);
    void setHolding(bool holding);
    void setAside(bool aside);

  signals:
    void sceneChanged();
    void readyChanged();
    void failedChanged();
    void lidOpenChanged();
    void holdingChanged();
    void asideChanged();

  private:
    CaddyScene* scene_ = nullptr;
    bool ready_ = false, failed_ = false, lidOpen_ = false, holding_ = false, aside_ = false;
};

} // namespace vantrelle
