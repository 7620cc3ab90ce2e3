#pragma once

// The doorstep panel: the disk files that came from keys not among the contacts, each shown
// only by the full key that sent it, with "Let It In" and "Refuse". Nothing else of a waiting
// disk is opened or shown. It keeps no list of its own: every change of the host's doorstep
// (`refresh()`) draws the rows again from it.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vantrelle {

class DoorstepHost;

class DoorstepView final : public QWidget {
    Q_OBJECT

  public:
    explicit DoorstepView(DoorstepHost& host, QWidget* parent = nullptr);

  public Q_SLOTS:
    // Draws the rows again from the host's doorstep; connect it to the list's change signal.
    void refresh();

  private:
    QWidget* row(qsizetype index);

    DoorstepHost& host_;
    QVBoxLayout* rows_;
    QLabel* nobody_;
};

} // namespace vantrelle
