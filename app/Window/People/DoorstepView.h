#pragma once

// The doorstep panel: the disk files that came from keys not among the contacts, each shown
// only by the full key that sent it, with "Let It In" and "Refuse". Nothing else of a waiting
// disk is opened or shown. It keeps no list of its own: every change of the host's doorstep
// (`refresh()`) draws the rows again from it.

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace vantrelle {

class DoorstepHost;
class Library;

class DoorstepView final : public QWidget {
    Q_OBJECT

  public:
    // The Library's doorstep, drawn again whenever it changes.
    explicit DoorstepView(Library& library, QWidget* parent = nullptr);
    // Any doorstep; whoever owns it calls `refresh()` on every change.
    explicit DoorstepView(DoorstepHost& host, QWidget* parent = nullptr);
    ~DoorstepView() override;

  public Q_SLOTS:
    // Draws the rows again from the host's doorstep; connect it to the list's change signal.
    void refresh();

  private:
    void build();
    QWidget* row(qsizetype index);

    // Only for the Library's own doorstep.
    std::unique_ptr<DoorstepHost> ownHost_;
    DoorstepHost& host_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* nobody_ = nullptr;
};

} // namespace vantrelle
