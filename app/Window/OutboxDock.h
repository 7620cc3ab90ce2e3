#pragma once

// The outbox over the caddy: one tile per disk that was sent and has not left yet.

#include <QWidget>

namespace vantrelle {

class Library;

class OutboxDock final : public QWidget {
    Q_OBJECT
  public:
    explicit OutboxDock(Library& library, QWidget* parent = nullptr);

  private:
    Library& library_;
};

} // namespace vantrelle
