#pragma once

// The disk in hand: the right-hand pane of the window, shown while a disk is taken out. It
// shows the label's front, where the disk came from, what is on it and the room left; offers
// the actions on the disk; holds the README editor and the list of attachments; takes files
// dropped on it; carries out the main view's requests; and opens the label editor, the send
// sheet, the history sheet and the two confirmations.
//
// The panel keeps no disk data of its own: every change goes to the Library at once, keyed by
// the disk's name, and the panel is drawn again from the newer copy the main view gives it.

#include "app/Library/HeldDisk.h"
#include "app/Library/Person.h"
#include "app/Window/DiskPanel/DiskRequest.h"
#include "core/SharedBytes.h"

#include <QByteArrayList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QLayout;
class QMimeData;
class QToolButton;

namespace vantrelle {

class AttachmentList;
class Attachment;
class ContactBook;
class Library;
class LinkPrompt;
class ReadmeEditor;
class Volume;

class DiskPanel final : public QWidget {
    Q_OBJECT
  public:
    // The sheet on screen over the panel; a send sheet is the same sheet whoever it is for.
    struct DiskSheet {
        enum class Kind { send, label, history };
        Kind kind;
        std::optional<Person> to;
    };

    DiskPanel(Library& library, HeldDisk held, DiskRequestSlot& request, QWidget* parent = nullptr);
    ~DiskPanel() override;

    const HeldDisk& held() const { return held_; }
    // The main view gives the panel the Library's newer copy of the disk in hand.
    void setHeld(HeldDisk held);

    // The header's texts, drawn from the disk in hand each time it changes.
    // "Made by you", or "From " and the last sender's contact name or short key.
    static QString origin(const Disk& disk, const ContactBook* contacts);
    // "A README, " or "No README, ", then the number of attachments.
    static QString summary(const Volume& volume);
    // "Disk " and the id's first 8 hexadecimal digits, and how many versions are held.
    static QString versionLine(const Disk& disk, qsizetype versions);
    // The room left, grouped for the user's locale: "1,474,560 bytes free." in English.
    static QString freeText(const Volume& volume);

    // How files and links are handed to the desktop; tests give one of their own. With none,
    // its programs open them, and the user is told when none could.
    using Opener = std::function<bool(const QUrl&)>;
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    // A local file URL as the file system's bytes, without decoding the name; none for any
    // other URL.
    static std::optional<QByteArray> localPath(const QUrl& url);

    const std::optional<DiskSheet>& sheet() const { return sheet_; }
    QDialog* sheetDialog() const { return sheetDialog_; }
    ReadmeEditor* readmeEditor() const;
    LinkPrompt* linkPrompt() const { return linkPrompt_; }
    // The dialog on screen over the panel, if any: a sheet, a confirmation or a chooser.
    QDialog* dialog() const { return onScreen_; }
    bool dropping() const { return dropping_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The parts of the panel, top to bottom.
    QLayout* makeHeader();
    QLayout* makeActions();
    QToolButton* makeMoreButton();
    QWidget* makeReadmeBox();
    QWidget* makeAttachmentsSection();

    QString name() const;
    void redraw();
    // A new README editor showing `original`, in place of the one there was.
    void buildReadme(const SharedBytes& original);

    // Carries out the main view's pending request, clearing it first.
    void answer();
    void pickFiles();
    // The files of a drop, added to the disk that was in hand when it was dropped.
    void attach(const QMimeData& data);
    void put(const QString& name, const QByteArrayList& paths);
    void open(const std::string& attachment);
    // Opens `url` through the opener; `failure` is said when nothing could open it.
    void handToDesktop(const QUrl& url, const QString& failure);
    void saveAs(const std::string& attachment);
    void remove(const std::string& attachment);

    void showSheet(const DiskSheet& sheet);
    QDialog* makeSheet(const DiskSheet& sheet);
    QDialog* makeLabelSheet();
    // A confirmation with one destructive button, which runs `action`, and Cancel.
    void confirm(const QString& objectName, const QString& question, const QString& button,
                 const QString& message, std::function<void()> action);
    void confirmErase();
    void confirmBin();
    void erase();
    // Opens a dialog over the panel now, or once the window's sheets before it have closed.
    void present(std::function<QDialog*()> make);
    void setDropping(bool dropping);

    Library& library_;
    HeldDisk held_;
    DiskRequestSlot& request_;
    Opener opener_;

    std::optional<DiskSheet> sheet_;
    QPointer<QDialog> sheetDialog_;
    QPointer<QDialog> onScreen_;
    bool dropping_ = false;

    QLabel* thumbnail_ = nullptr;
    QLabel* origin_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* versionLine_ = nullptr;
    QWidget* readmeBox_ = nullptr;
    QPointer<ReadmeEditor> readme_;
    LinkPrompt* linkPrompt_ = nullptr;
    QWidget* attachmentsSection_ = nullptr;
    AttachmentList* attachments_ = nullptr;
};

} // namespace vantrelle
