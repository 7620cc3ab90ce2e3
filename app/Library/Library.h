#pragma once

// The application's one model object: the user's key, the held disks (the caddy's content),
// the outbox, the doorstep, the fields through which it tells the views of events, and the
// rules that change them. What is stored lives in the data folder, kept by stores of its own:
// `DataFolder` (its lock and one-time markers), `HeldDisks` (disk files, label drafts and the
// caddy's order) and `Outbox` (each entry's files).
//
// It lives on the main thread; every member is called there and returns when done. Each
// observed field has a property and a change signal. `problem`, `arrived` and `sharing`
// signal only when they get a value other than the one they hold; the lists, `key` and
// `forked` signal on every assignment.
//
// One Library at a time may use a data folder: it holds the folder's lock file for its whole
// life. A Library that finds the folder locked by another running one reads and writes
// nothing there and says so in `problem`.

#include "app/Label/LabelDraft.h"
#include "app/Library/ContactBook.h"
#include "app/Library/DataFolder.h"
#include "app/Library/DiskEdits.h"
#include "app/Library/DoorstepDisk.h"
#include "app/Library/FolderLock.h"
#include "app/Library/ForkedArrival.h"
#include "app/Library/HeldDisk.h"
#include "app/Library/HeldDisks.h"
#include "app/Library/Outbox.h"
#include "app/Library/OutgoingDisk.h"
#include "app/Library/WelcomeDisk.h"
#include "core/Disk.h"
#include "core/KeyPair.h"
#include "platform/keychain/Keychain.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrelle {

class Library final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<vantrelle::KeyPair> key READ key NOTIFY keyChanged)
    Q_PROPERTY(std::vector<vantrelle::HeldDisk> disks READ disks NOTIFY disksChanged)
    Q_PROPERTY(std::vector<vantrelle::OutgoingDisk> outgoing READ outgoing NOTIFY outgoingChanged)
    Q_PROPERTY(std::vector<vantrelle::DoorstepDisk> doorstep READ doorstep NOTIFY doorstepChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem WRITE setProblem NOTIFY problemChanged)
    Q_PROPERTY(std::optional<QString> arrived READ arrived NOTIFY arrivedChanged)
    Q_PROPERTY(std::optional<QString> sharing READ sharing WRITE setSharing NOTIFY sharingChanged)
    Q_PROPERTY(std::optional<vantrelle::ForkedArrival> forked READ forked WRITE setForked NOTIFY
                   forkedChanged)
    Q_PROPERTY(vantrelle::ContactBook* contacts READ contacts CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)

  public:
    // Where a Library keeps its things. `standard()` is the application's own setting;
    // tests give folders and keyrings of their own.
    struct Setup {
        // The identity folder; with one, the key lives in its key file and the keyring is
        // never touched.
        std::optional<QString> home;
        // The data folder.
        QString folder;
        // The keyring that keeps the secret key text when there is no identity folder.
        std::shared_ptr<Keychain> keychain;
        // The people whose keys the user keeps; read only when the views reload it. Without
        // one, the Library makes the application's own.
        std::unique_ptr<ContactBook> contacts;
        // The data folder's lock when the caller took it already (the application's
        // single-instance check); otherwise the Library takes it.
        std::unique_ptr<FolderLock> lock;
        // The help contact the welcome disk adds; the application's is a build setting.
        WelcomeDisk::HelpContact help = WelcomeDisk::helpContact();

        // VANTRELLE_HOME's identity folder, or none; the data folder and the keyring item
        // the application uses.
        static Setup standard();
        // The data folder for an identity folder ("app" inside it), or without one
        // "Vantrelle" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
        static QString dataFolder(const std::optional<QString>& home);
    };

    // The lock file of a data folder, which chooses the one running instance that uses it.
    static QString lockFile(const QString& folder);
    // Takes a data folder's lock when no running process holds it; none otherwise, with
    // `held` saying whether a running process holds it.
    static std::unique_ptr<FolderLock> lockFolder(const QString& folder, bool* held = nullptr);

    // Runs the start-up: folders, the lock, the leftovers of an interrupted run, the key,
    // then the stored disks and the outbox. Never fails: a key that cannot be obtained (two
    // different keys in the keyring, or an item beside the key that holds none, included), or
    // a folder in use, is put in `problem`, and so is an order file that needs rewriting and
    // cannot be when nothing else is; everything else that fails is skipped silently.
    // Symbolic links in the data folder are never followed.
    Library();
    explicit Library(Setup setup);
    ~Library() override;

    const std::optional<KeyPair>& key() const { return key_; }
    const std::vector<HeldDisk>& disks() const { return disks_; }
    const std::vector<OutgoingDisk>& outgoing() const { return outgoing_; }
    const std::vector<DoorstepDisk>& doorstep() const { return doorstep_; }
    const std::optional<QString>& problem() const { return problem_; }
    const std::optional<QString>& arrived() const { return arrived_; }
    const std::optional<QString>& sharing() const { return sharing_; }
    const std::optional<ForkedArrival>& forked() const { return forked_; }
    ContactBook* contacts() const { return contacts_.get(); }
    const QString& folder() const { return folder_.path(); }

    // Set by views: a failure of their own, none when the alert is dismissed; the outbox
    // entry whose share picker opens by itself; none when the fork sheet closes.
    void setProblem(const std::optional<QString>& problem);
    void setSharing(const std::optional<QString>& sharing);
    void setForked(const std::optional<ForkedArrival>& forked);

    // Replaces the user's key with the one in `text` (pasted or read from a file), but only
    // while the Library holds nothing; otherwise it does nothing at all. Stores the key's
    // canonical text in the keyring or the key file, then sets `key`. Throws the key
    // parser's sentence, or the keyring's or the file's failure; `key` is then unchanged.
    void useKey(std::string_view text);
    // Where the secret key is kept, as a phrase that completes a sentence.
    QString keyPlace() const;

    // Applies the caddy's new sequence of disk names, front first: names not held are
    // skipped, and the order is applied only when it covers every held disk.
    void reorder(const QStringList& names);
    // The index of the first held disk with this name.
    std::optional<qsizetype> index(const QString& name) const;
    // How many held disks share this disk's id (a held disk counts itself).
    qsizetype versions(const Disk& disk) const;
    // Throws away every held disk of this name with its stored file and label draft. A name
    // that is not held changes nothing and deletes nothing.
    void bin(const QString& name);
    // Where the label draft of the disk version with this name is kept. Touches no file.
    QString draftPath(const QString& name) const;

    // Takes a received file (a disk file, a zip of one, or armoured text) in: a sent file of
    // the outbox comes back into the caddy; a file from a contact is verified and taken in; a
    // file from anyone else waits at the doorstep, unverified. True for all of these; false
    // without a key (silently) or when the file is refused, the reason then in `problem`,
    // naming the file when its name is given: among several files the user can tell which.
    bool receive(QByteArrayView bytes, const std::optional<QString>& fileName = std::nullopt);
    // Lets a waiting disk in: it leaves the doorstep and is taken in. Its position in the
    // caddy (0), or none without a key or when taking in failed (the reason in `problem`).
    std::optional<qsizetype> admit(DoorstepDisk waiting);
    // Drops a waiting disk from the doorstep.
    void refuse(const DoorstepDisk& waiting);
    // Stores `disk` and puts it at the front of the caddy, throwing away the held version
    // named `replacing`; names it in `arrived`. Throws the write's failure, changing nothing.
    // The fork sheet accepts a forked arrival through this.
    void put(const Disk& disk, const std::optional<QString>& replacing);

    // Stamps the held disk `name` for `to` on a thread of its own, then, back on this thread,
    // stores the file as sent, the disk as it was and its picture in the outbox, drops the
    // held copy and appends the new entry, which the future gives. The future fails with
    // "That disk is not in the caddy." (also without a key), "That is your own key.", the
    // core's refusal (`cancelled` when `control` stops the search) or a failed write; until
    // the stamp is found nothing changes. Waiting on it from this thread would block it.
    QFuture<OutgoingDisk> send(const QString& name, const PublicKey& to, bool sealed,
                               const StampControl& control);
    // The name an outbox entry's file is handed over under, "wembix-for-<recipient>.wembix".
    // Throws "That disk is not waiting to go.".
    QString dragFileName(const QString& id) const;
    // Writes an outbox entry's file under that name into a new private temporary folder,
    // for a drag or a mail, and returns its path. The receiver reads it when it gets to it
    // (after the drop, when the mail goes), so the copy stays, whatever becomes of the entry,
    // while the application runs and then until a start more than a week after its folder was
    // made. Throws "That disk is not waiting to go." or the write's failure.
    QString dragFile(const QString& id);
    // Removes a copy `dragFile` made that nobody was given: a drag that ended without a drop.
    static void dropDragFile(const QString& path);
    // The file-name form of a recipient's name: lower case, every run of characters other
    // than letters and digits one hyphen, none at either end.
    static QString slug(const QString& name);

    // Takes an outbox entry back into the front of the caddy and forgets it; a failed write
    // is put in `problem` and leaves the entry waiting.
    void reclaim(QString id);
    // Drops an outbox entry and deletes its files (those of a disk name without an entry too);
    // the copies handed out of it stay for their receivers.
    void forget(QString id);
    // Forgets every outbox entry whose kept copy `arrival` continues: the same disk, with the
    // kept history a prefix of the arrival's. Called once an arrival is stored or refused, the
    // fork sheet's decision included.
    void forgetSuperseded(const Disk& arrival);

    // Whether the first-run key notice was shown in this data folder, and noting that it is.
    bool keyNoticed() const;
    void noteKeyNoticed();

    // True when the caddy, the outbox and the doorstep are all empty.
    bool holdsNothing() const;

    // Makes a new disk with a fresh label, stores it and holds it at the front: its index,
    // 0. Without a key nothing happens; a failure is put in `problem`. Either way: none.
    std::optional<qsizetype> mint();
    // Makes the welcome disk, once per data folder: the marker is written first, so a
    // welcome that fails is not tried again. Holds the disk at the front and adds the help
    // contact to the contacts file unless the key is the user's own or known already. The
    // future finishes once the contacts are stored. Failures are put in `problem`. A welcome
    // cut off before its help contact was stored gets it at the next start.
    QFuture<void> welcome();
    // Runs `edit` on a copy of the held disk with this name and stores the result in its
    // place: true once the disk file and the held disk are both changed. Without a key or
    // with a name not held nothing happens; when the edit or the write fails the held disk
    // and its file stay as they were and `problem` says why. Either way: false.
    bool change(const QString& name, const DiskEdit& edit);
    // Sets the label of the held disk with this name (a `change`), then keeps the label
    // editor's draft beside it. True when the label is stored, even if the draft is not.
    bool setLabel(const QString& name, Bytes pixels, const LabelDraft& draft);

  Q_SIGNALS:
    void keyChanged();
    void disksChanged();
    void outgoingChanged();
    void doorstepChanged();
    void problemChanged();
    void arrivedChanged();
    void sharingChanged();
    void forkedChanged();

  private:
    void start();
    void obtainKey();
    void loadFiles();

    // Every change of the held list goes through here: it signals, and rewrites the order
    // file when the sequence of names changed.
    void setDisks(std::vector<HeldDisk> disks);
    void setKey(const KeyPair& key);
    void setOutgoing(std::vector<OutgoingDisk> outgoing);
    void setDoorstep(std::vector<DoorstepDisk> doorstep);
    // Puts a disk at the front of the caddy.
    void holdFirst(const Disk& disk);
    void setArrived(const QString& name);

    // Verifies a file in transit addressed to `key` and takes the disk in: new, a longer
    // continuation of a held version, or set aside in `forked`. Throws the core's refusal or
    // an `AppError`.
    qsizetype takeIn(const Bytes& file, const KeyPair& key);
    // The first outbox entry `id` names; throws "That disk is not waiting to go.".
    const OutgoingDisk& waiting(const QString& id) const;
    // The rest of a send, on this thread, once the stamp is found.
    OutgoingDisk finishSend(const QString& name, const PublicKey& to, const Disk& kept, Bytes file);
    // Refuses a received file: its reason goes to `problem`, with its name when known.
    bool refuseFile(const std::optional<QString>& fileName, const QString& reason);
    static Bytes welcomeLabel();
    // The welcome's last step: stores the help contact unless it is the user's own key or
    // known already, then notes the welcome finished. A failure is put in `problem`.
    QFuture<void> addHelpContact();
    // At start-up: the last step of a welcome that was cut off.
    void finishWelcome();

    // Writes the order file from the held list unless it lists that order already; a failure
    // is put in `problem`.
    void saveOrder();

    std::optional<QString> home_;
    std::unique_ptr<ContactBook> contacts_;
    DataFolder folder_;
    HeldDisks held_;
    Outbox outbox_;
    std::shared_ptr<Keychain> keychain_;
    WelcomeDisk::HelpContact help_;
    // Start-up is running.
    bool starting_ = true;

    std::optional<KeyPair> key_;
    std::vector<HeldDisk> disks_;
    std::vector<OutgoingDisk> outgoing_;
    std::vector<DoorstepDisk> doorstep_;
    std::optional<QString> problem_;
    std::optional<QString> arrived_;
    std::optional<QString> sharing_;
    std::optional<ForkedArrival> forked_;

    // Stamping runs here; going away, the Library stops every search and waits for it, so no
    // thread outlives it.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool stamping_;
};

} // namespace vantrelle
