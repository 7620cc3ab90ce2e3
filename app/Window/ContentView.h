#pragma once

// The window's content: the caddy with the held disks on the left, the disk in hand on the
// right while there is one, the toolbar above them, and two of the sheets the window shows one
// at a time through its sheet queue: a panel (the doorstep, the user's key, the contacts, the
// first-run key notice) and the fork sheet. The view holds the queue until the window is on
// screen.
//
// It keeps only what lives as long as the window: the selected disk, the disk in hand, the
// panel and the request for the disk in hand. Everything else it reads from the Library and
// draws again when the Library says it changed.

#include "app/Caddy/CaddyDisk.h"
#include "app/Caddy/CaddyHost.h"
#include "app/Library/HeldDisk.h"
#include "app/Window/DiskPanel/DiskRequest.h"
#include "app/Window/Fork/ForkView.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QLabel;
class QSplitter;
class QToolBar;

namespace vantrelle {

class CaddyView;
class DiskPanel;
class Library;
class LibraryBridge;
class OutboxDock;
class OwnerCheck;

class ContentView final : public QWidget, public CaddyHost {
    Q_OBJECT
  public:
    enum class Panel { door, key, contacts, notice };

    // How the caddy is shown: drawn in 3D, or, where no OpenGL surface can be had (the
    // offscreen platform of the tests), as a plain area that still takes the caddy's reports.
    enum class Caddy { drawn, plain };

    // The owner check guards the secret key in the key panel.
    ContentView(Library& library, OwnerCheck& owner, Caddy caddy = Caddy::drawn,
                QWidget* parent = nullptr);
    ~ContentView() override;

    // One caddy disk per held disk, front first: the disk name, its label and its shell.
    static std::vector<CaddyDisk> caddyDisks(const std::vector<HeldDisk>& disks);

    const std::optional<QString>& held() const { return held_; }
    const std::optional<Panel>& panel() const { return panel_; }
    // Shows the panel sheet for `panel`, replacing the one that is up; none closes it.
    void setPanel(const std::optional<Panel>& panel);
    DiskRequestSlot& request() { return request_; }

    // The pieces the window places and tests look at.
    QToolBar* toolbar() const { return toolbar_; }
    QWidget* caddy() const { return caddy_; }
    QWidget* emptyCaddy() const { return empty_; }
    OutboxDock* outboxDock() const { return dock_; }
    DiskPanel* diskPanel() const { return diskPanel_; }
    QDialog* panelSheet() const { return sheet_; }
    ForkView* forkSheet() const { return fork_; }
    // The window has been on screen, placed and drawn. Sheets asked for before then, such as
    // the first-run notice and the doorstep of a file the application was opened with, wait
    // for it: shown earlier, one would stand where the window is not yet, over nothing.
    bool onScreen() const { return onScreen_; }

    // What the caddy reports.
    int selection() const override { return selection_; }
    void setSelection(int index) override;
    void onPickUp(int index) override;
    void onPutBack() override;
    bool onDropFile(const QUrl& url) override;
    void onDropLink(const QUrl& url) override;
    void onReorder(const std::vector<std::string>& ids) override;
    std::vector<CaddyMenuItem> menu() override;
    void onEditLabel() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeCaddyArea(Caddy caddy);
    void makeToolbar();
    QDialog* makeSheet(Panel panel);
    void closeNotice();
    void sheetClosed(QDialog* sheet);
    void contentOnScreen();

    // Takes the disk at `index` in hand; nothing without an index.
    void pick(std::optional<qsizetype> index);
    void newDisk();
    void setHeld(const std::optional<QString>& name);

    // The reactions to the Library.
    void doorstepChanged();
    void disksChanged();
    void arrivedChanged();
    void forkedChanged();

    // Brings the caddy, the empty-caddy box, the disk panel and the toolbar up to date.
    void showDisks();
    // Tells the caddy the disks and the selection, when they differ from what it shows.
    void showCaddy();
    // Tells the caddy what of it the outbox dock covers.
    void showCovered();
    void showDiskPanel();
    // Gives the disk panel its width beside the caddy, which takes the rest of the room.
    void placeDiskPanel();
    void showToolbar();
    // Ask the window's sheets for the fork sheet and the panel sheet; each opens in turn,
    // showing the arrival and the panel of the moment it opens.
    void askForFork();
    QDialog* openFork();
    QDialog* openPanel();
    // Closes `shown`, a sheet the view takes away itself; when `again`, what `open` makes
    // takes its place before any other sheet that waits.
    void closeSheet(QDialog* shown, bool again, bool& waiting, QDialog* (ContentView::*open)());

    Library& library_;
    OwnerCheck& owner_;
    std::unique_ptr<LibraryBridge> bridge_;
    DiskRequestSlot request_;

    int selection_ = 0;
    std::optional<QString> held_;
    std::optional<Panel> panel_;
    // Disks came to the doorstep while the first-run notice was up: the doorstep panel follows
    // the notice instead of replacing it, which would lose the notice for good.
    bool doorAfterNotice_ = false;
    std::size_t doorCount_ = 0;
    std::size_t diskCount_ = 0;

    QToolBar* toolbar_ = nullptr;
    QAction* send_ = nullptr;
    QAction* door_ = nullptr;
    QSplitter* split_ = nullptr;
    QWidget* caddyArea_ = nullptr;
    QWidget* caddy_ = nullptr;
    CaddyView* caddyView_ = nullptr;
    QWidget* empty_ = nullptr;
    OutboxDock* dock_ = nullptr;
    DiskPanel* diskPanel_ = nullptr;
    // The disk panel keeps one width, whatever it shows, from one disk in hand to the next.
    int panelWidth_;
    QPointer<QDialog> sheet_;
    QPointer<ForkView> fork_;
    bool forkWaiting_ = false;
    bool panelWaiting_ = false;
    bool shownOnce_ = false;
    bool onScreen_ = false;
};

} // namespace vantrelle
