#pragma once

// One tile of the outbox: the disk's picture to drag out, whom it goes to, the share button
// and a menu to save the file or take the disk back. The share menu stands in for the
// desktop's share picker: "Email…" and "Save File…", and right after sending also "Outbox",
// first, which leaves the disk waiting. A drag the destination took and a saved file end the
// entry; an email does not, since nothing tells whether the mail went.

#include "app/Library/OutgoingDisk.h"

#include <QFrame>
#include <QImage>

#include <optional>

class QFontMetrics;
class QLabel;
class QMenu;
class QToolButton;

namespace vantrelle {

class DragSource;
class Library;

class DockedDisk final : public QFrame {
    Q_OBJECT
  public:
    DockedDisk(Library& library, OutgoingDisk sent, QWidget* parent = nullptr);

    const OutgoingDisk& sent() const { return sent_; }
    // The recipient: their contact name, else the short form of their key.
    QString who() const;
    // The tile's line, "To " and the recipient, in `room` pixels of `metrics`: a contact's name
    // cut at its end, or else the key's own characters, without the prefix every key shares,
    // from both ends as far as they fit, with an ellipsis between.
    static QString toLine(const std::optional<QString>& name, const PublicKey& key,
                          const QFontMetrics& metrics, int room);
    // The outbox picture, or the desktop's icon for data when there is none.
    const QImage& picture() const { return picture_; }
    DragSource* dragSource() const { return dragSource_; }

    // Opens the share menu under the share button, with "Outbox" first when asked; nothing
    // happens while the tile is not on screen or when the entry is gone. "Email…" makes the
    // copy it hands over, and says so in the Library's problem when no mail program opens.
    void share(bool outbox);
    // "Save File…": asks where, proposing the drag file's name, then writes the file as sent
    // there, through a temporary file, and forgets the entry. A failed write goes to the
    // Library's problem and leaves the file that was there as it was.
    void save();
    // Lets go of a tile whose entry left the outbox: at once, or once its drag is over.
    void retire();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void name();
    void offerIfAsked();
    // The name the file is handed over under, or none when the entry is gone.
    std::optional<QString> fileName() const;
    // A new copy of the file to hand over, or none when it cannot be made.
    std::optional<QString> file() const;
    void email(const QString& path);
    void saveTo(const QString& path);

    Library& library_;
    OutgoingDisk sent_;
    QImage picture_;
    DragSource* dragSource_;
    QLabel* to_;
    QToolButton* shareButton_;
    bool retired_ = false;
};

} // namespace vantrelle
