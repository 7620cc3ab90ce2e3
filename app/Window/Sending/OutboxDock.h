#pragma once

// The outbox over the caddy: one tile per disk that was sent and has not left yet, oldest
// first. It shows and hides itself, present only while the outbox holds something, and sizes
// itself to its tiles at a fixed width, so the main view only places it.

#include <QWidget>

class QVBoxLayout;

namespace vantrelle {

class DockedDisk;
class Library;

class OutboxDock final : public QWidget {
    Q_OBJECT
  public:
    explicit OutboxDock(Library& library, QWidget* parent = nullptr);

    // The tile of an outbox entry, while it has one.
    DockedDisk* tile(const QString& id) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Brings the tiles in line with the outbox, keeping the tiles of entries still there (a
    // tile's open menu or drag survives a change of the others).
    void sync();

    Library& library_;
    QVBoxLayout* tiles_;
};

} // namespace vantrelle
