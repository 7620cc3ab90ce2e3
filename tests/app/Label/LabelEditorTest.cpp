/*
 * Drives the label editor as a person would, by clicks and keys on widgets found by their visible
 * texts, then checks the StickerModel behind it and the calls it makes to its host. Most tests
 * build a Sheet, which opens an editor over a new disk's label and records the two callbacks for
 * saving and leaving. The editor stays open after either callback, so a test can go on using it.
 * Questions and file choosers open without blocking, so the tests find them as children of the
 * editor and answer them there. Each sheet has its own model, but the clipboard is shared by the
 * whole application.
 */
#include "app/Label/LabelEditor.h"

#include "app/Label/LabelArt.h"
#include "app/Label/LabelCanvas.h"
#include "app/Label/Swatch.h"
#include "core/Format.h"
#include "platform/desktop/SheetQueue.h"
#include "support/DrainEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <numbers>

namespace vantrelle {
namespace {

using Tool = StickerModel::Tool;
constexpr double pi = std::numbers::pi;
// note() compares this with the label's text letter for letter, so a change of the editor's
// wording has to be made here too.
const QString full = "The back flap is full. It holds two lines.";

// The sheet as a host opens it, over a new disk's label, counting what it hears back.
struct Sheet {
    // The callbacks below write to `applied` and `cancelled` through `this`. Declared before the
    // editor, both exist before it is built and outlive it, since members are destroyed in reverse
    // order.
    std::vector<std::pair<Bytes, LabelDraft>> applied;
    int cancelled = 0;
    LabelEditor editor{std::make_unique<StickerModel>(LabelArt::newDiskLabel()),
                       [this](const Bytes& pixels, const LabelDraft& draft) {
                           applied.emplace_back(pixels, draft);
                       },
                       [this] { ++cancelled; }};
    // Bound once the editor above is built, so it has to stay declared after it.
    StickerModel& model = editor.model();

    Sheet() {
        editor.open();
        editor.activateWindow();
        // Focus and typed keys need an active window. A fatal assertion cannot be used in a
        // constructor, so a failure is recorded here and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
    }

    // The button a person would press: by its text, or by its tooltip for a swatch.
    QAbstractButton& button(const QString& name, QWidget* in = nullptr) const {
        // Hidden buttons are passed over, so pressing a control that is not on show counts as a
        // failure. Without `in` the search covers the whole editor, and the first match is taken.
        for (QAbstractButton* b : (in ? in : &editor)->findChildren<QAbstractButton*>())
            if ((b->text() == name || b->toolTip() == name) && b->isVisible()) return *b;
        ADD_FAILURE() << "no button " << name.toStdString();
        // There is no button to return a reference to. The exception ends the test, and gtest
        // reports it as a failure.
        throw std::runtime_error("no button");
    }
    void press(const QString& name) { QTest::mouseClick(&button(name), Qt::LeftButton); }

    QLineEdit& field(const QString& placeholder) const {
        // Unlike button(), this finds hidden fields as well.
        for (QLineEdit* f : editor.findChildren<QLineEdit*>())
            if (f->placeholderText() == placeholder) return *f;
        ADD_FAILURE() << "no field " << placeholder.toStdString();
        throw std::runtime_error("no field");
    }
    QLineEdit& front() const { return field("On the front"); }
    QLineEdit& back() const { return field("On the back flap"); }
    QLineEdit& edge() const { return field("Along the top edge"); }

    // The question, while it is up.
    QMessageBox* question() const {
        // A box that was answered may still exist as a child, so visibility decides whether a
        // question is up.
        for (QMessageBox* box : editor.findChildren<QMessageBox*>())
            if (box->isVisible()) return box;
        return nullptr;
    }
    void answer(const QString& choice) {
        QMessageBox* box = question();
        // Returns from answer() alone; the test that called it carries on.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Write the words you typed on the label?");
        // The search is kept to the box, because the sheet has a Cancel button of its own.
        QTest::mouseClick(&button(choice, box), Qt::LeftButton);
        test::drainEvents();
    }

    // The words layers' texts, bottom up.
    QStringList words() const {
        // Ink and pictures are passed over, and so is the edge text, which is painted on the base
        // and makes no layer.
        QStringList texts;
        for (const StickerModel::Layer& l : model.layers())
            if (const auto* w = std::get_if<StickerModel::Words>(&l.content)) texts << w->text;
        return texts;
    }
    // Empty means that the note is not on show, whether its label is hidden or has other text.
    QString note() const {
        for (QLabel* label : editor.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == full) return label->text();
        return {};
    }
    bool controlsShown() const { return button("Peel It Off").isVisible(); }

    // Adds to what the field already holds. An empty text sends no keys, which lets a table row
    // leave a field untouched.
    void type(QLineEdit& field, const QString& text) {
        field.setFocus();
        QTest::keyClicks(&field, text);
    }
};

QImage picture(int w, int h, QColor color) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    return img;
}

TEST(LabelEditor, ToolsAndPalettesChangeTheModel) {
    Sheet s;
    // A new model starts with the pen, so Move is chosen first; otherwise the switch to the pen
    // below would prove nothing.
    s.press("Move");
    EXPECT_EQ(s.model.tool(), Tool::Move);

    // An ink chooses the pen and takes the ring.
    s.press("Blue pen");
    EXPECT_EQ(s.model.ink(), LabelArt::inks()[2].color);
    EXPECT_EQ(s.model.tool(), Tool::Pen);
    EXPECT_TRUE(s.button("Pen").isChecked());
    // Going through the swatches one by one also catches a ring left behind on the ink used
    // before.
    for (const Swatch* swatch : s.editor.findChildren<Swatch*>())
        EXPECT_EQ(swatch->isCurrent(), swatch->toolTip() == "Blue pen")
            << swatch->toolTip().toStdString();

    s.press("Thick");
    EXPECT_TRUE(s.model.thick());
    s.press("Turn to the Back");
    EXPECT_TRUE(s.model.turned());
    s.press("Turn to the Front");
    EXPECT_FALSE(s.model.turned());

    // Fresh paper drops every layer and written line, without asking.
    QTest::mouseClick(&s.editor.canvas(), Qt::LeftButton, {}, QPoint(200, 200));
    // The pen is still in use, so the click has left an ink layer. With these words there are two
    // layers to drop.
    s.model.writeFront("Mixtape");
    s.press("Peel it off and stick on fresh yellow paper");
    EXPECT_TRUE(s.model.layers().empty());
    EXPECT_EQ(s.model.paper(), LabelArt::papers()[1].color);
    // A written front line moves this on, so 85, where a new model starts, shows that it was
    // reset.
    EXPECT_EQ(s.model.nextFrontLine(), 85);
    EXPECT_EQ(s.model.base().pixelColor(2, 2), LabelArt::papers()[1].color);
    EXPECT_FALSE(s.question()) << "nothing was asked";
}

TEST(LabelEditor, WritingRowsWriteTrimmedWordsAndEmptyTheirFields) {
    Sheet s;
    s.type(s.front(), "  Summer  ");
    QTest::keyClick(&s.front(), Qt::Key_Return);
    EXPECT_EQ(s.words(), QStringList{"Summer"});
    EXPECT_TRUE(s.front().text().isEmpty());
    // A QDialog presses its default button on Return unless the key is used up first, hence this
    // check.
    EXPECT_TRUE(s.applied.empty()) << "Return writes the field, it does not save";

    // Blanks are neither written nor cleared.
    s.type(s.front(), "   ");
    s.press("Write");
    EXPECT_EQ(s.words(), QStringList{"Summer"});
    EXPECT_EQ(s.front().text(), "   ");

    // A QImage copy shares its pixels until one of the two is painted on, so this one keeps the
    // old base.
    const QImage before = s.model.base();
    s.type(s.edge(), "side a");
    // Key_Enter is the keypad's key. The other rows get Key_Return, so both keys are covered.
    QTest::keyClick(&s.edge(), Qt::Key_Enter);
    EXPECT_NE(s.model.base(), before) << "the edge is written on the base";
    EXPECT_TRUE(s.edge().text().isEmpty());

    // The back flap holds two lines; the third stays in its field with the note.
    for (const char* line : {"One", "Two"}) {
        s.type(s.back(), line);
        QTest::keyClick(&s.back(), Qt::Key_Return);
        EXPECT_TRUE(s.back().text().isEmpty()) << line;
    }
    s.type(s.back(), "Three");
    QTest::keyClick(&s.back(), Qt::Key_Return);
    EXPECT_EQ(s.words(), (QStringList{"Summer", "One", "Two"}));
    EXPECT_EQ(s.back().text(), "Three");
    EXPECT_EQ(s.note(), full);

    // The next write of a field clears the note.
    s.type(s.front(), "Mix");
    QTest::keyClick(&s.front(), Qt::Key_Return);
    EXPECT_TRUE(s.note().isEmpty());
}

TEST(LabelEditor, SavingWithEmptyFieldsHandsOverTheLabelAtOnce) {
    Sheet s;
    // One click with the pen makes the single layer that the draft is expected to hold.
    QTest::mouseClick(&s.editor.canvas(), Qt::LeftButton, {}, QPoint(100, 300));
    s.type(s.back(), " \t ");
    s.press("Save");
    EXPECT_FALSE(s.question());
    ASSERT_EQ(s.applied.size(), 1u);
    // These refer into the vector. The second Save below may move its elements, so neither is read
    // after that.
    const auto& [pixels, draft] = s.applied[0];
    EXPECT_EQ(pixels.size(), Format::labelPixelBytes);
    EXPECT_EQ(pixels, LabelArt::pixels(s.model.flattened()));
    // The draft is tied to the pixels handed over with it; a model opened on a different label
    // ignores it.
    EXPECT_TRUE(draft.matches(pixels));
    EXPECT_EQ(draft.layers.size(), 1u);
    EXPECT_TRUE(s.editor.isVisible()) << "the host closes the sheet, not the sheet itself";

    // Another Save after a refused apply hands it over again.
    s.press("Save");
    EXPECT_EQ(s.applied.size(), 2u);
}

TEST(LabelEditor, SavingWithTypedWordsAsksWhetherToWriteThem) {
    struct Case {
        const char* name;
        QString front, edge, back;
        bool backFull; // the back flap holds two lines already
        QString answer;
        QStringList words; // on the label afterwards
        bool applied;
        QString frontLeft, backLeft; // in the fields afterwards
        // Whether the note about the full back flap is on show afterwards.
        bool note;
    };
    const QStringList two{"One", "Two"};
    // The row with the full flap shows the order of writing. Front and edge are already written
    // when the back is refused, so the layers are One, Two, Front, the front field is empty,
    // "Back" stays in its field and nothing is saved.
    const Case cases[] = {
        {"yes writes front, edge and back, then saves",
         "Front",
         "Edge",
         "Back",
         false,
         "Yes",
         {"Front", "Back"},
         true,
         "",
         "",
         false},
        {"yes leaves blanks in the back field",
         "Front",
         "",
         "   ",
         false,
         "Yes",
         {"Front"},
         true,
         "",
         "   ",
         false},
        {"yes with the back flap full does not save", "Front", "Edge", "Back", true, "Yes",
         two + QStringList{"Front"}, false, "", "Back", true},
        {"no saves without writing",
         "Front",
         "",
         "Back",
         false,
         "No",
         {},
         true,
         "Front",
         "Back",
         false},
        {"cancel goes on editing", "Front", "", "", false, "Cancel", {}, false, "Front", "", false},
    };
    for (const Case& c : cases) {
        Sheet s;
        if (c.backFull)
            for (const QString& line : two) s.model.writeBack(line);
        s.type(s.front(), c.front);
        s.type(s.edge(), c.edge);
        s.type(s.back(), c.back);
        // Taken before the answer, so that a difference afterwards comes from writing the edge;
        // words on the front and back become layers and leave the base alone.
        const QImage base = s.model.base();
        s.press("Save");
        ASSERT_TRUE(s.question()) << c.name;
        EXPECT_TRUE(s.applied.empty()) << c.name;
        s.answer(c.answer);
        EXPECT_FALSE(s.question()) << c.name;

        EXPECT_EQ(s.words(), c.words) << c.name;
        EXPECT_EQ(s.applied.size(), c.applied ? 1u : 0u) << c.name;
        EXPECT_EQ(s.front().text(), c.frontLeft) << c.name;
        EXPECT_EQ(s.back().text(), c.backLeft) << c.name;
        EXPECT_EQ(s.note().isEmpty(), !c.note) << c.name;
        // Compares two truths: the base has to change when the answer is Yes and an edge was
        // typed, and has to stay the same otherwise. The second row answers Yes with no edge, so
        // there it must not change.
        EXPECT_EQ(s.model.base() != base, c.answer == "Yes" && !c.edge.isEmpty())
            << c.name << ": the edge";
        if (c.applied) {
            EXPECT_EQ(s.applied[0].first, LabelArt::pixels(s.model.flattened()))
                << c.name << ": the label as it is now";
        }
    }
}

TEST(LabelEditor, CancelLeavesAtOnceWithoutAsking) {
    Sheet s;
    s.type(s.front(), "Unwritten");
    s.press("Cancel");
    EXPECT_EQ(s.cancelled, 1);
    // Escape would normally hide a QDialog. Here it is one more request to leave, and the host is
    // told a second time.
    QTest::keyClick(&s.editor, Qt::Key_Escape);
    EXPECT_EQ(s.cancelled, 2);
    // The window's close button: a close event from the window system.
    QCloseEvent closeButton;
    // A close() from code sends an event without this mark. The mark is what tells the window
    // system's close button from the host's own call.
    QSpontaneKeyEvent::setSpontaneous(&closeButton);
    // sendEvent() would clear the mark again, so the event is passed to notify() directly.
    qApp->notify(&s.editor, &closeButton);
    EXPECT_EQ(s.cancelled, 3);
    EXPECT_FALSE(s.question());
    EXPECT_TRUE(s.applied.empty());
    EXPECT_TRUE(s.editor.isVisible()) << "the host closes the sheet";

    // The host's own close() or done() closes it, without asking to leave again.
    EXPECT_TRUE(s.editor.close());
    EXPECT_FALSE(s.editor.isVisible());
    // Opened again so that done() has a visible sheet to close.
    s.editor.open();
    s.editor.done(QDialog::Accepted);
    EXPECT_FALSE(s.editor.isVisible());
    EXPECT_EQ(s.cancelled, 3);
}

TEST(LabelEditor, CtrlVAddsAPictureUnlessAFieldIsBeingEditedWithTextOnTheClipboard) {
    struct Case {
        const char* name;
        bool text, image; // on the clipboard
        bool inField;     // the front field has the focus, else the canvas
        Qt::KeyboardModifiers keys;
        bool added;
        QString pasted; // into the field
    };
    // Plain Ctrl+V adds the clipboard's picture, except when a field has the focus and there is
    // text to paste. So the same clipboard with both gives "hello" in the field but a picture on
    // the canvas, and a picture alone is added even while typing.
    const Case cases[] = {
        {"a picture, typing in a field", false, true, true, Qt::ControlModifier, true, ""},
        {"text, typing in a field", true, false, true, Qt::ControlModifier, false, "hello"},
        {"both, typing in a field", true, true, true, Qt::ControlModifier, false, "hello"},
        {"both, on the canvas", true, true, false, Qt::ControlModifier, true, ""},
        {"nothing to paste", false, false, false, Qt::ControlModifier, false, ""},
        {"with shift", false, true, false, Qt::ControlModifier | Qt::ShiftModifier, false, ""},
        {"with alt", false, true, false, Qt::ControlModifier | Qt::AltModifier, false, ""},
    };
    for (const Case& c : cases) {
        Sheet s;
        // The clipboard takes ownership of this object. For the row with nothing to paste it stays
        // empty, and replaces what the row before left there.
        auto* mime = new QMimeData;
        if (c.text) mime->setText("hello");
        if (c.image) mime->setImageData(picture(64, 32, Qt::green));
        QGuiApplication::clipboard()->setMimeData(mime);
        // The two pointer types have no common type for the conditional, so one is cast to
        // QWidget* and the other follows.
        QWidget* target = c.inField ? static_cast<QWidget*>(&s.front()) : &s.editor.canvas();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_V, c.keys);
        EXPECT_EQ(s.model.layers().size(), c.added ? 1u : 0u) << c.name;
        if (c.added) {
            EXPECT_EQ(s.model.selected(), s.model.layers()[0].id) << c.name;
            EXPECT_EQ(s.model.tool(), Tool::Move) << c.name;
            EXPECT_TRUE(s.button("Move").isChecked()) << c.name;
        }
        EXPECT_EQ(s.front().text(), c.pasted) << c.name;
    }
    // The clipboard outlives the sheets, so it is emptied for the tests that follow.
    QGuiApplication::clipboard()->clear();
}

TEST(LabelEditor, AddsAPictureChosenInTheFileDialog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // notes.png has a picture's suffix but holds plain text, so it has to be turned down by its
    // content and not by its name.
    const QString png = dir.filePath("photo.png"), text = dir.filePath("notes.png");
    ASSERT_TRUE(picture(300, 100, Qt::blue).save(png));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    // Closing flushes the text to disk before the editor reads the file.
    notes.close();

    for (const QString& path : {text, png}) {
        Sheet s;
        s.press("Add a Picture…");
        // The press returns while the dialog is still up, which is what lets the test reach it.
        auto* dialog = s.editor.findChild<QFileDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isModal());
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept(); // as its Open button does
        test::drainEvents();
        const bool isPicture = path == png;
        ASSERT_EQ(s.model.layers().size(), isPicture ? 1u : 0u) << path.toStdString();
        if (isPicture) {
            const auto& p = std::get<StickerModel::Picture>(s.model.layers()[0].content);
            EXPECT_EQ(p.image.size(), QSize(300, 100));
            EXPECT_EQ(s.model.selected(), s.model.layers()[0].id);
        }
    }
}

// Gives null when no such dialog is visible, which the test below takes to mean that it is still
// waiting its turn.
template <typename Dialog> Dialog* shownOver(const QWidget& sheet) {
    for (Dialog* dialog : sheet.findChildren<Dialog*>())
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

// The sheet stands over a window as that window's sheet on screen, as the disk panel opens it.
// What the sheet asks opens over the sheet itself, and one thing at a time: the file chooser
// asked for while the question is up waits for the answer.
TEST(LabelEditor, ItsQuestionAndChooserTakeTurnsOverTheSheet) {
    QWidget host;
    host.resize(900, 700);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    int applied = 0;
    // Turns null by itself if the sheet is deleted, so the checks below never touch a dead
    // pointer.
    QPointer<LabelEditor> editor;
    // The queue is given a function that makes the sheet. With nothing else up it is called at
    // once, as the check right after relies on.
    desktop::SheetQueue::of(&host).present(&host, [&] {
        editor = new LabelEditor(
            std::make_unique<StickerModel>(LabelArt::newDiskLabel()),
            [&](const Bytes&, const LabelDraft&) { ++applied; }, [] {}, &host);
        return editor.data();
    });
    ASSERT_TRUE(editor && editor->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    const auto button = [&](QWidget* in, const QString& text) -> QAbstractButton* {
        for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    };

    // setText() needs no focus, so this test waits for its windows to be exposed and not for one
    // to be active.
    for (QLineEdit* field : editor->findChildren<QLineEdit*>())
        if (field->placeholderText() == "On the front") field->setText("Summer Mix");
    button(editor, "Save")->click();
    QMessageBox* question = shownOver<QMessageBox>(*editor);
    ASSERT_TRUE(question) << "the question waits behind the sheet it belongs to";
    EXPECT_EQ(question->text(), "Write the words you typed on the label?");
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    // Gives the windows time to paint before the screen is grabbed.
    QTest::qWait(50);
    const QRect area = host.frameGeometry().united(editor->frameGeometry());
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QString(VANTRELLE_ARTEFACTS) + "/label-editor-question.png"));

    // click() works the button directly, although the window-modal question blocks the mouse from
    // the sheet.
    button(editor, "Add a Picture…")->click();
    EXPECT_FALSE(shownOver<QFileDialog>(*editor)) << "opened over the question";
    QTest::mouseClick(button(question, "Cancel"), Qt::LeftButton);
    QFileDialog* chooser = shownOver<QFileDialog>(*editor);
    ASSERT_TRUE(chooser) << "the chooser opens once the question is answered";
    EXPECT_FALSE(shownOver<QMessageBox>(*editor));
    chooser->reject();
    EXPECT_EQ(applied, 0);
    // The question and the chooser have come and gone without taking the sheet's place in the
    // host's queue.
    EXPECT_EQ(desktop::SheetQueue::of(&host).current(), editor.data());
}

TEST(LabelEditor, TheSelectedLayersControlsTurnSetDownAndPeel) {
    Sheet s;
    EXPECT_FALSE(s.editor.findChild<QSlider*>()->isVisible());
    s.model.addPicture(picture(64, 32, Qt::red));
    ASSERT_TRUE(s.controlsShown());
    QSlider* turn = s.editor.findChild<QSlider*>();
    ASSERT_TRUE(turn->isVisible());

    // The slider's ends stand for half a turn each way, so half of its maximum is a quarter turn,
    // pi / 2.
    turn->setValue(turn->maximum() / 2);
    EXPECT_NEAR(s.model.selectedLayer()->angle, pi / 2, 1e-9);

    // Beyond half a turn the slider rests at its end; moving it brings the angle back.
    s.model.update(s.model.selected(), [](StickerModel::Layer& l) { l.angle = 1.25 * pi; });
    EXPECT_EQ(turn->value(), turn->maximum());
    // Moves from the upper end to a quarter turn the other way. The angle comes from the slider
    // alone, with nothing left of the 1.25 pi.
    turn->setValue(turn->minimum() / 2);
    EXPECT_NEAR(s.model.selectedLayer()->angle, -pi / 2, 1e-9);

    // Setting the layer down clears the selection, so the id is kept to pick the same layer up
    // again.
    const QUuid id = s.model.selected();
    s.press("Set It Down");
    EXPECT_TRUE(s.model.selected().isNull());
    EXPECT_EQ(s.model.layers().size(), 1u);
    EXPECT_FALSE(turn->isVisible());

    s.model.setSelected(id);
    s.press("Peel It Off");
    EXPECT_TRUE(s.model.layers().empty());
    EXPECT_FALSE(turn->isVisible());

    // Choosing the pen puts the layer down and the controls away.
    s.model.addPicture(picture(64, 32, Qt::red));
    ASSERT_TRUE(turn->isVisible());
    s.press("Pen");
    EXPECT_FALSE(turn->isVisible());
}

TEST(LabelEditor, KeepsAPictureOfTheSheetWithADrawnLabel) {
    Sheet s;
    LabelCanvas& canvas = s.editor.canvas();
    // A wavy underline in red, then words, a picture and the edge.
    s.press("Red pen");
    s.press("Thick");
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(40, 250));
    // The line zigzags about y 250: x 40 gives 242, x 50 gives 258, and so on up to x 360.
    for (int x = 40; x <= 360; x += 10)
        QTest::mouseMove(&canvas, QPoint(x, 250 + (x / 10 % 2 ? 8 : -8)));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(360, 250));
    // Words take the ink in use when they are written, so black is chosen before the typing.
    s.press("Black pen");
    s.type(s.front(), "Summer Mix");
    s.press("Write");
    s.type(s.edge(), "Side A");
    QTest::keyClick(&s.edge(), Qt::Key_Return);
    s.type(s.back(), "For Ana");
    QTest::keyClick(&s.back(), Qt::Key_Return);
    QImage sun(120, 120, QImage::Format_ARGB32);
    sun.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is handed to the model.
        QPainter p(&sun);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(245, 180, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(10, 10, 100, 100);
    }
    s.model.addPicture(sun);
    // A square picture is first fitted to the front at 247 x 247, so a scale of 0.4 leaves it
    // about 99 pixels wide.
    s.model.update(s.model.selected(), [](StickerModel::Layer& l) {
        l.scale = 0.4;
        l.center = QPointF(250, 260);
        l.angle = 0.2;
    });
    QApplication::processEvents();

    const QImage shot = s.editor.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Also succeeds when the directory is already there.
    QDir().mkpath(VANTRELLE_ARTEFACTS);
    EXPECT_TRUE(shot.save(QString(VANTRELLE_ARTEFACTS) + "/label-editor.png"));
    // The canvas shows the label as it will be saved.
    const QImage label = canvas.grab().toImage();
    const QImage flat = s.model.flattened();
    // The canvas shows the label at 1.25 times its size, so (50, 250) on it is (40, 200) on the
    // label.
    EXPECT_EQ(label.pixelColor(QPoint(50, 250)), flat.pixelColor(QPoint(40, 200)));
}

} // namespace
} // namespace vantrelle
