#pragma once

// The owner check through polkit: our own action, whose policy asks the active session's user
// for their own password every time (auth_self, never remembered), checked for this process
// with user interaction, so that the desktop's authentication agent shows its dialog.
//
// The policy file lives beside this source and is installed with the application; without it,
// without a system bus, without polkit, in a container whose processes polkit cannot see, or
// without an agent in the session (a plain window manager starts none), nobody can be asked, and
// the check's outcome says which of these it found.

#include "platform/owner/OwnerCheck.h"

#include <QThreadPool>

#include <memory>

namespace vantrelle {

class PolkitOwnerCheck final : public OwnerCheck {
  public:
    // The action our policy file declares.
    static constexpr const char* action = "org.vantrelle.Vantrelle.show-secret-key";

    PolkitOwnerCheck();
    // Calls off the checks still waiting for the owner; their answers are `refused`.
    ~PolkitOwnerCheck() override;
    PolkitOwnerCheck(const PolkitOwnerCheck&) = delete;
    PolkitOwnerCheck& operator=(const PolkitOwnerCheck&) = delete;

    Asking check() override;

  private:
    // Checks waiting for the owner at once; a further one waits for a thread.
    static constexpr int maximumWaiting = 4;

    struct Cancel;
    // Called off when the checker goes, and every check with it.
    std::shared_ptr<Cancel> closing_;
    QThreadPool asking_;
};

} // namespace vantrelle
