/*
 * Draws one plate for each disk the host says is waiting, with two buttons that hand the user's
 * answer back to the host. A click changes nothing here by itself: the host changes its list, and
 * the next `refresh()` clears the rows and builds them anew. Built on a Library, the view makes a
 * host of its own around it and listens for its change signal; built on a host, it waits to be
 * told.
 */
#include "app/Window/People/DoorstepView.h"

#include "app/Library/Library.h"
#include "app/Window/People/DoorstepHost.h"
#include "app/Window/People/LibraryDoorstep.h"
#include "app/Window/Shared/ClearRows.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

constexpr int panelWidth = 560;

// A waiting disk's card: a faint rounded plate behind its lines.
class Plate final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The text colour, thinned to an alpha of 0.18 × 0.4 = 0.072, gives a faint tint. It is
        // read from the palette at every paint, so a changed palette shows the next time the plate
        // is drawn.
        QColor fill = palette().color(QPalette::WindowText);
        // A quaternary fill, at 40 %.
        fill.setAlphaF(0.18f * 0.4f);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(plate, fill);
    }
};

QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

// The header declares `ownHost_` before `host_`, and members are initialised in that order, so the
// reference binds to a host that already exists. With the two declarations swapped it would be
// taken through a pointer not yet set.
DoorstepView::DoorstepView(Library& library, QWidget* parent)
    : QWidget(parent), ownHost_(std::make_unique<LibraryDoorstep>(library)), host_(*ownHost_) {
    build();
    connect(&library, &Library::doorstepChanged, this, &DoorstepView::refresh);
}

// `ownHost_` stays empty here: the host belongs to the caller and must outlive the view.
DoorstepView::DoorstepView(DoorstepHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    build();
}

// Defined here, where DoorstepHost is a complete type: the header only forward-declares it, and
// the unique_ptr must be able to delete it.
DoorstepView::~DoorstepView() = default;

void DoorstepView::build() {
    setFixedWidth(panelWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    stack->setContentsMargins(20, 20, 20, 20);

    auto* title = new QLabel(QStringLiteral("At the Door"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    stack->addWidget(title);

    stack->addWidget(secondaryText(
        QStringLiteral("These came from keys that are not in your contacts. Nothing on them "
                       "has been opened."),
        this));

    rows_ = new QVBoxLayout;
    rows_->setSpacing(10);
    rows_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(rows_);

    nobody_ = secondaryText(QStringLiteral("Nobody is waiting."), this);
    nobody_->setObjectName(QStringLiteral("nobody"));
    stack->addWidget(nobody_);
    stack->addStretch();

    // Comes last, because it fills `rows_` and shows or hides `nobody_`, which must both exist by
    // then.
    refresh();
}

void DoorstepView::refresh() {
    clearRows(rows_);
    const qsizetype count = qsizetype(host_.doorstep().size());
    for (qsizetype index = 0; index < count; ++index) {
        QWidget* plate = row(index);
        rows_->addWidget(plate);
        // Shown now rather than when the event loop next runs, so the panel never lags its list.
        plate->show();
    }
    nobody_->setVisible(count == 0);
}

// `index` must be below the size of the host's list, which is read afresh here without a range
// check.
QWidget* DoorstepView::row(qsizetype index) {
    // The row acts on the entry it shows, whatever the list holds by the time it is clicked.
    const DoorstepDisk waiting = host_.doorstep()[size_t(index)];

    auto* plate = new Plate(this);
    plate->setObjectName(QStringLiteral("waiting"));
    auto* lines = new QVBoxLayout(plate);
    lines->setSpacing(6);
    lines->setContentsMargins(10, 10, 10, 10);

    auto* from =
        new QLabel(QStringLiteral("From ") + QString::fromStdString(waiting.from.text()), plate);
    from->setObjectName(QStringLiteral("from"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    mono.setPointSizeF(font().pointSizeF() * 0.95);
    from->setFont(mono);
    from->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    from->setWordWrap(true);
    lines->addWidget(from);

    auto* buttons = new QHBoxLayout;
    auto* admit = new QPushButton(QStringLiteral("Let It In"), plate);
    admit->setObjectName(QStringLiteral("admit"));
    // In a dialog, Return can press an auto-default button. With that off on both buttons, neither
    // answer is given by a Return meant for something else.
    admit->setAutoDefault(false);
    auto* refuse = new QPushButton(QStringLiteral("Refuse"), plate);
    refuse->setObjectName(QStringLiteral("refuse"));
    refuse->setAutoDefault(false);
    // Refusing drops the file for good: it reads as a destructive button.
    QPalette warning = refuse->palette();
    warning.setColor(QPalette::ButtonText, QColor(0xd7, 0x26, 0x1e));
    refuse->setPalette(warning);
    buttons->addWidget(admit);
    buttons->addWidget(refuse);
    buttons->addStretch();
    lines->addLayout(buttons);

    // Each button keeps its own copy of the entry. By the host's contract a refusal drops every
    // entry with this disk's id, so one click can take away several rows.
    connect(admit, &QPushButton::clicked, this, [this, waiting] { host_.admit(waiting); });
    connect(refuse, &QPushButton::clicked, this, [this, waiting] { host_.refuse(waiting); });
    return plate;
}

} // namespace vantrelle
