#include "app/Window/ContentView.h"

#include "app/Caddy/CaddyScene.h"
#include "app/Caddy/CaddyView.h"
#include "app/Library/Library.h"
#include "app/Library/Words.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/Fork/ForkView.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/People/ContactsPanel.h"
#include "app/Window/People/DoorstepView.h"
#include "app/Window/People/KeyNotice.h"
#include "app/Window/People/KeyPanel.h"
#include "app/Window/Receiving.h"
#include "app/Window/Sending/OutboxDock.h"
#include "app/Window/ToolbarIcons.h"
#include "platform/desktop/SheetQueue.h"
#include "platform/desktop/WindowBackground.h"

#include <QAction>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <numeric>

namespace vantrelle {

namespace {

constexpr int caddyMinimumWidth = 480, caddyMinimumHeight = 420;
constexpr int panelMinimumWidth = 400, panelIdealWidth = 440;
constexpr int dockTop = 40, dockTrailing = 10;

// The box over an empty caddy: a translucent rounded plate of the window's colour, so the case
// shows faintly through it.
class EmptyCaddyBox final : public QWidget {
  public:
    explicit EmptyCaddyBox(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor plate = palette().color(QPalette::Window);
        plate.setAlphaF(0.86);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, plate);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(shape);
    }
};

// A panel sheet. The first-run notice ends only through its own buttons: Escape or the
// window's close button would lose it for good, since it is shown once per data folder.
class PanelSheet final : public QDialog {
  public:
    PanelSheet(bool dismissable, QWidget* parent) : QDialog(parent), dismissable_(dismissable) {}

    void reject() override {
        if (dismissable_) QDialog::reject();
    }

  private:
    bool dismissable_;
};

QString panelTitle(ContentView::Panel panel) {
    switch (panel) {
    case ContentView::Panel::door:
        return QStringLiteral("At the Door");
    case ContentView::Panel::contacts:
        return QStringLiteral("Contacts");
    case ContentView::Panel::key:
    case ContentView::Panel::notice:
        break;
    }
    return QStringLiteral("Your Key");
}

} // namespace

ContentView::ContentView(Library& library, OwnerCheck& owner, Caddy caddy, QWidget* parent)
    : QWidget(parent), library_(library), owner_(owner),
      bridge_(std::make_unique<LibraryBridge>(library)), doorCount_(library.doorstep().size()),
      diskCount_(library.disks().size()), panelWidth_(panelIdealWidth) {
    setObjectName(QStringLiteral("content"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    makeToolbar();
    column->addWidget(toolbar_);

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    caddyArea_ = makeCaddyArea(caddy);
    split_->addWidget(caddyArea_);
    split_->setStretchFactor(0, 1);
    column->addWidget(split_, 1);

    connect(&library_, &Library::doorstepChanged, this, &ContentView::doorstepChanged);
    connect(&library_, &Library::disksChanged, this, &ContentView::disksChanged);
    connect(&library_, &Library::arrivedChanged, this, &ContentView::arrivedChanged);
    // The fork sheet is looked at once the operation that set the arrival has finished: the
    // sheet's own "Accept" empties the field before it stores the disk.
    connect(&library_, &Library::forkedChanged, this, &ContentView::forkedChanged,
            Qt::QueuedConnection);
    // Coming back from another application: a key put on a card meanwhile is known at once.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) library_.contacts()->reload();
            });

    showDisks();
    showToolbar();
}

ContentView::~ContentView() = default;

std::vector<CaddyDisk> ContentView::caddyDisks(const std::vector<HeldDisk>& disks) {
    std::vector<CaddyDisk> shown;
    shown.reserve(disks.size());
    for (const HeldDisk& held : disks)
        shown.push_back({held.id().toStdString(), held.disk.label().sharedPixels(),
                         CaddyDisk::Shell::fromDiskIdHex(held.disk.idHex())});
    return shown;
}

QWidget* ContentView::makeCaddyArea(Caddy caddy) {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("caddyArea"));
    area->setMinimumSize(caddyMinimumWidth, caddyMinimumHeight);
    // The caddy fills every cell; the empty-caddy box sits over its middle and the outbox dock
    // in the top trailing corner, kept off the edges by cells that hold nothing.
    auto* cells = new QGridLayout(area);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    cells->setRowMinimumHeight(0, dockTop);
    cells->setColumnMinimumWidth(2, dockTrailing);
    cells->setRowStretch(2, 1);
    cells->setColumnStretch(0, 1);

    if (caddy == Caddy::drawn) {
        caddyView_ = new CaddyView(*this, area);
        caddy_ = caddyView_;
    } else {
        caddy_ = new QWidget(area);
        caddy_->setAutoFillBackground(true);
        QPalette desk = caddy_->palette();
        desk.setColor(QPalette::Window, QColor::fromRgb(CaddyView::lightColor));
        caddy_->setPalette(desk);
    }
    caddy_->setObjectName(QStringLiteral("caddy"));
    cells->addWidget(caddy_, 0, 0, 3, 3);

    empty_ = new EmptyCaddyBox(area);
    empty_->setObjectName(QStringLiteral("emptyCaddy"));
    auto* stack = new QVBoxLayout(empty_);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(10);
    auto* words = new QLabel(QStringLiteral("The caddy is empty."), empty_);
    QFont title3 = words->font();
    title3.setPointSizeF(title3.pointSizeF() * 15 / 13);
    words->setFont(title3);
    words->setAlignment(Qt::AlignCenter);
    auto* make = new QPushButton(QStringLiteral("Make a Disk"), empty_);
    make->setObjectName(QStringLiteral("makeDisk"));
    // The prominent look: the accent colour, as the desktop paints a selection.
    make->setDefault(true);
    QPalette accent = make->palette();
    accent.setColor(QPalette::Button, accent.color(QPalette::Highlight));
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
    make->setPalette(accent);
    connect(make, &QPushButton::clicked, this, &ContentView::newDisk);
    stack->addWidget(words, 0, Qt::AlignHCenter);
    stack->addWidget(make, 0, Qt::AlignHCenter);
    cells->addWidget(empty_, 0, 0, 3, 3, Qt::AlignCenter);

    dock_ = new OutboxDock(library_, area);
    dock_->setObjectName(QStringLiteral("outbox"));
    cells->addWidget(dock_, 1, 1, Qt::AlignTop | Qt::AlignRight);

    // Later siblings draw over earlier ones only once raised.
    empty_->raise();
    dock_->raise();
    dock_->installEventFilter(this);
    return area;
}

void ContentView::makeToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto add = [this](const QString& title, const QIcon& icon, auto action) {
        QAction* item = toolbar_->addAction(icon, title);
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    add(QStringLiteral("New Disk"), toolbarIcons::newDisk(), &ContentView::newDisk);
    add(QStringLiteral("Receive"), toolbarIcons::receive(),
        [this] { Receiving::pickFile(*bridge_, this); });
    send_ = add(QStringLiteral("Send"), toolbarIcons::send(), [this] {
        request_.set(DiskRequest{DiskRequest::Kind::send, std::nullopt});
    });
    send_->setToolTip(QStringLiteral("Send the disk you are holding"));
    door_ = add(QString(), toolbarIcons::door(), [this] { setPanel(Panel::door); });
    add(QStringLiteral("Contacts"), toolbarIcons::contacts(),
        [this] { setPanel(Panel::contacts); });
    add(QStringLiteral("Your Key"), toolbarIcons::key(), [this] { setPanel(Panel::key); });
}

void ContentView::showToolbar() {
    send_->setEnabled(held_.has_value());
    const std::size_t waiting = library_.doorstep().size();
    door_->setVisible(waiting > 0);
    door_->setText(QStringLiteral("At the Door (%1)").arg(waiting));
}

void ContentView::showDisks() {
    empty_->setVisible(library_.disks().empty());
    showCaddy();
    showDiskPanel();
}

void ContentView::showCaddy() {
    if (!caddyView_) return;
    const std::vector<HeldDisk>& disks = library_.disks();
    // Most changes of a held disk (its README, its attachments) leave what the caddy shows as
    // it is: the caddy is given no new list, which it would look over disk by disk.
    if (const CaddyScene* scene = caddyView_->state().scene();
        scene && scene->disks.size() == disks.size() &&
        (selection_ == scene->selection || selection_ >= int(disks.size()))) {
        bool same = true;
        for (std::size_t i = 0; same && i < disks.size(); ++i)
            same = scene->disks[i].id == disks[i].id().toStdString() &&
                   scene->disks[i].labelPixels.sameAs(disks[i].disk.label().sharedPixels());
        if (same) return;
    }
    caddyView_->setDisks(caddyDisks(disks));
}

void ContentView::showCovered() {
    if (!caddyView_ || !caddyArea_) return;
    // The dock lies over the caddy's top trailing corner, where a parked disk rests.
    caddyView_->setCovered(dock_->isVisibleTo(caddyArea_)
                               ? QRect(caddyView_->mapFrom(caddyArea_, dock_->pos()), dock_->size())
                               : QRect());
}

void ContentView::showDiskPanel() {
    const HeldDisk* inHand = nullptr;
    if (held_)
        if (const std::optional<qsizetype> at = library_.index(*held_))
            inHand = &library_.disks()[std::size_t(*at)];
    if (diskPanel_ && (!inHand || diskPanel_->held().id() != *held_)) {
        // The next panel takes the width this one had, which the user may have given it.
        if (diskPanel_->isVisible()) panelWidth_ = diskPanel_->width();
        // The panel may be the one whose button threw the disk away: it goes once that is done.
        diskPanel_->hide();
        diskPanel_->deleteLater();
        diskPanel_ = nullptr;
    }
    if (!inHand) return;
    if (diskPanel_) {
        if (!(diskPanel_->held() == *inHand)) diskPanel_->setHeld(*inHand);
        return;
    }
    diskPanel_ = new DiskPanel(library_, *inHand, request_, split_);
    diskPanel_->setObjectName(QStringLiteral("diskPanel"));
    diskPanel_->setMinimumWidth(panelMinimumWidth);
    // The caddy draws itself again at every change of its size, which takes long: the panel
    // comes on screen only once it has its width, so that the caddy is resized once, not once
    // to make room for the panel and again to give it its width.
    diskPanel_->hide();
    split_->addWidget(diskPanel_);
    split_->setStretchFactor(split_->indexOf(diskPanel_), 0);
    placeDiskPanel();
    diskPanel_->show();
    split_->refresh();
}

void ContentView::placeDiskPanel() {
    // The splitter scales sizes that do not add up to its room; and a panel on its way out is
    // still in it, hidden, until it is deleted: it gets nothing.
    const QList<int> now = split_->sizes();
    const int room = std::accumulate(now.begin(), now.end(), 0);
    QList<int> sizes(now.size(), 0);
    sizes[split_->indexOf(caddyArea_)] = std::max(room - panelWidth_, 0);
    sizes[split_->indexOf(diskPanel_)] = panelWidth_;
    split_->setSizes(sizes);
}

void ContentView::setHeld(const std::optional<QString>& name) {
    held_ = name;
    showDiskPanel();
    showToolbar();
}

void ContentView::pick(std::optional<qsizetype> index) {
    if (!index) return;
    const std::vector<HeldDisk>& disks = library_.disks();
    if (*index < 0 || std::size_t(*index) >= disks.size()) return;
    selection_ = int(*index);
    showCaddy();
    setHeld(disks[std::size_t(*index)].id());
}

void ContentView::newDisk() {
    pick(library_.mint());
}

void ContentView::setSelection(int index) {
    selection_ = index;
}

void ContentView::onPickUp(int index) {
    const std::vector<HeldDisk>& disks = library_.disks();
    if (index >= 0 && std::size_t(index) < disks.size())
        setHeld(disks[std::size_t(index)].id());
    else
        setHeld(std::nullopt);
}

void ContentView::onPutBack() {
    setHeld(std::nullopt);
}

bool ContentView::onDropFile(const QUrl& url) {
    return Receiving::receiveFile(*bridge_, url.toLocalFile());
}

void ContentView::onDropLink(const QUrl&) {
    library_.setProblem(Words::linkNotFile);
}

void ContentView::onReorder(const std::vector<std::string>& ids) {
    QStringList names;
    names.reserve(qsizetype(ids.size()));
    for (const std::string& id : ids) names.append(QString::fromStdString(id));
    library_.reorder(names);
}

std::vector<CaddyMenuItem> ContentView::menu() {
    auto ask = [this](DiskRequest::Kind kind) {
        return [this, kind] { request_.set(DiskRequest{kind, std::nullopt}); };
    };
    return {
        {"Attach…", {}, ask(DiskRequest::Kind::attach)},
        {"Send…", {}, ask(DiskRequest::Kind::send)},
        {"History", {}, ask(DiskRequest::Kind::history)},
    };
}

void ContentView::onEditLabel() {
    request_.set(DiskRequest{DiskRequest::Kind::label, std::nullopt});
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // The caddy's first frame takes a while to draw, and the whole window waits for it: until
    // then the display fills the window with the desk's colour, not black. The window is made
    // by now and is mapped after its content has been shown.
    desktop::setWindowBackground(*window(),
                                 QColor::fromRgb(palette().color(QPalette::Window).lightness() < 128
                                                     ? CaddyView::darkColor
                                                     : CaddyView::lightColor));
    if (QWindow* handle = window()->windowHandle(); handle && !onScreen_) {
        desktop::SheetQueue::of(this).hold();
        if (handle->isExposed())
            QTimer::singleShot(0, this, &ContentView::contentOnScreen);
        else
            handle->installEventFilter(this);
    }
    if (library_.key() && !library_.keyNoticed()) {
        // The marker is written before anything shows, so the notice comes once per folder.
        library_.noteKeyNoticed();
        setPanel(Panel::notice);
    }
    library_.contacts()->reload();
    if (!shownOnce_) {
        shownOnce_ = true;
        // The panel gets its width in the window as it first comes on screen.
        if (diskPanel_) placeDiskPanel();
    }
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dock_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            showCovered();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    auto* handle = qobject_cast<QWindow*>(watched);
    if (handle && event->type() == QEvent::Expose && handle->isExposed()) {
        handle->removeEventFilter(this);
        // Once the window has handled this first exposure: it is placed, and handling it drew
        // the window, the caddy's first frame included.
        QTimer::singleShot(0, this, &ContentView::contentOnScreen);
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::contentOnScreen() {
    if (std::exchange(onScreen_, true)) return;
    desktop::SheetQueue::of(this).release();
}

void ContentView::doorstepChanged() {
    const std::size_t count = library_.doorstep().size();
    const bool grew = count > doorCount_;
    doorCount_ = count;
    showToolbar();
    if (!grew) return;
    if (panel_ == Panel::notice)
        doorAfterNotice_ = true;
    else
        setPanel(Panel::door);
}

void ContentView::disksChanged() {
    const std::size_t count = library_.disks().size();
    if (count != diskCount_) {
        diskCount_ = count;
        if (selection_ >= int(count)) selection_ = count == 0 ? 0 : int(count) - 1;
        if (held_ && !library_.index(*held_)) held_.reset();
    }
    showDisks();
    showToolbar();
}

void ContentView::arrivedChanged() {
    if (const std::optional<QString>& name = library_.arrived()) pick(library_.index(*name));
}

void ContentView::forkedChanged() {
    const std::optional<ForkedArrival>& forked = library_.forked();
    // An arrival that replaced the one on screen gets a sheet of its own in its place; the old
    // sheet leaves the field alone as it closes.
    if (fork_ && (!forked || forked->id != fork_->arrival().id)) {
        closeSheet(std::exchange(fork_, nullptr), forked.has_value(), forkWaiting_,
                   &ContentView::openFork);
        return;
    }
    askForFork();
}

void ContentView::askForFork() {
    if (fork_ || forkWaiting_ || !library_.forked()) return;
    forkWaiting_ = true;
    desktop::SheetQueue::of(this).present(this, [this] { return openFork(); });
}

QDialog* ContentView::openFork() {
    forkWaiting_ = false;
    if (!library_.forked()) return nullptr;
    fork_ = new ForkView(library_, *library_.forked(), this);
    fork_->setObjectName(QStringLiteral("fork"));
    ForkView* shown = fork_;
    connect(shown, &QDialog::finished, this, [this, shown] {
        if (fork_ == shown) fork_ = nullptr;
    });
    return shown;
}

void ContentView::setPanel(const std::optional<Panel>& panel) {
    if (panel == panel_ && (sheet_ || panelWaiting_ || !panel)) return;
    panel_ = panel;
    if (sheet_) {
        // Replaced or closed from here: its closing is not a dismissal.
        closeSheet(std::exchange(sheet_, nullptr), panel_.has_value(), panelWaiting_,
                   &ContentView::openPanel);
        return;
    }
    // One sheet at a time: a panel waits while another sheet of the window is up, and every
    // sheet waits for the window to be on screen.
    if (panel_ && !panelWaiting_) {
        panelWaiting_ = true;
        desktop::SheetQueue::of(this).present(this, [this] { return openPanel(); });
    }
}

void ContentView::closeSheet(QDialog* shown, bool again, bool& waiting,
                             QDialog* (ContentView::*open)()) {
    if (!again) {
        shown->done(QDialog::Rejected);
        return;
    }
    waiting = true;
    desktop::SheetQueue::of(this).replace(shown, this, [this, open] { return (this->*open)(); });
}

QDialog* ContentView::openPanel() {
    panelWaiting_ = false;
    if (!panel_) return nullptr;
    sheet_ = makeSheet(*panel_);
    return sheet_;
}

QDialog* ContentView::makeSheet(Panel panel) {
    auto* sheet = new PanelSheet(panel != Panel::notice, this);
    sheet->setObjectName(QStringLiteral("panel"));
    sheet->setWindowTitle(panelTitle(panel));
    auto* stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetFixedSize);
    auto close = [this] { setPanel(std::nullopt); };
    QWidget* content = nullptr;
    switch (panel) {
    case Panel::door:
        content = new DoorstepView(library_, sheet);
        break;
    case Panel::key:
        content = new KeyPanel(library_, owner_, sheet);
        break;
    case Panel::contacts:
        content = new ContactsPanel(
            *library_.contacts(),
            [this]() -> std::optional<PublicKey> {
                if (const std::optional<KeyPair>& key = library_.key()) return key->publicKey();
                return std::nullopt;
            },
            close, sheet);
        break;
    case Panel::notice:
        content = new KeyNotice(
            library_, [this] { closeNotice(); }, sheet);
        break;
    }
    stack->addWidget(content);
    if (panel == Panel::door || panel == Panel::key) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 20);
        row->addStretch();
        auto* done = new QPushButton(QStringLiteral("Done"), sheet);
        done->setObjectName(QStringLiteral("done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, close);
        row->addWidget(done);
        stack->addLayout(row);
    }
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetClosed(sheet); });
    return sheet;
}

void ContentView::sheetClosed(QDialog* sheet) {
    if (sheet != sheet_) return;
    // Dismissed by the user: nothing more happens than the panel going.
    sheet_ = nullptr;
    panel_.reset();
}

void ContentView::closeNotice() {
    setPanel(std::nullopt);
    library_.welcome();
    if (std::exchange(doorAfterNotice_, false) && !library_.doorstep().empty())
        setPanel(Panel::door);
}

} // namespace vantrelle
