#pragma once

// Whether the program a drag was dropped on took it. On X11, QDrag::exec returns as soon as the
// drop message has gone out, with the action of the receiver's last answer while the drag moved
// over it; the receiver says whether it took the drop only later, once it has handled it, in
// its XdndFinished message (which carries that answer from version 5 of the protocol on; an
// older receiver's says nothing, and counts as taking it). A drop on a window of this very
// application is answered before exec returns.
//
// The drop goes to the window Qt finds where the button was let go (seen in the display's
// events; where the pointer is when exec returns, if none was seen): the first window that
// takes drops on the way down from the screen's root to that point, looked for as the button
// is let go, before the receiver has the drop and may show a window of its own there. It is
// held for that window once the window has answered a position of the drag, before or after
// the release; answers and statuses from any other window say nothing of it. When the display
// cannot say, or the window never answers a position before the next drag starts, or the
// window goes before it answers (it is watched for that), the drop is told nothing; a later
// window with the same number starts afresh. With no window that takes drops under the
// release, it is told "not taken".
//
// Answers name the window, not the drop: the drops a window holds are answered together, each
// told the answer all its answers gave, or nothing when they differ. An answer that came before
// a drop's release is never counted for it. A drag that ended with no action and that Qt has
// already let go of was either never dropped or dropped and answered before exec returned (Qt
// lets go of a drop once its answer has come, and returns no action then even for one that was
// taken): when the window under its release answered the drag's moves and has answered since
// the release more than the drops it holds, the drag is held there and told that answer;
// otherwise it is told "not taken", and such an answer beyond those its earlier drops can take
// is set aside as the drag's, told to nobody.
//
// Left as it is: Qt finds its target at the last position it handled, which is where the
// button was let go unless the receiver said its answer holds over an area reaching past its
// window (Qt then looks for no other window there). A receiver that answers a drop only after
// the next drag's release, on a window holding drops of both, leaves both untold when its
// answers differ; one that answers, after a later drag's release on it that Qt ended with no
// action, a drop of an earlier drag that was told nothing gives that answer to the later drag.
//
// On another display the drag's action is all there is: Wayland's Qt returns from exec only
// once the compositor has said the drop was finished or cancelled, but with the action agreed
// while the drag moved either way.

#include <QPointer>
#include <QtCore/qnamespace.h>

#include <cstddef>
#include <functional>

class QDrag;

namespace vantrelle::desktop {

// Starts listening for the receivers' answers about the drag that is about to run; called
// before each drag's exec, so that the receiver the drop goes to is known.
void watchDropAnswers();

// Gives `answered` whether the destination took `drag`, whose exec has just returned `action`
// (Qt may have let go of the drag by then): at once when the drop was on a window of this
// application, when the drag ended with no action and Qt has let go of it, when there was no
// receiver under the release or when the display tells nothing more; otherwise once the window
// it was dropped on has answered, which it may never do. The receiver's answers do not say
// which drop they are for: while it holds several drops, they are told only once it has
// answered all of them, and only when all its answers agree; otherwise none is told. Called as
// soon as exec has returned, before the event loop runs again.
void awaitDropAnswer(const QPointer<QDrag>& drag, Qt::DropAction action,
                     std::function<void(bool taken)> answered);

// How many drops of this application wait for their receiver's answer.
std::size_t dropsAwaitingAnswer();

} // namespace vantrelle::desktop
