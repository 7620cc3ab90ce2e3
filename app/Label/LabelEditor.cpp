/*
 * Builds the label sheet from two columns of widgets and turns clicks, typed words, pasted images
 * and chosen files into calls on the sticker model. State comes back by signal: the follow methods
 * set buttons and swatches from what the model holds. The text fields, by Return or their "Write"
 * button, pass through commit, where a note left by the write means the words were refused. Saving
 * runs through unwritten and, if words are still waiting, the question box, before the model is
 * flattened and handed to the host. The model must outlive the widgets, which refer to it
 * directly.
 */
#include "app/Label/LabelEditor.h"

#include "app/Label/LabelArt.h"
#include "app/Label/LabelCanvas.h"
#include "app/Label/LabelColors.h"
#include "app/Label/SelectedLayerControls.h"
#include "app/Label/Swatch.h"
#include "platform/desktop/Alert.h"
#include "platform/desktop/SheetQueue.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

// Set as the note by writeBack. It tells the user why, and its presence is what stops commit from
// emptying the field.
const QString backFlapFull = "The back flap is full. It holds two lines.";
// Names the shortcut the editor answers (Ctrl+V, see pastePicture), the desktop's paste key.
const QString pasteHint = "Or copy a picture and press Ctrl+V.";

// Also the width of the row below, so the tool picker starts at the canvas's left edge and the
// turn button ends at its right.
constexpr int canvasSide = 400;
constexpr int rightColumnWidth = 280;
constexpr int toolPickerWidth = 140;

// The text starts from the label's own font, so headings keep the desktop's family and size and
// differ in weight alone.
QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Small print in the palette's secondary colour, wrapped over as many lines as it needs.
QLabel* quiet(const QString& text, double relativeSize) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    // The size is a factor, not points: in a 10 point font, 0.85 gives 8.5 points.
    font.setPointSizeF(font.pointSizeF() * relativeSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, LabelColors::secondary(palette));
    label->setPalette(palette);
    return label;
}

// A null widget gives false, since qobject_cast passes null through; callers may hand in the focus
// widget even when nothing has the focus. QPlainTextEdit does not derive from QTextEdit and needs
// its own test.
bool isTextObject(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// Key_Return is the main key and Key_Enter the one on the keypad. The type is tested first because
// the cast is valid for key events alone.
bool isReturn(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The model must not be null: both columns read it while they are built. The signals are connected
// once the widgets exist, and the follow calls at the end supply the starting state, because a
// signal reports changes and not what already holds.
LabelEditor::LabelEditor(std::unique_ptr<StickerModel> model, Apply onApply, Cancel onCancel,
                         QWidget* parent)
    : QDialog(parent), model_(std::move(model)), onApply_(std::move(onApply)),
      onCancel_(std::move(onCancel)) {
    setWindowTitle("Label");

    auto* columns = new QHBoxLayout;
    columns->setSpacing(18);
    columns->addWidget(makeLeftColumn(), 0, Qt::AlignTop);
    columns->addWidget(makeRightColumn(), 0, Qt::AlignTop);

    // The box's own accepted and rejected signals stay unconnected, so the roles merely place the
    // buttons and neither one closes the sheet.
    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Words still in a field are not part of the model yet and would be absent from the saved
    // label, so the user is asked first.
    connect(save, &QPushButton::clicked, this, [this] {
        if (unwritten())
            askToWrite();
        else
            this->save();
    });

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(20, 20, 20, 20);
    sheet->setSpacing(18);
    sheet->addLayout(columns);
    sheet->addWidget(buttons);
    // The sheet keeps to its size hint, growing and shrinking as the note line and the selected
    // layer's controls come and go.
    sheet->setSizeConstraint(QLayout::SetFixedSize);

    connect(model_.get(), &StickerModel::toolChanged, this, &LabelEditor::followTool);
    connect(model_.get(), &StickerModel::inkChanged, this, &LabelEditor::followInk);
    connect(model_.get(), &StickerModel::turnedChanged, this, &LabelEditor::followTurned);
    // The button also drives the model through toggled. The circle ends here, as setChecked with
    // the value the button already has emits nothing.
    connect(model_.get(), &StickerModel::thickChanged, this,
            [this] { thick_->setChecked(model_->thick()); });
    followTool();
    followInk();
    followTurned();
}

LabelEditor::~LabelEditor() {
    // hideEvent cannot be counted on here: once this destructor has finished, hiding in the base
    // classes no longer reaches the override.
    if (watchingPaste_) qApp->removeEventFilter(this);
    // The views hold on to the model, which goes when this destructor ends: they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* LabelEditor::makeLeftColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    canvas_ = new LabelCanvas(*model_);
    canvas_->setFixedSize(canvasSide, canvasSide);
    layout->addWidget(canvas_, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    auto* picker = new QWidget;
    picker->setFixedWidth(toolPickerWidth);
    picker->setAccessibleName("Tool");
    picker->setToolTip("Pen draws. Move picks up a picture or words to drag, size or turn.");
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // The first element is the address of a member, so the loop fills pen_ and move_ themselves,
    // which followTool needs later.
    for (auto [button, text, tool] : {std::tuple{&pen_, "Pen", StickerModel::Tool::Pen},
                                      std::tuple{&move_, "Move", StickerModel::Tool::Move}}) {
        *button = new QToolButton;
        (*button)->setText(text);
        (*button)->setCheckable(true);
        (*button)->setAutoRaise(false);
        (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A button group is exclusive by default: checking one button unchecks the other, and a
        // click on the checked one leaves it checked.
        group->addButton(*button);
        segments->addWidget(*button);
        // Uses clicked rather than toggled, so that followTool's setChecked does not call back
        // into the model.
        connect(*button, &QToolButton::clicked, this, [this, tool] { model_->setTool(tool); });
    }
    row->addWidget(picker);
    row->addStretch(1);
    turn_ = new QPushButton;
    // The button has no text until the constructor calls followTurned.
    connect(turn_, &QPushButton::clicked, this, [this] { model_->setTurned(!model_->turned()); });
    row->addWidget(turn_);
    auto* rowBox = new QWidget;
    rowBox->setFixedWidth(canvasSide);
    row->setContentsMargins(0, 0, 0, 0);
    rowBox->setLayout(row);
    layout->addWidget(rowBox, 0, Qt::AlignHCenter);
    return column;
}

QWidget* LabelEditor::makeRightColumn() {
    auto* column = new QWidget;
    column->setFixedWidth(rightColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(heading("Pen"));
    auto* inkRow = new QHBoxLayout;
    for (const LabelArt::NamedColor& ink : LabelArt::inks()) {
        auto* swatch = new Swatch(Swatch::Kind::ink, ink.color, ink.name + " pen");
        // Kept so that followInk can mark the current one. The paper swatches below are not kept,
        // since fresh paper is an action with no current choice to show.
        inks_.push_back(swatch);
        inkRow->addWidget(swatch);
        connect(swatch, &Swatch::clicked, this,
                [this, color = ink.color] { model_->setInk(color); });
    }
    thick_ = new QPushButton("Thick");
    thick_->setCheckable(true);
    // Set before toggled is connected, so the starting state is not sent back to the model. The
    // constructor has no follow call for thickness and relies on this line.
    thick_->setChecked(model_->thick());
    connect(thick_, &QPushButton::toggled, model_.get(), &StickerModel::setThick);
    inkRow->addWidget(thick_);
    inkRow->addStretch(1);
    layout->addLayout(inkRow);

    layout->addWidget(heading("Fresh label"));
    auto* paperRow = new QHBoxLayout;
    for (const LabelArt::NamedColor& paper : LabelArt::papers()) {
        auto* swatch =
            new Swatch(Swatch::Kind::paper, paper.color,
                       "Peel it off and stick on fresh " + paper.name.toLower() + " paper");
        paperRow->addWidget(swatch);
        // At once and without asking, as peeling a sticker off would be.
        connect(swatch, &Swatch::clicked, this,
                [this, color = paper.color] { model_->freshPaper(color); });
    }
    paperRow->addStretch(1);
    layout->addLayout(paperRow);

    layout->addWidget(heading("Write"));
    layout->addWidget(makeWriter(
        "On the front", [this](const QString& w) { model_->writeFront(w); }, front_));
    layout->addWidget(makeWriter(
        "On the back flap", [this](const QString& w) { writeBack(w); }, back_));
    layout->addWidget(makeWriter(
        "Along the top edge", [this](const QString& w) { model_->writeEdge(w); }, edge_));

    auto* add = new QPushButton("Add a Picture…");
    connect(add, &QPushButton::clicked, this, &LabelEditor::pickImage);
    layout->addWidget(add, 0, Qt::AlignLeft);
    layout->addWidget(quiet(pasteHint, 0.85));

    // The column is passed as parent at once because the constructor already decides on
    // visibility, and these controls stay hidden while they are a window of their own.
    selection_ = new SelectedLayerControls(*model_, column);
    layout->addWidget(selection_);

    noteLine_ = quiet({}, 0.92);
    noteLine_->hide();
    layout->addWidget(noteLine_);
    layout->addStretch(1);
    return column;
}

// Sets `field`, a reference to one of the editor's members, and registers it with its write
// function, so that Return and the button take the same path through commit.
QWidget* LabelEditor::makeWriter(const QString& placeholder, Write write, QLineEdit*& field) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    // Return writes the field rather than pressing the sheet's default button.
    field->installEventFilter(this);
    auto* button = new QPushButton("Write");
    // Push buttons in a dialog are auto-default otherwise, and could become the one that Return
    // presses.
    button->setAutoDefault(false);
    layout->addWidget(field, 1);
    layout->addWidget(button);
    // The lambda copies the field pointer and the write function. It has to come before the next
    // line, which moves `write` away.
    connect(button, &QPushButton::clicked, this, [this, field, write] { commit(field, write); });
    writers_.push_back({field, std::move(write)});
    return row;
}

// QDialog::reject is not called, so the sheet stays on screen and its result is left alone. With
// no callback set, nothing happens.
void LabelEditor::reject() {
    if (onCancel_) onCancel_();
}

void LabelEditor::closeEvent(QCloseEvent* event) {
    // The window's close button asks, like "Cancel"; the host's own close() closes.
    if (event->spontaneous()) {
        event->ignore();
        reject();
        return;
    }
    // QDialog's own closeEvent is not called: for a visible dialog it calls reject(), which here
    // would ask the host again and leave the sheet open.
    event->accept();
}

void LabelEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show and hide events also come when a window is restored or minimised; the flag keeps
    // installing and removing the filter in pairs.
    if (!watchingPaste_) {
        qApp->installEventFilter(this);
        watchingPaste_ = true;
    }
}

void LabelEditor::hideEvent(QHideEvent* event) {
    if (watchingPaste_) {
        qApp->removeEventFilter(this);
        watchingPaste_ = false;
    }
    QDialog::hideEvent(event);
}

// Serves two filters: one on each text field, and one on the application while the sheet is shown.
// The application's runs first, and returning true ends delivery, so a key press handled there
// does not reach the field's filter and act twice.
bool LabelEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (isReturn(event)) {
        for (const Writer& w : writers_) {
            if (w.field == watched) {
                commit(w.field, w.write);
                // Swallowed even when the field was blank and commit wrote nothing, so Return in a
                // field never goes on to press a default button.
                return true;
            }
        }
        return false;
    }
    // The fields' own filters stay installed while the sheet is hidden, hence the test of the
    // flag.
    return watchingPaste_ && pastePicture(watched, key);
}

bool LabelEditor::pastePicture(QObject* receiver, const QKeyEvent& key) {
    // Plain Ctrl+V only: with Shift or Alt it is another command. (Caps Lock cannot be read
    // here, so it does not count.)
    if (key.modifiers() != Qt::ControlModifier || key.key() != Qt::Key_V) return false;
    // The application filter sees keys for every object, including native window objects, which
    // are not widgets. The window test leaves out the question box and the file chooser, which are
    // windows of their own.
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget || widget->window() != this) return false;
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!clip) return false;
    // Text goes into the field being edited, as a paste should.
    if (isTextObject(QApplication::focusWidget()) && clip->hasText()) return false;
    if (!clip->hasImage()) return false;
    const QImage picture = qvariant_cast<QImage>(clip->imageData());
    if (picture.isNull()) return false;
    model_->addPicture(picture);
    return true;
}

void LabelEditor::commit(QLineEdit* field, const Write& write) {
    const QString words = field->text().trimmed();
    if (words.isEmpty()) return; // blanks are neither written nor cleared
    // An older note has to go before the write, because the note is read afterwards as the sign of
    // refusal. Otherwise a full back flap reported earlier would keep words in the front field
    // that had just been written.
    setNote(std::nullopt);
    write(words);
    // Only a full back flap leaves a note; its words stay so that they can be shortened.
    if (!note_) field->clear();
}

void LabelEditor::writeBack(const QString& words) {
    if (!model_->writeBack(words)) setNote(backFlapFull);
}

// Trims as commit does, so a field holding just spaces, which commit would skip, does not raise
// the question.
bool LabelEditor::unwritten() const {
    for (const QLineEdit* field : {front_, back_, edge_})
        if (!field->text().trimmed().isEmpty()) return true;
    return false;
}

void LabelEditor::askToWrite() {
    // The pointer turns null by itself when the box is deleted, so the question can then be asked
    // again.
    if (asking_) return;
    desktop::SheetQueue::of(this).presentOnce(this, askWaiting_, [this] { return makeQuestion(); });
}

QDialog* LabelEditor::makeQuestion() {
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Question);
    box->setText("Write the words you typed on the label?");
    QPushButton* yes = box->addButton("Yes", QMessageBox::YesRole);
    QPushButton* no = box->addButton("No", QMessageBox::NoRole);
    // Has no handler: the box goes away and the typed words stay in their fields.
    box->addButton("Cancel", QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    connect(yes, &QPushButton::clicked, this, [this] {
        // The front and the edge go first, as the back flap is the one write that can be refused.
        // If it is, those two are already on the label with their fields emptied, and the next
        // "Save" asks about the back flap's words alone. A blank back field never runs its lambda,
        // so `refused` stays false and the save goes ahead.
        commit(front_, [this](const QString& w) { model_->writeFront(w); });
        commit(edge_, [this](const QString& w) { model_->writeEdge(w); });
        bool refused = false;
        commit(back_, [&](const QString& w) {
            writeBack(w);
            refused = note_.has_value();
        });
        // With the back flap full the sheet stays open, showing why.
        if (!refused) save();
    });
    // Saves without the typed words, which remain in their fields should the host keep the sheet
    // open.
    connect(no, &QPushButton::clicked, this, &LabelEditor::save);
    desktop::keepTitleWhole(*box);
    asking_ = box;
    return box;
}

void LabelEditor::save() {
    // The draft is made from the very bytes the host receives, because it counts only for a label
    // with exactly those pixels.
    const Bytes pixels = LabelArt::pixels(model_->flattened());
    const LabelDraft draft = model_->draft(pixels);
    if (onApply_) onApply_(pixels, draft);
}

void LabelEditor::pickImage() {
    if (picking_) {
        picking_->raise();
        return;
    }
    desktop::SheetQueue::of(this).presentOnce(this, pickWaiting_, [this] { return makeChooser(); });
}

QDialog* LabelEditor::makeChooser() {
    QStringList patterns;
    // With png and jpg among the formats, the filter reads "Pictures (*.png *.jpg)". The list is
    // what Qt's image plugins offer at run time.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(format);
    auto* chooser = new QFileDialog(this);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setNameFilter("Pictures (" + patterns.join(' ') + ")");
    connect(chooser, &QFileDialog::fileSelected, this, &LabelEditor::addPictureFile);
    picking_ = chooser;
    return chooser;
}

void LabelEditor::addPictureFile(const QString& path) {
    // Only a regular file: reading a pipe or a device could wait forever.
    if (!QFileInfo(path).isFile()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray data = file.readAll();
    // The view borrows the bytes of `data`, which must stay alive and unchanged until decoding is
    // done. A file that cannot be decoded adds nothing and shows no message.
    const auto picture = LabelArt::decode(
        ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size()));
    if (picture) model_->addPicture(*picture);
}

// Changes the stored note and the visible line together, so what commit tests is what the user
// sees. Passing nothing clears and hides the line.
void LabelEditor::setNote(std::optional<QString> note) {
    note_ = std::move(note);
    noteLine_->setText(note_.value_or(QString()));
    noteLine_->setVisible(note_.has_value());
}

void LabelEditor::followTool() {
    (model_->tool() == StickerModel::Tool::Pen ? pen_ : move_)->setChecked(true);
}

void LabelEditor::followInk() {
    // Matches by exact colour, so an ink equal to none of the swatches leaves them all unmarked.
    for (Swatch* swatch : inks_) swatch->setCurrent(swatch->color() == model_->ink());
}

void LabelEditor::followTurned() {
    // The text names the side a click leads to, not the one on show: with the back in view it
    // offers the front.
    turn_->setText(model_->turned() ? "Turn to the Front" : "Turn to the Back");
}

} // namespace vantrelle
