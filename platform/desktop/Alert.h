#pragma once

// Room for an alert's title. Qt sizes a message box to its text, and a short sentence gives a
// box so narrow that the window manager cuts its title short ("Va…"); its own allowance for
// the title assumes a smaller title font and fewer title-bar buttons than desktops have.

class QMessageBox;

namespace vantrelle::desktop {

// The narrowest the alert may be: its title in a title bar's bold type, with the title bar's
// buttons beside it, and never narrower than a short sentence needs to read as an alert.
int alertWidth(const QMessageBox& alert);

// Keeps the alert at least alertWidth() wide, whatever text it shows later. Call it once the
// alert has its icon, buttons and informative text, just before it opens: setting those lays
// the box out afresh. A second call on the same layout changes nothing.
void keepTitleWhole(QMessageBox& alert);

} // namespace vantrelle::desktop
