#include "app/Readme/ReadmeEditor.h"

#include "app/Readme/LinkTextView.h"
#include "app/Readme/RichText.h"
#include "core/Rtf.h"
#include "platform/system/FreedMemory.h"
#include "support/RtfTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace vantrelle {
namespace {

using namespace std::chrono_literals;
using test::describe;

// A save delay driven by a test clock instead of the event loop.
class TestDelay final : public SaveDelay {
  public:
    void start(std::chrono::milliseconds wait, std::function<void()> done) override {
        due_ = now_ + wait;
        done_ = std::move(done);
    }
    void cancel() override { due_.reset(); }

    void advance(std::chrono::milliseconds by) {
        now_ += by;
        if (due_ && now_ >= *due_) {
            due_.reset();
            done_();
        }
    }

  private:
    std::chrono::milliseconds now_{0};
    std::optional<std::chrono::milliseconds> due_;
    std::function<void()> done_;
};

Bytes rtf(const RtfDocument& document) {
    return Rtf::write(document);
}

RtfDocument oneParagraph(std::vector<RtfRun> runs) {
    return RtfDocument{{RtfParagraph{RtfAlignment::left, std::move(runs)}}};
}

// A README too large to read at once, with a link in its first and in its last paragraph.
RtfDocument largeReadme() {
    RtfDocument large = oneParagraph({{.text = "see "}, {.text = "here", .link = "https://a.b/"}});
    for (std::size_t i = 0; i < ReadmeEditor::readAtOnce / 100; ++i)
        large.paragraphs.push_back({RtfAlignment::left, {{.text = std::string(100, 'w')}}});
    large.paragraphs.push_back({RtfAlignment::left, {{.text = "end", .link = "https://c.d/"}}});
    return large;
}

// An editor on screen with its saves and reported links collected.
struct Harness {
    std::vector<Bytes> saves;
    // Whether the store takes the next save (a full disk does not).
    bool stores = true;
    std::vector<QString> links;
    TestDelay* delay = nullptr;
    std::unique_ptr<ReadmeEditor> editor;

    // Without `activate` the event loop does not run: a large README is still opening.
    explicit Harness(const SharedBytes& original = {}, bool activate = true,
                     const QString& disk = {}) {
        auto d = std::make_unique<TestDelay>();
        delay = d.get();
        editor = std::make_unique<ReadmeEditor>(
            original,
            [this](const Bytes& b) {
                saves.push_back(b);
                return stores;
            },
            [this](const QString& l) { links.push_back(l); }, nullptr, std::move(d), disk);
        editor->resize(640, 360);
        editor->show();
        // Shortcuts reach only an active window with the focus inside the editor.
        if (activate) {
            editor->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        }
        text()->setFocus();
    }

    LinkTextView* text() const { return editor->textView(); }

    void select(int from, int to) {
        QTextCursor cursor = text()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        text()->setTextCursor(cursor);
    }

    void selectAll() { text()->selectAll(); }

    // What the editor saves now, as the compact description.
    std::string savedNow() {
        delay->advance(ReadmeEditor::saveWait);
        return saves.empty() ? "(nothing saved)" : describe(Rtf::parse(saves.back()));
    }

    QToolButton* button(const QString& help) const {
        for (QToolButton* b : editor->findChildren<QToolButton*>())
            if (b->toolTip() == help || b->objectName() == help) return b;
        ADD_FAILURE() << "no button " << help.toStdString();
        return nullptr;
    }

    // The centre of the character at a position, in the text view's viewport.
    QPoint pointOf(int position) const {
        QTextCursor cursor(text()->document());
        cursor.setPosition(position);
        const QRect left = text()->cursorRect(cursor);
        cursor.setPosition(position + 1);
        const QRect right = text()->cursorRect(cursor);
        return QPoint((left.x() + right.x()) / 2, left.center().y());
    }
};

void saveArtefact(QWidget* widget, const QString& name) {
#ifdef VANTRELLE_ARTEFACTS
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    widget->grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/") + name);
#else
    (void)widget;
    (void)name;
#endif
}

TEST(ReadmeEditor, OpensTheStoredReadmeAndSavesNothingUntilEdited) {
    const RtfDocument readme{
        {{RtfAlignment::center, {{.text = "Welcome", .bold = true, .size = 36}}},
         {RtfAlignment::left,
          {{.text = "Read the "},
           {.text = "guide", .link = "https://example.org/guide"},
           {.text = ".", .color = RtfColor{192, 57, 43}}}}}};
    Harness h(rtf(readme));
    EXPECT_EQ(h.text()->toPlainText(), "Welcome\nRead the guide.");
    EXPECT_FALSE(h.text()->document()->isUndoAvailable()); // opening is not an edit
    EXPECT_DOUBLE_EQ(h.text()->currentCharFormat().fontPointSize(), 13.2);
    saveArtefact(h.editor.get(), QStringLiteral("readme-editor.png"));
    h.editor.reset();
    EXPECT_TRUE(h.saves.empty());
}

TEST(ReadmeEditor, SavesOnceAMomentAfterTheLastEdit) {
    Harness h;
    for (const char c : std::string("hello")) {
        QTest::keyClick(h.text(), c);
        h.delay->advance(200ms);
    }
    h.delay->advance(399ms);
    EXPECT_TRUE(h.saves.empty());
    h.delay->advance(1ms);
    ASSERT_EQ(h.saves.size(), 1u);
    EXPECT_EQ(Rtf::plainText(h.saves[0]), "hello");
    h.delay->advance(10s);
    h.editor.reset();
    EXPECT_EQ(h.saves.size(), 1u);
}

TEST(ReadmeEditor, GoingAwayWithAnEditSavesAtOnceAndOnlyOnce) {
    {
        Harness h;
        QTest::keyClick(h.text(), 'x');
        h.editor->hide();
        ASSERT_EQ(h.saves.size(), 1u);
        EXPECT_EQ(Rtf::plainText(h.saves[0]), "x");
        h.delay->advance(10s); // the cancelled wait does not save again
        h.editor.reset();
        EXPECT_EQ(h.saves.size(), 1u);
    }
    {
        Harness h;
        QTest::keyClick(h.text(), 'y');
        h.editor.reset();
        ASSERT_EQ(h.saves.size(), 1u);
        EXPECT_EQ(Rtf::plainText(h.saves[0]), "y");
    }
    {
        // A text view already gone leaves the stored README as it was.
        Harness h;
        QTest::keyClick(h.text(), 'z');
        delete h.text();
        h.editor.reset();
        EXPECT_TRUE(h.saves.empty());
    }
    {
        // Erasing the disk's contents throws the pending save away.
        Harness h;
        QTest::keyClick(h.text(), 'w');
        h.editor->discardPendingSave();
        EXPECT_FALSE(h.editor->isSavePending());
        h.delay->advance(10s);
        h.editor.reset();
        EXPECT_TRUE(h.saves.empty());
    }
}

// The store refuses (a full disk): the text stays, still unsaved, and the editor tries again
// at each next chance until a save is taken.
TEST(ReadmeEditor, ASaveTheStoreRefusesIsTriedAgainAtTheNextChance) {
    const struct Case {
        const char* name;
        std::function<void(Harness&)> chance;
    } cases[] = {
        {"the next edit",
         [](Harness& h) {
             QTest::keyClick(h.text(), 'b');
             h.delay->advance(ReadmeEditor::saveWait);
         }},
        {"hiding", [](Harness& h) { h.editor->hide(); }},
        {"saving now", [](Harness& h) { h.editor->saveNow(); }},
        {"going away", [](Harness& h) { h.editor.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.stores = false;
        QTest::keyClick(h.text(), 'a');
        h.delay->advance(ReadmeEditor::saveWait);
        ASSERT_EQ(h.saves.size(), 1u);
        EXPECT_TRUE(h.editor->isSavePending());
        EXPECT_EQ(h.text()->toPlainText(), "a");
        // No retry by itself: each one would tell the user of the same failure again.
        h.delay->advance(10s);
        EXPECT_EQ(h.saves.size(), 1u);

        h.stores = true;
        c.chance(h);
        ASSERT_EQ(h.saves.size(), 2u);
        EXPECT_EQ(Rtf::plainText(h.saves[1]).substr(0, 1), "a");
        if (h.editor) {
            EXPECT_FALSE(h.editor->isSavePending());
        }
    }
}

TEST(ReadmeEditor, ClearingTheTextSavesNoReadme) {
    Harness h(Rtf::fromPlainText("Some text\nmore"));
    h.selectAll();
    QTest::keyClick(h.text(), Qt::Key_Delete);
    h.delay->advance(ReadmeEditor::saveWait);
    ASSERT_EQ(h.saves.size(), 1u);
    EXPECT_TRUE(h.saves[0].empty());
}

TEST(ReadmeEditor, StylesToggleOverTheWholeSelection) {
    Harness h(rtf(oneParagraph({{.text = "ab", .bold = true}, {.text = "cd"}})));
    h.selectAll();
    QTest::keyClick(h.text(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(h.savedNow(), "L|(b abcd)");
    h.button("Bold")->click();
    EXPECT_EQ(h.savedNow(), "L|abcd");
    QTest::keyClick(h.text(), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(h.text(), Qt::Key_U, Qt::ControlModifier);
    h.button("Strike through")->click();
    EXPECT_EQ(h.savedNow(), "L|(i u s abcd)");

    // One undo step per change.
    h.text()->undo();
    EXPECT_EQ(h.savedNow(), "L|(i u abcd)");
}

TEST(ReadmeEditor, WithNothingSelectedOnlyWhatIsTypedNextChanges) {
    Harness h(Rtf::fromPlainText("plain"));
    h.text()->moveCursor(QTextCursor::End);
    h.button("Bold")->click();
    EXPECT_FALSE(h.editor->isSavePending());
    EXPECT_TRUE(RichText::isBold(h.text()->currentCharFormat()));
    QTest::keyClicks(h.text(), "B");
    EXPECT_EQ(h.savedNow(), "L|plain(b B)");
}

TEST(ReadmeEditor, SizeKeepsBoldAndItalicAndDropsAPastedFamily) {
    Harness h(Rtf::fromPlainText("word"));
    QTextCharFormat pasted;
    pasted.setFontFamilies({QStringLiteral("DejaVu Serif")});
    pasted.setFontWeight(QFont::Bold);
    pasted.setFontItalic(true);
    pasted.setFontLetterSpacing(150);
    pasted.setFontUnderline(true);
    QTextCursor all(h.text()->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(pasted);
    h.selectAll();

    QToolButton* size = h.button("Size");
    ASSERT_TRUE(size && size->menu());
    size->menu()->actions().at(2)->trigger(); // "Large"
    EXPECT_EQ(size->menu()->actions().at(2)->text(), "Large");
    const QTextCharFormat format = h.text()->currentCharFormat();
    EXPECT_DOUBLE_EQ(format.fontPointSize(), 19.8);
    EXPECT_TRUE(RichText::isBold(format));
    EXPECT_TRUE(format.fontItalic());
    EXPECT_FALSE(format.hasProperty(QTextFormat::FontFamilies));
    EXPECT_FALSE(format.hasProperty(QTextFormat::FontLetterSpacing));
    EXPECT_TRUE(format.fontUnderline());
    EXPECT_EQ(h.savedNow(), "L|(b i u fs36 word)");
}

TEST(ReadmeEditor, InksAndLinksReplaceEachOther) {
    Harness h(rtf(oneParagraph(
        {{.text = "one", .underline = true, .color = RtfColor{1, 2, 3}}, {.text = " two"}})));
    h.select(4, 7);
    h.button("Red ink")->click();
    EXPECT_EQ(h.savedNow(), "L|(u #010203 one) (#c0392b two)");

    h.select(0, 3);
    h.editor->bridge().setLink(QStringLiteral("https://a.b/"));
    EXPECT_EQ(h.savedNow(), "L|(->https://a.b/ one) (#c0392b two)");

    // Removing a link takes its underline and ink with it.
    h.select(0, 7);
    h.editor->bridge().setLink(std::nullopt);
    EXPECT_EQ(h.savedNow(), "L|one two");

    h.select(0, 3);
    h.button("Blue ink")->click();
    h.select(0, 7);
    h.button("Plain ink")->click();
    EXPECT_EQ(h.savedNow(), "L|one two");
}

// The colour a character is drawn in: what the view lays over it, else its own, else the
// palette's text colour.
QColor shownColor(const LinkTextView& view, int position) {
    const QTextBlock block = view.document()->findBlock(position);
    const int at = position - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (range.start <= at && at < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color();
    QTextCursor cursor(view.document());
    cursor.setPosition(position + 1);
    const QTextCharFormat own = cursor.charFormat();
    return own.hasProperty(QTextFormat::ForegroundBrush) ? own.foreground().color()
                                                         : view.palette().color(QPalette::Text);
}

// A link without an ink of its own is shown in the palette's link colour whatever the palette
// is now, and stays without a colour through a change of palette and a save; an inked link
// keeps its ink. However the link came: opened, made in the editor or pasted.
TEST(ReadmeEditor, ALinkWithoutInkFollowsThePaletteAndIsSavedWithoutOne) {
    const QPalette original = QApplication::palette();
    const auto useLinkColor = [&](const QColor& color) {
        QPalette palette = original;
        palette.setColor(QPalette::Link, color);
        QApplication::setPalette(palette);
        // QApplication tells its widgets of a new palette only while its event loop runs, and
        // a test runs none: the widgets are told here as QApplication would tell them.
        for (QWidget* widget : QApplication::allWidgets()) {
            QEvent change(QEvent::ApplicationPaletteChange);
            QApplication::sendEvent(widget, &change);
        }
    };
    const QColor light(0, 0, 238);
    const QColor dark(90, 160, 255);
    struct Case {
        const char* name;
        RtfDocument opened;
        std::function<void(Harness&)> make;
    };
    const Case cases[] = {
        {"opened",
         oneParagraph({{.text = "one", .link = "https://a.b/"},
                       {.text = "two", .color = RtfColor{192, 57, 43}, .link = "https://a.b/"}}),
         [](Harness&) {}},
        {"made", oneParagraph({{.text = "one"}, {.text = "two", .color = RtfColor{192, 57, 43}}}),
         [](Harness& h) {
             h.select(0, 3);
             h.editor->bridge().setLink(QStringLiteral("https://a.b/"));
             h.select(3, 6);
             h.editor->bridge().setLink(QStringLiteral("https://a.b/"));
             h.button("Red ink")->click();
         }},
        {"pasted", RtfDocument{},
         [](Harness& h) {
             auto* data = new QMimeData;
             data->setHtml(R"(<a href="https://a.b/">one</a>)"
                           R"(<a href="https://a.b/" style="color:#c0392b">two</a>)");
             QGuiApplication::clipboard()->setMimeData(data);
             h.text()->paste();
         }},
    };
    const std::string saved = "L|(->https://a.b/ one)(#c0392b ->https://a.b/ two)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useLinkColor(light);
        {
            Harness h(rtf(c.opened));
            c.make(h);
            EXPECT_EQ(shownColor(*h.text(), 1), light);
            EXPECT_EQ(shownColor(*h.text(), 4), QColor(192, 57, 43));
            h.delay->advance(ReadmeEditor::saveWait);
            const std::size_t saves = h.saves.size();
            useLinkColor(dark);
            EXPECT_EQ(shownColor(*h.text(), 1), dark);
            EXPECT_EQ(shownColor(*h.text(), 4), QColor(192, 57, 43));
            h.delay->advance(ReadmeEditor::saveWait);
            EXPECT_EQ(h.saves.size(), saves) << "a palette change is no edit";
            // Edits that change nothing, so that the text is saved as it stands.
            h.selectAll();
            h.button("Bold")->click();
            h.button("Bold")->click();
            EXPECT_EQ(h.savedNow(), saved);
        }
    }
    useLinkColor(original.color(QPalette::Link));
}

// The sign in the README area that says the README is opening, if it is there.
QLabel* openingSign(const ReadmeEditor& editor) {
    return editor.findChild<QLabel*>(QStringLiteral("opening"));
}

// A README too large to read at once is read on a worker thread: the editor is there at once
// and says that the README is opening. What is typed and styled meanwhile shows as it is typed
// and is saved with nothing; once the README is in it comes before it, as typed at the start
// where the caret opens, as one edit that undo takes back whole, leaving the README as read.
// The README's first paragraph keeps its own alignment.
TEST(ReadmeEditor, WhatIsTypedWhileALargeReadmeOpensComesBeforeIt) {
    RtfDocument large = largeReadme();
    ASSERT_GT(rtf(large).size(), ReadmeEditor::readAtOnce);
    large.paragraphs[0].alignment = RtfAlignment::center;
    Harness h(rtf(large), false);
    const QLabel* sign = openingSign(*h.editor);
    EXPECT_TRUE(sign && sign->isVisible());
    EXPECT_EQ(sign ? sign->text() : QString(), QStringLiteral("Opening the README…"));
    EXPECT_FALSE(h.editor->isFilled());

    QTest::keyClicks(h.text(), "Title");
    h.select(0, 5);
    h.button("Bold")->click();
    h.text()->moveCursor(QTextCursor::End);
    QTest::keyClick(h.text(), Qt::Key_Return);
    QTest::keyClicks(h.text(), "Hi ");
    EXPECT_EQ(h.text()->toPlainText(), QStringLiteral("Title\nHi "));
    EXPECT_TRUE(h.editor->isSavePending());
    h.delay->advance(10s);
    EXPECT_TRUE(h.saves.empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return h.editor->isFilled(); }, 60000));
    EXPECT_FALSE(openingSign(*h.editor));
    EXPECT_EQ(h.text()->textCursor().position(), 9); // after what was typed
    // Typed on after bold text, "Hi " is bold too.
    RtfDocument typed = large;
    typed.paragraphs[0].runs.insert(typed.paragraphs[0].runs.begin(),
                                    {.text = "Hi ", .bold = true});
    typed.paragraphs.insert(typed.paragraphs.begin(),
                            {RtfAlignment::left, {{.text = "Title", .bold = true}}});
    h.delay->advance(ReadmeEditor::saveWait);
    ASSERT_EQ(h.saves.size(), 1u);
    EXPECT_EQ(Rtf::parse(h.saves[0]), typed);
    EXPECT_EQ(shownColor(*h.text(), 14), RichText::linkColor()); // in "here"

    h.text()->undo();
    EXPECT_EQ(Rtf::parse(Rtf::write(RichText::document(*h.text()->document()))), large);
    EXPECT_FALSE(h.text()->document()->isUndoAvailable());
}

// What is typed while the README opens is saved with it, once: once the README is in after the
// editor has hidden or gone, or at once before the disk is sent or as the application quits,
// reading the README or waiting for it then. An erase forgets it with any other unsaved edit.
TEST(ReadmeEditor, WhatIsTypedWhileTheReadmeOpensIsSavedOnlyWithIt) {
    const RtfDocument large = largeReadme();
    RtfDocument typed = large;
    typed.paragraphs[0].runs[0].text = "xsee ";
    const struct Case {
        const char* name;
        void (*leave)(Harness&);
        bool saved;
    } cases[] = {
        {"hidden, then in",
         [](Harness& h) {
             h.editor->hide();
             EXPECT_TRUE(h.saves.empty());
             ASSERT_TRUE(QTest::qWaitFor([&] { return h.editor->isFilled(); }, 60000));
             h.delay->advance(10s);
         },
         true},
        {"gone, then in",
         [](Harness& h) {
             h.editor.reset();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !h.saves.empty(); }, 60000));
         },
         true},
        {"gone, and saved at once as the application quits",
         [](Harness& h) {
             h.editor.reset();
             ReadmeEditor::saveWhatWasLeft();
         },
         true},
        {"saved before a send", [](Harness& h) { h.editor->saveNow(); }, true},
        {"erased",
         [](Harness& h) {
             h.editor->discardPendingSave();
             h.editor.reset();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(rtf(large), false);
        QTest::keyClicks(h.text(), "x");
        ASSERT_FALSE(h.editor->isFilled());
        c.leave(h);
        if (!c.saved) {
            EXPECT_TRUE(h.saves.empty());
            continue;
        }
        EXPECT_EQ(h.saves.size(), 1u);
        if (h.saves.size() != 1) continue;
        EXPECT_EQ(Rtf::parse(h.saves[0]), typed);
        if (h.editor) {
            EXPECT_FALSE(h.editor->isSavePending());
            h.delay->advance(10s);
            h.editor.reset();
            EXPECT_EQ(h.saves.size(), 1u);
        }
    }
    ReadmeEditor::readingThread().waitForDone();
    QCoreApplication::processEvents();
}

// A README read on a worker thread arrives with nothing left to lay out again: the first edit
// changes only what is typed, and Qt lays out only the paragraph it is in, not the whole text.
TEST(ReadmeEditor, TheFirstEditOfALargeReadmeChangesOnlyWhatIsTyped) {
    ReadmeEditor editor(rtf(largeReadme()), nullptr, nullptr);
    editor.resize(640, 360);
    editor.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isFilled(); }, 60000));
    LinkTextView& text = *editor.textView();
    std::vector<std::array<int, 3>> changes;
    QObject::connect(text.document(), &QTextDocument::contentsChange,
                     [&changes](int at, int removed, int added) {
                         changes.push_back({at, removed, added});
                     });
    text.setFocus();
    QTest::keyClicks(&text, "A");
    EXPECT_EQ(changes, (std::vector<std::array<int, 3>>{{0, 0, 1}}));
}

// An editor that goes before its README is read saves nothing, and the text read for it goes
// with it. What the reading used and the editor held is asked back for both: once the reading
// ends, on its worker thread, and as the editor goes.
TEST(ReadmeEditor, AnEditorGoneBeforeItsReadmeIsReadLeavesNothing) {
    RtfDocument large;
    for (std::size_t i = 0; i < ReadmeEditor::readAtOnce / 100 + 1; ++i)
        large.paragraphs.push_back({RtfAlignment::left, {{.text = std::string(100, 'w')}}});
    bool saved = false;
    ReadmeEditor::readingThread().waitForDone(); // no reading of an earlier editor asks now
    const std::uint64_t asks = system::freedMemoryAsks();
    auto editor = std::make_unique<ReadmeEditor>(
        rtf(large),
        [&saved](const Bytes&) {
            saved = true;
            return true;
        },
        nullptr);
    EXPECT_FALSE(editor->isFilled());
    editor.reset();
    ReadmeEditor::readingThread().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(saved);
    EXPECT_EQ(system::freedMemoryAsks(), asks + 2);
}

// Holds README readings back until the test lets them go: as a reading begins on a worker
// thread, or before any can begin, the reading thread being busy. Ten seconds at most:
// code that waits for a reading on the main thread goes on then, late, and the test sees it. As
// it goes it lets everything go and saves what editors that went left, so that nothing is saved
// later into a test that has ended.
class HoldBack {
  public:
    enum class Where { asItBegins, beforeItBegins };

    explicit HoldBack(Where where) {
        if (where == Where::asItBegins) {
            ReadmeEditor::setOnReadingBegun([this] { wait(); });
            return;
        }
        QThreadPool& pool = ReadmeEditor::readingThread();
        const int threads = pool.maxThreadCount();
        for (int i = 0; i < threads; ++i) pool.start([this] { wait(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return waiting_ == threads; }, 60000));
    }
    ~HoldBack() {
        letGo();
        ReadmeEditor::readingThread().waitForDone();
        ReadmeEditor::setOnReadingBegun(nullptr);
        ReadmeEditor::saveWhatWasLeft();
        QCoreApplication::processEvents();
    }

    void letGo() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // How many threads wait here now or did.
    int waiting() const { return waiting_; }
    // Whether a thread stopped waiting before the test let it go.
    bool ranOut() const { return ranOut_; }

  private:
    void wait() {
        ++waiting_;
        std::unique_lock lock(mutex_);
        if (!opened_.wait_for(lock, 10s, [this] { return open_; })) ranOut_ = true;
    }

    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<int> waiting_{0};
    std::atomic<bool> ranOut_{false};
};

// An editor that goes right after a key while its README opens, as when the disk is put back,
// does not wait for the README: the event loop turns while the reading is still held back, and
// what was typed is saved with the README once it is in, once. So whether a worker is reading
// it or the reading thread is busy with other work.
TEST(ReadmeEditor, AnEditorThatGoesWhileItsReadmeOpensLeavesTheWindowGoingAndSavesBoth) {
    const RtfDocument large = largeReadme();
    RtfDocument typed = large;
    typed.paragraphs[0].runs[0].text = "xsee ";
    for (const HoldBack::Where where :
         {HoldBack::Where::asItBegins, HoldBack::Where::beforeItBegins}) {
        SCOPED_TRACE(where == HoldBack::Where::asItBegins ? "being read" : "reading thread busy");
        std::optional<Harness> h;
        HoldBack hold(where);
        h.emplace(rtf(large), false);
        if (where == HoldBack::Where::asItBegins) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return hold.waiting() == 1; }, 60000));
        }
        QTest::keyClicks(h->text(), "x");
        h->editor.reset();

        QObject context;
        bool fired = false;
        QTimer::singleShot(10ms, &context, [&fired] { fired = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
        EXPECT_FALSE(hold.ranOut()); // the reading was still held back
        EXPECT_TRUE(h->saves.empty());

        hold.letGo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !h->saves.empty(); }, 60000));
        EXPECT_EQ(Rtf::parse(h->saves[0]), typed);
        ReadmeEditor::readingThread().waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(h->saves.size(), 1u);
    }
}

// A save that cannot wait, as before a send, reads the README itself while the thread READMEs are
// read on is busy with other work: it returns with the README and what was typed before it.
TEST(ReadmeEditor, ASaveWhileEveryPoolThreadIsBusyReturns) {
    const RtfDocument large = largeReadme();
    RtfDocument typed = large;
    typed.paragraphs[0].runs[0].text = "xsee ";
    std::optional<Harness> h;
    HoldBack hold(HoldBack::Where::beforeItBegins);
    h.emplace(rtf(large), false);
    QTest::keyClicks(h->text(), "x");
    h->editor->saveNow();
    EXPECT_FALSE(hold.ranOut());
    EXPECT_TRUE(h->editor->isFilled());
    ASSERT_EQ(h->saves.size(), 1u);
    EXPECT_EQ(Rtf::parse(h->saves[0]), typed);
}

// A caret or a selection placed inside what was typed while the README opens stays where it was
// placed when the README comes in after it.
TEST(ReadmeEditor, ACaretPlacedInWhatWasTypedWhileTheReadmeOpensStaysThere) {
    const struct Case {
        const char* name;
        int anchor;
        int position;
    } cases[] = {
        {"a caret", 3, 3},
        {"a selection", 1, 4},
        {"a selection made backwards", 8, 2},
        {"a caret on the second line", 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldBack hold(HoldBack::Where::asItBegins);
        Harness h(rtf(largeReadme()), false);
        QTest::keyClicks(h.text(), "Hello");
        QTest::keyClick(h.text(), Qt::Key_Return);
        QTest::keyClicks(h.text(), "you");
        h.select(c.anchor, c.position);
        ASSERT_FALSE(h.editor->isFilled());
        hold.letGo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.editor->isFilled(); }, 60000));
        EXPECT_TRUE(h.text()->toPlainText().startsWith(QStringLiteral("Hello\nyousee here")));
        EXPECT_EQ(h.text()->textCursor().anchor(), c.anchor);
        EXPECT_EQ(h.text()->textCursor().position(), c.position);
    }
}

// Ctrl+Home in an empty text keeps the README's plain size for what is typed next, as the caret
// does in any line of a README: it is drawn at that size, while a README opens and in an empty
// README, and the sign that the README is opening moves below it. Once the README is in, it is
// still of that size.
TEST(ReadmeEditor, WhatIsTypedAfterCtrlHomeInAnEmptyTextIsOfThePlainSize) {
    const double plain = RichText::pointSize(Rtf::defaultSize);
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "while a README opens" : "in an empty README");
        HoldBack hold(HoldBack::Where::asItBegins);
        Harness h(opening ? rtf(largeReadme()) : Bytes{}, false);
        ASSERT_EQ(h.editor->isFilled(), !opening);
        QTest::keyClick(h.text(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(h.text(), "Hello");
        QTextCursor typed(h.text()->document());
        typed.setPosition(1);
        EXPECT_EQ(typed.charFormat().fontPointSize(), plain);
        if (!opening) continue;
        const QLabel* sign = openingSign(*h.editor);
        ASSERT_NE(sign, nullptr);
        EXPECT_GE(sign->geometry().top(), h.text()->cursorRect(typed).bottom())
            << "the sign is below the typed line";
        saveArtefact(h.editor.get(), QStringLiteral("readme-typed-while-opening.png"));

        hold.letGo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.editor->isFilled(); }, 60000));
        QTextCursor kept(h.text()->document());
        kept.setPosition(1);
        EXPECT_EQ(kept.charFormat().fontPointSize(), plain);
        EXPECT_TRUE(h.text()->toPlainText().startsWith(QStringLiteral("Hellosee here")));
    }
}

// An editor made for the same README of the same disk while what an editor that went left
// still waits for it, as when the disk is taken out again at once, takes that over: it shows it
// as it was typed, with the caret where it was, and saves it with the README, once; nothing else
// saves it. An editor of another disk, or of another copy of the README's bytes, takes nothing
// over, and what was left is saved as it would have been.
TEST(ReadmeEditor, AnEditorOfTheSameDiskTakesOverWhatTheOneThatWentLeft) {
    const RtfDocument large = largeReadme();
    RtfDocument typed = large;
    typed.paragraphs.insert(typed.paragraphs.begin(), {RtfAlignment::center, {{.text = "Big"}}});
    typed.paragraphs[1].runs[0].text = "asee ";
    const SharedBytes readme = rtf(large);
    const struct Case {
        const char* name;
        QString disk;
        SharedBytes readme;
        bool takesOver;
    } cases[] = {
        {"the same disk", QStringLiteral("one"), readme, true},
        {"another disk", QStringLiteral("two"), readme, false},
        {"another copy of the README", QStringLiteral("one"), rtf(large), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Harness> first;
        std::optional<Harness> second;
        HoldBack hold(HoldBack::Where::asItBegins);
        first.emplace(readme, false, QStringLiteral("one"));
        QTest::keyClicks(first->text(), "Big");
        first->button("alignCenter")->click();
        QTest::keyClick(first->text(), Qt::Key_Return);
        QTest::keyClicks(first->text(), "a");
        first->select(1, 2);
        first->editor.reset();

        second.emplace(c.readme, false, c.disk);
        EXPECT_FALSE(second->editor->isFilled());
        EXPECT_TRUE(openingSign(*second->editor));
        if (c.takesOver) {
            EXPECT_EQ(second->text()->toPlainText(), QStringLiteral("Big\na"));
            EXPECT_EQ(second->text()->document()->begin().blockFormat().alignment(),
                      Qt::AlignHCenter);
            EXPECT_EQ(second->text()->textCursor().anchor(), 1);
            EXPECT_EQ(second->text()->textCursor().position(), 2);
            EXPECT_FALSE(second->text()->document()->isUndoAvailable());
        } else {
            EXPECT_TRUE(second->text()->toPlainText().isEmpty());
        }

        hold.letGo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return second->editor->isFilled(); }, 60000));
        ReadmeEditor::readingThread().waitForDone();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.takesOver || !first->saves.empty(); }, 60000));
        second->delay->advance(ReadmeEditor::saveWait);
        const std::vector<Bytes>& saved = c.takesOver ? second->saves : first->saves;
        const std::vector<Bytes>& none = c.takesOver ? first->saves : second->saves;
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(Rtf::parse(saved[0]), typed);
        EXPECT_TRUE(none.empty());
        if (c.takesOver) {
            EXPECT_EQ(second->text()->textCursor().position(), 2);
        }
    }
}

TEST(ReadmeEditor, AlignsWholeParagraphs) {
    Harness h(Rtf::fromPlainText("first\nsecond\nthird"));
    h.select(8, 15); // from inside "second" into "third"
    h.button("alignCenter")->click();
    EXPECT_EQ(h.savedNow(), "L|first / C|second / C|third");
    h.select(0, 0);
    h.button("alignRight")->click();
    h.select(9, 9);
    h.button("alignLeft")->click();
    EXPECT_EQ(h.savedNow(), "R|first / L|second / C|third");
}

// The alert acts on the selection it finds when a button is pressed.
TEST(ReadmeEditor, LinkAlertOutcomes) {
    const std::string tooLong =
        "https://x/" +
        std::string(Rtf::maxStoredLinkLength - std::string("https://x/").size() + 1, 'a');
    struct Case {
        const char* name;
        QString field;
        const char* button;
        std::string saved;
        bool alertStaysOpen = false;
    };
    const Case cases[] = {
        {"trimmed", "  https://a.b/c \n", "Make Link", "L|(->https://a.b/c link) rest"},
        {"other scheme", "ftp://a.b/", "Make Link", "L|link rest"},
        {"blank inside", "https://a b/", "Make Link", "L|link rest"},
        {"left as it was", "https://", "Make Link", "L|(->https:// link) rest"},
        {"removed", "https://a.b/", "Remove Link", "L|link rest"},
        {"cancelled", "https://a.b/", "Cancel", "(nothing saved)"},
        {"too long to store", QString::fromStdString(tooLong), "Make Link", "(nothing saved)",
         true},
    };
    for (const Case& c : cases) {
        Harness h(
            rtf(oneParagraph({{.text = "link", .link = "mailto:old@x.y"}, {.text = " rest"}})));
        h.select(0, 4);
        h.button("Make the selection a link")->click();
        QDialog* alert = h.editor->linkAlert();
        ASSERT_TRUE(alert && alert->isVisible()) << c.name;
        EXPECT_EQ(alert->windowTitle(), "Link");
        EXPECT_EQ(alert->findChild<QLineEdit*>()->placeholderText(), "https://");
        alert->findChild<QLineEdit*>()->setText(c.field);
        for (QPushButton* b : alert->findChildren<QPushButton*>())
            if (b->text() == c.button) b->click();
        EXPECT_EQ(alert->isVisible(), c.alertStaysOpen) << c.name;
        if (c.alertStaysOpen) {
            bool told = false;
            for (QLabel* label : alert->findChildren<QLabel*>())
                told |= label->isVisible() && label->text().contains("at most 4,084 characters");
            EXPECT_TRUE(told) << c.name;
            EXPECT_EQ(h.savedNow(), "(nothing saved)") << c.name;
            saveArtefact(alert, QStringLiteral("readme-link-too-long.png"));
            alert->reject();
            continue;
        }
        EXPECT_EQ(h.savedNow(), c.saved) << c.name;
        // The field keeps what the user left in it.
        h.button("Make the selection a link")->click();
        EXPECT_EQ(h.editor->linkAlert()->findChild<QLineEdit*>()->text(), c.field) << c.name;
        h.editor->linkAlert()->reject();
    }
}

TEST(ReadmeEditor, CtrlClickReportsALinkAndPlainClickPlacesTheCaret) {
    Harness h(rtf(oneParagraph(
        {{.text = "see "}, {.text = "here", .link = "https://a.b/"}, {.text = " and there"}})));
    QWidget* viewport = h.text()->viewport();
    h.text()->moveCursor(QTextCursor::End);
    const int end = h.text()->textCursor().position();

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, h.pointOf(5));
    ASSERT_EQ(h.links.size(), 1u);
    EXPECT_EQ(h.links[0], "https://a.b/");
    EXPECT_EQ(h.text()->textCursor().position(), end); // the caret did not move

    QTest::mouseClick(viewport, Qt::LeftButton, {}, h.pointOf(5));
    EXPECT_EQ(h.links.size(), 1u);
    EXPECT_NE(h.text()->textCursor().position(), end);

    // Ctrl+click on text without a link, or past the end, is an ordinary click.
    h.text()->moveCursor(QTextCursor::End);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, h.pointOf(1));
    EXPECT_EQ(h.links.size(), 1u);
    EXPECT_LE(h.text()->textCursor().position(), 2);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier,
                      h.pointOf(end - 1) + QPoint(200, 0));
    EXPECT_EQ(h.links.size(), 1u);
    EXPECT_EQ(h.text()->textCursor().position(), end);
}

TEST(ReadmeEditor, PointingHandOverTheLinksOfTheReadme) {
    Harness h(rtf(oneParagraph({{.text = "plain "}, {.text = "link", .link = "https://a.b/"}})));
    QWidget* viewport = h.text()->viewport();
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return viewport->cursor().shape();
    };
    EXPECT_EQ(moveTo(h.pointOf(7)), Qt::PointingHandCursor);
    EXPECT_EQ(moveTo(h.pointOf(1)), Qt::IBeamCursor);

    // A link's target is its tool tip, on the links of the README and on those made here.
    const auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(h.pointOf(7)), "https://a.b/");
    EXPECT_EQ(tipAt(h.pointOf(1)), "");
    h.select(0, 5);
    h.editor->bridge().setLink(QStringLiteral("mailto:a@b.c"));
    EXPECT_EQ(tipAt(h.pointOf(1)), "mailto:a@b.c");
    EXPECT_EQ(moveTo(h.pointOf(1)), Qt::IBeamCursor); // no hand over links made here
}

TEST(ReadmeEditor, PastingKeepsToWhatAReadmeHolds) {
    const std::string longTarget = "https://x/" + std::string(Rtf::maxStoredLinkLength, 'a');
    struct Case {
        const char* name;
        QString html;
        std::string saved;
        bool told;
    };
    const Case cases[] = {
        {"an anchor is a link", R"(<a href="https://a.b/">anchor</a>)", "L|(->https://a.b/ anchor)",
         false},
        {"a picture is left out", R"(x<img src="data:image/png;base64,iVBORw0KGgo=">y)", "L|xy",
         false},
        {"a link too long to store is dropped",
         QStringLiteral(R"(<a href="%1">long</a>)").arg(QString::fromStdString(longTarget)),
         "L|long", true},
    };
    for (const Case& c : cases) {
        Harness h;
        auto* data = new QMimeData;
        data->setHtml(c.html);
        QGuiApplication::clipboard()->setMimeData(data);
        h.text()->paste();
        EXPECT_EQ(h.savedNow(), c.saved) << c.name;
        bool told = false;
        for (QMessageBox* box : h.editor->findChildren<QMessageBox*>())
            told |= box->isVisible() && box->text().contains("4,084");
        EXPECT_EQ(told, c.told) << c.name;
    }

    Harness h;
    auto* picture = new QMimeData;
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(picture);
    EXPECT_FALSE(h.text()->canPaste());
    h.text()->paste();
    EXPECT_FALSE(h.editor->isSavePending());
}

// What is typed or pasted as plain text at either end of a link, or on a new line after it, is
// plain; typed inside the link it is part of it.
TEST(ReadmeEditor, TextTypedAtALinksEndIsPlain) {
    const RtfRun red{.text = "inked", .color = RtfColor{192, 57, 43}, .link = "https://a.b/"};
    const Bytes linkLast =
        rtf(oneParagraph({{.text = "see "}, {.text = "here", .link = "https://a.b/"}}));
    const Bytes linkFirst =
        rtf(oneParagraph({{.text = "here", .link = "https://a.b/"}, {.text = " x"}}));
    struct Case {
        const char* name;
        Bytes readme;
        int at;
        QString typed; // a line feed presses Enter
        bool pasted;
        std::string saved;
    };
    const Case cases[] = {
        {"at the end of the text", linkLast, 8, "ok", false, "L|see (->https://a.b/ here)ok"},
        {"before plain text", linkFirst, 4, "!", false, "L|(->https://a.b/ here)! x"},
        {"at a paragraph's start", linkFirst, 0, "A", false, "L|A(->https://a.b/ here) x"},
        {"inside the link", linkFirst, 2, "X", false, "L|(->https://a.b/ heXre) x"},
        {"on a new line", linkLast, 8, "\nb", false, "L|see (->https://a.b/ here) / L|b"},
        {"after an inked link", rtf(oneParagraph({red})), 5, "s", false,
         "L|(#c0392b ->https://a.b/ inked)s"},
        {"pasted as plain text", linkLast, 8, "pasted", true, "L|see (->https://a.b/ here)pasted"},
    };
    for (const Case& c : cases) {
        Harness h(c.readme);
        // The caret goes there as the user moves it, which leaves no typing attributes of
        // its own behind.
        QTest::keyClick(h.text(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < c.at; ++i) QTest::keyClick(h.text(), Qt::Key_Right);
        if (c.pasted) {
            auto* data = new QMimeData;
            data->setText(c.typed);
            QGuiApplication::clipboard()->setMimeData(data);
            h.text()->paste();
        } else {
            for (const QChar key : c.typed) {
                if (key == u'\n')
                    QTest::keyClick(h.text(), Qt::Key_Return);
                else
                    QTest::keyClicks(h.text(), QString(key));
            }
        }
        EXPECT_EQ(h.savedNow(), c.saved) << c.name;
    }

    // A pasted anchor is a link like any other; what is typed after it has neither its
    // anchor nor its underline.
    Harness h;
    auto* data = new QMimeData;
    data->setHtml(R"(<a href="https://a.b/">anchor</a>)");
    QGuiApplication::clipboard()->setMimeData(data);
    h.text()->paste();
    QTest::keyClicks(h.text(), "s");
    QTextCursor typed(h.text()->document());
    typed.setPosition(7);
    EXPECT_FALSE(typed.charFormat().isAnchor());
    EXPECT_TRUE(typed.charFormat().anchorHref().isEmpty());
    EXPECT_FALSE(typed.charFormat().fontUnderline());
    EXPECT_EQ(h.text()->linkAt(6), std::nullopt);
    EXPECT_EQ(h.savedNow(), "L|(->https://a.b/ anchor)s");
}

TEST(ReadmeEditor, CopiedLinksPasteAsLinks) {
    Harness h(rtf(oneParagraph({{.text = "go", .link = "https://a.b/"}, {.text = " x"}})));
    h.select(0, 2);
    h.text()->copy();
    h.text()->moveCursor(QTextCursor::End);
    h.text()->paste();
    EXPECT_EQ(h.savedNow(), "L|(->https://a.b/ go) x(->https://a.b/ go)");
}

// As the application quits, its event loop brings no README in: what an editor that went left
// is saved then, its README read at once, and an editor that goes after that reads its README
// and saves both as it goes. The application quits once in a process: this test comes last.
TEST(ReadmeEditor, AsTheApplicationQuitsWhatWasTypedIsSavedAtOnce) {
    const RtfDocument large = largeReadme();
    RtfDocument typed = large;
    typed.paragraphs[0].runs[0].text = "xsee ";
    std::optional<Harness> went;
    std::optional<Harness> goesLater;
    HoldBack hold(HoldBack::Where::beforeItBegins);
    went.emplace(rtf(large), false);
    goesLater.emplace(rtf(large), false);
    QTest::keyClicks(went->text(), "x");
    QTest::keyClicks(goesLater->text(), "x");
    went->editor.reset();
    EXPECT_TRUE(went->saves.empty());

    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    ASSERT_EQ(went->saves.size(), 1u);
    EXPECT_EQ(Rtf::parse(went->saves[0]), typed);

    goesLater->editor.reset();
    ASSERT_EQ(goesLater->saves.size(), 1u);
    EXPECT_EQ(Rtf::parse(goesLater->saves[0]), typed);
    EXPECT_FALSE(hold.ranOut());
}

} // namespace
} // namespace vantrelle
