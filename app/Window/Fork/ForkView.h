#pragma once

// The fork sheet: an arriving disk whose history forks from a held version, shown beside the
// versions already held, each with a small picture and where it came from, to be accepted as
// one more version or refused. It is a window-modal dialog; closing it in any way other than
// "Accept" drops the arrival as "Refuse" does. Either decision forgets the outbox entries the
// arrival continues, as taking a disk in does; a failed "Accept" leaves them waiting.

#include "app/Library/ForkedArrival.h"

#include <QDialog>
#include <QHash>
#include <QImage>

class QLabel;
class QVBoxLayout;

namespace vantrelle {

class Library;

class ForkView final : public QDialog {
    Q_OBJECT

  public:
    ForkView(Library& library, ForkedArrival fork, QWidget* parent = nullptr);

    // The arrival this sheet decides on.
    const ForkedArrival& arrival() const { return fork_; }

    // Where a version came from: "Made by you", or "From " + the last sender's contact name
    // or short key + ", " + the hop's date.
    QString caption(const Disk& disk) const;

    // "Accept": the arrival leaves `forked` and is stored as one more version; a failed write
    // goes to the Library's problem.
    void accept() override;

  Q_SIGNALS:
    // Every portrait the sheet asked for is drawn or has failed.
    void portraitsDone();

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    // The held disks with the arrival's id, in caddy order.
    std::vector<Disk> held() const;
    QWidget* version(const Disk& disk);
    void refresh();
    void portrayNext();

    Library& library_;
    const ForkedArrival fork_;
    QHash<QString, QImage> pictures_;
    QVBoxLayout* heldRows_;
    QVBoxLayout* arrivingRow_;
    // Disks still to be drawn, in order; the portraits are made one per turn of the event loop
    // so the sheet opens at once and stays responsive.
    std::vector<Disk> toPortray_;
    bool portraitsStarted_ = false;
    bool accepting_ = false;
};

} // namespace vantrelle
