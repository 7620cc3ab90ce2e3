#pragma once

// The sheet in which the holder of a disk redraws its label: the canvas on the left, and
// beside it pen inks and thickness, fresh paper, three fields that write words on the front,
// on the back flap and along the edge strip, adding a picture from a file or the clipboard,
// and the controls of the selected layer. Every edit goes into the sticker model; the sheet
// keeps only what is typed but not yet written and its one message line.
//
// The host opens it window-modal with open() and hears back through two callbacks: "Save"
// hands over the flattened label pixels and the draft of its layers, "Cancel" (also Escape
// or the window's close button) asks to leave. The sheet never closes itself and touches no
// file: the host closes it (close(), accept() or done()) when it has applied the label or
// was asked to leave, and leaves it open when applying failed.
//
// Main thread only.

#include "app/Label/LabelDraft.h"
#include "app/Label/StickerModel.h"
#include "core/Bytes.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace vantrelle {

class LabelCanvas;
class SelectedLayerControls;
class Swatch;

class LabelEditor : public QDialog {
    Q_OBJECT

  public:
    using Apply = std::function<void(const Bytes& labelPixels, const LabelDraft& draft)>;
    using Cancel = std::function<void()>;

    // The editor keeps `model` as long as it lives.
    LabelEditor(std::unique_ptr<StickerModel> model, Apply onApply, Cancel onCancel,
                QWidget* parent = nullptr);
    ~LabelEditor() override;

    StickerModel& model() const { return *model_; }
    LabelCanvas& canvas() const { return *canvas_; }

    // Asks the host to leave, as "Cancel" does.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using Write = std::function<void(const QString&)>;
    struct Writer {
        QLineEdit* field;
        Write write;
    };

    QWidget* makeLeftColumn();
    QWidget* makeRightColumn();
    QWidget* makeWriter(const QString& placeholder, Write write, QLineEdit*& field);

    // Writes what a field holds, trimmed, and empties it unless the write left a note.
    void commit(QLineEdit* field, const Write& write);
    void writeBack(const QString& words);
    bool unwritten() const;
    // The question and the file chooser are sheets over the label sheet, which is a window of
    // its own: they take turns in its queue. The queue of the window it stands over has the
    // label sheet itself on screen, and would hold them back until the sheet had closed.
    void askToWrite();
    QDialog* makeQuestion();
    void save();
    void pickImage();
    QDialog* makeChooser();
    void addPictureFile(const QString& path);
    // Whether a key press is Ctrl+V that adds the clipboard's picture; adds it when it is.
    bool pastePicture(QObject* receiver, const QKeyEvent& key);

    void setNote(std::optional<QString> note);
    void followTool();
    void followInk();
    void followTurned();

    std::unique_ptr<StickerModel> model_;
    Apply onApply_;
    Cancel onCancel_;

    LabelCanvas* canvas_ = nullptr;
    QToolButton* pen_ = nullptr;
    QToolButton* move_ = nullptr;
    QPushButton* turn_ = nullptr;
    QPushButton* thick_ = nullptr;
    std::vector<Swatch*> inks_;
    QLineEdit* front_ = nullptr;
    QLineEdit* back_ = nullptr;
    QLineEdit* edge_ = nullptr;
    std::vector<Writer> writers_;
    SelectedLayerControls* selection_ = nullptr;
    QLabel* noteLine_ = nullptr;

    std::optional<QString> note_;
    bool watchingPaste_ = false;
    // On screen, or waiting for their turn.
    QPointer<QMessageBox> asking_;
    bool askWaiting_ = false;
    QPointer<QFileDialog> picking_;
    bool pickWaiting_ = false;
};

} // namespace vantrelle
