#pragma once

// The main view's toolbar pictures: the icon theme's where it has a fitting one, else drawn by
// us in the same spirit (a square with a plus, a tray with an arrow into it, a box with an
// arrow out of it, a door ajar, two people, a key).

#include <QIcon>

namespace vantrelle::toolbarIcons {

QIcon newDisk();
QIcon receive();
QIcon send();
QIcon door();
QIcon contacts();
QIcon key();

} // namespace vantrelle::toolbarIcons
