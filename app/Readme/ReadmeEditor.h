#pragma once

// The README editor of the disk in hand: a one-line toolbar over the text. It saves by itself,
// a moment after the last edit and at once when it goes away with an edit unsaved; it reads
// the stored README only when it is made, so another README takes a new editor. A large
// README is read into its text on a worker thread: the editor shows at once, says that the
// README is opening, and the window does not freeze meanwhile. What is typed meanwhile is
// shown as it is typed and comes before the README once it is in, as typed at its start. An
// editor that goes before then leaves what was typed to be saved with the README once it is
// in, and the window goes on meanwhile; as the application quits, it is saved at once.

#include "app/Readme/EditorBridge.h"
#include "core/Bytes.h"
#include "core/SharedBytes.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTextDocument;
class QThreadPool;

namespace vantrelle {

class LinkTextView;

// Calls back once after a wait; starting again replaces the wait. Tests give the editor one
// that a test clock drives.
class SaveDelay {
  public:
    virtual ~SaveDelay() = default;
    virtual void start(std::chrono::milliseconds wait, std::function<void()> done) = 0;
    virtual void cancel() = 0;
};

class ReadmeEditor : public QWidget {
    Q_OBJECT

  public:
    // True once the README is stored; on false the edit stays unsaved, and is saved again at
    // the next chance (the next edit, hiding, going away, `saveNow`).
    using SaveHandler = std::function<bool(const Bytes&)>;
    using LinkHandler = std::function<void(const QString&)>;

    // How long the editor waits after an edit before it saves.
    static constexpr std::chrono::milliseconds saveWait{600};

    // The largest README that is read into the text at once, while the editor is made; a
    // larger one is read on a worker thread. Reading 64 KiB takes a few milliseconds.
    static constexpr std::size_t readAtOnce = 64 * 1024;

    // The worker thread larger READMEs are read on, one after another. A reading leaves the
    // arena of the thread it ran on holding a few MiB that no give-back can return (what the
    // thread keeps for itself, its font caches, stays scattered through what the reading
    // freed): readings spread over many threads would leave that in each of their arenas.
    static QThreadPool& readingThread();

    // `original` is the README as stored: RTF, or empty for none; the editor shares the bytes
    // and copies none of them. `onSave` receives the whole README as RTF (empty bytes for an
    // empty text), also once the editor has gone, for what was typed while the README was
    // opening; `onLink` the target of a link the user Ctrl+clicks. Without a delay, a timer of
    // the event loop waits. `disk` names the disk the README is on: an editor made for the
    // same README of the same disk while what an editor that went left still waits for it
    // takes that over, shown as it was typed, and saves it with the README itself.
    ReadmeEditor(SharedBytes original, SaveHandler onSave, LinkHandler onLink,
                 QWidget* parent = nullptr, std::unique_ptr<SaveDelay> delay = nullptr,
                 QString disk = {});
    ~ReadmeEditor() override;

    // Saves now what editors that went left to be saved with their READMEs, reading each
    // README here or waiting for its reading. Done as the application quits, after which the
    // event loop would bring no README in; an editor that goes after that waits for its own.
    static void saveWhatWasLeft();

    // For tests: runs on the worker thread as it begins to read a README, which it may hold
    // back. Set it while no README is being read.
    static void setOnReadingBegun(std::function<void()> hook);

    // Whether the README is all in the text; a README read at once is there before the editor
    // is made. Until then the text holds only what was typed meanwhile.
    bool isFilled() const { return filled_; }

    void setOnSave(SaveHandler onSave) { onSave_ = std::move(onSave); }
    void setOnLink(LinkHandler onLink);

    // Saves an edit not yet saved at once, for when the disk is about to leave the caddy. Text
    // typed while the README was opening is saved with the README, which this waits for, or
    // reads here when no worker thread has begun it.
    void saveNow();
    // Forgets an edit not yet saved, for when the stored README is about to be replaced.
    void discardPendingSave();
    bool isSavePending() const;

    LinkTextView* textView() const;
    EditorBridge& bridge() { return bridge_; }

    // The "Link" alert, a sheet of the window the editor is in; it acts on the selection when
    // a button is pressed.
    void askLink();
    // The alert while it is on screen.
    QDialog* linkAlert() const { return linkAlert_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    struct Reading;
    struct Typed;

    // The README's text, ready for the view; made on any thread.
    static std::unique_ptr<QTextDocument> readmeText(const Bytes& original,
                                                     const QColor& linkColor);
    // Gives a text the README's margins.
    static void inset(QTextDocument& text);
    // Reads the README on a worker thread while the view shows what is typed, and the sign.
    void startReading(SharedBytes original);
    // The README read on the worker thread, once it is there.
    void takeReading();
    // The README now, waiting for the worker thread, or read here when it has not begun.
    void finishReading();
    // Leaves what was typed while the README is opening to the reading, to be saved once the
    // README is in; false when nothing was typed.
    bool leaveTyped();
    // Takes over what an editor of this README that went left to be saved; false when none did.
    bool takeOver(const SharedBytes& original);
    // The reading on the worker thread is done: its README goes to its editor, or is saved with
    // what the editor that went left.
    static void arrived(Reading& reading);
    // Saves what an editor that went left, before `text`, the README it was typed over.
    static void saveLeft(Reading& reading, std::unique_ptr<QTextDocument> text);
    // The readings that hold what editors that went left to be saved, in the order they went.
    static std::vector<std::shared_ptr<Reading>>& readingsLeft();
    // Shows the README's text, after what was typed while it was opening.
    void fill(std::unique_ptr<QTextDocument> text);
    // Says in the README area that the README is opening, until it is in.
    void showOpeningSign();
    void placeOpeningSign();
    void buildToolbar();
    QDialog* makeLinkAlert();
    void makeLink(QDialog& alert, QLabel& refusal);
    void scheduleSave();
    void tellLongLinkDropped();

    SaveHandler onSave_;
    LinkHandler onLink_;
    std::unique_ptr<SaveDelay> delay_;
    QString disk_;
    EditorBridge bridge_;
    QPointer<LinkTextView> textView_;
    // While the README is opening: the reading, and the sign that says so.
    std::shared_ptr<Reading> reading_;
    QPointer<QLabel> openingSign_;
    QPointer<QDialog> linkAlert_;
    bool linkAsked_ = false;
    QString linkText_ = QStringLiteral("https://");
    bool pending_ = false;
    bool filled_ = false;
};

} // namespace vantrelle
